// The terrain's streaming buffer on a recording device: which locks it takes
// (discard after a reset, no-overwrite at the written offsets), what it
// refuses, the draws it issues and replays, and its bookkeeping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "land/LODRenderBuffer.h"
#include "render/tests/TestDevice.h"

namespace {

const std::string kDiscard = std::to_string(D3DLOCK_DISCARD);
const std::string kKeep = std::to_string(D3DLOCK_NOOVERWRITE);

class LODRenderBufferTest : public rtest::DeviceFixture {
 protected:
  std::vector<std::string> Locks() const { return Calls({"VertexBuffer.Lock", "IndexBuffer.Lock"}); }
  std::vector<std::string> Draws() const { return Calls({"DrawIndexedPrimitive"}); }
  // Locks and fills `vertices` vertices and `indices` indices.
  bool Fill(CLODRenderBuffer& buffer, DWORD vertices, DWORD indices) {
    SLODOutputVertex* v = nullptr;
    WORD* i = nullptr;
    if (!buffer.Lock(&v, &i, vertices, indices)) return false;
    EXPECT_NE(v, nullptr);
    EXPECT_NE(i, nullptr);
    for (DWORD k = 0; k < vertices; ++k) v[k] = SLODOutputVertex{float(k), 0, 0, 0, 1, 0, 1, 2, 3, 4, 0, 0};
    for (DWORD k = 0; k < indices; ++k) i[k] = WORD(k % (vertices ? vertices : 1));
    return true;
  }
};

TEST_F(LODRenderBufferTest, CreatesDynamicWriteOnlyBuffersOfTheCapacities) {
  CLODRenderBuffer buffer;
  ASSERT_TRUE(buffer.Create(&device, 100, 50));
  EXPECT_TRUE(buffer.IsCreated());
  const std::string usage = std::to_string(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC);
  const auto created = Calls({"CreateVertexBuffer", "CreateIndexBuffer"});
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0].rfind("CreateVertexBuffer(3600, " + usage + ", 338, 0,", 0), 0u) << created[0];
  EXPECT_EQ(created[1].rfind("CreateIndexBuffer(300, " + usage + ", 101, 0,", 0), 0u) << created[1];

  // Either capacity 0: nothing is made and every lock is refused.
  for (auto caps : {std::pair<DWORD, DWORD>{0, 10}, {10, 0}}) {
    CLODRenderBuffer empty;
    EXPECT_TRUE(empty.Create(&device, caps.first, caps.second));
    EXPECT_FALSE(empty.IsCreated());
    SLODOutputVertex* v = nullptr;
    WORD* i = nullptr;
    EXPECT_FALSE(empty.Lock(&v, &i, 1, 3));
  }
  // A device that refuses the index buffer fails the creation.
  d3d->ScriptResult("CreateIndexBuffer", D3DERR_OUTOFVIDEOMEMORY);
  CLODRenderBuffer refused;
  EXPECT_FALSE(refused.Create(&device, 10, 10));
}

TEST_F(LODRenderBufferTest, FirstLockAfterResetDiscardsLaterOnesAppendAtTheWrittenOffsets) {
  CLODRenderBuffer buffer;
  ASSERT_TRUE(buffer.Create(&device, 100, 50));
  d3d->ClearCalls();
  ASSERT_TRUE(Fill(buffer, 4, 6));
  ASSERT_TRUE(buffer.DrawAppended(&device, 4, 6, nullptr));
  ASSERT_TRUE(Fill(buffer, 3, 3));
  ASSERT_TRUE(buffer.DrawAppended(&device, 3, 3, nullptr));
  EXPECT_EQ(Locks(), (std::vector<std::string>{
                         "VertexBuffer.Lock(0, 0, " + kDiscard + ")",
                         "IndexBuffer.Lock(0, 0, " + kDiscard + ")",
                         "VertexBuffer.Lock(144, " + std::to_string(96 * 36) + ", " + kKeep + ")",
                         "IndexBuffer.Lock(12, " + std::to_string(144 * 2) + ", " + kKeep + ")",
                     }));
  EXPECT_EQ(Draws(), (std::vector<std::string>{"DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)",
                                               "DrawIndexedPrimitive(4, 0, 0, 7, 6, 1)"}));
  EXPECT_EQ(buffer.VerticesWritten(), 7u);
  EXPECT_EQ(buffer.IndicesWritten(), 9u);
  EXPECT_EQ(buffer.TrianglesWritten(), 3u);

  // A reset starts the next frame with a discard again.
  buffer.Reset();
  d3d->ClearCalls();
  ASSERT_TRUE(Fill(buffer, 3, 3));
  buffer.DrawAppended(&device, 3, 3, nullptr);
  EXPECT_EQ(Locks().front(), "VertexBuffer.Lock(0, 0, " + kDiscard + ")");
  EXPECT_EQ(buffer.Batches().size(), 1u);
}

