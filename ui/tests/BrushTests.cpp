// The brushes and decoration lines: the look of a state word, the slices
// each class writes for normal and degenerate rectangles, the vertex ring
// across rebuilds, the index back's alpha reference, the glow's clock, a
// nine-slice frame drawn on the stand-in device, and the frame and alpha
// sprites.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/d3d9/tests/RequireGl.h"
#include "platform/win32/Win32.h"
#include "render/DrawPrimitiveLink.h"
#include "render/GraphicManager.h"
#include "render/QSGraphic.h"
#include "render/RenderDevice.h"
#include "tools/datagen/GraphicSetWriter.h"
#include "ui/FrameSprite.h"
#include "ui/QSButtonBrush.h"
#include "ui/WindowBrush.h"
#include "ui/WindowLine.h"
#include "ui/tests/TextDeviceSupport.h"

namespace {

// Element i's texture rectangle: u from i / 256 to (i + 1) / 256, v 0 to 1,
// except elements 0 to 8 (window-brush kind 0), which cover 4 x 4 blocks of
// distinct colours on a 16 x 16 texture.
float U0(DWORD i) {
  return float(i) / 256.0f;
}
float U1(DWORD i) {
  return float(i + 1) / 256.0f;
}
constexpr DWORD kBlockColours[9] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF,
                                    0xFFFF00FF, 0xFF808080, 0xFFFFFFFF, 0xFF804000};

datagen::GraphicSet TestSet() {
  datagen::GraphicSet set;
  datagen::GraphicTexture t;
  t.width = t.height = 16;
  t.pixels.assign(256, 0xFF000000);
  for (int b = 0; b < 9; ++b)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) t.pixels[size_t((b / 3) * 4 + y) * 16 + (b % 3) * 4 + x] = kBlockColours[b];
  set.textures.push_back(t);
  for (DWORD i = 0; i < 200; ++i) {
    datagen::GraphicElement e;
    e.width = e.height = 4;
    if (i < 9) {
      const float bx = float(i % 3) * 0.25f, by = float(i / 3) * 0.25f;
      e.uv[0] = bx;
      e.uv[1] = by;
      e.uv[2] = bx + 0.25f;
      e.uv[3] = by + 0.25f;
    } else {
      e.uv[0] = U0(i);
      e.uv[1] = 0;
      e.uv[2] = U1(i);
      e.uv[3] = 1;
    }
    set.elements.push_back(e);
  }
  return set;
}

struct Vertex {
  float x, y, u, v;
  DWORD colour;
};

class BrushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    shared = uitest::GetSharedDevice(why);
    if (shared == nullptr) QSB_MISSING(why);
    SetRenderDevice(shared->device);
    manager = std::make_unique<CGraphicManager>();
    ASSERT_EQ(CGraphicManager::GetInstance(), manager.get());
    manager->SetSize(1);
    auto* set = new CQSGraphic;
    ASSERT_TRUE(set->AllocateTextures(1));
    const datagen::Bytes data = datagen::BuildGraphicSetData(TestSet());
    ASSERT_TRUE(set->LoadSetData(shared->device, data.data(), DWORD(data.size()), 0, 1));
    ASSERT_TRUE(manager->SetGraphicAt(0, set));
    link = std::make_unique<CDrawPrimitiveLink>(16);
    link->SetRect(RECT{0, 0, 64, 64});
  }
  void TearDown() override {
    if (shared == nullptr) return;
    link.reset();
    manager.reset();
    SetRenderDevice(nullptr);
  }

  template <class T>
  T* Add(int layer = 0) {
    T* p = new T;
    p->AddRef();
    link->Insert(p, layer);
    return p;
  }

  // The vertices of the last build.
  static std::vector<Vertex> Vertices(const CFlatTile& tile, UINT count) {
    std::vector<Vertex> out;
    const SDynamicVertexBuffer& b = tile.GetBuffer();
    void* data = nullptr;
    if (b.buffer == nullptr || FAILED(b.buffer->Lock(b.writeOffset, count * b.stride, &data, D3DLOCK_READONLY)))
      return out;
    const bool coloured = b.stride == 28;
    for (UINT i = 0; i < count; ++i) {
      const BYTE* p = static_cast<const BYTE*>(data) + i * b.stride;
      Vertex v{};
      std::memcpy(&v.x, p, 4);
      std::memcpy(&v.y, p + 4, 4);
      if (coloured) std::memcpy(&v.colour, p + 16, 4);
      std::memcpy(&v.u, p + (coloured ? 20 : 16), 4);
      std::memcpy(&v.v, p + (coloured ? 24 : 20), 4);
      out.push_back(v);
    }
    b.buffer->Unlock();
    return out;
  }

  // Slice i of a triangle-list build: its corners (x0, y0, x1, y1) and u
  // range, from vertices 6i (top-left) and 6i + 5 (bottom-right).
  static std::vector<float> ListSlice(const std::vector<Vertex>& v, int i) {
    const Vertex& a = v[size_t(i) * 6];
    const Vertex& b = v[size_t(i) * 6 + 5];
    return {a.x, a.y, b.x, b.y, a.u, b.u};
  }

  std::vector<DWORD> ReadBack() {
    IDirect3DDevice9* d = shared->device->GetD3DDevice();
    std::vector<DWORD> pixels(64 * 64);
    IDirect3DSurface9* back = nullptr;
    if (FAILED(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return pixels;
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    if (SUCCEEDED(
            d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
        SUCCEEDED(d->GetRenderTargetData(back, copy))) {
      D3DLOCKED_RECT locked;
      if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        for (int y = 0; y < 64; ++y)
          std::memcpy(&pixels[size_t(y * 64)], static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch, 64 * 4);
        copy->UnlockRect();
      }
    }
    if (copy) copy->Release();
    back->Release();
    return pixels;
  }

  uitest::SharedDevice* shared = nullptr;
  std::unique_ptr<CGraphicManager> manager;
  std::unique_ptr<CDrawPrimitiveLink> link;
};

TEST(ButtonLook, FollowsTheStateWord) {
  struct Case {
    DWORD state;
    int look;
  };
  const Case cases[] = {
      {0, 0},
      {BRS_PUSHED, 1},
      {BRS_CHECKED, 1},
      {BRS_CHECKED | BRS_HOT, 1},  // checked and hovered: pushed look
      {BRS_PUSHED | BRS_HOT, 1},   // the flag bits do not count in the pushed test
      {BRS_PUSHED | 0x2, 0},       // other low bits: not pushed
      {BRS_DISABLED, 3},
      {BRS_DISABLED | BRS_HOT, 3},
      {BRS_HOT, 2},
      {BRS_HOT | BRS_FOCUS, 2},
      {BRS_FOCUS, 4},
      {BRS_CHECKED | BRS_DISABLED, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(GetButtonLook(c.state), c.look) << std::hex << c.state;
}

TEST(ButtonGlow, RisesAndFallsEvery720Milliseconds) {
  struct Case {
    DWORD ms;
    int alpha;
  };
  // theta = ((ms mod 720) >> 2) degrees.
  const Case cases[] = {{0, 0},     {3, 0},   {120, 127}, {360, 255}, {363, 255},
                        {540, 180}, {719, 4}, {720, 0},   {1080, 255}};
  for (const Case& c : cases) EXPECT_EQ(int(CTextureCacheAnimeButtonBrush::GlowAlpha(c.ms)), c.alpha) << c.ms;
}

TEST_F(BrushTest, ButtonBrushBuildsAllFiveLooksAndKeepsItsCaps) {
  auto* brush = Add<CQSButtonBrush>();
  brush->Init(10, 5, 12, 20);  // narrower than 16
  brush->SetAutoResize(0);
  brush->BuildVertices(0);
  ASSERT_EQ(brush->GetSliceCount(), 15);
  const std::vector<Vertex> v = Vertices(*brush, 90);
  ASSERT_EQ(v.size(), 90u);
  const DWORD bases[5] = {136, 139, 142, 136, 136};
  for (int look = 0; look < 5; ++look) {
    SCOPED_TRACE(look);
    EXPECT_EQ(ListSlice(v, look * 3), (std::vector<float>{10, 5, 18, 25, U0(bases[look]), U1(bases[look])}));
    // The middle has negative width.
    EXPECT_EQ(ListSlice(v, look * 3 + 1),
              (std::vector<float>{18, 5, 14, 25, U0(bases[look] + 1), U1(bases[look] + 1)}));
    EXPECT_EQ(ListSlice(v, look * 3 + 2),
              (std::vector<float>{14, 5, 22, 25, U0(bases[look] + 2), U1(bases[look] + 2)}));
  }
  // Tints: normal on corners 0, 2, 3, disabled on corner 1.
  EXPECT_EQ(brush->GetTint(), 0xFFFFFFFFu);
  brush->SetState(BRS_DISABLED);
  EXPECT_EQ(brush->GetTint(), 0xFF909090u);
}

TEST_F(BrushTest, WindowBrushesSliceByTheirKind) {
  // Kind 7 (corner 20) smaller than 40 x 40: the corners overlap.
  auto* brush = Add<CWindowBrush>();
  brush->Init(7, RECT{0, 0, 30, 50}, 0xFFFFFFFF);
  brush->SetAutoResize(0);
  brush->BuildVertices(0);
  ASSERT_EQ(brush->GetSliceCount(), 9);
  std::vector<Vertex> v = Vertices(*brush, 54);
  EXPECT_EQ(ListSlice(v, 0), (std::vector<float>{0, 0, 20, 20, U0(98), U1(98)}));
  EXPECT_EQ(ListSlice(v, 1), (std::vector<float>{20, 0, 10, 20, U0(99), U1(99)}));
  EXPECT_EQ(ListSlice(v, 4), (std::vector<float>{20, 20, 10, 30, U0(102), U1(102)}));
  EXPECT_EQ(ListSlice(v, 8), (std::vector<float>{10, 30, 30, 50, U0(106), U1(106)}));
  // The frame brush leaves the centre out.
  auto* frame = Add<CWindowFrameBrush>();
  frame->Init(5, RECT{4, 4, 24, 24}, 0xFFFFFFFF);
  frame->BuildVertices(0);
  ASSERT_EQ(frame->GetSliceCount(), 8);
  v = Vertices(*frame, 48);
  EXPECT_EQ(ListSlice(v, 4), (std::vector<float>{20, 8, 24, 20, U0(41), U1(41)}));
  // An empty rectangle builds nothing.
  auto* empty = Add<CWindowBrush>();
  empty->Init(5, RECT{5, 5, 5, 9}, 0xFFFFFFFF);
  empty->SetAutoResize(0);
  empty->BuildVertices(0);
  EXPECT_FALSE(empty->GetBuffer().IsCreated());
  // The select-word brush: 4-pixel borders of elements 18 to 26, coloured.
  auto* select = Add<CSelectWordBrush>();
  select->Init(RECT{0, 0, 20, 10}, 0x80FF0000);
  select->BuildVertices(0);
  v = Vertices(*select, 54);
  EXPECT_EQ(ListSlice(v, 4), (std::vector<float>{4, 4, 16, 6, U0(22), U1(22)}));
  EXPECT_EQ(v[0].colour, 0x80FF0000u);
}

TEST_F(BrushTest, CommandBrushesKeepTheirPieces) {
  // The back plate narrower than 112: no middle, a short right piece.
  auto* back = Add<CCommandButtonBackBrush>();
  back->Init(RECT{0, 0, 100, 24}, 0xFFFFFFFF);
  back->BuildVertices(0);
  std::vector<Vertex> v = Vertices(*back, 18);
  EXPECT_EQ(ListSlice(v, 0), (std::vector<float>{0, 0, 80, 24, U0(116), U1(116)}));
  EXPECT_EQ(ListSlice(v, 1), (std::vector<float>{80, 0, 80, 24, U0(117), U1(117)}));
  EXPECT_EQ(ListSlice(v, 2), (std::vector<float>{80, 0, 100, 24, U0(118), U1(118)}));
  // The command window lower than 48: its sides have no height.
  auto* window = Add<CCommandWindowBrush>();
  window->Init(RECT{0, 0, 60, 40}, 0xFFFFFFFF);
  window->BuildVertices(0);
  v = Vertices(*window, 54);
  EXPECT_EQ(ListSlice(v, 0), (std::vector<float>{0, 0, 24, 24, U0(107), U1(107)}));
  EXPECT_EQ(ListSlice(v, 3), (std::vector<float>{0, 24, 8, 24, U0(110), U1(110)}));
  EXPECT_EQ(ListSlice(v, 4), (std::vector<float>{8, 24, 52, 24, U0(111), U1(111)}));
  EXPECT_EQ(ListSlice(v, 8), (std::vector<float>{36, 16, 60, 40, U0(115), U1(115)}));
}

TEST_F(BrushTest, LinesAreOneStripWithDegenerateJoins) {
  struct Case {
    const char* name;
    CWindowLineBase* line;
    RECT rect;
    DWORD first;
    std::vector<float> xs, ys;  // the 12 vertices' positions
  };
  auto* vertical = Add<CWindowVerticalLine>();
  auto* horizontal = Add<CWindowHorizntalLine>();
  auto* blue = Add<CWindowBlueLine>();
  auto* index = Add<CIndexBack>();
  const Case cases[] = {
      {"vertical",
       vertical,
       RECT{2, 0, 6, 20},
       81,
       {2, 6, 2, 6, 2, 6, 2, 6, 2, 6, 2, 6},
       {0, 0, 4, 4, 4, 4, 16, 16, 16, 16, 20, 20}},
      {"horizontal",
       horizontal,
       RECT{0, 0, 10, 4},
       84,
       {0, 0, 2, 2, 2, 2, 8, 8, 8, 8, 10, 10},
       {0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4}},
      {"blue",
       blue,
       RECT{0, 0, 10, 4},
       87,
       {0, 0, 4, 4, 4, 4, 6, 6, 6, 6, 10, 10},
       {0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 4}},
      // 20 wide: caps of 10, no middle.
      {"index back",
       index,
       RECT{0, 0, 20, 20},
       171,
       {0, 0, 10, 10, 10, 10, 10, 10, 10, 10, 20, 20},
       {0, 20, 0, 20, 0, 20, 0, 20, 0, 20, 0, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.line->Init(c.rect, 0xFFFFFFFF);
    c.line->BuildVertices(0);
    const std::vector<Vertex> v = Vertices(*c.line, 12);
    ASSERT_EQ(v.size(), 12u);
    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(v[size_t(i)].x, c.xs[size_t(i)]) << i;
      EXPECT_EQ(v[size_t(i)].y, c.ys[size_t(i)]) << i;
    }
    EXPECT_EQ(v[0].u, U0(c.first));
    EXPECT_EQ(v[11].u, U1(c.first + 2));
    // The triangles joining two slices have no area.
    for (int join : {2, 3, 6, 7}) {
      const Vertex &a = v[size_t(join)], &b = v[size_t(join + 1)], &d = v[size_t(join + 2)];
      EXPECT_EQ((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y), 0.0f) << join;
    }
  }
}

TEST_F(BrushTest, RebuildsGoBehindThePreviousBuildThenStartAgain) {
  auto* brush = Add<CIndexBack>();  // room for two builds
  brush->Init(RECT{0, 0, 40, 20}, 0xFFFFFFFF);
  brush->BuildVertices(0);
  EXPECT_EQ(brush->GetStartVertex(), 0u);
  brush->SetDirty(1);
  brush->BuildVertices(0);
  EXPECT_EQ(brush->GetStartVertex(), 12u);
  brush->SetDirty(1);
  brush->BuildVertices(0);
  EXPECT_EQ(brush->GetStartVertex(), 0u);
  // Not dirty: nothing is written.
  brush->BuildVertices(0);
  EXPECT_EQ(brush->GetStartVertex(), 0u);
  // A line holds one build: always from the front.
  auto* line = Add<CWindowVerticalLine>();
  line->Init(RECT{0, 0, 4, 20}, 0xFFFFFFFF);
  line->BuildVertices(0);
  line->SetDirty(1);
  line->BuildVertices(0);
  EXPECT_EQ(line->GetStartVertex(), 0u);
}

TEST_F(BrushTest, IndexBackDrawsWithALowAlphaReference) {
  auto* back = Add<CIndexBack>();
  back->Init(RECT{0, 0, 40, 20}, 0xFFFFFFFF);
  back->BuildVertices(0);
  // The shared device keeps the reference an earlier draw left (the link's 16
  // would then be a repeat it does not send): start from a fresh device's 0.
  shared->device->SetAlphaFunc(D3DCMP_GREATEREQUAL, 0.0f);
  shared->recorder->ClearCalls();
  link->Draw(shared->device);
  EXPECT_TRUE(back->TestFlags(DPF_DRAWN));
  std::vector<std::string> refs;
  for (const std::string& call : shared->recorder->CallsOf("SetRenderState"))
    if (call.rfind("SetRenderState(24,", 0) == 0) refs.push_back(call);
  EXPECT_EQ(refs,
            (std::vector<std::string>{"SetRenderState(24, 16)", "SetRenderState(24, 4)", "SetRenderState(24, 16)"}));
}

TEST_F(BrushTest, NineSliceWindowBrushMatchesItsElementsAtTwoSizes) {
  // Kind 0: corner 4, elements 0 to 8 of distinct colours; a white tint.
  for (RECT rect : {RECT{8, 8, 24, 24}, RECT{4, 10, 60, 50}}) {
    SCOPED_TRACE(testing::Message() << rect.right - rect.left << " x " << rect.bottom - rect.top);
    link->RemoveAll(1);
    auto* brush = Add<CWindowBrush>();
    brush->Init(0, rect, 0xFFFFFFFF);
    brush->SetAutoResize(0);
    // The whole back buffer, whatever viewport an earlier draw left.
    shared->device->ResetViewport();
    shared->device->Clear(D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    link->UpdateAll(0);
    link->Draw(shared->device);
    const std::vector<DWORD> pixels = ReadBack();
    // The centre of each slice shows its element's colour.
    const int xs[3] = {int(rect.left) + 2, int(rect.left + rect.right) / 2, int(rect.right) - 2};
    const int ys[3] = {int(rect.top) + 2, int(rect.top + rect.bottom) / 2, int(rect.bottom) - 2};
    for (int piece = 0; piece < 9; ++piece) {
      const DWORD pixel = pixels[size_t(ys[piece / 3]) * 64 + xs[piece % 3]] | 0xFF000000;
      EXPECT_EQ(pixel, kBlockColours[piece]) << "piece " << piece;
    }
    // Outside the brush nothing is drawn.
    EXPECT_EQ(pixels[size_t(rect.bottom + 2) * 64 + rect.left] & 0xFFFFFF, 0u);
  }
}

TEST_F(BrushTest, TabBrushKeepsItsOwnCopyOfThePair) {
  auto* tab = Add<CTabButtonBrush>();
  DWORD pair[2] = {150, 151};
  tab->Init(RECT{0, 0, 16, 8}, pair);
  pair[0] = pair[1] = 0;  // the caller's array changes afterwards
  tab->BuildVertices(0);
  const std::vector<Vertex> v = Vertices(*tab, 8);
  EXPECT_EQ(v[0].u, U0(150));
  EXPECT_EQ(v[4].u, U0(151));
}

TEST_F(BrushTest, TextureButtonLooksFallBackToTheFirstElement) {
  auto* button = Add<CTextureButtonBrush>();
  const DWORD ids[5] = {120, 121, 0xFFFFFFFF, 123, 0xFFFFFFFF};
  button->Init(RECT{0, 0, 8, 8}, ids);
  EXPECT_EQ(button->GetLookElement(2), 120u);
  EXPECT_EQ(button->GetLookElement(3), 123u);
  button->BuildVertices(0);
  const std::vector<Vertex> v = Vertices(*button, 20);
  EXPECT_EQ(v[8].u, U0(120));   // look 2
  EXPECT_EQ(v[12].u, U0(123));  // look 3
}

TEST_F(BrushTest, FrameSpriteDrawsEightOutlinesThenTheImage) {
  auto* sprite = Add<CFrameSprite>();
  sprite->SetImage(30, 10, 10, 0xFFFFFFFF, 0xFF000000);
  sprite->BuildVertices(0);
  const std::vector<Vertex> v = Vertices(*sprite, 54);
  ASSERT_EQ(v.size(), 54u);
  EXPECT_EQ(v[0].x, 9.0f);
  EXPECT_EQ(v[0].y, 9.0f);
  EXPECT_EQ(v[0].colour, 0xFF000000u);
  EXPECT_EQ(v[7 * 6 + 5].x, 15.0f);  // the last outline, moved by (1, 1)
  EXPECT_EQ(v[8 * 6].x, 10.0f);
  EXPECT_EQ(v[8 * 6].colour, 0xFFFFFFFFu);
}

TEST_F(BrushTest, AlphaSpriteBlendsTheOverlayByItsPercentage) {
  auto* sprite = Add<CAlphaSprite>();
  sprite->SetImage(40, 41, 0, 0, 0xFF204060);
  sprite->SetPercentage(150);
  EXPECT_EQ(sprite->GetPercentage(), 100);
  sprite->AddPercentage(-150);
  EXPECT_EQ(sprite->GetPercentage(), 0);
  sprite->SetPercentage(50);
  sprite->BuildVertices(0);
  const std::vector<Vertex> v = Vertices(*sprite, 8);
  EXPECT_EQ(v[0].u, U0(41));  // the base image first
  EXPECT_EQ(v[0].colour, 0xFF204060u);
  EXPECT_EQ(v[4].u, U0(40));
  EXPECT_EQ(v[4].colour, 0x80204060u);  // MulDiv rounds 127.5 up
}

}  // namespace
