/*
 * Serialises map field records, and the per-field seagull paths and life-sound points, into two
 * byte buffers. Each buffer is written wrapped in the compressed container. WriteMapData builds
 * the field content first and returns before writing anything if a name cannot be scrambled.
 * DemoMapData supplies a two-field world: the town's gull rings come from fixed centres and its
 * sound points from the demo town's walk splines.
 */
#include "tools/datagen/MapDataWriter.h"

#include <cmath>
#include <cstring>
#include <fstream>

#include "tools/datagen/ContainerWriter.h"
#include "tools/datagen/DemoTown.h"
#include "tools/datagen/DemoWorld.h"

namespace datagen {

namespace {

// Narrow strings are stored as their bytes plus a terminating zero, with no length prefix, so an
// empty string becomes one zero byte.
void AppendNarrow(Bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

bool WriteFile(const std::filesystem::path& path, const Bytes& content, std::string& error) {
  const Bytes bytes = BuildMwcContainer(content);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

}  // namespace

bool BuildMapFieldContent(const std::vector<MapFieldDef>& fields, Bytes& out) {
  out.clear();
  bool ok = true;
  AppendU32(out, static_cast<DWORD>(fields.size()));
  for (const MapFieldDef& f : fields) {
    // Scramble failures are accumulated instead of returned at once, so the buffer still holds
    // every record when the result is false.
    ok &= AppendScrambledWString(out, f.name);
    AppendU32(out, f.kind);
    AppendU32(out, f.id);
    AppendU32(out, f.param1);
    AppendU32(out, f.param2);
    AppendNarrow(out, f.text1);
    AppendNarrow(out, f.text2);
    AppendU32(out, f.landNumber);
    AppendU32(out, f.block0);
    // The block is one unsigned word followed by the four signed words of the int array.
    for (int word : f.block) AppendI32(out, word);
    AppendU32(out, f.param3);
    AppendU32(out, f.param4);
    AppendU32(out, f.seBankArea);
    AppendU32(out, f.seBankTown);
    AppendU32(out, f.seBankTownVariant);
    AppendU32(out, f.param5);
  }
  return ok;
}

Bytes BuildMapExtrasContent(const std::vector<MapFieldExtrasDef>& extras) {
  Bytes out;
  // The leading word is written as zero ahead of the seagull section.
  AppendU32(out, 0);
  for (const MapFieldExtrasDef& e : extras) {
    // Fields without paths are skipped. A field id of 0 ends each section, so every listed field
    // needs a nonzero id or the reader stops early.
    if (e.seagullPaths.empty()) continue;
    AppendU32(out, e.fieldId);
    AppendI32(out, static_cast<int>(e.seagullPaths.size()));
    for (const auto& path : e.seagullPaths) {
      AppendI32(out, static_cast<int>(path.size()));
      for (const MapPoint& p : path) {
        AppendF32(out, p.x);
        AppendF32(out, p.y);
        AppendF32(out, p.z);
      }
    }
  }
  // This zero ends the seagull section.
  AppendU32(out, 0);
  for (const MapFieldExtrasDef& e : extras) {
    if (e.lifeSounds.empty()) continue;
    AppendU32(out, e.fieldId);
    AppendI32(out, static_cast<int>(e.lifeSounds.size()));
    for (const MapLifeSoundDef& s : e.lifeSounds) {
      AppendF32(out, s.at.x);
      AppendF32(out, s.at.y);
      AppendF32(out, s.at.z);
      AppendI32(out, s.kind);
    }
  }
  // This zero ends the life-sound section.
  AppendU32(out, 0);
  return out;
}

bool WriteMapData(const std::filesystem::path& file2, const std::filesystem::path& file6, const MapDataDef& map,
                  std::string& error) {
  Bytes fields;
  if (!BuildMapFieldContent(map.fields, fields)) {
    error = "a field name cannot be scrambled";
    return false;
  }
  // The && stops after a failed first write, so file6 is left untouched and error names file2.
  return WriteFile(file2, fields, error) && WriteFile(file6, BuildMapExtrasContent(map.extras), error);
}

MapDataDef DemoMapData() {
  MapDataDef map;
  MapFieldDef town;
  town.name = u"Harbour Town";
  town.kind = 1;
  town.id = kDemoTownFieldId;
  town.text1 = "town";
  town.landNumber = static_cast<DWORD>(kDemoTownLandNumber);
  // The town's bank set: town kind 1, town index 10. Its slots then hold
  // the character voices (bank 3), the life sounds and gull cries (13), the
  // one-shots (32), the scene loops (10) and the town loop (30).
  town.seBankTown = 1;
  town.seBankTownVariant = 10;
  map.fields.push_back(town);

  MapFieldDef sea;
  sea.name = u"Open Sea";
  sea.kind = 0;
  sea.id = kVoyageFieldId;
  sea.text1 = "sea";
  map.fields.push_back(sea);

  MapFieldExtrasDef townExtras;
  townExtras.fieldId = kDemoTownFieldId;
  // Four closed loops over the harbour basin north of the quay, each a ring
  // of 6 to 9 points rising and falling between 2000 and 3500.
  const float centres[4][2] = {{12000.0f, 42000.0f}, {20000.0f, 43500.0f}, {28000.0f, 42500.0f}, {34000.0f, 44000.0f}};
  for (int g = 0; g < 4; ++g) {
    // Ring g has 6+g points and radius 2500+600g, so g=3 gives 9 points at radius 4300. The z
    // extent uses 0.7 of the radius, which makes each ring an ellipse.
    const int count = 6 + g;
    const float radius = 2500.0f + 600.0f * static_cast<float>(g);
    std::vector<MapPoint> path;
    for (int i = 0; i < count; ++i) {
      const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(count);
      MapPoint p;
      p.x = centres[g][0] + radius * std::cos(a);
      p.z = centres[g][1] + radius * 0.7f * std::sin(a);
      // Worked point for g=1, i=0: a=0, x=20000+3100=23100, z=43500, y=2750+700*sin(1), about
      // 3339.
      p.y = 2750.0f + 700.0f * std::sin(2.0f * a + static_cast<float>(g));
      path.push_back(p);
    }
    townExtras.seagullPaths.push_back(path);
  }
  // Life sounds along the walks: every second point of each walk spline,
  // kinds 0 and 1 in turn, a little above the ground.
  int n = 0;
  for (const TownSpline& spline : DemoTown().splines) {
    for (std::size_t i = 0; i < spline.points.size(); i += 2) {
      const TownPoint& at = spline.points[i];
      MapLifeSoundDef sound;
      sound.at = {at.x, DemoTownGroundHeight(at.x, at.z) + 150.0f, at.z};
      // n runs across all splines, so the 0/1 alternation continues from one spline into the next
      // instead of restarting.
      sound.kind = n++ % 2;
      townExtras.lifeSounds.push_back(sound);
    }
  }
  map.extras.push_back(townExtras);
  return map;
}

}  // namespace datagen
