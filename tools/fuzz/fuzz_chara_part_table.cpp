// The character part tables (data file 16), loaded from a file with the
// data set's character model index (data file 17) as at start-up, then
// worn: characters dressed in the tour's looks (tools/fuzz/FuzzWardrobe.h)
// take their kind and part records by the looks' part ids, as the
// character model does: each record's variant model ids pick the model
// index's variants, whose model and texture numbers are fetched from the
// data set's character resources, its flags choose the hair, lower-body
// and motion rules and its dye entries colour the model; the data set's
// items are held in each hand and carried. Each character is then updated
// over a few frames.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/CharacterPartTable.h"
#include "game/QSCharacterModel.h"
#include "tools/datagen/CharacterTableWriter.h"
#include "tools/fuzz/FuzzSupport.h"
#include "tools/fuzz/FuzzWardrobe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  static const std::vector<datagen::ItemDef> items = datagen::DemoItems();
  qsbfuzz::SWardrobe& wardrobe = qsbfuzz::Wardrobe();
  const std::string path = qsbfuzz::WriteInputFile(data, size, "parts.bin");
  CCharacterPartTable table;
  if (!table.Load(path.c_str(), wardrobe.modelIndexPath.c_str())) return 0;
  for (const datagen::LookRow& look : wardrobe.looks) {
    CQSCharacterModel model(0);
    wardrobe.Dress(model, table, look);
    for (std::size_t i = 0; i < items.size() && i < 3; ++i) {
      model.SetHandItem(items[i].value1, static_cast<int>(i));
      model.SetBackItem(static_cast<int>(items[i].id), FALSE);
    }
    for (int frame = 0; frame < 3; ++frame) model.Update(1.0f / 60.0f);
  }
  return 0;
}