TEST_F(LODRenderBufferTest, RefusedLocks) {
  struct Case {
    const char* name;
    DWORD vertices, indices;
  } cases[] = {
      {"both counts 0", 0, 0},
      {"more vertices than free", 11, 3},
      {"more indices than free", 3, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLODRenderBuffer buffer;
    ASSERT_TRUE(buffer.Create(&device, 10, 5));
    d3d->ClearCalls();
    SLODOutputVertex* v = reinterpret_cast<SLODOutputVertex*>(1);
    WORD* i = reinterpret_cast<WORD*>(1);
    EXPECT_FALSE(buffer.Lock(&v, &i, c.vertices, c.indices));
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(i, nullptr);
    EXPECT_TRUE(Locks().empty());
  }
  // A full buffer refuses even a count that would fit nothing more.
  CLODRenderBuffer buffer;
  ASSERT_TRUE(buffer.Create(&device, 10, 5));
  ASSERT_TRUE(Fill(buffer, 10, 15));
  buffer.DrawAppended(&device, 10, 15, nullptr);
  SLODOutputVertex* v = nullptr;
  WORD* i = nullptr;
  EXPECT_FALSE(buffer.Lock(&v, &i, 0, 3));
  // After a release (device loss) nothing locks until it is made again.
  buffer.Release();
  EXPECT_FALSE(buffer.Lock(&v, &i, 1, 3));
}

TEST_F(LODRenderBufferTest, ALockRefusedForRoomEndsTheRebuildAndTheLaterPassesReplayWhatWasDrawn) {
  CLODRenderBuffer buffer;
  ASSERT_TRUE(buffer.Create(&device, 100, 50));
  ASSERT_TRUE(Fill(buffer, 4, 150));
  buffer.DrawAppended(&device, 4, 150, nullptr);
  SLODOutputVertex* v = nullptr;
  WORD* i = nullptr;
  // Refused for its arguments: the rebuild goes on.
  EXPECT_FALSE(buffer.Lock(&v, &i, 0, 0));
  EXPECT_TRUE(buffer.NeedsRebuild());
  // Refused for room: the frame's build is over.
  EXPECT_FALSE(buffer.Lock(&v, &i, 3, 3));
  EXPECT_FALSE(buffer.NeedsRebuild());
  d3d->ClearCalls();
  EXPECT_TRUE(buffer.Replay(&device, TRUE));
  EXPECT_EQ(Draws(), (std::vector<std::string>{"DrawIndexedPrimitive(4, 0, 0, 4, 0, 50)"}));
  EXPECT_TRUE(Locks().empty());
}

TEST_F(LODRenderBufferTest, ReplayRepeatsTheBuildsDrawsAndNothingWhileARebuildIsDue) {
  CLODRenderBuffer buffer;
  ASSERT_TRUE(buffer.Create(&device, 100, 50));
  C3DResource texture;
  ASSERT_TRUE(Fill(buffer, 4, 6));
  buffer.DrawAppended(&device, 4, 6, &texture);
  ASSERT_TRUE(Fill(buffer, 5, 9));
  buffer.DrawAppended(&device, 5, 9, nullptr);
  // Vertices without indices add to the count, not to the batches.
  ASSERT_TRUE(Fill(buffer, 2, 0));
  buffer.DrawAppended(&device, 2, 0, nullptr);
  ASSERT_EQ(buffer.Batches().size(), 2u);
  EXPECT_EQ(buffer.Batches()[0].texture, &texture);
  EXPECT_EQ(buffer.Batches()[1].firstVertex, 4u);
  EXPECT_EQ(buffer.Batches()[1].firstIndex, 6u);
  EXPECT_EQ(buffer.VerticesWritten(), 11u);

  d3d->ClearCalls();
  EXPECT_FALSE(buffer.Replay(&device, FALSE));
  EXPECT_TRUE(Draws().empty());

  buffer.SetBuilt();
  EXPECT_TRUE(buffer.Replay(&device, FALSE));
  const std::vector<std::string> draws{"DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)",
                                       "DrawIndexedPrimitive(4, 0, 0, 9, 6, 3)"};
  EXPECT_EQ(Draws(), draws);
  EXPECT_EQ(Calls({"SetIndices"}).size(), 2u);
  EXPECT_EQ(Calls({"SetStreamSource"}).size(), 2u);

  // Append keeps the books the same way without drawing.
  d3d->ClearCalls();
  ASSERT_TRUE(Fill(buffer, 3, 3));
  buffer.Append(3, 3);
  EXPECT_TRUE(Draws().empty());
  ASSERT_EQ(buffer.Batches().size(), 3u);
  EXPECT_EQ(buffer.Batches()[2].texture, nullptr);
  EXPECT_EQ(buffer.Batches()[2].firstVertex, 11u);

  buffer.Reset();
  d3d->ClearCalls();
  EXPECT_FALSE(buffer.Replay(&device, TRUE));
  EXPECT_TRUE(Draws().empty());
}

}  // namespace
