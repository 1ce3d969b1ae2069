// One frame of 200 dressed characters of the demo data set (skeleton, face,
// hair, body, lower gear and hands): the character model's Update with its
// controller (cross-fades between the world's motions, an overlay turn,
// facial expressions) against render's bare motion update of the same
// skeletons playing the same motions; and the processor side of the
// character model's four draws on the Direct3D stand-in's recorder (its
// journal emptied every frame) against plain draws of the same part models.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cloth/CharacterClothObjects.h"
#include "cloth/ClothDeviceData.h"
#include "core/CharaOutline.h"
#include "core/CharacterPartTable.h"
#include "core/DataBlock.h"
#include "core/ResourceManager.h"
#include "core/WinMemFile.h"
#include "game/QSCharacterModel.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "render/ModelDataCreator.h"
#include "render/ModelObject.h"
#include "render/MotionDataCreator.h"
#include "render/MotionModelController.h"
#include "render/tests/ScriptedDirect3D.h"
#include "tools/datagen/CharacterContent.h"
#include "tools/datagen/CharacterTableWriter.h"
#include "tools/datagen/TourTablesGenerator.h"

namespace {

constexpr int kCharacters = 200;

// The data set's character resources, read at once when asked for.
class BenchFiles final : public IFileManager {
 public:
  BenchFiles() {
    for (datagen::RenderResource& r : datagen::CharacterResources()) files[r.id] = std::move(r.content);
  }
  void RequestFile(DWORD id, IFileRequest* request) override {
    if (!request->IsCancelled(id)) {
      CDataBlock block;
      IFile* file = OpenFile(id);
      const bool read = file && request->ReadData(id, file, block);
      if (file) CloseFile(file);
      if (read)
        request->OnFileLoaded(id, block);
      else
        request->OnFileFailed(id, 6);
      block.Release();
    }
    request->OnRequestDone(id);
  }
  IFile* OpenFile(DWORD id) override {
    const auto it = files.find(id);
    return it == files.end() ? nullptr : new CWinMemFile(it->second.data(), static_cast<DWORD>(it->second.size()));
  }
  void CloseFile(IFile* file) override { delete file; }
  void CancelFileRequests(IFileRequest*) override {}
  std::map<DWORD, datagen::Bytes> files;
};

// Models without a device: tables only.
class BenchModelCreator final : public CModelDataCreator {
 public:
  C3DResource* LoadResource(IFile* file) override {
    CDataBlock block;
    if (!file || !ReadData(file, block)) return nullptr;
    C3DResource* resource = CreateResource(block);
    block.Release();
    return resource;
  }
};

// Textures stand in as empty resources: the update does not read them.
class BenchTexture final : public C3DResource {};
class BenchTextureCreator final : public CResourceCreator {
 public:
  C3DResource* CreateResource(CDataBlock&) override { return new BenchTexture; }
  void DestroyResource(C3DResource* resource) override { delete resource; }
};

// Textures that fail to build: the draws go without part textures.
class NoTextureCreator final : public CResourceCreator {
 public:
  C3DResource* CreateResource(CDataBlock&) override { return nullptr; }
  void DestroyResource(C3DResource* resource) override { delete resource; }
};

struct BenchWorld {
  // Models without a device (the update), or on `device` (the draws).
  explicit BenchWorld(C3DDevice* device = nullptr) : deviceModels(device) {
    manager.Create(&files, kResourceTypeCount);
    IResourceCreator* modelCreator = device ? static_cast<IResourceCreator*>(&deviceModels) : &models;
    IResourceCreator* textureCreator = device ? static_cast<IResourceCreator*>(&noTextures) : &textures;
    for (int type = 0; type < kResourceTypeCount; ++type)
      manager.RegisterCreator(type, type == kResourceModelData    ? modelCreator
                                    : type == kResourceMotionData ? static_cast<IResourceCreator*>(&motions)
                                                                  : textureCreator);
    // The tables load from files: written to a folder of their own.
    char folder[] = "/tmp/qsb-bench-charactersXXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    const std::filesystem::path parts = std::filesystem::path(folder) / "parts.bin";
    const std::filesystem::path index = std::filesystem::path(folder) / "index.bin";
    std::string error;
    if (datagen::WriteBytesFile(parts, datagen::BuildPartTableFile(datagen::DemoPartTable()), error) &&
        datagen::WriteBytesFile(index, datagen::BuildModelIndexFile(datagen::DemoModelIndex()), error))
      table.Load(parts.string().c_str(), index.string().c_str());
    std::filesystem::remove_all(folder);
  }
  BenchFiles files;
  BenchModelCreator models;
  CModelDataCreator deviceModels;
  CMotionDataCreator motions;
  BenchTextureCreator textures;
  NoTextureCreator noTextures;
  CResourceManager manager;
  CCharacterPartTable table;
};

BenchWorld& World() {
  static BenchWorld* world = new BenchWorld;
  return *world;
}

// The world's looks, dressed one after the other.
std::vector<std::unique_ptr<CQSCharacterModel>> DressCharacters(BenchWorld& w = World()) {
  const datagen::TourTables& tour = datagen::GenerateTourTables();
  std::vector<datagen::LookRow> looks = {tour.playerLook};
  for (const auto& part : tour.looks) looks.insert(looks.end(), part.begin(), part.end());
  std::vector<std::unique_ptr<CQSCharacterModel>> out;
  for (int i = 0; i < kCharacters; ++i) {
    const datagen::LookRow& look = looks[i % looks.size()];
    auto model = std::make_unique<CQSCharacterModel>(0);
    model->SetSources(&w.manager, &w.table);
    SCharaColour colours[kCharaColourRecords];
    CharaOutlineFromBytes(colours, look.basic.data());
    model->SetCharaKind(colours[0].value);
    model->SetPart(0, colours[1].value);
    model->SetPart(1, colours[2].value);
    for (int slot = 2; slot < 6; ++slot) {
      int part = 0;
      for (const datagen::ItemDef& d : datagen::DemoItems())
        if (d.id == look.partIds[slot - 2]) part = d.value1;
      model->SetPart(slot, part);
    }
    model->Update(0.0f);
    out.push_back(std::move(model));
  }
  return out;
}

// The motions the characters change between.
constexpr int kBenchMotions[] = {0, 1, 2, 3, 11, 19, 32};

// One frame of every character: every second a character changes its
// motion with a cross-fade, turns with an overlay now and then, and changes
// its expression.
void StepCharacters(std::vector<std::unique_ptr<CQSCharacterModel>>& characters, int frame) {
  for (int i = 0; i < kCharacters; ++i) {
    CQSCharacterModel& model = *characters[i];
    CQSCharacterModelController& controller = model.GetMotionController();
    if ((frame + i) % 60 == 0)
      controller.PlayMotion(&model, kBenchMotions[(frame / 60 + i) % std::size(kBenchMotions)], TRUE, FALSE);
    if ((frame + i) % 90 == 0) controller.PlayOverlayMotion(&model, 117 + (i & 1), TRUE);
    if ((frame + i) % 45 == 0) controller.PlayExtraMotion(&model, (frame / 45 + i) % 6, 1.0f);
    model.Update(1.0f / 60.0f);
  }
}

void BM_CharacterModelUpdate(benchmark::State& state) {
  auto characters = DressCharacters();
  int frame = 0;
  for (auto _ : state) StepCharacters(characters, frame++);
  state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_CharacterModelUpdate)->Unit(benchmark::kMicrosecond);

// The same crowd wearing its capes, shawls, skirts and ponytails: the cloth
// creators build on a recording device, the characters make their cloth
// through the character factory and step it in their updates.
void BM_CharacterModelUpdateWithCloth(benchmark::State& state) {
  rtest::ScriptedDirect3D direct3D;
  direct3D.adapters = {rtest::CapableAdapter()};
  rtest::ScriptedDevice device{&direct3D};
  DWORD error = 0;
  device.Create(nullptr, nullptr, nullptr, &error);
  CClothSimDataCreator cloth;
  cloth.SetDevice(&device);
  {
    BenchWorld world;
    world.manager.RegisterCreator(kResourceClothData, &cloth);
    SetCharacterClothFactory(&CreateCharacterClothManager);
    auto characters = DressCharacters(world);
    SetCharacterClothFactory(nullptr);
    std::size_t objects = 0;
    for (const auto& c : characters)
      if (auto* m = static_cast<CQSCharacterClothManager*>(c->GetClothManager())) objects += m->GetObjectCount();
    int frame = 0;
    for (auto _ : state) StepCharacters(characters, frame++);
    state.SetItemsProcessed(state.iterations() * kCharacters);
    state.counters["cloth_objects"] = static_cast<double>(objects);
    characters.clear();
  }
  device.Close();
}
BENCHMARK(BM_CharacterModelUpdateWithCloth)->Unit(benchmark::kMicrosecond);

// A character's cloth manager that resets every object as it is made, as
// binding the data did before the first reset waited for the first step or
// draw.
class SettlingClothManager final : public CQSCharacterClothManager {
 public:
  ICharacterClothObject* AddObject(C3DResource* data, int anchor) override {
    ICharacterClothObject* object = CQSCharacterClothManager::AddObject(data, anchor);
    if (object) GetObject(GetObjectCount() - 1)->Settle();
    return object;
  }
};

ICharacterClothManager* CreateSettlingClothManager(CQSCharacterModel* model) {
  auto* manager = new SettlingClothManager;
  manager->SetBoneAnchor(0, model);
  manager->SetNodeAnchor(1, &model->GetPart(CQSCharacterModel::kBodySlot));
  manager->SetNodeAnchor(2, &model->GetGroundAttachment());
  return manager;
}

// The town's load with cloth: the crowd dressed (its cloth made through the
// character factory, shapes attached, a reset asked for) and its first
// frame, all in the draw range. Argument 0 is the program's factory,
// argument 1 the one that resets each object as it is made: the load's
// cost after and before the first reset waited, in one run.
void BM_CharacterClothFirstFrame(benchmark::State& state) {
  rtest::ScriptedDirect3D direct3D;
  direct3D.adapters = {rtest::CapableAdapter()};
  rtest::ScriptedDevice device{&direct3D};
  DWORD error = 0;
  device.Create(nullptr, nullptr, nullptr, &error);
  CClothSimDataCreator cloth;
  cloth.SetDevice(&device);
  {
    BenchWorld world;
    world.manager.RegisterCreator(kResourceClothData, &cloth);
    SetCharacterClothFactory(state.range(0) == 0 ? &CreateCharacterClothManager : &CreateSettlingClothManager);
    std::size_t objects = 0;
    for (auto _ : state) {
      auto characters = DressCharacters(world);
      StepCharacters(characters, 0);
      state.PauseTiming();
      objects = 0;
      for (const auto& c : characters)
        if (auto* m = static_cast<CQSCharacterClothManager*>(c->GetClothManager())) objects += m->GetObjectCount();
      characters.clear();
      state.ResumeTiming();
    }
    SetCharacterClothFactory(nullptr);
    state.counters["cloth_objects"] = static_cast<double>(objects);
  }
  device.Close();
}
BENCHMARK(BM_CharacterClothFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BareSkeletonUpdate(benchmark::State& state) {
  auto characters = DressCharacters();
  std::vector<std::unique_ptr<CModelObject>> skeletons;
  std::vector<std::unique_ptr<CMotionModelController>> controllers;
  std::vector<CMotionData*> motions;
  for (int m : kBenchMotions)
    motions.push_back(characters[0]->FetchMotion(CQSCharacterModel::kCharaMotionBase + static_cast<DWORD>(m)));
  for (int i = 0; i < kCharacters; ++i) {
    auto skeleton = std::make_unique<CModelObject>();
    skeleton->SetModelData(characters[i]->GetModelData());
    controllers.push_back(std::make_unique<CMotionModelController>());
    skeletons.push_back(std::move(skeleton));
  }
  int frame = 0;
  for (auto _ : state) {
    for (int i = 0; i < kCharacters; ++i) {
      if ((frame + i) % 60 == 0) controllers[i]->Play(motions[(frame / 60 + i) % motions.size()], 1, 0.0f, 0.3f);
      controllers[i]->UpdateModel(skeletons[i].get(), 1.0f / 60.0f);
    }
    ++frame;
  }
  state.SetItemsProcessed(state.iterations() * kCharacters);
  controllers.clear();
  skeletons.clear();
  for (CMotionData* m : motions) C3DResource::Release(m);
}
BENCHMARK(BM_BareSkeletonUpdate)->Unit(benchmark::kMicrosecond);

// The recorder's device with a camera before the crowd.
struct DrawBench {
  DrawBench() {
    direct3D.adapters = {rtest::CapableAdapter()};
    DWORD error = 0;
    device.Create(nullptr, nullptr, nullptr, &error);
    recorder = direct3D.LastDevice();
    camera.SetPerspective(1.0f, 1.333f, 10.0f, 20000.0f);
    device.SetCamera(&camera);
    world = std::make_unique<BenchWorld>(&device);
    characters = DressCharacters(*world);
    // Ten rows of twenty, each posed once.
    for (int i = 0; i < kCharacters; ++i) {
      characters[i]->SetTransform(
          D3DXVECTOR4(100.0f * static_cast<float>(i % 20), 0.0f, 150.0f * static_cast<float>(i / 20), 1.0f),
          D3DXVECTOR4(0.0f, 0.0f, 1.0f, 0.0f));
      characters[i]->Update(1.0f / 60.0f);
    }
  }
  ~DrawBench() {
    characters.clear();
    world.reset();
  }
  rtest::ScriptedDirect3D direct3D;
  rtest::ScriptedDevice device{&direct3D};
  d3d9::RecordingDevice* recorder = nullptr;
  CCamera camera;
  std::unique_ptr<BenchWorld> world;
  std::vector<std::unique_ptr<CQSCharacterModel>> characters;
};

void BM_CharacterModelDraws(benchmark::State& state) {
  DrawBench bench;
  if (bench.recorder == nullptr) {
    state.SkipWithError("no recording device");
    return;
  }
  for (auto _ : state) {
    for (auto& model : bench.characters) {
      model->RenderOpaque(&bench.device);
      model->RenderTranslucent(&bench.device);
      model->RenderOpaqueNoMaterial(&bench.device);
      model->RenderTranslucentNoMaterial(&bench.device);
    }
    bench.recorder->ClearCalls();
  }
  state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_CharacterModelDraws)->Unit(benchmark::kMicrosecond);

void BM_PlainPartDraws(benchmark::State& state) {
  DrawBench bench;
  if (bench.recorder == nullptr) {
    state.SkipWithError("no recording device");
    return;
  }
  for (auto _ : state) {
    for (auto& model : bench.characters)
      for (int slot = 0; slot < CQSCharacterModel::kSlotCount; ++slot) {
        CQSCharacterPartModel& part = model->GetPart(slot);
        part.RenderOpaque(&bench.device);
        part.RenderTranslucent(&bench.device);
        part.RenderOpaqueNoMaterial(&bench.device);
        part.RenderTranslucentNoMaterial(&bench.device);
      }
    bench.recorder->ClearCalls();
  }
  state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_PlainPartDraws)->Unit(benchmark::kMicrosecond);

}  // namespace
