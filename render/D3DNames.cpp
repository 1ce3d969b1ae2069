#include "render/D3DNames.h"

#include <cstdio>
#include <iterator>

namespace {

struct FormatInfo {
  D3DFORMAT format;
  unsigned bits;
  const char* name;
  const char16_t* wideName;
};

#define QSB_FORMAT(f, bits) \
  { f, bits, #f, u## #f }

// Every format value of the Direct3D 9 headers, in their order.
const FormatInfo kFormats[] = {
    QSB_FORMAT(D3DFMT_UNKNOWN, 0),
    QSB_FORMAT(D3DFMT_R8G8B8, 24),
    QSB_FORMAT(D3DFMT_A8R8G8B8, 32),
    QSB_FORMAT(D3DFMT_X8R8G8B8, 32),
    QSB_FORMAT(D3DFMT_R5G6B5, 16),
    QSB_FORMAT(D3DFMT_X1R5G5B5, 16),
    QSB_FORMAT(D3DFMT_A1R5G5B5, 16),
    QSB_FORMAT(D3DFMT_A4R4G4B4, 16),
    QSB_FORMAT(D3DFMT_R3G3B2, 8),
    QSB_FORMAT(D3DFMT_A8, 8),
    QSB_FORMAT(D3DFMT_A8R3G3B2, 16),
    QSB_FORMAT(D3DFMT_X4R4G4B4, 16),
    QSB_FORMAT(D3DFMT_A2B10G10R10, 32),
    QSB_FORMAT(D3DFMT_A8B8G8R8, 32),
    QSB_FORMAT(D3DFMT_X8B8G8R8, 32),
    QSB_FORMAT(D3DFMT_G16R16, 32),
    QSB_FORMAT(D3DFMT_A2R10G10B10, 32),
    QSB_FORMAT(D3DFMT_A16B16G16R16, 64),
    QSB_FORMAT(D3DFMT_A8P8, 16),
    QSB_FORMAT(D3DFMT_P8, 8),
    QSB_FORMAT(D3DFMT_L8, 8),
    QSB_FORMAT(D3DFMT_A8L8, 16),
    QSB_FORMAT(D3DFMT_A4L4, 8),
    QSB_FORMAT(D3DFMT_V8U8, 16),
    QSB_FORMAT(D3DFMT_L6V5U5, 16),
    QSB_FORMAT(D3DFMT_X8L8V8U8, 32),
    QSB_FORMAT(D3DFMT_Q8W8V8U8, 32),
    QSB_FORMAT(D3DFMT_V16U16, 32),
    QSB_FORMAT(D3DFMT_A2W10V10U10, 32),
    QSB_FORMAT(D3DFMT_UYVY, 16),
    QSB_FORMAT(D3DFMT_R8G8_B8G8, 16),
    QSB_FORMAT(D3DFMT_YUY2, 16),
    QSB_FORMAT(D3DFMT_G8R8_G8B8, 16),
    QSB_FORMAT(D3DFMT_DXT1, 4),
    QSB_FORMAT(D3DFMT_DXT2, 8),
    QSB_FORMAT(D3DFMT_DXT3, 8),
    QSB_FORMAT(D3DFMT_DXT4, 8),
    QSB_FORMAT(D3DFMT_DXT5, 8),
    QSB_FORMAT(D3DFMT_D16_LOCKABLE, 16),
    QSB_FORMAT(D3DFMT_D32, 32),
    QSB_FORMAT(D3DFMT_D15S1, 16),
    QSB_FORMAT(D3DFMT_D24S8, 32),
    QSB_FORMAT(D3DFMT_D24X8, 32),
    QSB_FORMAT(D3DFMT_D24X4S4, 32),
    QSB_FORMAT(D3DFMT_D16, 16),
    QSB_FORMAT(D3DFMT_D32F_LOCKABLE, 0),
    QSB_FORMAT(D3DFMT_D24FS8, 32),
    QSB_FORMAT(D3DFMT_L16, 16),
    QSB_FORMAT(D3DFMT_VERTEXDATA, 0),
    QSB_FORMAT(D3DFMT_INDEX16, 16),
    QSB_FORMAT(D3DFMT_INDEX32, 32),
    QSB_FORMAT(D3DFMT_Q16W16V16U16, 64),
    QSB_FORMAT(D3DFMT_MULTI2_ARGB8, 0),
    QSB_FORMAT(D3DFMT_R16F, 16),
    QSB_FORMAT(D3DFMT_G16R16F, 32),
    QSB_FORMAT(D3DFMT_A16B16G16R16F, 64),
    QSB_FORMAT(D3DFMT_R32F, 32),
    QSB_FORMAT(D3DFMT_G32R32F, 64),
    QSB_FORMAT(D3DFMT_A32B32G32R32F, 128),
    QSB_FORMAT(D3DFMT_CxV8U8, 16),
};
#undef QSB_FORMAT

const FormatInfo* FindFormat(D3DFORMAT format) {
  for (const FormatInfo& info : kFormats) {
    if (info.format == format) return &info;
  }
  return nullptr;
}

const char* const kDeviceTypeNames[] = {"ERROR", "HAL", "REF", "SW"};
const char16_t* const kDeviceTypeNamesW[] = {u"ERROR", u"HAL", u"REF", u"SW"};

struct BehaviorName {
  DWORD bit;
  const char* name;
  const char16_t* wideName;
};

// Hardware before multithreaded, whatever the bit values: the order of the
// texts is fixed.
const BehaviorName kBehaviorNames[] = {
    {0x2, "D3DCREATE_FPU_PRESERVE ", u"D3DCREATE_FPU_PRESERVE "},
    {0x40, "D3DCREATE_HARDWARE_VERTEXPROCESSING ", u"D3DCREATE_HARDWARE_VERTEXPROCESSING "},
    {0x80, "D3DCREATE_MIXED_VERTEXPROCESSING ", u"D3DCREATE_MIXED_VERTEXPROCESSING "},
    {0x4, "D3DCREATE_MULTITHREADED ", u"D3DCREATE_MULTITHREADED "},
    {0x10, "D3DCREATE_PUREDEVICE ", u"D3DCREATE_PUREDEVICE "},
    {0x20, "D3DCREATE_SOFTWARE_VERTEXPROCESSING ", u"D3DCREATE_SOFTWARE_VERTEXPROCESSING "},
};

template <typename String, typename Pick>
void BuildBehaviorText(DWORD flags, String& text, const typename String::value_type* error, Pick pick) {
  text.clear();
  for (const BehaviorName& entry : kBehaviorNames) {
    if (flags & entry.bit) text += pick(entry);
  }
  if (text.empty()) text = error;
}

void DebugOutput(const char* text) {
  std::fputs(text, stderr);
}

}  // namespace

unsigned FormatBitsPerPixel(D3DFORMAT format) {
  const FormatInfo* info = FindFormat(format);
  return info != nullptr ? info->bits : 0;
}

const char* FormatNameA(D3DFORMAT format) {
  const FormatInfo* info = FindFormat(format);
  return info != nullptr ? info->name : "D3DFMT_ERROR";
}

const WCHAR* FormatNameW(D3DFORMAT format) {
  const FormatInfo* info = FindFormat(format);
  return info != nullptr ? info->wideName : u"D3DFMT_ERROR";
}

const char* DeviceTypeNameA(D3DDEVTYPE type) {
  DWORD index = static_cast<DWORD>(type);
  return index < std::size(kDeviceTypeNames) ? kDeviceTypeNames[index] : kDeviceTypeNames[0];
}

const WCHAR* DeviceTypeNameW(D3DDEVTYPE type) {
  DWORD index = static_cast<DWORD>(type);
  return index < std::size(kDeviceTypeNamesW) ? kDeviceTypeNamesW[index] : kDeviceTypeNamesW[0];
}

void BehaviorFlagsTextA(DWORD flags, std::string& text) {
  BuildBehaviorText(flags, text, "Behavior Error!!", [](const BehaviorName& entry) { return entry.name; });
}

void BehaviorFlagsTextW(DWORD flags, std::u16string& text) {
  BuildBehaviorText(flags, text, u"Behavior Error!!", [](const BehaviorName& entry) { return entry.wideName; });
}

SDirectXComponents InstalledDirectXComponents() {
  SDirectXComponents components;
  components.direct3D9 = true;  // the Direct3D 9 stand-in is part of the program
  return components;
}

DWORD GetDirectXVersion() {
  return GetDirectXVersion(InstalledDirectXComponents());
}

DWORD GetDirectXVersion(const SDirectXComponents& c) {
  struct Step {
    bool present;
    const char* message;
    DWORD failure;
  };
  const Step steps[] = {
      {c.directDraw, "Couldn't LoadLibrary DDraw\r\n", 0},
      {c.directDraw2, "Couldn't QI DDraw2\r\n", 0x100},
      {c.directInput, "Couldn't LoadLibrary DInput\r\n", 0x200},
      {c.primarySurface, "Couldn't CreateSurface\r\n", 0},
      {c.surface3, "Couldn't QI DDS3\r\n", 0x300},
      {c.surface4, "Couldn't QI DDS4\r\n", 0x500},
      {c.directMusic, "Couldn't create CLSID_DirectMusic\r\n", 0x600},
      {c.directDraw7, "Couldn't DirectDrawCreateEx\r\n", 0x601},
      {c.direct3D8, "Couldn't LoadLibrary D3D8.DLL\r\n", 0x700},
      {c.natHelper, "Couldn't LoadLibrary dpnhpast.dll\r\n", 0x800},
      {c.direct3D9, "Couldn't LoadLibrary D3D9.DLL\r\n", 0x801},
  };
  for (const Step& step : steps) {
    if (!step.present) {
      DebugOutput(step.message);
      return step.failure;
    }
  }
  return 0x900;
}
