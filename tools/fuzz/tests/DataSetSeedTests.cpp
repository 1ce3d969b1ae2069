// The seeds the fuzz corpus writer takes from the demo data set
// (tools/datagen/DataSetSeeds.h), each fed to the reader its fuzz target
// calls: a seed its reader refuses would leave the target stopped at the
// reader's first checks, and a data file the program reads that its own
// reader refuses is a fault of the writer or the reader.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/tour/BenchmarkSession.h"
#include "cloth/ClothDeviceData.h"
#include "core/CharaModelIndex.h"
#include "core/CharacterPartTable.h"
#include "core/DataFiles.h"
#include "core/DataTables.h"
#include "core/FormatMessageMap.h"
#include "core/ItemDataTable.h"
#include "core/LocalizeInfo.h"
#include "core/LocalizeKey.h"
#include "core/MemPack.h"
#include "core/MwcContainer.h"
#include "core/PackageFileManager.h"
#include "core/PackedFileDataManager.h"
#include "core/ResPack.h"
#include "core/WinMemFile.h"
#include "effect/EffectData.h"
#include "effect/ParticleSystem.h"
#include "game/QSMap.h"
#include "game/ShipDataTable.h"
#include "game/ShipEffectPosition.h"
#include "land/GroundObjectManager.h"
#include "land/LODLandmarks.h"
#include "land/LODMapLoader.h"
#include "land/LODPartFile.h"
#include "land/LODWorldGrid.h"
#include "land/LandFieldHeader.h"
#include "land/NavMesh.h"
#include "land/PackTextureReader.h"
#include "land/scene/LandScene.h"
#include "land/scene/Shadow.h"
#include "ocean/SeaAreaMap.h"
#include "ocean/ShoalDepth.h"
#include "render/CursorFile.h"
#include "render/ModelDataCreator.h"
#include "render/MotionDataCreator.h"
#include "render/QSGraphic.h"
#include "render/QSTextureCreator.h"
#include "render/RenderDevice.h"
#include "render/TextureFormatTable.h"
#include "render/XFTX2File.h"
#include "sky/CloudLighting.h"
#include "sky/CloudPiecesRenderer.h"
#include "sky/ColorManager.h"
#include "sky/Star.h"
#include "sndstr/SndStrSource.h"
#include "sound/VwbBank.h"
#include "tools/datagen/CharacterTableWriter.h"
#include "tools/datagen/DataSet.h"
#include "tools/datagen/DataSetSeeds.h"
#include "tools/datagen/FuzzSeeds.h"
#include "tools/datagen/MapDataWriter.h"
#include "tools/fuzz/FuzzDevice.h"
#include "tools/fuzz/FuzzSupport.h"
#include "ui/StillCache.h"
#include "ui/TextRasterizer.h"

