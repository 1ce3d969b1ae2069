/*
 * Builds and writes the data-tables file from a DataTablesDef. BuildDataTablesContent lays out the
 * decoded bytes, and WriteDataTables wraps them in the compressed container and writes them to
 * disk. DemoDataTables supplies the fixed records of the demo set.
 */
#include "tools/datagen/DataTableWriter.h"

#include <cstring>
#include <fstream>

#include "tools/datagen/ContainerWriter.h"

namespace datagen {

namespace {

}  // namespace

bool BuildDataTablesContent(const DataTablesDef& t, Bytes& out) {
  out.clear();
  AppendU32(out, t.directoryCount);
  // Each directory entry is its index then a zero, so the default count of 5 adds 40 bytes after
  // the count.
  for (DWORD i = 0; i < t.directoryCount; ++i) {
    AppendU32(out, i);
    AppendU32(out, 0);
  }
  // Failures are gathered with &= rather than returning early, so the whole layout is still built
  // and only the result says a text failed.
  bool ok = true;
  AppendU32(out, static_cast<DWORD>(t.ammo.size()));
  for (const auto& r : t.ammo) {
    AppendU32(out, r.id);
    ok &= AppendScrambledWString(out, r.name);
  }
  AppendU32(out, static_cast<DWORD>(t.cannons.size()));
  for (const auto& r : t.cannons) {
    AppendU32(out, r.id);
    ok &= AppendScrambledWString(out, r.name);
    ok &= AppendScrambledWString(out, r.secondText);
    for (int v : r.values) AppendI32(out, v);
  }
  AppendU32(out, static_cast<DWORD>(t.shipKinds.size()));
  for (const auto& r : t.shipKinds) {
    AppendU32(out, r.id);
    ok &= AppendScrambledWString(out, r.name);
    ok &= AppendScrambledWString(out, r.secondText);
    for (int v : r.values) AppendI32(out, v);
    for (float f : r.floats) AppendF32(out, f);
  }
  AppendU32(out, static_cast<DWORD>(t.emotions.size()));
  for (const auto& r : t.emotions) {
    AppendU32(out, r.id);
    ok &= AppendScrambledWString(out, r.name);
    AppendU16(out, r.value1);
    AppendU16(out, r.value2);
    // A non-negative override writes a count that need not match the values that follow, which
    // makes a damaged table on purpose.
    AppendU16(out, static_cast<WORD>(r.countOverride >= 0 ? r.countOverride : static_cast<int>(r.values.size())));
    for (WORD v : r.values) AppendU16(out, v);
  }
  AppendU32(out, static_cast<DWORD>(t.equipWeapons.size()));
  for (const auto& r : t.equipWeapons) {
    AppendU32(out, r.id);
    AppendU16(out, r.value1);
    AppendU16(out, r.value2);
    AppendI32(out, r.value3);
  }
  return ok;
}

bool WriteDataTables(const std::filesystem::path& path, const DataTablesDef& tables, std::string& error) {
  Bytes content;
  // On a scramble failure nothing is written, so any existing file at `path` is left as it was.
  if (!BuildDataTablesContent(tables, content)) {
    error = "a data table text cannot be scrambled";
    return false;
  }
  const Bytes bytes = BuildMwcContainer(content);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // The check after close also catches a file that failed to open, since writing to an unopened
  // stream sets its fail state.
  if (!out) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

DataTablesDef DemoDataTables() {
  DataTablesDef t;
  t.ammo = {{1, u"Round shot"}, {2, u"Chain shot"}, {3, u"Grape shot"}};
  // Ints 0, 2 and 3: the firepower, the cannon kind and the range in
  // hundredths of world units (the tour's broadsides close to 30000-45000).
  t.cannons = {{1, u"Light cannon", u"Short range", {8, 2, 1, 300, 1, 6, 7, 8, 9, 10}},
               {2, u"Heavy cannon", u"Long range", {14, 3, 2, 450, 2, 7, 8, 9, 10, 11}}};
  // File ints: 1 and 2 make the length (x 100), 3 the beam, 4 a value, 5..7 others.
  t.shipKinds = {
      {1, u"Sloop", u"Small and quick", {30, 10, 12, 8, 1, 2, 3}, {1.0f, 0.5f, 0.25f, 2.0f, 3.0f, 4.0f}},
      {2, u"Frigate", u"A warship", {45, 15, 16, 12, 2, 3, 4}, {1.5f, 0.75f, 0.5f, 2.5f, 3.5f, 4.5f}},
      // Every ship of the tour is of kind 15.
      {15, u"Carrack", u"The tour's ships", {40, 16, 14, 10, 3, 4, 5}, {2.0f, 1.0f, 0.5f, 3.0f, 4.0f, 5.0f}}};
  // Gives 46 emotions with ids 0..45. For example, e = 10 gets value1 10, value2 10 % 8 = 2 and
  // the values {10, 11}.
  for (DWORD e = 0; e < 46; ++e) {
    EmotionDef emotion{e, u"Emotion", static_cast<WORD>(e), static_cast<WORD>(e % 8), {}};
    emotion.values = {static_cast<WORD>(e), static_cast<WORD>(e + 1)};
    t.emotions.push_back(emotion);
  }
  // Carry kind, "not in the first hand", a value: a sword carried in the
  // hand and a musket kept on the back.
  t.equipWeapons = {{1, 0, 0, 101}, {2, 1, 1, 102}};
  return t;
}

}  // namespace datagen
