/*
 * Loads every generated demo resource through the reader for its kind and checks the parsed
 * counts. The first model and the walk motion are kept and combined in a motion model object,
 * whose frame 15 must move when the walk is advanced. A second test parses generated cursor data
 * and checks that a huge count, a short buffer or a cut header are refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "core/WinMemFile.h"
#include "render/CursorFile.h"
#include "render/DXModelDataXVM2.h"
#include "render/MotionDataCreator.h"
#include "render/MotionModelObject.h"
#include "render/TextureContainer.h"
#include "render/XFTX2File.h"
#include "render/tests/RenderTestUtil.h"
#include "tools/datagen/CursorWriter.h"
#include "tools/datagen/RenderContent.h"

namespace {

using datagen::Bytes;

TEST(DemoContent, EveryResourceLoadsThroughItsReader) {
  const auto resources = datagen::DemoRenderResources();
  CDXModelDataXVM2* figure = nullptr;
  CMotionData* walk = nullptr;
  for (const auto& r : resources) {
    // The middle byte of the id selects the resource kind; each branch below handles one kind.
    const DWORD kind = r.id & 0x00FF0000;
    CWinMemFile file(r.content.data(), static_cast<DWORD>(r.content.size()));
    if (kind == datagen::kDemoTextureKind) {
      SMftfDirectory dir;
      // A texture resource is either a directory of two entries, each an XFTX2 file at its offset
      // and size, or a single XFTX2 file read directly.
      if (ReadMftfDirectory(file, dir)) {
        ASSERT_EQ(dir.entries.size(), 2u);
        for (const SMftfEntry& e : dir.entries) {
          // The slice relies on each entry's offset plus size lying inside the resource's bytes.
          Bytes part(r.content.begin() + e.offset, r.content.begin() + e.offset + e.size);
          EXPECT_NE(CXFTX2File::Open(rendertest::ToBlock(part)), nullptr) << std::hex << r.id;
        }
      } else {
        auto xftx = CXFTX2File::Open(rendertest::ToBlock(r.content));
        ASSERT_NE(xftx, nullptr) << std::hex << r.id;
        EXPECT_GE(xftx->GetImageCount(), 1u);
      }
    } else if (kind == datagen::kDemoModelKind) {
      CDataBlock chain;
      ASSERT_TRUE(ReadModelData(file, chain)) << std::hex << r.id;
      // Every model must have 20 frames. The first one is kept as the figure and later ones are
      // released at once.
      CDXModelDataXVM2* model = CDXModelDataXVM2::Create(nullptr, chain);
      ASSERT_NE(model, nullptr) << std::hex << r.id;
      EXPECT_EQ(model->GetFrameCount(), 20u);
      if (!figure)
        figure = model;
      else
        model->Release();
    } else if (kind == datagen::kDemoMotionKind) {
      CMotionDataCreator creator;
      CDataBlock block = rendertest::ToBlock(r.content);
      // The creator returns a generic resource, which is cast to motion data; only the walk motion
      // is kept.
      auto* motion = static_cast<CMotionData*>(creator.CreateResource(block));
      ASSERT_NE(motion, nullptr) << std::hex << r.id;
      EXPECT_EQ(motion->GetBinding().entryCount, 20);
      if (r.id == datagen::kWalkMotion)
        walk = motion;
      else
        motion->Release();
    }
  }
  ASSERT_TRUE(figure && walk);
  // The figure walks: its feet move while the walk plays.
  CMotionModelObject walker;
  walker.SetModelData(figure);
  walker.Play(walk, 1, 0.0f, 0.0f);
  walker.Update(0.0f);
  // Row 3 of a frame's world matrix holds its translation, so m[3][2] is the z position of frame
  // 15 at time 0.
  const float start = walker.GetFrames().frames[15].world.m[3][2];
  walker.Update(0.25f);
  walker.Update(0.0f);
  // After a quarter-second step, frame 15 must have moved more than 0.5 along z.
  EXPECT_GT(std::fabs(walker.GetFrames().frames[15].world.m[3][2] - start), 0.5f);
  // The walker drops its motion and model before the test releases its own references to them.
  walker.Play(nullptr, 0, 0, 0);
  walker.SetModelData(nullptr);
  figure->Release();
  walk->Release();
}

TEST(CursorFile, ParsesAndRefusesBadCounts) {
  const Bytes data = datagen::BuildCursorData(datagen::DemoCursors());
  std::vector<SCursorImage> cursors;
  ASSERT_TRUE(ParseCursorData(data.data(), static_cast<DWORD>(data.size()), cursors));
  ASSERT_EQ(cursors.size(), 3u);
  EXPECT_EQ(cursors[2].hotX, 16);
  EXPECT_EQ(cursors[1].hotX, 6);
  DWORD tip;
  // The first four bytes of the first cursor's pixels are read as one 32-bit pixel.
  std::memcpy(&tip, cursors[0].pixels, 4);
  EXPECT_EQ(tip, 0xFF000000u);  // the arrow's outline at its hot spot

  Bytes huge = data;
  // The 32-bit count at byte offset 4 becomes 0x00100000 (1048576 images), far more than the data
  // holds; parsing must fail and leave the output empty.
  rendertest::PutU32(huge, 4, 0x00100000);
  EXPECT_FALSE(ParseCursorData(huge.data(), static_cast<DWORD>(huge.size()), cursors));
  EXPECT_TRUE(cursors.empty());
  Bytes truncated(data.begin(), data.end() - 1);
  EXPECT_FALSE(ParseCursorData(truncated.data(), static_cast<DWORD>(truncated.size()), cursors));
  // Six bytes stop short of the count field at offsets 4 to 7, so even the header is incomplete.
  EXPECT_FALSE(ParseCursorData(data.data(), 6, cursors));
}

}  // namespace
