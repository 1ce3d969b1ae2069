#include "tools/fuzz/FuzzWardrobe.h"

#include "core/CharaOutline.h"
#include "core/CharacterPartTable.h"
#include "core/DataBlock.h"
#include "core/WinMemFile.h"
#include "game/QSCharacterModel.h"
#include "tools/datagen/CharacterContent.h"
#include "tools/datagen/CharacterTableWriter.h"
#include "tools/fuzz/FuzzSupport.h"

namespace qsbfuzz {

namespace {

// Each part adds at most this many looks after the player's look.
constexpr std::size_t kLooksPerPart = 4;

class CStandInTexture final : public C3DResource {};

}  // namespace

CWardrobeFiles::CWardrobeFiles() {
  // Moves each resource's bytes into the map; with a duplicate id, the later content wins.
  for (datagen::RenderResource& r : datagen::CharacterResources()) m_files[r.id] = std::move(r.content);
}

void CWardrobeFiles::RequestFile(DWORD id, IFileRequest* request) {
  // A cancelled request gets neither OnFileLoaded nor OnFileFailed, but OnRequestDone is still
  // called.
  if (!request->IsCancelled(id)) {
    CDataBlock block;
    IFile* file = OpenFile(id);
    // An unknown id or a failed read both end in OnFileFailed.
    const bool read = file && request->ReadData(id, file, block);
    if (file) CloseFile(file);
    if (read)
      request->OnFileLoaded(id, block);
    else
      request->OnFileFailed(id, 6);
    // The block is freed here once the callback has returned.
    block.Release();
  }
  request->OnRequestDone(id);
}

IFile* CWardrobeFiles::OpenFile(DWORD id) {
  const auto it = m_files.find(id);
  // The memory file points into the map's own bytes, so the entry must outlive it; CloseFile
  // deletes it.
  return it == m_files.end() ? nullptr : new CWinMemFile(it->second.data(), static_cast<DWORD>(it->second.size()));
}

void CWardrobeFiles::CloseFile(IFile* file) {
  delete file;
}

C3DResource* CTableModelCreator::LoadResource(IFile* file) {
  CDataBlock block;
  // A null file or a failed read gives no resource.
  if (!file || !ReadData(file, block)) return nullptr;
  C3DResource* resource = CreateResource(block);
  block.Release();
  return resource;
}

C3DResource* CStandInTextureCreator::CreateResource(CDataBlock&) {
  return new CStandInTexture;
}

void CStandInTextureCreator::DestroyResource(C3DResource* resource) {
  delete resource;
}

SWardrobe::SWardrobe() {
  manager.Create(&files, kResourceTypeCount);
  for (int type = 0; type < kResourceTypeCount; ++type)
    manager.RegisterCreator(type, type == kResourceModelData    ? static_cast<IResourceCreator*>(&models)
                                  : type == kResourceMotionData ? static_cast<IResourceCreator*>(&motions)
                                                                : static_cast<IResourceCreator*>(&textures));
  const datagen::Bytes index = datagen::BuildModelIndexFile(datagen::DemoModelIndex());
  modelIndexPath = WriteInputFile(index.data(), index.size(), "model-index.bin");
  const datagen::Bytes parts = datagen::BuildPartTableFile(datagen::DemoPartTable());
  partTablePath = WriteInputFile(parts.data(), parts.size(), "data-set-parts.bin");
  const datagen::TourTables& tour = datagen::GenerateTourTables();
  looks.push_back(tour.playerLook);
  for (const auto& part : tour.looks)
    for (std::size_t i = 0; i < part.size() && i < kLooksPerPart; ++i) looks.push_back(part[i]);
}

void SWardrobe::Dress(CQSCharacterModel& model, const CCharacterPartTable& table, const datagen::LookRow& look) const {
  // Dress is const, but the model takes a non-const manager.
  model.SetSources(const_cast<CResourceManager*>(&manager), &table);
  SCharaColour colours[kCharaColourRecords];
  CharaOutlineFromBytes(colours, look.basic.data());
  // Colour record 0 gives the kind, and records 1 and 2 give parts 0 and 1.
  model.SetCharaKind(colours[0].value);
  model.SetPart(0, colours[1].value);
  model.SetPart(1, colours[2].value);
  for (int slot = 2; slot < 6; ++slot) {
    int part = 0;
    for (const datagen::ItemDef& d : datagen::DemoItems())
      if (d.id == look.partIds[slot - 2]) part = d.value1;
    model.SetPart(slot, part);
  }
}

SWardrobe& Wardrobe() {
  // Never destroyed, so the manager and its files last for the whole process.
  static SWardrobe* wardrobe = new SWardrobe;
  return *wardrobe;
}

}  // namespace qsbfuzz
