// The land field file (data file 13, "gl065537.bin" for the town): header,
// settings, loop sounds and placed effects through the device-less land
// scene, then the ground sections (floor, navigation, walls, occluders,
// guide areas, ground grid, sway) through the ground object manager. Then
// the field as the town uses it: a land scene on the recording device, with
// the demo's sky packs, loads the field (its fogs, lights, shadow, sky and
// water), advances and draws two frames: the clear in the haze's colour, the
// sky, the land fog and the lights over the ground, the water under its own
// fog, the shadows.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/WinMemFile.h"
#include "land/GroundObjectManager.h"
#include "land/LandFieldHeader.h"
#include "land/scene/LandScene.h"
#include "render/TextureCreator.h"
#include "sky/SkyPack.h"
#include "tools/datagen/CloudWriter.h"
#include "tools/datagen/SkyPackWriter.h"
#include "tools/fuzz/FuzzDevice.h"
#include "tools/fuzz/FuzzSupport.h"

namespace {

constexpr int kTownLandNumber = 1;

// The town's scene with the frame's renderer made as making the scene
// objects makes it.
class CFuzzLandScene : public CLandScene {
 public:
  using CLandScene::CreateRenderer;
};

// The demo's sky packs (sun and moon, cloud sheets, the cloud layer, far
// clouds) in the scratch folder's data folder, and the texture creator the
// sky loads them with: made once for the process.
struct SSkyFiles {
  SSkyFiles() {
    const std::string folder = qsbfuzz::ScratchFolder() + "/1000";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
      std::fprintf(stderr, "qsb-fuzz: %s could not be made: %s\n", folder.c_str(), error.message().c_str());
      std::abort();
    }
    const datagen::Bytes sun = datagen::BuildDemoSunMoonPack(), sheets = datagen::BuildDemoCloudSheetPack(),
                         layer = datagen::DemoCloudLayerTexture(), far = datagen::BuildDemoFarCloudPack();
    qsbfuzz::WriteInputFile(sun.data(), sun.size(), "1000/wt000000.bin");
    qsbfuzz::WriteInputFile(sheets.data(), sheets.size(), "1000/wt000001.bin");
    qsbfuzz::WriteInputFile(layer.data(), layer.size(), "1000/wt000002.bin");
    qsbfuzz::WriteInputFile(far.data(), far.size(), "1000/wt000005.bin");
    SetSkyDataFolder(qsbfuzz::ScratchFolder());
    creator.SetDevice(qsbfuzz::Device());
  }
  CTextureCreator creator;
};

CTextureCreator& SkyTextureCreator() {
  static SSkyFiles* files = new SSkyFiles;  // kept to exit: the creator outlives every texture
  return files->creator;
}

void DrawTheField(const std::uint8_t* data, std::size_t size) {
  CDX3DDevice* device = qsbfuzz::Device();
  CTextureCreator& creator = SkyTextureCreator();
  auto* scene = new CFuzzLandScene;
  if (!scene->Create(device, nullptr, 0)) std::abort();  // a scene on a created device is always made
  scene->SetTextureCreator(&creator);
  scene->SetLandTerrain(std::make_unique<CGroundObjectManager>());
  if (scene->LoadLandField(data, size, kTownLandNumber)) {
    scene->CreateRenderer();
    for (int frame = 0; frame < 2; ++frame) {
      scene->UpdateSceneObjects(0.05f);
      scene->Render(device);
    }
  }
  scene->Destroy();  // the scene deletes itself
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  CLandScene* scene = new CLandScene;
  scene->LoadLandField(data, size, kTownLandNumber);
  scene->Destroy();

  CWinMemFile file(data, static_cast<DWORD>(size));
  SLandFieldHeader header;
  if (ReadLandFieldHeader(file, header)) {
    CGroundObjectManager ground;
    ground.LoadFieldSections(header, file);
  }

  DrawTheField(data, size);
  return 0;
}
