// qsb-fuzz-corpus DATASET CORPUS: writes the demo data set into DATASET and
// fills CORPUS/<target> with seeds for the fuzz targets: each data file the
// target reads (the decoded content for a file in the compressed container),
// and the resources inside the packs, routed by their magic.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ocean/SeaAreaMap.h"
#include "platform/d3d9/shader/ShaderContainer.h"
#include "tools/datagen/DataSet.h"
#include "tools/datagen/DataSetSeeds.h"
#include "tools/datagen/DemoWorld.h"
#include "tools/datagen/FuzzSeeds.h"
#include "tools/datagen/PackWriter.h"
#include "tools/datagen/SeaAreaWriter.h"
#include "tools/fuzz/FuzzSupport.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<BYTE>;

// Seeds above this size slow every run of their target more than they add;
// the targets accept inputs up to the same size.
constexpr std::size_t kMaxSeed = qsbfuzz::kMaxInput;

class Corpus {
 public:
  explicit Corpus(fs::path root) : m_root(std::move(root)) {}

  void Add(const std::string& target, const std::string& name, const Bytes& bytes) {
    if (bytes.empty() || bytes.size() > kMaxSeed) return;
    const fs::path folder = m_root / target;
    fs::create_directories(folder);
    std::string file = name;
    for (char& c : file)
      if (c == '/' || c == '\\') c = '_';
    std::ofstream out(folder / file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ++m_counts[target];
  }

  const std::map<std::string, int>& Counts() const { return m_counts; }

 private:
  fs::path m_root;
  std::map<std::string, int> m_counts;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: %s DATASET CORPUS\n  writes the demo data set into DATASET and seeds into CORPUS/<target>\n",
                 argc > 0 ? argv[0] : "qsb-fuzz-corpus");
    return 2;
  }
  const fs::path dataset = argv[1];
  std::string error;
  if (!datagen::WriteDataSet(dataset, error)) {
    std::fprintf(stderr, "qsb-fuzz-corpus: %s\n", error.c_str());
    return 1;
  }
  Corpus corpus(argv[2]);

  // The data set's own files, and the resources and blocks inside them.
  std::vector<std::string> missing;
  datagen::SortDataSetSeeds(
      dataset, kMaxSeed,
      [&corpus](const std::string& target, const std::string& name, const Bytes& bytes) {
        corpus.Add(target, name, bytes);
      },
      &missing);
  // Not every data file is written yet; their targets keep their other seeds.
  for (const std::string& name : missing)
    std::fprintf(stderr, "qsb-fuzz-corpus: %s is not in the data set (no seed from it)\n", name.c_str());

  // An input script with a line of each kind.
  {
    const std::string script = datagen::InputScriptSeed();
    corpus.Add("input_script", "script.txt", Bytes(script.begin(), script.end()));
  }

  // A small mesh the path queries search quickly.
  corpus.Add("nav_mesh", "small.nav", datagen::SmallNavMeshBlock());

  // The tour's text files, a profile file and dialog templates.
  for (const auto& [name, text] : datagen::TourTextSeeds())
    corpus.Add("tour_text", name, Bytes(text.begin(), text.end()));
  {
    const std::string profile = datagen::ProfileSeed();
    corpus.Add("profile", "profile.ini", Bytes(profile.begin(), profile.end()));
  }
  {
    const std::vector<Bytes> templates = datagen::DialogTemplateSeeds();
    for (std::size_t i = 0; i < templates.size(); ++i)
      corpus.Add("dialog_template", "dialog" + std::to_string(i), templates[i]);
  }

  // Effect files whose tracks write force-field parameters and particle
  // words, which the demo effects' tracks leave alone.
  for (const auto& [name, bytes] : datagen::EffectTrackSeeds()) corpus.Add("effect_block", name, bytes);
  // Tens of thousands of billboards at one point: a draw list bucket of
  // that many equal items. Each also with the bytes after the block that
  // choose the target's other ways of drawing it (a block alone is drawn
  // directly and through four copies a container, with no draw limit): a
  // copy slot of the manager; only through copies, with a draw limit of 100;
  // directly, with no copy lists and a draw limit of 0; and only through
  // two copies, both at the effect.
  static const std::pair<const char*, Bytes> kDrawings[] = {
      {"", {}},
      {"+slot", {0x01}},
      {"+copies-limit100", {0x06}},
      {"+direct-limit0", {0x0B}},
      {"+two-copies-at-effect", {0x02, 0x02, 0x00}},
  };
  for (const auto& [name, bytes] : datagen::EffectCrowdSeeds())
    for (const auto& [suffix, tail] : kDrawings) {
      Bytes seed = bytes;
      seed.insert(seed.end(), tail.begin(), tail.end());
      corpus.Add("effect_block", name + suffix, seed);
    }
  // Spawner ranges whose bases lie at the top of int: the particle header's
  // sums run past it.
  for (const auto& [name, bytes] : datagen::EffectRangeSeeds()) corpus.Add("effect_block", name, bytes);

  // The voyage's sea-area map with its base cell at either end of the range
  // the map accepts, and at either end of int (refused at load): the coast
  // window and the shoal maps are placed by it.
  {
    const int kMax = CSeaAreaMap::kMaxBaseCell;
    const struct {
      const char* name;
      int x, z;
    } kBaseCells[] = {
        {"base-top", kMax, kMax},           {"base-bottom", -kMax, -kMax},
        {"base-column-top", kMax, 12},      {"base-row-bottom", 30, -kMax},
        {"base-int-max", INT32_MAX, 12},    {"base-int-min", INT32_MIN, INT32_MIN},
    };
    for (const auto& cell : kBaseCells) {
      std::vector<datagen::SeaArea> areas = datagen::DemoSeaAreas();
      for (datagen::SeaArea& area : areas) {
        if (area.id != datagen::kVoyageFieldId) continue;
        area.baseCellX = cell.x;
        area.baseCellZ = cell.z;
      }
      corpus.Add("sea_area_map", cell.name, datagen::BuildSeaAreaFile(areas));
    }
  }

  // The loose-file index is not in the data set (the benchmark reads none):
  // its writer's output.
  corpus.Add("loose_index", "loose16", datagen::BuildLooseIndexFile(0x1234, "folder", "name.bin", true));
  corpus.Add("loose_index", "loose32", datagen::BuildLooseIndexFile(0x12345678, "", "file.txt", false));

  // The Direct3D stand-in's shader container is built with the resource
  // library, not the data set: two small programs of its writer.
  {
    shader::GlslShader vertex;
    vertex.source = "void main() { gl_Position = vec4(0.0); }\n";
    shader::GlslShader pixel;
    pixel.pixel = true;
    pixel.source = "out vec4 c; void main() { c = vec4(1.0); }\n";
    corpus.Add("shader_container", "vertex", shader::WriteShaderContainer(vertex));
    corpus.Add("shader_container", "pixel", shader::WriteShaderContainer(pixel));
  }

  for (const auto& [target, count] : corpus.Counts()) std::printf("%-24s %d seeds\n", target.c_str(), count);
  return 0;
}