namespace {

namespace fs = std::filesystem;
using datagen::Bytes;

// Writes the seed into the scratch folder under `name` and returns the path WriteInputFile gives
// back, for readers that open files by path.
std::string SeedFile(const Bytes& seed, const char* name = "input.bin") {
  return qsbfuzz::WriteInputFile(seed.data(), seed.size(), name);
}

// Narrows the seed's length to the DWORD the readers take.
DWORD Size(const Bytes& seed) {
  return static_cast<DWORD>(seed.size());
}

// Shared reader for tables loaded from a CMemPack stream; the seed is copied because the stream is
// built over a non-const pointer, and any nonzero Load result counts as accepted.
template <typename Table>
bool LoadsFromStream(const std::string&, const Bytes& seed) {
  Bytes copy = seed;
  CMemPack stream(copy.data(), Size(copy));
  Table table;
  return table.Load(stream) != 0;
}

// The reader a device-side target builds textures with.
CQSTextureCreator& TextureCreator() {
  // Built once on first use and never deleted, so any texture it made keeps a live creator; the
  // format table is set up for the fuzz device before the creator is made, in the same order as
  // the texture target.
  static CQSTextureCreator* creator = [] {
    InitTextureFormatTable(qsbfuzz::Device());
    UpdateTextureFormatTable(qsbfuzz::Device());
    return new CQSTextureCreator(qsbfuzz::Device());
  }();
  return *creator;
}

// The landmark sources of a terrain cell with no parts of its own.
class CNoLandmarkSources : public ILODLandmarkSources {
 public:
  // Hands out the two empty sets it owns, so a cell loaded against them finds no landmark models
  // or textures.
  CLODModelSet* Models() override { return &models; }
  CLODPartSet* Textures() override { return &textures; }
  CLODModelSet models;
  CLODPartSet textures;
};

// The still-image family's files in the scratch folder, as the target
// writes them: `seed` holds the index length, the index and pack 1.
constexpr DataFileId kStillFamily = 11;

// Splits the seed as the still target does: the first four bytes, copied as a host-order u32, give
// the index length. A 10-byte seed with length 4 gives index bytes 4 to 7 as number 0 and bytes 8
// and 9 as pack 1.
bool WriteStillFamily(const Bytes& seed) {
  if (seed.size() < 4) return false;
  std::uint32_t indexLength = 0;
  std::memcpy(&indexLength, seed.data(), 4);
  // A length running past the seed's end refuses it before any file is written; the subtraction
  // cannot wrap, since the size is at least 4 here.
  if (indexLength > seed.size() - 4) return false;
  const std::pair<std::size_t, std::size_t> parts[] = {{4, indexLength},
                                                       {4 + indexLength, seed.size() - 4 - indexLength}};
  for (int number = 0; number < 2; ++number) {
    std::string entry;
    FormatDataFileEntry(kStillFamily, number, entry);
    // Backslashes in the entry become slashes so it works as a relative path on POSIX.
    for (char& c : entry)
      if (c == '\\') c = '/';
    const fs::path path = qsbfuzz::ScratchFolder() + "/" + entry;
    fs::create_directories(path.parent_path());
    // The name is given relative to the scratch folder, so the file lands inside the entry's own
    // subfolder created above.
    qsbfuzz::WriteInputFile(seed.data() + parts[number].first, parts[number].second,
                            fs::relative(path, qsbfuzz::ScratchFolder()).c_str());
  }
  return true;
}

// The data set's name of a data file ("1000/gm000000.bin").
std::string DataSetName(DataFileId file) {
  // GetDataFileEntry separates with backslashes; slashes give the form the seed names are compared
  // in by the graphic_set reader.
  std::string entry = GetDataFileEntry(file);
  for (char& c : entry)
    if (c == '\\') c = '/';
  return entry;
}

// The program's graphic sets: data file and number of textures.
template <typename Set>
struct GraphicSetOf : Set {
  using Set::GetDataFileId;
  using Set::GetSetTextureCount;
};

// GraphicSetOf derives from each set class only to make its data-file id and texture count public;
// these three sets are the only ones a graphic_set seed can match.
std::vector<std::pair<DataFileId, UINT>> GraphicSetTextureCounts() {
  std::vector<std::pair<DataFileId, UINT>> counts;
  const GraphicSetOf<CGraphicCommon> common;
  const GraphicSetOf<CGraphicStartup> startup;
  const GraphicSetOf<CGraphicLogo> logo;
  counts.emplace_back(common.GetDataFileId(), common.GetSetTextureCount());
  counts.emplace_back(startup.GetDataFileId(), startup.GetSetTextureCount());
  counts.emplace_back(logo.GetDataFileId(), logo.GetSetTextureCount());
  return counts;
}

using Reader = std::function<bool(const std::string& name, const Bytes& seed)>;

// Each target's reader, answering whether it accepts the seed (the call
// the target makes first, whose refusal ends its run over the input).
const std::map<std::string, Reader>& Readers() {
  // Built once; the keys are the fuzz target names the seed sorter files seeds under, and the
  // tests below check both directions of that match.
  static const std::map<std::string, Reader> readers = {
      {"mwc_container",
       [](const std::string&, const Bytes& seed) {
         BYTE* block = nullptr;
         DWORD size = 0;
         // A nonzero result from DecodeMwcContainer is a refusal; on success the block is freed,
         // and an empty decoded block still counts as refused.
         if (DecodeMwcContainer(seed.data(), Size(seed), &block, &size, nullptr, 0) != 0) return false;
         FreeMwcBlock(block);
         return size != 0;
       }},
      {"localize_record",
       [](const std::string&, const Bytes& seed) {
         CLocalizeInfo info;
         // Compared with kOk, since LoadEncodedFile returns a status rather than a flag.
         return info.LoadEncodedFile(SeedFile(seed).c_str(), qsb::kLocalizeKey) == CLocalizeInfo::kOk;
       }},
      {"image_font",
       [](const std::string&, const Bytes& seed) {
         CTextRasterizer text;
         return text.LoadImageFontData(seed.data(), Size(seed)) != 0;
       }},
      {"cursor_file",
       [](const std::string&, const Bytes& seed) {
         std::vector<SCursorImage> images;
         // A parse that succeeds with no images still counts as refused.
         return ParseCursorData(seed.data(), Size(seed), images) && !images.empty();
       }},
      {"map_data", LoadsFromStream<CQSMap>},
      {"data_tables", LoadsFromStream<SDataTables>},
      {"item_table", LoadsFromStream<CItemDataTable>},
      {"chara_model_index", LoadsFromStream<CCharaModelIndex>},
      {"ship_table", LoadsFromStream<CShipDataTable>},
      {"chara_part_table",
       [](const std::string&, const Bytes& seed) {
         // From a file, with the data set's model index.
         const Bytes index = datagen::BuildModelIndexFile(datagen::DemoModelIndex());
         // The demo model index is built and written under its own name on each call, and the
         // table is read against it.
         const std::string indexPath = SeedFile(index, "model-index.bin");
         CCharacterPartTable table;
         return table.Load(SeedFile(seed).c_str(), indexPath.c_str()) != 0;
       }},
      {"map_extras",
       [](const std::string&, const Bytes& seed) {
         Bytes fields;
         datagen::BuildMapFieldContent(datagen::DemoMapData().fields, fields);
         CMemPack fieldStream(fields.data(), Size(fields));
         CQSMap map;
         // The seagull paths are read into a map first loaded with the demo fields; if those
         // fields fail to load, the seed is reported refused without reading it.
         if (!map.Load(fieldStream)) return false;
         Bytes copy = seed;
         CMemPack stream(copy.data(), Size(copy));
         return map.LoadSeagullPaths(stream) != 0;
       }},
      {"message_table",
       [](const std::string&, const Bytes& seed) {
         CFormatMessageMap map;
         return map.LoadFromMemory(seed.data(), Size(seed)) != 0;
       }},
      {"pack_index",
       [](const std::string&, const Bytes& seed) {
         CPackedFileDataManager index;
         int error = 0;
         // Loaded from memory under the folder "1000"; the error code is not checked.
         return index.LoadFromMemory(seed.data(), seed.size(), "1000", FALSE, TRUE, &error) != 0;
       }},
      {"pack_file",
       [](const std::string&, const Bytes& seed) {
         CPackageFileManager pack(1024 * 1024);
         // A pack that opens but lists no entries counts as refused.
         return pack.Open(SeedFile(seed).c_str()) && pack.GetEntryCount() != 0;
       }},
      {"res_pack",
       [](const std::string&, const Bytes& seed) {
         CWinMemFile file(seed.data(), Size(seed));
         SResPackTable table;
         if (!ReadResPackTable(file, table)) return false;
         // Every entry must be readable, which is stricter than the target, which skips entries
         // whose lookup fails.
         for (DWORD i = 0; i < table.GetCount(); ++i) {
           DWORD start = 0, length = 0;
           if (!table.GetEntry(i, &start, &length)) return false;
         }
         return true;
       }},
      {"sea_area_map",
       [](const std::string&, const Bytes& seed) {
         CSeaAreaMap map;
         return map.LoadFromPath(SeedFile(seed), 0x4010000) != 0;
       }},
      {"graphic_set",
       [](const std::string& name, const Bytes& seed) {
         // The number of textures the program's set of that data file reads.
         UINT textures = 0;
         // The seed's name picks the texture count: it must equal the data-set name of one of the
         // three sets, and a name matching none leaves 0, so the seed is refused.
         for (const auto& [file, count] : GraphicSetTextureCounts())
           if (name == DataSetName(file)) textures = count;
         if (textures == 0) return false;
         CQSGraphic set;
         set.AllocateTextures(textures);
         // Textures are allocated before LoadSetData with the same count, and the load covers
         // indices 0 up to that count.
         const bool loaded = set.LoadSetData(qsbfuzz::Device(), seed.data(), Size(seed), 0, textures) != 0;
         return loaded;
       }},
      {"land_field",
       [](const std::string&, const Bytes& seed) {
         constexpr int kTownLandNumber = 1;
         CLandScene* scene = new CLandScene;
         // The whole field is loaded into a scene first and that scene destroyed; the header is
         // then read again from the same bytes for the ground objects.
         const bool sceneLoaded = scene->LoadLandField(seed.data(), seed.size(), kTownLandNumber) != 0;
         scene->Destroy();
         CWinMemFile file(seed.data(), Size(seed));
         SLandFieldHeader header;
         if (!ReadLandFieldHeader(file, header)) return false;
         CGroundObjectManager ground;
         // Both loads must succeed; sceneLoaded comes first, so the ground sections are only read
         // when the scene load worked.
         return sceneLoaded && ground.LoadFieldSections(header, file) != 0;
       }},
      {"ground_objects",
       [](const std::string&, const Bytes& seed) {
         constexpr int kTownLandNumber = 1;
         bool loaded = false;
         {
           CGroundObjectManager ground;
           // The manager sits in its own scope, so it is destroyed before the result is returned.
           loaded = ground.Load(qsbfuzz::Device(), kTownLandNumber, 0, 0, SeedFile(seed).c_str()) != 0;
         }
         return loaded;
       }},
      {"shadow_data",
       [](const std::string&, const Bytes& seed) {
         const std::string path = SeedFile(seed);
         auto shadow = std::make_unique<CShadow>(qsbfuzz::Device(), D3DVECTOR{0.3f, -1.0f, 0.2f},
                                                 D3DCOLORVALUE{0, 0, 0, 0.5f}, 0, path.c_str());
         // The shadow reads the file in its constructor; having blobs afterwards is the test, and
         // the shadow is destroyed before returning.
         const bool loaded = shadow->HasBlobs() != 0;
         shadow.reset();
         return loaded;
       }},
      {"pack_texture",
       [](const std::string&, const Bytes& seed) {
         CWinMemFile file(seed.data(), Size(seed));
         SPackTextureHeader header;
         if (!ReadPackTextureHeader(file, Size(seed), header)) return false;
         SPackTexturePlan plan;
         // Header, plan and levels must each succeed in turn; the plan is made for the arguments
         // 0, 0 and false.
         if (!PlanPackTexture(header, 0, 0, false, plan)) return false;
         SPackTextureLevels levels;
         return BuildPackTextureLevels(file, Size(seed), header, plan, levels);
       }},
      {"nav_mesh",
       [](const std::string&, const Bytes& seed) {
         CNavMesh mesh;
         return mesh.LoadFromBytes(seed.data(), Size(seed)) != 0;
       }},
      {"lod_world_grid",
       [](const std::string&, const Bytes& seed) {
         CWinMemFile file(seed.data(), Size(seed));
         CLODWorldGrid grid;
         return grid.Read(file) != 0;
       }},
      {"lod_part_index",
       [](const std::string&, const Bytes& seed) {
         // An index whose parts it goes on to open (they are not in the
         // seed: the target gives it its own bytes as parts), or a part file.
         const std::string index = SeedFile(seed, "xx000000.bin");
         // The same bytes are written as parts 1 and 2 beside the index, so an index seed finds
         // parts to open.
         SeedFile(seed, "xx000001.bin");
         SeedFile(seed, "xx000002.bin");
         CLODPartSet set;
         // Accepted when the index opens, or when it failed on a file other than the index after
         // counting parts; otherwise the seed is tried as a part file under another name and must
         // hold at least one entry.
         if (set.OpenIndex(index) || (set.GetFailedFile() != index && set.GetPartCount() != 0)) return true;
         CLODPartFile part;
         return part.Open(SeedFile(seed, "yy000001.bin")) && part.GetEntryCount() != 0;
       }},
      {"lod_cell",
       [](const std::string&, const Bytes& seed) {
         // Sources and params are static, shared by every call; params carry maxlod 3 and a far
         // distance of 100000.
         static CNoLandmarkSources sources;
         static SLODTerrainParams params = [] {
           SLODTerrainParams p;
           p.maxlod = 3;
           p.SetFarDistance(100000.0f);
           return p;
         }();
         CLODMapLoader loader;
         // The header gives a 64 by 64 grid of 400-unit cells, with the empty sources for
         // landmarks.
         loader.SetHeader(64, 64, 400.0f, 400.0f, &sources);
         auto landmarks = std::make_unique<CLODLandmarkList>();
         landmarks->Bind(sources.Models(), sources.Textures());
         bool loaded = false;
         {
           // The cell takes ownership of the landmark list and is destroyed in this scope before
           // the result is returned.
           CQSLODMap cell(&params, std::move(landmarks));
           CWinMemFile file(seed.data(), Size(seed));
           const int local[2] = {0, 0};
           loaded = loader.Load(qsbfuzz::Device(), &cell, &file, local) != 0;
         }
         return loaded;
       }},
      {"shoal_grid",
       [](const std::string&, const Bytes& seed) {
         bool loaded = false;
         {
           CShoalGrid grid;
           const D3DXVECTOR4 extent(25600.0f, 0.0f, 25600.0f, 1.0f), origin(0.0f, 0.0f, 0.0f, 1.0f);
           // Extent, origin and base cell match the shoal grid target, so a seed accepted here
           // passes that target's first step.
           loaded = grid.CreateFromPath(qsbfuzz::Device(), SeedFile(seed).c_str(), extent, origin, 0, 0);
         }
         return loaded;
       }},
      {"shoal_depth_map",
       [](const std::string&, const Bytes& seed) {
         bool loaded = false;
         {
           CShoalDepthMap map;
           const D3DXVECTOR4 extent(25600.0f, 0.0f, 25600.0f, 1.0f), origin(0.0f, 0.0f, 0.0f, 1.0f);
           loaded = map.CreateFromPath(qsbfuzz::Device(), SeedFile(seed).c_str(), extent, origin, 0, 0);
         }
         return loaded;
       }},
      {"color_table",
       [](const std::string&, const Bytes& seed) {
         CWinMemFile file(seed.data(), Size(seed));
         CColorManager colours;
         return colours.CreateFromFile(file) != 0;
       }},
      {"star_pack",
       [](const std::string&, const Bytes& seed) {
         CWinMemFile pack(seed.data(), Size(seed));
         CStar stars;
         // Only the pass without per-vertex size is checked, the first of the star target's two
         // passes.
         const bool loaded = stars.CreateFromFile(qsbfuzz::Device(), &TextureCreator(), pack, FALSE, FALSE) != 0;
         stars.Release(qsbfuzz::Device());
         return loaded;
       }},
      {"cloud_sheets",
       [](const std::string&, const Bytes& seed) {
         // Both entries of the pack.
         const std::string path = SeedFile(seed);
         SCloudLighting lighting;
         bool loaded = true;
         // Both entries are loaded even after one fails; the call comes before `&& loaded`, so
         // short-circuiting never skips it, and the result is true only when both succeed.
         for (int entry : {0, 1}) {
           CCloudPiecesRenderer pieces;
           loaded =
               pieces.LoadFromPack(qsbfuzz::Device(), &TextureCreator(), 64, &lighting, path.c_str(), entry, FALSE) &&
               loaded;
           pieces.ReleaseDeviceObjects(qsbfuzz::Device());
         }
         return loaded;
       }},
      {"xftx_texture",
       [](const std::string&, const Bytes& seed) {
         std::unique_ptr<CXFTX2File> file = CXFTX2File::Open(qsbfuzz::ToBlock(seed.data(), seed.size()));
         // An image file with no images counts as refused.
         return file && file->GetImageCount() != 0;
       }},
      {"texture_resource",
       [](const std::string&, const Bytes& seed) {
         CWinMemFile file(seed.data(), Size(seed));
         C3DResource* texture = TextureCreator().LoadResource(&file);
         if (texture) TextureCreator().DestroyResource(texture);
         // After DestroyResource only the pointer's nullness is used.
         return texture != nullptr;
       }},
      {"xvmd_model",
       [](const std::string&, const Bytes& seed) {
         // Static, so the device-side model creator is made once for every seed.
         static CModelDataCreator creator(qsbfuzz::Device());
         CWinMemFile file(seed.data(), Size(seed));
         C3DResource* model = creator.LoadResource(&file);
         if (model) creator.DestroyResource(model);
         return model != nullptr;
       }},
      {"motion",
       [](const std::string&, const Bytes& seed) {
         CMotionDataCreator creator;
         CWinMemFile file(seed.data(), Size(seed));
         C3DResource* motion = creator.LoadResource(&file);
         if (motion) creator.DestroyResource(motion);
         return motion != nullptr;
       }},
      {"effect_block",
       [](const std::string&, const Bytes& seed) {
         // The element kinds are known once an effect system was made.
         if (!GetEffectElementMeasure(CEffectParticle::kType)) RegisterParticleElement();
         // The particle element is registered above before the creator reads any block.
         CEffectDataCreator creator;
         CWinMemFile file(seed.data(), Size(seed));
         C3DResource* effect = creator.LoadResource(&file);
         if (effect) creator.DestroyResource(effect);
         return effect != nullptr;
       }},
      {"cloth_block",
       [](const std::string&, const Bytes& seed) {
         // Made once with the fuzz device and never deleted.
         static CClothSimDataCreator* creator = [] {
           auto* made = new CClothSimDataCreator;
           made->SetDevice(qsbfuzz::Device());
           return made;
         }();
         CWinMemFile file(seed.data(), Size(seed));
         C3DResource* cloth = creator->LoadResource(&file);
         if (cloth) creator->DestroyResource(cloth);
         return cloth != nullptr;
       }},
      {"ship_effect_positions",
       [](const std::string&, const Bytes& seed) {
         CShipEffectPositionCreator creator;
         CWinMemFile file(seed.data(), Size(seed));
         C3DResource* positions = creator.LoadResource(&file);
         if (positions) creator.DestroyResource(positions);
         return positions != nullptr;
       }},
      {"wave_bank_table",
       [](const std::string&, const Bytes& seed) {
         CVwbBankTable table;
         // Reads straight from the seed's bytes; any nonzero result is acceptance.
         return table.Load(seed.data(), seed.size()) != 0;
       }},
      {"wave_data",
       [](const std::string&, const Bytes& seed) {
         CVwbWaveFile file;
         return file.Open(SeedFile(seed)) != 0;
       }},
      {"sound_container",
       [](const std::string&, const Bytes& seed) {
         sndstr::SndStrSource source;
         // Opening alone decides; no PCM is read here.
         return SUCCEEDED(source.OpenPath(SeedFile(seed).c_str(), 0));
       }},
      {"preload_list",
       [](const std::string&, const Bytes& seed) {
         // The preload list is read from memory; nonzero means accepted.
         CBenchResPreloader preloader;
         return preloader.LoadFromMemory(seed.data(), seed.size()) != 0;
       }},
      {"still_images",
       [](const std::string&, const Bytes& seed) {
         // A seed that cannot be split is refused before any device work.
         if (!WriteStillFamily(seed)) return false;
         bool created = false;
         {
           // The render device is held only around creating the cache, which is released only if
           // it was created.
           CScopedRenderDevice device(qsbfuzz::Device());
           CStillCache cache;
           cache.SetFolder(qsbfuzz::ScratchFolder() + "/");
           // The same family, pack number and sizes as the still target's Create call.
           created = cache.Create(kStillFamily, 1, 256, 256, 0) != 0;
           if (created) cache.Release();
         }
         return created;
       }},
  };
  return readers;
}

using SeedList = std::vector<std::pair<std::string, Bytes>>;

// The data set is written and sorted once for the suite; the seeds are kept
// in memory and the set removed.
class DataSetSeedsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The folder name carries the process id, so parallel runs do not share it; any leftover of
    // the same name is removed first.
    const fs::path folder = fs::temp_directory_path() / ("qsb-dataset-seeds-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    // Heap-allocated statics, deleted in TearDownTestSuite.
    s_seeds = new std::map<std::string, SeedList>;
    s_missing = new std::vector<std::string>;
    s_error = new std::string;
    // If writing fails, s_error holds the message and no seeds are sorted; SetUp then fails every
    // test with it.
    if (datagen::WriteDataSet(folder, *s_error))
      datagen::SortDataSetSeeds(
          folder, qsbfuzz::kMaxInput,
          [](const std::string& target, const std::string& name, const Bytes& bytes) {
            (*s_seeds)[target].emplace_back(name, bytes);
          },
          s_missing);
    // The set is removed whether or not writing succeeded; the seeds live on in memory.
    fs::remove_all(folder);
  }
  static void TearDownTestSuite() {
    delete s_seeds;
    delete s_missing;
    delete s_error;
    s_seeds = nullptr;
    s_missing = nullptr;
    s_error = nullptr;
  }
  // An assertion failure in SetUp stops the test body from running.
  void SetUp() override { ASSERT_TRUE(s_error->empty()) << *s_error; }

