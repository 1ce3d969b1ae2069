#include "tools/datagen/FuzzSeeds.h"

#include <cstdint>

#include "core/WinMemFile.h"
#include "land/LandFieldHeader.h"
#include "land/NavMesh.h"
#include "platform/win32/Win32.h"
#include "tools/datagen/LandWriter.h"
#include "tools/datagen/NavMeshBuilder.h"
#include "tools/datagen/TourTablesGenerator.h"
#include "tools/datagen/TourWriter.h"

namespace datagen {
namespace {

// UTF-16 text with its terminator, as templates hold names and captions.
void AppendTemplateText(Bytes& out, const char* text) {
  for (const char* c = text; *c != '\0'; ++c) AppendU16(out, static_cast<unsigned char>(*c));
  AppendU16(out, 0);
}

void AlignTemplate(Bytes& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

struct SeedItem {
  DWORD style;
  short x, y, cx, cy;
  WORD id;
  WORD classOrdinal;      // 0: the class is named
  const char* className;  // when classOrdinal is 0
  const char* text;
  WORD creationBytes;
};

Bytes BuildDialogTemplate(DWORD style, const char* caption, const char* face, const std::vector<SeedItem>& items) {
  Bytes out;
  AppendU32(out, style);
  AppendU32(out, 0);  // extended style
  AppendU16(out, static_cast<WORD>(items.size()));
  for (short v : {short(10), short(10), short(200), short(120)}) AppendU16(out, static_cast<WORD>(v));
  AppendU16(out, 0);  // no menu
  AppendU16(out, 0);  // the dialog class
  AppendTemplateText(out, caption);
  if (style & DS_SETFONT) {
    AppendU16(out, 9);
    AppendTemplateText(out, face);
  }
  for (const SeedItem& item : items) {
    AlignTemplate(out);
    AppendU32(out, item.style);
    AppendU32(out, 0);
    for (short v : {item.x, item.y, item.cx, item.cy}) AppendU16(out, static_cast<WORD>(v));
    AppendU16(out, item.id);
    if (item.classOrdinal != 0) {
      AppendU16(out, 0xFFFF);
      AppendU16(out, item.classOrdinal);
    } else {
      AppendTemplateText(out, item.className);
    }
    AppendTemplateText(out, item.text);
    AppendU16(out, item.creationBytes);
    for (WORD i = 0; i < item.creationBytes; ++i) out.push_back(static_cast<BYTE>(i));
  }
  return out;
}

}  // namespace

Bytes NavMeshBlockOfLandField(const Bytes& field) {
  CWinMemFile file(field.data(), static_cast<DWORD>(field.size()));
  SLandFieldHeader header;
  if (!ReadLandFieldHeader(file, header) || header.navMeshOffset < 0) return {};
  const std::size_t start = static_cast<std::size_t>(header.navMeshOffset);
  if (start > field.size() || field.size() - start < kNavHeaderSize) return {};
  const BYTE* counts = field.data() + start;
  auto count = [counts](int i) { return std::uint64_t{counts[2 * i]} | std::uint64_t{counts[2 * i + 1]} << 8; };
  const std::uint64_t length = kNavHeaderSize + std::uint64_t{kNavVertexSize} * count(0) +
                               std::uint64_t{kNavWallSize} * count(1) + std::uint64_t{kNavBoxNodeSize} * count(2) +
                               std::uint64_t{kNavTriangleSize} * count(3) + std::uint64_t{kNavBoxNodeSize} * count(4) +
                               std::uint64_t{kNavPathNodeSize} * count(5);
  if (length > field.size() - start) return {};
  return Bytes(field.begin() + static_cast<std::ptrdiff_t>(start),
               field.begin() + static_cast<std::ptrdiff_t>(start + length));
}

Bytes SmallNavMeshBlock() {
  const NavCellGrid cells = MakeNavCellGrid(0.0f, 0.0f, 400.0f, 4, 4,
                                            [](int c, int r) { return !(c == 1 && r == 1) && !(c == 2 && r == 2); });
  NavMeshData mesh;
  std::string error;
  if (!BuildNavMeshFromCells(cells, mesh, error)) return {};
  return BuildNavMeshBlock(mesh);
}

std::string InputScriptSeed() {
  return "# start, options, quit\nwait 500\nkey RETURN\nkeydown VK_SHIFT\nkey A\nkeyup VK_SHIFT\n"
         "click 120 200\nrclick 5 6\nmclick 7 8\ndblclick 300 400\nwait 50\nkey 0x0D\nkey F12\n";
}

std::map<std::string, std::string> TourTextSeeds() {
  std::map<std::string, std::string> seeds = GenerateTourTableTexts();
  const std::vector<TourStatement> script = {
      {"NPC_WAYPOINTS", {TourNumber(180.5), TourNumber(31401.25), TourNumber(0), TourNumber(36472.125)}},
      {"CAMERA_ROTATION", {TourNumber(0.08726646), TourNumber(-4.18879), TourNumber(8)}},
      {"NPC_SPLINE_MOVEMENT", {TourNumber(2), "33880 0 27720", TourNumber(0), "30427.5 0 30929.7", TourNumber(2.5)}},
      {"NPC_MESSAGE", {"Good day"}},
      {"NPC_TARGET_MESSAGE", {"Ahoy there", TourNumber(3)}},
      {"CAMERA_ZOOM", {"100 4"}},
      {"SET_DISTANCE_TO_FOLLOW", {TourNumber(150)}},
      {"SET_CONTROLLER_STATE", {TourNumber(2)}},
      {"NPC_TIMED_ACTION", {TourNumber(40)}},
      {"NPC_EMOTION", {TourNumber(5)}},
      {"MAKE_CIRCULAR_LOOP", {}},
  };
  seeds["tour_script.txt"] = BuildTourScript(script);
  return seeds;
}

std::string ProfileSeed() {
  return "; Registry profile of this application. Values: sz:text, dword:number, hex:bytes.\n"
         "[window]\nselect_device=sz:1,800,600,22,0,0\n"
         "[sound]\nse=dword:80\nse_mute=dword:0\nbgm=dword:0x40\nbgm_mute=dword:1\n"
         "device_name=sz:Default \\\\ device\\n\n"
         "[settings\\]]\nblob=hex:00,01,fe,ff\ntyped=hex(7):61,00,00\n";
}

std::vector<Bytes> DialogTemplateSeeds() {
  const DWORD child = WS_CHILD | WS_VISIBLE;
  // The control classes the stand-in has: buttons of each kind, statics
  // and drop-down lists.
  const std::vector<SeedItem> predefined = {
      {child | WS_TABSTOP | BS_DEFPUSHBUTTON, 10, 90, 50, 14, 1, 0x80, nullptr, "OK", 0},
      {child | WS_TABSTOP | BS_AUTOCHECKBOX, 10, 10, 100, 12, 100, 0x80, nullptr, "&Check", 0},
      {child | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON, 10, 30, 100, 12, 101, 0x80, nullptr, "&One", 0},
      {child | BS_AUTORADIOBUTTON, 10, 42, 100, 12, 102, 0x80, nullptr, "&Two", 0},
      {child, 120, 10, 60, 10, 103, 0x82, nullptr, "Label", 0},
      {child | WS_GROUP | WS_TABSTOP | CBS_DROPDOWNLIST, 120, 30, 60, 60, 104, 0x85, nullptr, "", 4},
  };
  const std::vector<SeedItem> named = {
      {child, 10, 10, 80, 14, 1, 0, "Button", "Go", 0},
      {child, 10, 30, 80, 10, 2, 0, "Static", "Named", 2},
  };
  return {BuildDialogTemplate(WS_POPUP | WS_CAPTION | DS_SETFONT, "Settings", "MS Shell Dlg", predefined),
          BuildDialogTemplate(WS_POPUP, "Plain", "", named)};
}

}  // namespace datagen
