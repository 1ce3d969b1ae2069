// What this Direct3D 9 stand-in offers beyond Direct3D: screenshots of the
// presented frame, adapter profiles, and seams for tests (forced device
// loss, focus loss, scripted adapters in AdapterProfile.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"

namespace d3d9 {

// Writes the frame `device` presented last as a PNG; false when it has not
// presented yet, the call is not on its rendering thread, or writing fails.
bool WriteScreenshot(IDirect3DDevice9* device, const std::string& path);
// Writes the last frame of whichever device presented last.
bool WriteScreenshot(const std::string& path);
// Writes a screenshot into QSB_SCREENSHOT_DIR (default: the working
// folder) named `<name>.png`, or `screenshot-<n>.png` for an empty name.
// Returns the path written, or an empty string.
std::string TakeScreenshot(const std::string& name);
// The last presented frame as 0xAARRGGBB pixels, rows top first.
bool ReadPresentedFrame(IDirect3DDevice9* device, std::vector<uint32_t>& pixels, UINT& width, UINT& height);

// Whether the device shows its frames in a window on screen (false: it
// renders offscreen, as headless or without a device window).
bool RendersToWindow(IDirect3DDevice9* device);
// What the device's window shows after the last present: its framebuffer,
// at the window's drawable size; headless, for a full-screen device, the
// picture on the offscreen desktop as that window would show it (desktop
// size, black bars). False when a windowed device renders offscreen. For
// tests (see Presenter::ReadWindow and ReadDesktop).
bool ReadWindowFrame(IDirect3DDevice9* device, std::vector<uint32_t>& pixels, UINT& width, UINT& height);

// Test seam: makes TestCooperativeLevel report `level` (D3D_OK,
// D3DERR_DEVICELOST or D3DERR_DEVICENOTRESET) as a lost device would.
void ForceCooperativeLevel(IDirect3DDevice9* device, HRESULT level);
// The focus window of a full-screen device lost (true) or regained (false)
// the focus: the device becomes lost, then waits for Reset.
void SetDeviceFocusLost(IDirect3DDevice9* device, bool lost);
// The program source for draws with a vertex or pixel shader set: devices
// use their own (ShaderSource.h) unless a factory is installed, in which
// case every device created afterwards gets a source from it. See
// ProgramSource.h for the contract.
class IProgramSource;
using ProgramSourceFactory = std::unique_ptr<IProgramSource> (*)();
void SetShaderProgramSourceFactory(ProgramSourceFactory factory);
void InstallShaderProgramSource(IDirect3DDevice9* device, std::unique_ptr<IProgramSource> source);
// Number of GL programs the device has built (to check that programs are cached).
size_t ProgramCount(IDirect3DDevice9* device);

// Marks the frame being drawn as part of `section` (a number the program
// chooses, such as the part of a tour) in the per-frame figures written
// under QSB_FRAME_STATS (FrameStats.h); the mark holds until the next
// Present. Nothing else is affected.
void MarkFrameSection(int section);

// Marks the draws that follow, up to the next mark or Present, as the pass
// `name` (a name the program chooses, such as "sky" or "water"; null ends
// the pass). A debug switch to measure what each pass costs the
// rasteriser: with QSB_SKIP_PASSES listing pass names (comma-separated),
// the draws of those passes are left out (they succeed without effect);
// clears, targets and states are kept. Off by default: nothing is skipped.
void MarkDrawPass(const char* name);
// Sets the passes left out, as QSB_SKIP_PASSES lists them (null: none).
void SetSkippedDrawPasses(const char* list);

}  // namespace d3d9
