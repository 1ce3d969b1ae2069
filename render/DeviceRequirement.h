// What the program can live with when the device is chosen: display and
// depth-stencil formats to try, accepted capabilities and vertex
// processing, the order of display modes, the minimum size and the
// presentation parameters. CAppDX3DDeviceRequirement is the benchmark's own;
// it also builds the display-mode list offered to the user.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "render/DisplayMode.h"

class CDX3DDeviceBase;

class CDX3DDeviceRequirement {
 public:
  CDX3DDeviceRequirement() = default;
  virtual ~CDX3DDeviceRequirement() = default;

  // Bits: 1 windowed use allowed, 2 full-screen use allowed; 0 rejects.
  virtual DWORD ConfirmDevice(const D3DCAPS9& caps, DWORD behavior, D3DFORMAT format,
                              const D3DADAPTER_IDENTIFIER9& identifier);
  // Whether `first` goes before `second`.
  virtual bool CompareModes(const D3DDISPLAYMODE& first, const D3DDISPLAYMODE& second);
  // Candidates in order of preference; null list (return 0) asks for no
  // depth buffer.
  virtual int GetDepthStencilFormats(const D3DFORMAT** list);
  virtual int GetAdapterFormats(const D3DFORMAT** list);
  virtual void AdjustPresentParameters(IDirect3D9* direct3D, const D3DCAPS9& caps,
                                       D3DPRESENT_PARAMETERS& presentParameters);

  int m_needsDepth = 1;
  int m_windowedRequired = 0;
  int m_windowed = 1;
  UINT m_minWidth = 640;
  UINT m_minHeight = 480;
  UINT m_backBufferCount = 1;
  D3DSWAPEFFECT m_swapEffect = D3DSWAPEFFECT_DISCARD;
  UINT m_preferredWidth = 640;
  UINT m_preferredHeight = 480;
  D3DFORMAT m_preferredFormat = D3DFMT_UNKNOWN;
  DWORD m_presentFlags = 0;
};

// The application's current display settings that the mode list compares
// its entries with.
struct SCurrentDisplay {
  int windowed = 1;
  UINT width = 0;
  UINT height = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
};

// The six numbers of the "select_device" profile value.
struct SSelectDevice {
  int left = 0;
  int top = 0;
  int width = 800;
  int height = 600;
  int format = 22;
  int windowed = 0;
};

// The application's profile, as its framework reads and writes it: the value
// of `key` in `section` (empty when missing), and the writer.
using ProfileReader = std::function<std::string(const char* section, const char* key)>;
using ProfileWriter = std::function<void(const char* section, const char* key, const std::string& value)>;

// Formats message `id` of the message texts with the numbers given; an
// empty text when the message is missing. The application passes the game
// core's formatting front.
using MessageFormatter = std::function<std::string(int id, const std::vector<unsigned>& numbers)>;

// One entry of the display-mode list offered to the user.
struct CApp3DDeviceInfo {
  int windowed = 0;
  int selected = 0;
  SDisplayMode mode;

  void Clear() {
    windowed = 0;
    selected = 0;
    mode.valid = 0;
  }
  bool Equals(const CApp3DDeviceInfo& other) const;
  // The label: message 66 (width, height) for a window, message 65 (width,
  // height, bits per pixel) for full screen.
  void GetText(const MessageFormatter& format, std::string& text) const;
  // Writes "select_device" for this entry, with the window at (0, 0).
  void SaveSelectDevice(const ProfileWriter& write, const char* section) const;
};

// The "select_device" value of `section` (the application uses "window").
void LoadSelectDevice(const ProfileReader& read, const char* section, SSelectDevice& values);
void SaveSelectDevice(const ProfileWriter& write, const char* section, const SSelectDevice& values);

// Parses "%d,%d,%d,%d,%d,%d"; numbers that are missing keep their preset
// values. An empty text gives the defaults of a fresh requirement.
void ParseSelectDevice(const char* text, SSelectDevice& values);
std::string FormatSelectDevice(const SSelectDevice& values);

class CAppDX3DDeviceRequirement : public CDX3DDeviceRequirement {
 public:
  CAppDX3DDeviceRequirement();

  DWORD ConfirmDevice(const D3DCAPS9& caps, DWORD behavior, D3DFORMAT format,
                      const D3DADAPTER_IDENTIFIER9& identifier) override;
  bool CompareModes(const D3DDISPLAYMODE& first, const D3DDISPLAYMODE& second) override;
  int GetDepthStencilFormats(const D3DFORMAT** list) override;
  void AdjustPresentParameters(IDirect3D9* direct3D, const D3DCAPS9& caps,
                               D3DPRESENT_PARAMETERS& presentParameters) override;

  void SetDisplayMode(int windowed, UINT width, UINT height, D3DFORMAT format);
  // Largest listed size 1280 x 1024 and the desktop size from the system.
  void SetDesktopLimits();
  void SetDesktopSize(UINT width, UINT height) {
    m_desktopWidth = width;
    m_desktopHeight = height;
  }
  // Fills the user's list from the device's enumeration.
  int EnumDisplayModes(CDX3DDeviceBase* device, const SCurrentDisplay& current, std::vector<CApp3DDeviceInfo>& list);
  static bool IsCurrent(const CApp3DDeviceInfo& entry, const SCurrentDisplay& current);

  // The multisample type the application asks for ("antialias").
  void SetMultiSampleType(D3DMULTISAMPLE_TYPE type) { m_multiSampleType = type; }

  UINT m_desktopWidth = 0;
  UINT m_desktopHeight = 0;
  int m_multiSample = 1;

 private:
  D3DMULTISAMPLE_TYPE m_multiSampleType = D3DMULTISAMPLE_NONE;
};

// The multisample types offered to the user: 0, 2 and 4.
int GetMultiSampleChoices(std::vector<D3DMULTISAMPLE_TYPE>& list);
// The label of a multisample type: messages 25000, 25001, 25002 for 0, 2
// and 4; empty for any other type.
std::string MultiSampleChoiceText(D3DMULTISAMPLE_TYPE type, const MessageFormatter& format);
