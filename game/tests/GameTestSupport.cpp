/*
 * Implements the shared helpers declared in the header: registering the three character resource
 * creators, filling scripted files with kind-0 motions and the demo character resources, building
 * a one-kind model index, and loading a part table from files written into a temporary folder.
 */
#include "game/tests/GameTestSupport.h"

#include "core/BuiltinTables.h"
#include "core/CharacterPartTable.h"
#include "core/tests/TestFiles.h"
#include "tools/datagen/CharacterContent.h"
#include "tools/datagen/CharacterTableWriter.h"

namespace gametest {

::testing::AssertionResult CharaResources::RegisterCharaCreators() {
  // Only model data, motions and part textures get creators. No default is passed, so every other
  // type stays unregistered.
  return RegisterCreators(
      manager, &files,
      {{kResourceModelData, &models}, {kResourceMotionData, &motions}, {kResourceCharacterPartTexture, &texts}});
}

// Negative numbers and numbers with bit 15 set name no motion.
bool IsCharaMotion(int number) {
  return number >= 0 && (number & 0x8000) == 0;
}

void StoreKindZeroMotions(coretest::CScriptedFileManager& files, const std::string& motion) {
  // Each motion is stored under file id 0xC90000 plus its number, for example 5 gives 0xC90005.
  // Numbers repeated across slots write the same text to the same key.
  for (int slot = 0; slot < kMotionSlots; ++slot)
    for (int v = 0; v < kMotionVariants; ++v)
      if (const int n = GetCharaMotionId(0, slot, v); IsCharaMotion(n)) files.files[0xC90000 + n] = motion;
}

void StoreCharacterResources(coretest::CScriptedFileManager& files) {
  for (datagen::RenderResource& r : datagen::CharacterResources()) files.files[r.id] = Text(r.content);
}

datagen::ModelIndexDef KindZeroModelIndex() {
  // One range, one kind 0 with its three sizes, and one list holding a single variant.
  datagen::ModelIndexDef index;
  index.ranges = {{0, 0}};
  index.kinds = {datagen::KindRecord(0, 0, 1.8f, 1.5f, 0.4f)};
  index.listCount = 1;
  index.lists = {{datagen::VariantRecord(0, 0, 0, 0, 0, 0)}};
  return index;
}

bool LoadPartTable(CCharacterPartTable& table, coretest::TempDir& dir, const datagen::PartTableDef& parts,
                   const datagen::ModelIndexDef& index) {
  // Writes parts.bin and index.bin into the folder and loads the table from the two returned
  // paths.
  return table.Load(dir.Write("parts.bin", datagen::BuildPartTableFile(parts)).c_str(),
                    dir.Write("index.bin", datagen::BuildModelIndexFile(index)).c_str());
}

bool LoadDemoPartTable(CCharacterPartTable& table, coretest::TempDir& dir) {
  return LoadPartTable(table, dir, datagen::DemoPartTable(), datagen::DemoModelIndex());
}

}  // namespace gametest
