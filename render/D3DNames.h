// Table-driven helpers around Direct3D 9 values: bits per pixel of a format,
// printable names of formats, device types and behaviour flags, and a probe
// of the installed DirectX components.
#pragma once

#include <string>

#include "platform/d3d9/D3D9.h"

// Storage bits per pixel of a format (4 for DXT1; 0 for formats without a
// fixed pixel size such as D3DFMT_UNKNOWN or D3DFMT_VERTEXDATA).
unsigned FormatBitsPerPixel(D3DFORMAT format);

// The enumerator name of a format ("D3DFMT_X8R8G8B8"); "D3DFMT_ERROR" for a
// value that is not a format.
const WCHAR* FormatNameW(D3DFORMAT format);
const char* FormatNameA(D3DFORMAT format);

// "HAL", "REF", "SW"; "ERROR" for 0 and any other value.
const WCHAR* DeviceTypeNameW(D3DDEVTYPE type);
const char* DeviceTypeNameA(D3DDEVTYPE type);

// The names of the D3DCREATE_* bits set in `flags`, each followed by a space,
// in a fixed order; "Behavior Error!!" when none of them is set.
void BehaviorFlagsTextW(DWORD flags, std::u16string& text);
void BehaviorFlagsTextA(DWORD flags, std::string& text);

// The DirectX components the probe can find. Each flag says whether a step
// of the probe succeeds; the probe stops at the first one that does not.
struct SDirectXComponents {
  bool directDraw = false;      // DDRAW.DLL with DirectDrawCreate, and a DirectDraw object
  bool directDraw2 = false;     // IID_IDirectDraw2
  bool directInput = false;     // DINPUT.DLL with DirectInputCreateA
  bool primarySurface = false;  // cooperative level and a primary surface
  bool surface3 = false;        // IID_IDirectDrawSurface3
  bool surface4 = false;        // IID_IDirectDrawSurface4
  bool directMusic = false;     // CLSID_DirectMusic
  bool directDraw7 = false;     // DirectDrawCreateEx with IID_IDirectDraw7
  bool direct3D8 = false;       // D3D8.DLL
  bool natHelper = false;       // dpnhpast.dll
  bool direct3D9 = false;       // D3D9.DLL
};

// What this program's own platform layer provides. Components are looked up
// only among the stand-ins the program was built with, never loaded from the
// current folder: only Direct3D 9 exists, so the probe stops at DirectDraw.
SDirectXComponents InstalledDirectXComponents();

// Probes the components in order and answers the version code of the last
// step that succeeded (0, 0x100 ... 0x801, 0x900); each failing step writes
// its message to the debugger output.
DWORD GetDirectXVersion();
DWORD GetDirectXVersion(const SDirectXComponents& components);
