// The 2D primitives and their draw links: the chain of layers, release
// rules, scrolling and hit testing, the pixel converters and the managed
// texture's upload, the call sequence of a link's draw, and the pictures
// the primitives draw on the stand-in device.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/DrawPrimitiveLink.h"
#include "render/FlatSprite.h"
#include "render/FlatTile.h"
#include "render/GraphicManager.h"
#include "render/ManagedTexture.h"
#include "render/PixelConverter.h"
#include "render/QSDrawLink.h"
#include "render/RestoreManager.h"
#include "render/Sprite.h"
#include "render/tests/StandInDevice.h"

namespace {

// A tile that tells when it is deleted.
class CountedTile : public CFlatTile {
 public:
  explicit CountedTile(int* deleted) : m_deleted(deleted) {}
  ~CountedTile() override { ++*m_deleted; }

 private:
  int* m_deleted;
};

std::vector<CDrawPrimitive*> Chain(const CDrawPrimitiveLink& link) {
  std::vector<CDrawPrimitive*> out;
  for (CDrawPrimitive* p = link.First(); p != nullptr; p = link.NextOf(p)) out.push_back(p);
  return out;
}

TEST(DrawPrimitiveLink, LayersKeepTheirOrderWhateverTheOrderOfInsertion) {
  int deleted = 0;
  CQSDrawLink link;
  auto* top = new CountedTile(&deleted);
  auto* bottom = new CountedTile(&deleted);
  auto* middle = new CountedTile(&deleted);
  auto* last = new CountedTile(&deleted);
  for (CDrawPrimitive* p : {top, bottom, middle, last}) p->AddRef();
  link.Insert(top, 3);
  link.Insert(bottom, 0);
  link.Insert(middle, 1);
  link.Insert(last, 99);  // beyond the layers: the last layer
  EXPECT_EQ(Chain(link), (std::vector<CDrawPrimitive*>{bottom, middle, top, last}));
  EXPECT_EQ(link.GetCount(), 4);
  EXPECT_EQ(top->GetLink(), &link);

  // Moving a primitive into another layer takes it out of its old place.
  link.Insert(top, 0);
  EXPECT_EQ(Chain(link), (std::vector<CDrawPrimitive*>{bottom, top, middle, last}));
  EXPECT_EQ(link.GetCount(), 4);

  top->SetKey(7);
  middle->SetKey(7);
  last->SetKey(0x30);
  EXPECT_EQ(link.FindByKey(7), middle);  // searched from the last one back
  link.RemoveByKey(7, 1);
  EXPECT_EQ(deleted, 2);
  link.RemoveByMask(0x10, 1);
  EXPECT_EQ(deleted, 3);
  EXPECT_EQ(Chain(link), std::vector<CDrawPrimitive*>{bottom});
  link.RemoveAll(1);
  EXPECT_EQ(deleted, 4);
  EXPECT_EQ(link.GetCount(), 0);
  EXPECT_EQ(link.First(), nullptr);
}

TEST(DrawPrimitive, ReleaseDeletesOnlyAPrimitiveWithOneReference) {
  struct Case {
    int references;
    bool deleted;
  };
  for (Case c : {Case{0, false}, Case{1, true}, Case{2, false}}) {
    SCOPED_TRACE(c.references);
    int deleted = 0;
    CQSDrawLink link;
    auto* tile = new CountedTile(&deleted);
    for (int i = 0; i < c.references; ++i) tile->AddRef();
    link.Insert(tile, 2);
    tile->SetKey(5);
    link.Remove(tile, 1);
    EXPECT_EQ(deleted, c.deleted ? 1 : 0);
    if (!c.deleted) {
      EXPECT_EQ(tile->GetRefCount(), 0);
      EXPECT_EQ(tile->GetLink(), nullptr);
      EXPECT_EQ(tile->GetKey(), 0u);
      delete tile;
    }
    EXPECT_EQ(link.GetCount(), 0);
  }
}

TEST(DrawPrimitive, ReleasedDirectlyItLeavesItsLinkFirst) {
  int deleted = 0;
  CQSDrawLink link;
  auto* shared = new CountedTile(&deleted);
  shared->AddRef();
  shared->AddRef();
  auto* single = new CountedTile(&deleted);
  single->AddRef();
  CFlatTile after;
  link.Insert(shared, 0);
  link.Insert(single, 0);
  link.Insert(&after, 0);
  shared->Release();  // two references: detached, kept
  single->Release();  // one reference: deleted
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(link.GetCount(), 1);
  EXPECT_EQ(Chain(link), std::vector<CDrawPrimitive*>{&after});
  EXPECT_EQ(shared->GetLink(), nullptr);
  delete shared;
  link.RemoveAll(0);
}

TEST(DrawPrimitive, ColourSettersAndGeometryMarkDirty) {
  CFlatTile tile;
  tile.SetColors(0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00);
  tile.SetAlpha(0x80);
  const D3DCOLOR expected[4] = {0x80223344, 0x80667788, 0x80AABBCC, 0x80EEFF00};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tile.GetColors()[i], expected[i]);
  EXPECT_EQ(tile.GetColor(), 0x80223344u);

