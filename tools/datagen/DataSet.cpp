#include "tools/datagen/DataSet.h"

#include <system_error>

#include "core/DataFiles.h"
#include "core/LocalizeKey.h"
#include "tools/datagen/BeachWaveWriter.h"
#include "tools/datagen/CharacterContent.h"
#include "tools/datagen/CharacterTableWriter.h"
#include "tools/datagen/CloudWriter.h"
#include "tools/datagen/ColorTableWriter.h"
#include "tools/datagen/CursorWriter.h"
#include "tools/datagen/DataTableWriter.h"
#include "tools/datagen/DemoCoast.h"
#include "tools/datagen/DemoEffects.h"
#include "tools/datagen/DemoMusic.h"
#include "tools/datagen/DemoSoundEffects.h"
#include "tools/datagen/DemoTown.h"
#include "tools/datagen/DemoTownObjects.h"
#include "tools/datagen/EffectCatalogue.h"
#include "tools/datagen/GraphicSetWriter.h"
#include "tools/datagen/ImageFontWriter.h"
#include "tools/datagen/LandWriter.h"
#include "tools/datagen/LocalizeWriter.h"
#include "tools/datagen/MapDataWriter.h"
#include "tools/datagen/MessageTableWriter.h"
#include "tools/datagen/OceanDataWriter.h"
#include "tools/datagen/RenderContent.h"
#include "tools/datagen/ResourcePacks.h"
#include "tools/datagen/SeaAreaWriter.h"
#include "tools/datagen/ShadowDataWriter.h"
#include "tools/datagen/ShipModelWriter.h"
#include "tools/datagen/ShipTableWriter.h"
#include "tools/datagen/ShoalWriter.h"
#include "tools/datagen/SkyPackWriter.h"
#include "tools/datagen/StillImageWriter.h"
#include "tools/datagen/TourWriter.h"

namespace datagen {

namespace {

bool MakeFolder(const std::filesystem::path& path, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec || !std::filesystem::is_directory(path)) {
    error = "cannot create folder " + path.string() + (ec ? ": " + ec.message() : ": a file of that name exists");
    return false;
  }
  return true;
}

// The path of data file `id` under the output folder.
std::filesystem::path DataFilePath(const std::filesystem::path& outDir, DataFileId id) {
  std::string relative = GetDataFileEntry(id);
  for (char& c : relative)
    if (c == '\\') c = '/';
  return outDir / relative;
}

}  // namespace

