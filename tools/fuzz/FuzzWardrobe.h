// The data set's characters for the targets whose tables dress them: the
// character resources (models read without a device, motions, textures as
// empty stand-ins) behind a resource manager that reads them at once, the
// data set's model index written to the scratch folder, and the looks of
// the tour (the player's and the first of each part's), made once per
// process.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/ResourceManager.h"
#include "render/ModelDataCreator.h"
#include "render/MotionDataCreator.h"
#include "tools/datagen/TourTablesGenerator.h"

class CCharacterPartTable;
class CQSCharacterModel;

namespace qsbfuzz {

class CWardrobeFiles final : public IFileManager {
 public:
  CWardrobeFiles();
  void RequestFile(DWORD id, IFileRequest* request) override;
  IFile* OpenFile(DWORD id) override;
  void CloseFile(IFile* file) override;
  void CancelFileRequests(IFileRequest*) override {}

 private:
  std::map<DWORD, datagen::Bytes> m_files;
};

// Models without a device: the update reads their tables only.
class CTableModelCreator final : public CModelDataCreator {
 public:
  C3DResource* LoadResource(IFile* file) override;
};

class CStandInTextureCreator final : public CResourceCreator {
 public:
  C3DResource* CreateResource(CDataBlock&) override;
  void DestroyResource(C3DResource* resource) override;
};

struct SWardrobe {
  SWardrobe();
  // Dresses `model` (sources: this wardrobe and `table`) in `look` as the
  // tour dresses its characters: kind and colours, then the parts of the
  // look's items.
  void Dress(CQSCharacterModel& model, const CCharacterPartTable& table, const datagen::LookRow& look) const;

  CWardrobeFiles files;
  CTableModelCreator models;
  CMotionDataCreator motions;
  CStandInTextureCreator textures;
  CResourceManager manager;
  std::string modelIndexPath;
  std::string partTablePath;  // the data set's part table
  std::vector<datagen::LookRow> looks;
};

SWardrobe& Wardrobe();

}  // namespace qsbfuzz
