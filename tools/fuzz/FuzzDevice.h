// The device wrapper the device-side targets build on: a created device over
// one scripted capable adapter whose device is a stand-alone recorder of the
// Direct3D 9 stand-in (no window, no GL). Vertex and index buffers, state
// blocks, shaders and textures are made in memory, so a reader fills them as
// on a real device.
#pragma once

class CDX3DDevice;

namespace qsbfuzz {

// Made on first use and kept for the process. Its recorder keeps no call
// log (it only counts the calls): nothing reads it, and a frame of a full
// effect heap makes hundreds of thousands of calls.
CDX3DDevice* Device();

}  // namespace qsbfuzz