bool WriteDataSet(const std::filesystem::path& outDir, std::string& error) {
  for (const char* folder : {kDataFolder, kLocalFolder}) {
    if (!MakeFolder(outDir / folder, error)) return false;
  }
  // The localisation record beside the program: code page and title.
  if (!WriteLocalizeFile(outDir / qsb::kLocalizeFileName, qsb::kDemoCodePage, qsb::kDemoTitle, qsb::kLocalizeKey,
                         error))
    return false;
  // The pack indexes and packs of the resources the world is made of.
  ResourcePacks packs;
  for (RenderResource& resource : DemoRenderResources()) {
    if (!packs.Add(resource.id, std::move(resource.content))) {
      error = "no pack takes resource id " + std::to_string(resource.id);
      return false;
    }
  }
  // The characters' skeletons, parts, textures, motions and expressions.
  for (RenderResource& resource : CharacterResources()) {
    if (!packs.Add(resource.id, std::move(resource.content))) {
      error = "no pack takes the character resources";
      return false;
    }
  }
  // The effects' texture sets.
  for (int set = 0; set < kEffectTextureSetCount; ++set) {
    if (!packs.Add(kEffectTextureSetBase | static_cast<DWORD>(set), BuildXftx(EffectTextureSet(set)))) {
      error = "no pack takes the effect texture sets";
      return false;
    }
  }
  // The effects' data, one block per data number.
  for (const EffectCatalogueRow& row : EffectCatalogue()) {
    if (row.dataNumber == kNoEffectData) continue;
    if (!packs.Add(kEffectDataResourceBase | row.dataNumber, DemoEffectData(row.id))) {
      error = "no pack takes the effect data";
      return false;
    }
  }
  // The ships' models, textures, motions and effect positions.
  for (ShipResource& resource : DemoShipResources()) {
    if (!packs.Add(resource.id, std::move(resource.content))) {
      error = "no pack takes the ship resources";
      return false;
    }
  }
  if (!packs.Write(outDir, error)) return false;
  // The UI's image font.
  if (!WriteImageFont(DataFilePath(outDir, 0), error)) return false;
  // The mouse cursors.
  if (!WriteBytesFile(DataFilePath(outDir, 1), BuildCursorFile(DemoCursors()), error)) return false;
  // The UI's graphic sets: common, start-up and logo.
  if (!WriteBytesFile(DataFilePath(outDir, 7), BuildGraphicSetFile(DemoCommonGraphics()), error)) return false;
  if (!WriteBytesFile(DataFilePath(outDir, 8), BuildGraphicSetFile(DemoStartupGraphics()), error)) return false;
  if (!WriteBytesFile(DataFilePath(outDir, 9), BuildGraphicSetFile(DemoLogoGraphics()), error)) return false;
  // The still-image families: scene stills, UI stills and the small family.
  if (!WriteStillFamily(outDir.string(), 10, DemoSceneStills(), error)) return false;
  if (!WriteStillFamily(outDir.string(), 11, DemoUiStills(), error)) return false;
  if (!WriteStillFamily(outDir.string(), 12, DemoSmallStills(), error)) return false;
  // Message texts, data tables, and the character and item tables.
  if (!WriteMessageTable(DataFilePath(outDir, 4), DemoMessages(), error)) return false;
  if (!WriteDataTables(DataFilePath(outDir, 3), DemoDataTables(), error)) return false;
  // The fields of the world with their gull paths and life sounds.
  if (!WriteMapData(DataFilePath(outDir, 2), DataFilePath(outDir, 6), DemoMapData(), error)) return false;
  if (!WriteBytesFile(DataFilePath(outDir, 15), BuildItemTableFile(DemoItems()), error)) return false;
  if (!WriteBytesFile(DataFilePath(outDir, 16), BuildPartTableFile(DemoPartTable()), error)) return false;
  if (!WriteBytesFile(DataFilePath(outDir, 17), BuildModelIndexFile(DemoModelIndex()), error)) return false;
  // The ship data table.
  if (!WriteBytesFile(DataFilePath(outDir, 18), BuildShipTableFile(DemoShipTable()), error)) return false;
  // The sea areas of the voyage.
  if (!WriteBytesFile(DataFilePath(outDir, 5), BuildSeaAreaFile(DemoSeaAreas()), error)) return false;
  // The coast around the voyage: terrain grid, parts, textures and landmarks.
  if (!WriteDemoCoast(
          {DataFilePath(outDir, 26).string(), DataFilePath(outDir, 27).string(), DataFilePath(outDir, 28).string(),
           DataFilePath(outDir, 29).string(), DataFilePath(outDir, 30).string()},
          error))
    return false;
  // The sea's colour tables by region.
  if (!WriteBytesFile(DataFilePath(outDir, 25), BuildColorTableFile(DemoColorTable()), error)) return false;
  // The sun and moon textures and the star catalogue.
  if (!WriteBytesFile(DataFilePath(outDir, 32), BuildDemoSunMoonPack(), error)) return false;
  if (!WriteBytesFile(DataFilePath(outDir, 36), BuildDemoStarPack(), error)) return false;
  if (!WriteBytesFile(DataFilePath(outDir, 33), BuildDemoCloudSheetPack(), error)) return false;
  if (!WriteBytesFile(DataFilePath(outDir, 34), DemoCloudLayerTexture(), error)) return false;
  if (!WriteBytesFile(DataFilePath(outDir, 37), BuildDemoFarCloudPack(), error)) return false;
  // The snow flake and the rain's ripples on the water.
  if (!WriteBytesFile(DataFilePath(outDir, 35), DemoSnowFlakeTexture(), error)) return false;
  if (!WriteBytesFile(DataFilePath(outDir, 38), DemoRippleTexture(), error)) return false;
  // The ocean's animated normal map.
  if (!WriteBytesFile(DataFilePath(outDir, 24), BuildOceanDataTexture(), error)) return false;
  // The surf along the coast.
  if (!WriteBytesFile(DataFilePath(outDir, 31), BuildBeachWaveTexture(), error)) return false;
  // The shallows: sea-floor cell models and shallow bitmaps.
  if (!WriteBytesFile(DataFilePath(outDir, 22), DemoShoalGrid(), error)) return false;
  if (!WriteBytesFile(DataFilePath(outDir, 23), DemoShoalMap(), error)) return false;
  // The harbour town's land field: walkable mesh, collision and height grid.
  LandFieldContent town;
  if (!BuildDemoTownLandField(town, error)) return false;
  AddDemoTownFieldObjects(town);
  std::string townEntry;
  FormatDataFileEntry(13, LandFieldFileNumber(kDemoTownLandNumber), townEntry);
  for (char& c : townEntry)
    if (c == '\\') c = '/';
  if (!WriteBytesFile(outDir / townEntry, BuildLandFieldFile(town), error)) return false;
  // The characters' blob shadow.
  if (!WriteBytesFile(DataFilePath(outDir, 14), BuildShadowDataFile(DemoShadowData()), error)) return false;
  // The tour's preload list.
  if (!WriteBytesFile(DataFilePath(outDir, 39), BuildPreloadList(DemoPreloadList()), error)) return false;
  // The town's ground objects: buildings, ground tiles, trees and the rest.
  GroundObjectFileContent townObjects;
  if (!BuildDemoTownGroundObjects(townObjects, error)) return false;
  std::string objectsEntry;
  FormatDataFileEntry(13, GroundObjectFileNumber(kDemoTownLandNumber), objectsEntry);
  for (char& c : objectsEntry)
    if (c == '\\') c = '/';
  if (!WriteBytesFile(outDir / objectsEntry, BuildGroundObjectFile(townObjects), error)) return false;
  // Music track 2 in the stream library's sound container.
  if (!WriteBytesFile(outDir / kDemoMusicPath, BuildDemoMusicContainer(), error)) return false;
  // The sound effects' wave banks.
  const std::vector<WaveBank> waveBanks = DemoWaveBanks();
  if (!WriteBytesFile(outDir / kDataFolder / "s0000000.bin", BuildBankTableFile(waveBanks), error)) return false;
  if (!WriteBytesFile(outDir / kDataFolder / "s0000001.bin", BuildWaveDataFile(waveBanks), error)) return false;
  return true;
}

}  // namespace datagen
