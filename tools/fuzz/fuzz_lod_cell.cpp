// The terrain cell record ("SLAM" header, "LODG" terrain block, landmark
// block) of the demo coast's grid (64 x 64 patches of 40000), loaded with
// its corner grid mesh on the recording device.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/WinMemFile.h"
#include "land/LODLandmarks.h"
#include "land/LODMapLoader.h"
#include "land/LODPartFile.h"
#include "tools/fuzz/FuzzDevice.h"

namespace {

class NoSources : public ILODLandmarkSources {
 public:
  CLODModelSet* Models() override { return &models; }
  CLODPartSet* Textures() override { return &textures; }
  CLODModelSet models;
  CLODPartSet textures;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static NoSources sources;
  static SLODTerrainParams params = [] {
    SLODTerrainParams p;
    p.maxlod = 3;
    p.SetFarDistance(100000.0f);
    return p;
  }();
  CLODMapLoader loader;
  loader.SetHeader(64, 64, 400.0f, 400.0f, &sources);
  auto landmarks = std::make_unique<CLODLandmarkList>();
  landmarks->Bind(sources.Models(), sources.Textures());
  CQSLODMap cell(&params, std::move(landmarks));
  CWinMemFile file(data, static_cast<DWORD>(size));
  const int local[2] = {0, 0};
  loader.Load(qsbfuzz::Device(), &cell, &file, local);
  return 0;
}