  static std::map<std::string, SeedList>* s_seeds;
  static std::vector<std::string>* s_missing;
  static std::string* s_error;
};

std::map<std::string, SeedList>* DataSetSeedsTest::s_seeds = nullptr;
std::vector<std::string>* DataSetSeedsTest::s_missing = nullptr;
std::string* DataSetSeedsTest::s_error = nullptr;

TEST_F(DataSetSeedsTest, EveryListedFileIsInTheSetAndEveryTargetHasSeeds) {
  // Every file the sorter reported absent from the data set is a failure.
  for (const std::string& name : *s_missing) ADD_FAILURE() << name << " is not in the data set";
  // Checked both ways: each reader must have seeds, and each seeded target must have a reader.
  for (const auto& [target, reader] : Readers()) EXPECT_TRUE(s_seeds->count(target)) << target << " has no seed";
  for (const auto& [target, seeds] : *s_seeds) EXPECT_TRUE(Readers().count(target)) << target << " has no reader here";
}

TEST_F(DataSetSeedsTest, EverySeedIsAcceptedByItsTargetsReader) {
  for (const auto& [target, seeds] : *s_seeds) {
    const auto reader = Readers().find(target);
    if (reader == Readers().end()) continue;  // the test above fails
    for (const auto& [name, bytes] : seeds) EXPECT_TRUE(reader->second(name, bytes)) << target << ": " << name;
  }
}

