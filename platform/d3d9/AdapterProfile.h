// Adapter profiles: what an IDirect3D9 adapter reports (identifier, caps,
// display modes, supported formats, multisampling, video memory). The
// default profile is a capable Direct3D 9 card; weaker profiles let users
// and tests exercise other paths; tests may script a whole adapter list.
#pragma once

#include <string>
#include <vector>

#include "platform/d3d9/D3D9Types.h"

struct IDirect3D9;

namespace d3d9 {

struct AdapterProfile {
  std::string name;  // the QSB_ADAPTER value that selects it
  D3DADAPTER_IDENTIFIER9 identifier{};
  D3DCAPS9 caps{};                        // caps of the HAL device (AdapterOrdinal is filled in per adapter)
  std::vector<D3DDEVTYPE> deviceTypes;    // device types the adapter offers (HAL, REF)
  bool hardwareVertexProcessing = true;   // HARDWARE and MIXED vertex processing accepted
  bool pureDevice = true;                 // D3DCREATE_PUREDEVICE accepted
  D3DDISPLAYMODE desktopMode{};           // the current desktop mode
  std::vector<D3DDISPLAYMODE> modes;      // full-screen modes, every format together
  std::vector<D3DFORMAT> displayFormats;  // formats usable as adapter and back-buffer format
  std::vector<D3DFORMAT> textureFormats;
  std::vector<D3DFORMAT> renderTargetFormats;
  std::vector<D3DFORMAT> depthStencilFormats;
  std::vector<D3DFORMAT> autoGenMipmapFormats;        // others answer D3DOK_NOAUTOGEN
  std::vector<D3DMULTISAMPLE_TYPE> multiSampleTypes;  // besides D3DMULTISAMPLE_NONE
  DWORD multiSampleQualityLevels = 1;
  UINT videoMemoryBytes = 256u * 1024u * 1024u;
};

// The built-in profiles: "default", "vs11" (vertex shader 1.1, no pixel
// shaders, two texture stages), "swvp" (no hardware vertex processing).
AdapterProfile MakeAdapterProfile(const std::string& name);
std::vector<std::string> AdapterProfileNames();

// The adapters a new Direct3D object sees: the scripted list when a test set
// one, otherwise one adapter with the profile named by QSB_ADAPTER (default
// when unset; an unknown name falls back to the default with a warning).
std::vector<AdapterProfile> CurrentAdapters();

// Test seam: scripts the adapter list of Direct3D objects created from now
// on; an empty list restores the environment's choice.
void SetAdapterProfiles(std::vector<AdapterProfile> adapters);

class ScopedAdapterProfiles {
 public:
  explicit ScopedAdapterProfiles(std::vector<AdapterProfile> adapters) { SetAdapterProfiles(std::move(adapters)); }
  ~ScopedAdapterProfiles() { SetAdapterProfiles({}); }
  ScopedAdapterProfiles(const ScopedAdapterProfiles&) = delete;
  ScopedAdapterProfiles& operator=(const ScopedAdapterProfiles&) = delete;
};

// Test seam: while set, Direct3DCreate9 answers null, as on a machine
// without Direct3D 9.
void SetDirect3DMissing(bool missing);

class ScopedDirect3DMissing {
 public:
  ScopedDirect3DMissing() { SetDirect3DMissing(true); }
  ~ScopedDirect3DMissing() { SetDirect3DMissing(false); }
  ScopedDirect3DMissing(const ScopedDirect3DMissing&) = delete;
  ScopedDirect3DMissing& operator=(const ScopedDirect3DMissing&) = delete;
};

// Test seam: while set, Direct3DCreate9 hands each Direct3D object it makes
// to `wrap` and answers what that returns (which then owns or releases the
// object it was given), so that a program's own device can be created on a
// recording or scripted Direct3D. Null: none.
using Direct3DWrapper = IDirect3D9* (*)(IDirect3D9* made);
void SetDirect3DWrapper(Direct3DWrapper wrap);

}  // namespace d3d9