  tile.SetDirty(0);
  tile.SetRect(10, 20, 30, 40);
  EXPECT_TRUE(tile.IsDirty());
  EXPECT_EQ(tile.GetRect().right, 40);
  tile.MoveBy(5, -5);
  EXPECT_EQ(tile.GetRect().left, 15);
  EXPECT_EQ(tile.GetRect().bottom, 55);
  tile.SetSize(2, 3);
  EXPECT_EQ(tile.GetRect().right, 17);
  EXPECT_EQ(tile.GetRect().bottom, 18);

  CFlatSprite flat;
  flat.SetColors(0x12345678, 1, 2, 3);
  EXPECT_EQ(flat.GetColors()[3], 0x12345678u);
}

// A rectangle placed by an image's size (which its set's data gives) ends
// at the edge of the coordinate range when the size would reach past it.
TEST(DrawPrimitive, ARectangleEndsAtTheEdgeOfTheCoordinateRange) {
  const struct {
    int x, y, width, height;
    LONG right, bottom;
  } cases[] = {
      {300, 75, 64, 32, 364, 107},
      {300, 75, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
      {-300, -75, -0x7FFFFFFF - 1, -0x7FFFFFFF - 1, -0x7FFFFFFF - 1, -0x7FFFFFFF - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    CSprite sprite;
    sprite.SetRect(c.x, c.y, c.width, c.height);
    EXPECT_EQ(sprite.GetRect().left, c.x);
    EXPECT_EQ(sprite.GetRect().top, c.y);
    EXPECT_EQ(sprite.GetRect().right, c.right);
    EXPECT_EQ(sprite.GetRect().bottom, c.bottom);
  }
}

TEST(DrawPrimitiveLink, ScrollingMovesTheContentButNotTheFixedPrimitives) {
  CDrawPrimitiveLink link(2);
  link.SetRect(RECT{100, 50, 200, 150});
  CFlatTile moving, fixed, resized;
  link.Insert(&moving, 0);
  link.Insert(&fixed, 0);
  link.Insert(&resized, 1);
  moving.SetRect(10, 10, 20, 20);
  fixed.SetRect(0, 0, 5, 5);
  fixed.SetFixed(1);
  resized.SetAutoResize(1);
  link.SetRect(RECT{100, 50, 180, 110});
  EXPECT_EQ(resized.GetRect().right - resized.GetRect().left, 80);
  EXPECT_EQ(resized.GetRect().bottom - resized.GetRect().top, 60);

  link.SetScroll(30, 4);
  RECT screen = moving.GetScreenRect();
  EXPECT_EQ(screen.left, 100 + 10 - 30);
  EXPECT_EQ(screen.top, 50 + 10 - 4);
  RECT pinned = fixed.GetScreenRect();
  EXPECT_EQ(pinned.left, 100);
  EXPECT_EQ(pinned.top, 50);
  RECT content = link.GetContentRect();
  EXPECT_EQ(content.left, 30);
  EXPECT_EQ(content.right, 110);

  // The union of the rectangles (80 x 60 at 0, 0; 10, 10 .. 30, 30; the
  // fixed one moved to 30, 4) moved back by the scroll.
  RECT bounds = link.GetBoundingRect();
  EXPECT_EQ(bounds.left, -30);
  EXPECT_EQ(bounds.top, -4);
  EXPECT_EQ(bounds.right, 80 - 30);
  EXPECT_EQ(bounds.bottom, 60 - 4);

  link.SetScrollOffset(nullptr);
  EXPECT_EQ(fixed.GetScreenRect().left, 100);
  EXPECT_EQ(moving.GetScreenRect().left, 110);
  POINT p{130, 70};
  link.ScreenToLink(&p);
  EXPECT_EQ(p.x, 30);
  EXPECT_EQ(p.y, 20);
  link.RemoveAll(0);
}

// --- the pixel converters -------------------------------------------------------------------

TEST(PixelConverter, EveryPairOfFormats) {
  struct Case {
    D3DFORMAT from, to;
    DWORD in, out;
  };
  const Case cases[] = {
      {D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 0x12345678, 0x12345678},
      {D3DFMT_A4R4G4B4, D3DFMT_A4R4G4B4, 0x1234, 0x1234},
      {D3DFMT_A1R5G5B5, D3DFMT_A1R5G5B5, 0x8421, 0x8421},
      {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, 0xF0E1D2C3, 0xFEDC},
      {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, 0x01FF8008, 0x8000 | 0x1F << 10 | 0x10 << 5 | 0x01},
      {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, 0x00FFFFFF, 0x7FFF},  // alpha 0: bit 0
      {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8, 0xF8C1, 0xF080C010},
      {D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, 0x1F8C, 0x8000 | 0x1E << 10 | 0x10 << 5 | 0x18},
      {D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, 0x0FFF, 0x7BDE},
      {D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, 0x8000 | 0x1F << 10 | 0x01 << 5 | 0x10, 0xFFF80880},
      {D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, 0x7FFF, 0x00F8F8F8},
      {D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, 0x8000 | 0x1F << 10 | 0x03 << 5 | 0x10, 0xFF18},
      {D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, 0x001F, 0x000F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " of " << std::hex << c.in);
    BYTE in[8] = {}, out[8] = {};
    UINT fromBytes = PixelConverterBytes(c.from), toBytes = PixelConverterBytes(c.to);
    // Two pixels: the case's and a zero, to see that the row advances.
    std::memcpy(in, &c.in, fromBytes);
    ASSERT_TRUE(ConvertPixelRow(c.from, c.to, in, out, 2));
    DWORD result = 0, second = 0xFFFFFFFF;
    std::memcpy(&result, out, toBytes);
    std::memcpy(&second, out + toBytes, toBytes);
    EXPECT_EQ(result, c.out);
    EXPECT_EQ(second & (toBytes == 4 ? 0xFFFFFFFF : 0xFFFF), 0u);
  }
  BYTE in[4] = {}, out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_FALSE(ConvertPixelRow(D3DFMT_R5G6B5, D3DFMT_A8R8G8B8, in, out, 1));
  EXPECT_FALSE(ConvertPixelRow(D3DFMT_A8R8G8B8, D3DFMT_DXT3, in, out, 1));
  EXPECT_EQ(out[0], 0xAA);
}

// --- on the stand-in device ---------------------------------------------------------------

class DrawPrimitiveDevice : public rtest::StandInFixture {
 protected:
  void SetUp() override {
    rtest::StandInFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    link.SetRect(RECT{0, 0, kSize, kSize});
  }
  void TearDown() override {
    link.RemoveAll(1);
    graphics.DestroyAll();
    rtest::StandInFixture::TearDown();
  }

  // An image set of one 4 x 4 texture, quadrants red, green, blue, white
  // (top-left, top-right, bottom-left, bottom-right) with alpha 0xFF, and
  // two elements: the whole texture (id 0) and its top-left quadrant (id 1).
  void AddImageSet() {
    graphics.SetSize(2);
    auto* set = new CTextureElementArray;
    ASSERT_TRUE(set->AllocateTextures(1));
    auto* element = new CTextureElement;
    element->width = element->height = 4;
    element->texture = device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    ASSERT_NE(element->texture, nullptr);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(element->texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        DWORD colour = y < 2 ? (x < 2 ? 0xFFFF0000 : 0xFF00FF00) : (x < 2 ? 0xFF0000FF : 0xFFFFFFFF);
        reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = colour;
      }
    element->texture->UnlockRect(0);
    ASSERT_TRUE(set->SetAt(0, element));
    STextureElementRecord whole{0, {0, 0, 1, 1}, 4, 4};
    STextureElementRecord quadrant{0, {0, 0, 0.5f, 0.5f}, 2, 2};
    set->SetElements({whole, quadrant});
    ASSERT_TRUE(graphics.SetGraphicAt(1, set));
  }

  CGraphicManager graphics;
  CQSDrawLink link;
};

TEST_F(DrawPrimitiveDevice, TilesSpritesAndFlatSpritesDrawTheirPictures) {
  AddImageSet();
  link.AddFlatTile(RECT{0, 0, 16, 16}, 0, 0xFFFF0000);
  // Half-transparent white over the red tile's right half.
  link.AddFlatTile(RECT{8, 0, 16, 16}, 1, 0x80FFFFFF);
  // The whole image scaled to 16 x 16 at (32, 0): scaled, so filtered
  // linearly; its quadrant centres keep their colours.
  CSprite* sprite = link.AddSprite(0x00010000, 32, 0, 0, 0xFFFFFFFF);
  sprite->SetRect(32, 0, 16, 16);
  // The top-left quadrant at its own size, modulated by green: red x green
  // is black.
  link.AddSprite(0x00010001, 0, 32, 0, 0xFF00FF00);
  // The flat sprite tints the whole image by half grey.
  link.AddFlatSprite(0x00010000, 32, 32, 0, 0xFF808080)->SetRect(32, 32, 16, 16);
  ClearTo(0xFF000000);
  link.UpdateAll(0);
  link.Draw();
  auto pixels = ReadBackBuffer();

  EXPECT_TRUE(rtest::ColorNear(At(pixels, 4, 8), 0xFF0000));
  EXPECT_TRUE(rtest::ColorNear(At(pixels, 12, 8), 0xFF8080, 4));
  EXPECT_TRUE(rtest::ColorNear(At(pixels, 20, 8), 0x000000));
  EXPECT_TRUE(sprite->TestFlags(DPF_SCALED));
  EXPECT_TRUE(rtest::ColorNear(At(pixels, 34, 2), 0xFF0000));
  EXPECT_TRUE(rtest::ColorNear(At(pixels, 45, 2), 0x00FF00));
  EXPECT_TRUE(rtest::ColorNear(At(pixels, 34, 13), 0x0000FF));
  EXPECT_TRUE(rtest::ColorNear(At(pixels, 45, 13), 0xFFFFFF));
  EXPECT_TRUE(rtest::ColorNear(At(pixels, 1, 33), 0x000000));
  EXPECT_TRUE(rtest::ColorNear(At(pixels, 45, 45), 0x808080, 4));
  EXPECT_TRUE(rtest::ColorNear(At(pixels, 34, 34), 0x800000, 4));
}

TEST_F(DrawPrimitiveDevice, AMissingElementDrawsNothingAndColourOnlyTakesTheVertexColour) {
  AddImageSet();
  CSprite* missing = link.AddSprite(0x00010002, 0, 0, 0, 0xFFFFFFFF);  // element index = count
  missing->SetRect(0, 0, 32, 32);
  CSprite* tinted = link.AddSprite(0x00010000, 32, 32, 0, 0xFF00FF00);
  tinted->SetRect(32, 32, 16, 16);
  tinted->SetColorOnly(1);
  ClearTo(0xFF000000);
  link.UpdateAll(0);
  EXPECT_FALSE(missing->IsDirty());
  link.Draw();
  auto pixels = ReadBackBuffer();
  EXPECT_TRUE(rtest::ColorNear(At(pixels, 16, 16), 0x000000));
  EXPECT_TRUE(rtest::ColorNear(At(pixels, 34, 34), 0x00FF00));  // over the red quadrant
  EXPECT_TRUE(rtest::ColorNear(At(pixels, 45, 45), 0x00FF00));  // over the white one
}

TEST_F(DrawPrimitiveDevice, ContentIsPlacedByTheLinkRectangleAndScrollAndClippedToIt) {
  link.SetRect(RECT{16, 16, 48, 48});
  link.SetScroll(4, 0);
  // Content (4, 0)-(12, 8) lands on the screen at (16, 16)-(24, 24); the
  // second tile reaches past the link and is cut at its edge.
  link.AddFlatTile(RECT{4, 0, 12, 8}, 0, 0xFFFF0000);
  link.AddFlatTile(RECT{28, 28, 60, 60}, 0, 0xFF00FF00);
  ClearTo(0xFF000000);
  link.UpdateAll(0);
  link.Draw();
  auto pixels = ReadBackBuffer();
  EXPECT_TRUE(rtest::ColorNear(At(pixels, 20, 20), 0xFF0000));
  EXPECT_TRUE(rtest::ColorNear(At(pixels, 8, 4), 0x000000));
  EXPECT_TRUE(rtest::ColorNear(At(pixels, 44, 44), 0x00FF00));
  EXPECT_TRUE(rtest::ColorNear(At(pixels, 52, 52), 0x000000));
}

TEST_F(DrawPrimitiveDevice, HitTestsFindThePrimitiveDrawnLastAndNeverOneNotDrawn) {
  CFlatTile* under = link.AddFlatTile(RECT{0, 0, 32, 32}, 0, 0xFF0000FF);
  CFlatTile* over = link.AddFlatTile(RECT{16, 16, 48, 48}, 0, 0xFF00FF00);
  CFlatTile* hidden = link.AddFlatTile(RECT{0, 0, 64, 64}, 5, 0xFFFFFFFF);
  hidden->SetVisible(0);
  CFlatTile* outside = link.AddFlatTile(RECT{70, 70, 90, 90}, 6, 0xFFFFFFFF);
  // Before any draw nothing is hit.
  EXPECT_EQ(link.HitTest(POINT{20, 20}), nullptr);
  link.UpdateAll(0);
  link.Draw();
  EXPECT_TRUE(under->TestFlags(DPF_DRAWN));
  EXPECT_FALSE(hidden->TestFlags(DPF_DRAWN));
  EXPECT_FALSE(outside->TestFlags(DPF_DRAWN));
  EXPECT_EQ(link.HitTest(POINT{20, 20}), over);
  EXPECT_EQ(link.HitTest(POINT{4, 4}), under);
  EXPECT_EQ(link.HitTest(POINT{60, 60}), nullptr);
  over->SetHitTestable(0);
  EXPECT_EQ(link.HitTest(POINT{20, 20}), under);
  // Scrolled: link coordinates plus the scroll offset.
  link.SetScroll(10, 10);
  link.UpdateAll(0);
  link.Draw();
  EXPECT_EQ(link.HitTest(POINT{0, 0}), under);
  EXPECT_EQ(link.HitTest(POINT{30, 30}), nullptr);
}

TEST_F(DrawPrimitiveDevice, ALinkOutsideTheBackBufferDrawsNothingAndKeepsTheDrawnFlags) {
  CFlatTile* tile = link.AddFlatTile(RECT{0, 0, 8, 8}, 0, 0xFFFFFFFF);
  link.UpdateAll(0);
  link.Draw();
  ASSERT_TRUE(tile->TestFlags(DPF_DRAWN));
  link.SetRect(RECT{kSize, 0, kSize + 32, 32});
  recorder->ClearCalls();
  link.Draw();
  EXPECT_TRUE(recorder->Calls().empty());
  EXPECT_TRUE(tile->TestFlags(DPF_DRAWN));

  // A clip rectangle that misses the link draws nothing either.
  link.SetRect(RECT{0, 0, 32, 32});
  link.SetClipRect(RECT{40, 40, 50, 50});
  link.Draw();
  EXPECT_TRUE(recorder->CallsOf("BeginScene").empty());
}

// The exact device calls of a link's first draw with one tile and one
// sprite: the 2D states through the cache, then each primitive in layer
// order.
TEST_F(DrawPrimitiveDevice, DrawCallSequence) {
  AddImageSet();
  link.SetRect(RECT{8, 4, 56, 60});
  link.SetClipRect(RECT{0, 0, 48, 64});
  link.AddFlatTile(RECT{0, 0, 16, 16}, 1, 0xFFFF0000);
  link.AddSprite(0x00010001, 20, 0, 0, 0xFFFFFFFF);
  link.UpdateAll(0);
  recorder->ClearCalls();
  link.Draw();
  const std::vector<std::string> expected = {
      "SetViewport(ptr)",
      "SetRenderState(161, 0)",  // multisample antialiasing off
      "SetRenderState(137, 0)",  // lighting off
      "SetRenderState(7, 0)",    // z test off
      "SetRenderState(14, 0)",   // z writes off
      "SetRenderState(15, 1)",   // alpha test on
      "SetRenderState(25, 7)",   // greater or equal
      "SetRenderState(24, 16)",  // 16 / 255
      "SetRenderState(27, 1)",   // alpha blending on (fog was off already)
      "SetRenderState(22, 1)",   // cull none
      "SetSamplerState(0, 1, 3)",
      "SetSamplerState(0, 2, 3)",
      "SetSamplerState(0, 6, 1)",
      "SetSamplerState(0, 5, 1)",
      "SetSamplerState(0, 7, 0)",
      "SetTextureStageState(0, 1, 4)",
      "SetTextureStageState(0, 2, 2)",
      "SetTextureStageState(0, 3, 0)",
      "SetTextureStageState(0, 4, 4)",
      "SetTextureStageState(0, 5, 2)",
      "SetTextureStageState(0, 6, 0)",
      "BeginScene()",
      // The sprite (layer 0): point filtering (drawn at its size), modulate.
      "SetFVF(324)",
      "SetTexture(0, ptr)",
      "SetRenderState(19, 5)",
      "SetRenderState(20, 6)",  // its blend factors
      "SetStreamSource(0, ptr, 0, 28)",
      "DrawPrimitive(5, 0, 2)",
      "SetTexture(0, null)",
      "SetStreamSource(0, null, 0, 0)",
      // The tile (layer 1): the vertex colour alone.
      "SetTextureStageState(0, 1, 3)",
      "SetTextureStageState(0, 4, 3)",
      "SetFVF(68)",
      "SetStreamSource(0, ptr, 0, 20)",
      "SetTexture(0, null)",
      "DrawPrimitive(5, 0, 2)",
      "SetTexture(0, null)",
      "SetStreamSource(0, null, 0, 0)",
      "SetTextureStageState(0, 1, 4)",
      "SetTextureStageState(0, 4, 4)",
      "EndScene()",
      "SetRenderState(161, 1)",
  };
  EXPECT_EQ(recorder->Calls(), expected);
  // The viewport: the link rectangle within the back buffer and the clip.
  const D3DVIEWPORT9& viewport = device->GetViewport();
  EXPECT_EQ(viewport.X, 8u);
  EXPECT_EQ(viewport.Y, 4u);
  EXPECT_EQ(viewport.Width, 40u);
  EXPECT_EQ(viewport.Height, 56u);

  // Rebuilt, each primitive's next block follows its first in the ring.
  link.MarkAllDirty();
  link.UpdateAll(0);
  recorder->ClearCalls();
  link.Draw();
  EXPECT_EQ(recorder->CallsOf("DrawPrimitive"),
            (std::vector<std::string>{"DrawPrimitive(5, 4, 2)", "DrawPrimitive(5, 4, 2)"}));
}

TEST_F(DrawPrimitiveDevice, ManagedTextureUploadConvertsAndClips) {
  SManagedTexture texture;
  ASSERT_TRUE(texture.Create(device, 4, 4, D3DFMT_A4R4G4B4));
  D3DLOCKED_RECT locked;
  ASSERT_TRUE(texture.Lock(0, &locked));
  for (int y = 0; y < 4; ++y) std::memset(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, 0, 8);
  texture.Unlock(0);
  // A 3 x 3 source whose pixel (x, y) is 0xFF, x * 0x40, y * 0x40, 0x10,
  // uploaded from its (1, 1) corner to (2, 1): a 2 x 2 block lands, the
  // column beyond the texture is clipped.
  DWORD source[3][3];
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) source[y][x] = 0xFF000010u | DWORD(x * 0x40) << 16 | DWORD(y * 0x40) << 8;
  ASSERT_TRUE(texture.Upload(POINT{2, 1}, RECT{1, 1, 3, 3}, source, sizeof source[0], D3DFMT_A8R8G8B8));
  ASSERT_TRUE(texture.Lock(0, &locked));
  auto at = [&](int x, int y) {
    return reinterpret_cast<const WORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x];
  };
  EXPECT_EQ(at(2, 1), 0xF441);
  EXPECT_EQ(at(3, 1), 0xF841);
  EXPECT_EQ(at(2, 2), 0xF481);
  EXPECT_EQ(at(3, 2), 0xF881);
  EXPECT_EQ(at(1, 1), 0);
  EXPECT_EQ(at(2, 0), 0);
  EXPECT_EQ(at(2, 3), 0);
  texture.Unlock(0);
  EXPECT_GE(locked.Pitch, 8);

  // Partly outside on the top left: the source moves with the clip.
  ASSERT_TRUE(texture.Upload(POINT{-1, -1}, RECT{0, 0, 3, 3}, source, sizeof source[0], D3DFMT_A8R8G8B8));
  ASSERT_TRUE(texture.Lock(0, &locked));
  EXPECT_EQ(at(0, 0), 0xF441);
  EXPECT_EQ(at(1, 1), 0xF881);
  texture.Unlock(0);
}

}  // namespace