// The effect target reads its choices from the bytes past the length the
// block's header gives: each data-set block seeded with a choice holds the
// block the data set holds under its name, cut at that length, and then the
// choice whole; the blocks take the choices in turn, so every one is seeded.
TEST_F(DataSetSeedsTest, EachEffectBlockIsSeededAgainWithAChoiceOfHowTheTargetRunsIt) {
  // The element kinds must be known before any block is loaded.
  if (!GetEffectElementMeasure(CEffectParticle::kType)) RegisterParticleElement();
  const std::map<std::string, Bytes> choices = [] {
    std::map<std::string, Bytes> out;
    for (const auto& [name, tail] : datagen::EffectRunChoices()) out.emplace(name, tail);
    return out;
  }();
  ASSERT_FALSE(choices.empty());
  ASSERT_TRUE(s_seeds->count("effect_block"));
  const SeedList& seeds = s_seeds->at("effect_block");
  std::map<std::string, const Bytes*> blocks;
  for (const auto& [name, bytes] : seeds)
    if (name.find('+') == std::string::npos) blocks.emplace(name, &bytes);
  std::map<std::string, int> used;
  std::size_t runs = 0;
  for (const auto& [name, bytes] : seeds) {
    const std::size_t plus = name.find('+');
    if (plus == std::string::npos) continue;
    ++runs;
    const auto block = blocks.find(name.substr(0, plus));
    const auto choice = choices.find(name.substr(plus));
    ASSERT_NE(block, blocks.end()) << name;
    ASSERT_NE(choice, choices.end()) << name;
    ++used[choice->first];
    const Bytes& tail = choice->second;
    ASSERT_GE(bytes.size(), tail.size()) << name;
    // The block part is the seed less the tail: a 120-byte seed with an 8-byte tail gives length
    // 112, bytes 112 to 119 must equal the tail, and the first 112 must match the start of the
    // plain block.
    const std::size_t length = bytes.size() - tail.size();
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), bytes.begin() + static_cast<std::ptrdiff_t>(length))) << name;
    ASSERT_LE(length, block->second->size()) << name;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length),
                           block->second->begin()))
        << name;
    CEffectDataCreator creator;
    CWinMemFile file(bytes.data(), static_cast<DWORD>(bytes.size()));
    C3DResource* effect = creator.LoadResource(&file);
    ASSERT_NE(effect, nullptr) << name;
    // The loaded effect must report exactly that length, so the tail lies past the size the header
    // gives.
    EXPECT_EQ(static_cast<CEffectData*>(effect)->GetSize(), length) << name;
    creator.DestroyResource(effect);
  }
  // The count of choice-seeded runs must equal the count of plain blocks.
  EXPECT_EQ(runs, blocks.size());
  // Every choice must seed at least one block.
  for (const auto& [name, tail] : choices) EXPECT_GT(used[name], 0) << name << " seeds no block";
}

}  // namespace
