// The UI's draw-link factories and the overlay link: layers and insertion
// order, the converting forms, index labels and their common width, texts
// placed by their bottom-right corner, and the tooltip's placement.
#include <gtest/gtest.h>

#include <memory>

#include "core/FormatMessageMap.h"
#include "render/RestoreManager.h"
#include "tools/datagen/MessageTableWriter.h"
#include "ui/DxWindowManager.h"
#include "ui/ImageFont.h"
#include "ui/QSDrawLinkFactory.h"
#include "ui/WindowBrush.h"
#include "ui/WindowLine.h"
#include "ui/tests/TextDeviceSupport.h"

namespace {

using namespace drawlink;

// Fixture for the factory tests: on top of the shared text device it installs a three-message
// table as the application map and gives each test a fresh 64 x 64 draw link to add primitives to.
class DrawLinkFactoryTest : public uitest::TextDeviceTest {
 protected:
  void SetUp() override {
    uitest::TextDeviceTest::SetUp();
    // Without a shared device nothing below is built, and TearDown checks the same pointer before
    // undoing anything.
    if (shared == nullptr) return;
    // Messages 1: "ab" (16 wide), 2: "MMMM" (48 wide), 3: empty.
    std::vector<datagen::MessageDef> messages(3);
    messages[0].id = 1;
    messages[0].segments = {datagen::MessageSegment::Literal(u"ab")};
    messages[1].id = 2;
    messages[1].segments = {datagen::MessageSegment::Literal(u"MMMM")};
    // Message 3 gets no segments, so it stays empty; the index-label test relies on that to get a
    // label with no text.
    messages[2].id = 3;
    const datagen::Bytes content = datagen::BuildMessageTableContent(messages);
    ASSERT_TRUE(map.LoadFromMemory(content.data(), DWORD(content.size())));
    // The map is a fixture member passed by address, so TearDown must clear the application map
    // before the fixture goes away.
    CFormatMessageMap::SetApplicationMap(&map);
    link = std::make_unique<CQSDrawLink>();
    link->SetRect(RECT{0, 0, 64, 64});
  }
  void TearDown() override {
    if (shared != nullptr) {
      // Teardown runs in reverse: the link and its primitives go first, then the overlay, then the
      // message map they may have read from.
      link.reset();
      DestroyOverlayLink();
      CFormatMessageMap::SetApplicationMap(nullptr);
    }
    uitest::TextDeviceTest::TearDown();
  }
  // Walks the link from First through NextOf, so the vector is the draw order exactly as the link
  // stores it.
  std::vector<CDrawPrimitive*> Chain() const {
    std::vector<CDrawPrimitive*> out;
    for (CDrawPrimitive* p = link->First(); p != nullptr; p = link->NextOf(p)) out.push_back(p);
    return out;
  }

  CFormatMessageMap map;
  std::unique_ptr<CQSDrawLink> link;
};

TEST_F(DrawLinkFactoryTest, PrimitivesGoToTheirLayerInInsertionOrder) {
  CWindowBrush* a = AddWindowBrush(link.get(), 5, 0, 0, 10, 10, 3, 0xFFFFFFFF);
  CIndexBack* b = AddIndexBack(link.get(), RECT{0, 0, 20, 20}, 1, 0xFFFFFFFF);
  CWindowVerticalLine* c = AddVerticalLine(link.get(), 0, 0, 4, 10, 3, 0xFFFFFFFF);
  CWindowHorizntalLine* d = AddHorizontalLine(link.get(), RECT{0, 0, 10, 4}, 99, 0xFFFFFFFF);  // counts as 15
  CWindowBlueLine* e = AddBlueLine(link.get(), 0, 0, 10, 4, -2, 0xFFFFFFFF);                   // counts as 15
  CImageFont* f = AddText(link.get(), u"ab", 0, 0, 0, 0xFFFFFFFF, -1);
  // The order is by layer, with ties kept in insertion order: a and c share layer 3 and stay as
  // added, and d (99) and e (-2) both land on 15 and follow them.
  EXPECT_EQ(Chain(), (std::vector<CDrawPrimitive*>{f, b, a, c, d, e}));
  // One reference each, for the link.
  for (CDrawPrimitive* p : Chain()) EXPECT_EQ(p->GetRefCount(), 1);
  // The converting forms give the same rectangle.
  EXPECT_EQ(a->GetRect().right, 10);
  EXPECT_EQ(c->GetRect().bottom, 10);
  EXPECT_EQ(a->GetKind(), 5);
  // Inserted directly, a negative layer is the last one too.
  auto* g = new CWindowBrush;
  // AddRef before Insert gives g the same single reference that the factory-made primitives are
  // checked to carry.
  g->AddRef();
  link->Insert(g, -1);
  EXPECT_EQ(Chain().back(), g);
  // Without a link nothing is made.
  EXPECT_EQ(AddText(nullptr, u"ab", 0, 0, 0, 0xFFFFFFFF, -1), nullptr);
}

TEST_F(DrawLinkFactoryTest, TextsByMessageIdAndByTheirBottomRightCorner) {
  // Message 2 is "MMMM", so the text has four glyphs and starts at the given point's x of 3.
  CImageFont* byId = AddText(link.get(), DWORD(2), POINT{3, 4}, 0, 0xFFFFFFFF, -1);
  EXPECT_EQ(byId->GetGlyphCount(), 4);
  EXPECT_EQ(byId->GetRect().left, 3);
  const SIZE size = MeasureText(u"MMMM", 0);
  EXPECT_EQ(size.cx, 48);
  // Placed by its bottom-right corner: left = 60 - 48 = 12 and top = 40 minus the measured height.
  CImageFont* corner = AddTextRightBottom(link.get(), u"MMMM", 60, 40, 0, 0xFFFFFFFF, -1);
  EXPECT_EQ(corner->GetRect().left, 60 - size.cx);
  EXPECT_EQ(corner->GetRect().top, 40 - size.cy);
  CImageFont* shadow = AddShadowTextRightBottom(link.get(), u"ab", 30, 30, 0, 0xFFFFFFFF, 0xFF000000, -1);
  // "ab" is 16 wide, so a right edge at 30 puts the left at 14.
  EXPECT_EQ(shadow->GetRect().left, 14);
  EXPECT_EQ(shadow->GetTextFlags(), CImageFont::kFlagShadow);
}

TEST_F(DrawLinkFactoryTest, MessageAndPointFormsMatchTheTextForms) {
  struct Case {
    const char* name;
    CImageFont* converted;
    CImageFont* plain;
  };
  const D3DCOLOR white = 0xFFFFFFFF, black = 0xFF000000;
  CQSDrawLink* l = link.get();
  // Each case adds a converting form and its plain equivalent to the same link, and the loop
  // compares their rectangles, glyph counts and flags.
  const Case cases[] = {
      {"shadow at a point", AddShadowText(l, u"ab", POINT{5, 6}, 0, white, black, -1),
       AddShadowText(l, u"ab", 5, 6, 0, white, black, -1)},
      {"shadow by id at a point", AddShadowText(l, DWORD(2), POINT{5, 6}, 0, white, black, -1),
       AddShadowText(l, u"MMMM", 5, 6, 0, white, black, -1)},
      {"outline at a point", AddOutlineText(l, u"ab", POINT{7, 2}, 0, white, black, -1),
       AddOutlineText(l, u"ab", 7, 2, 0, white, black, -1)},
      {"outline by id at a point", AddOutlineText(l, DWORD(1), POINT{7, 2}, 0, white, black, -1),
       AddOutlineText(l, u"ab", 7, 2, 0, white, black, -1)},
      {"shadow by its corner, by id", AddShadowTextRightBottom(l, DWORD(2), 60, 40, 0, white, black, -1),
       AddShadowTextRightBottom(l, u"MMMM", 60, 40, 0, white, black, -1)},
      {"outline by its corner, by id", AddOutlineTextRightBottom(l, DWORD(1), 30, 30, 0, white, black, -1),
       AddOutlineTextRightBottom(l, u"ab", 30, 30, 0, white, black, -1)},
      {"sized, by id", AddSizedText(l, DWORD(2), 1, 1, 0, SIZE{8, 8}, white, -1),
       AddSizedText(l, u"MMMM", 1, 1, 0, SIZE{8, 8}, white, -1)},
      {"a missing message is empty", AddShadowText(l, DWORD(77), POINT{1, 1}, 0, white, black, -1),
       AddShadowText(l, u"", 1, 1, 0, white, black, -1)},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.converted, nullptr) << c.name;
    ASSERT_NE(c.plain, nullptr) << c.name;
    EXPECT_TRUE(::EqualRect(&c.converted->GetRect(), &c.plain->GetRect())) << c.name;
    EXPECT_EQ(c.converted->GetGlyphCount(), c.plain->GetGlyphCount()) << c.name;
    EXPECT_EQ(c.converted->GetTextFlags(), c.plain->GetTextFlags()) << c.name;
  }
  // cases[4] is the corner form by id 2, so its left is 60 - 48 = 12, as in the plain test above.
  const RECT corner = cases[4].converted->GetRect();
  const SIZE size = MeasureText(u"MMMM", 0);
  EXPECT_EQ(corner.left, 60 - size.cx);
  EXPECT_EQ(cases[6].converted->GetGlyphCount(), 4);
  EXPECT_EQ(cases[3].converted->GetTextFlags(), CImageFont::kFlagOutline);
}

TEST_F(DrawLinkFactoryTest, IndexLabelsShareTheWidestWidth) {
  // Items use messages 1 ("ab", 16) and 2 ("MMMM", 48) with keys 0x10 and 0x20; the chain holds a
  // back followed by its text for each item.
  const SIndexLabelItem items[] = {{0, 0, 1, 0x10}, {0, 30, 2, 0x20}};
  AddIndexLabels(link.get(), items, 2, 40, 2, 4);
  const std::vector<CDrawPrimitive*> chain = Chain();
  ASSERT_EQ(chain.size(), 4u);
  // 48 + 2 x 4 = 56 is wider than the minimum 40.
  EXPECT_EQ(chain[0]->GetRect().right, 56);
  EXPECT_EQ(chain[0]->GetRect().bottom, 20);
  EXPECT_EQ(chain[2]->GetRect().right, 56);
  EXPECT_EQ(chain[2]->GetRect().top, 30);
  // Texts centred in the label, with the item's key and black.
  EXPECT_EQ(chain[1]->GetRect().left, (56 - 16) / 2);
  EXPECT_EQ(chain[1]->GetKey(), 0x10u);
  EXPECT_EQ(chain[3]->GetRect().left, 4);
  EXPECT_EQ(chain[3]->GetKey(), 0x20u);
  EXPECT_EQ(static_cast<CImageFont*>(chain[3])->GetColor(), 0xFF000000u);
}

TEST_F(DrawLinkFactoryTest, AnIndexLabelWithAnEmptyMessageIsOnlyItsBack) {
  // Message 3 is empty, so only the back is added, carrying key 7.
  AddIndexLabel(link.get(), RECT{0, 0, 30, 20}, 0, 3, 4, 7, 0xFF000000);
  ASSERT_EQ(link->GetCount(), 1);
  EXPECT_EQ(link->First()->GetKey(), 7u);
  // A label narrower than its text is widened to the right for the text
  // only: the back keeps the rectangle.
  AddIndexLabel(link.get(), RECT{0, 30, 20, 50}, 0, 2, 4, 8, 0xFF000000);
  const std::vector<CDrawPrimitive*> chain = Chain();
  ASSERT_EQ(chain.size(), 3u);
  // The second back keeps its given right edge of 20 even though its text is wider.
  EXPECT_EQ(chain[1]->GetRect().right, 20);
  EXPECT_EQ(chain[2]->GetRect().left, -4);  // widened copy -4..44: the text starts at its left
}

// Each overlay test starts with a 200 x 100 screen and a freshly reset overlay link.
class OverlayTest : public DrawLinkFactoryTest {
 protected:
  void SetUp() override {
    DrawLinkFactoryTest::SetUp();
    if (shared == nullptr) return;
    CDxWindowManager::GetInstance()->SetScreenSize(200, 100);
    ResetOverlayLink();
    ASSERT_NE(GetOverlayLink(), nullptr);
  }
  // The tooltip's first primitive is its brush; an empty RECT stands for an empty overlay.
  RECT TooltipBox() {
    CDrawPrimitive* brush = GetOverlayLink()->First();
    return brush != nullptr ? brush->GetRect() : RECT{0, 0, 0, 0};
  }
};

TEST_F(OverlayTest, TooltipOpensBelowItsAnchor) {
  // Anchor {10, 10, 30, 20}: the box starts at the anchor's left (10) and 4 below its bottom (24),
  // and is 16 + 2 x 4 = 34 wide; the text sits 4 inside, at 14, 28.
  ASSERT_TRUE(ShowTooltip(RECT{10, 10, 30, 20}, u"ab"));
  ASSERT_EQ(GetOverlayLink()->GetCount(), 2);
  const RECT box = TooltipBox();
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.top, 24);
  EXPECT_EQ(box.right, 10 + 16 + 8);
  EXPECT_FALSE(GetOverlayLink()->First()->TestFlags(DPF_AUTORESIZE));
  const CDrawPrimitive* text = GetOverlayLink()->NextOf(GetOverlayLink()->First());
  EXPECT_EQ(text->GetRect().left, 14);
  EXPECT_EQ(text->GetRect().top, 28);
}

TEST_F(OverlayTest, NearTheBottomAndRightEdgesItMovesAboveAndLeft) {
  // On a 100-high screen the anchor's bottom of 90 leaves no room below, so the box ends 4 above
  // its top (70 - 4 = 66), and its right is pulled to 200 - 4 = 196.
  ASSERT_TRUE(ShowTooltip(RECT{180, 70, 190, 90}, u"MMMM"));
  const RECT box = TooltipBox();
  // Font 2 is the one the tooltip measures with, so this size matches the box's padding
  // arithmetic.
  const SIZE size = MeasureText(u"MMMM", 2);
  // Above the anchor, 4 pixels clear of it.
  EXPECT_EQ(box.bottom, 66);
  EXPECT_EQ(box.bottom - box.top, size.cy + 8);
  // 4 pixels inside the screen's right edge.
  EXPECT_EQ(box.right, 196);
  EXPECT_EQ(box.right - box.left, size.cx + 8);
}

TEST_F(OverlayTest, TheOverlayIsEmptiedEveryFrameAndByAnEmptyTooltip) {
  ASSERT_TRUE(ShowTooltip(RECT{10, 10, 30, 20}, u"ab"));
  ResetOverlayLink();
  EXPECT_EQ(GetOverlayLink()->GetCount(), 0);
  ASSERT_TRUE(ShowTooltip(RECT{10, 10, 30, 20}, u"ab"));
  // An empty text shows nothing, returns false and leaves the overlay empty.
  EXPECT_FALSE(ShowTooltip(RECT{10, 10, 30, 20}, u""));
  EXPECT_EQ(GetOverlayLink()->GetCount(), 0);
  // The link follows the screen.
  CDxWindowManager::GetInstance()->SetScreenSize(320, 240);
  ResetOverlayLink();
  EXPECT_EQ(GetOverlayLink()->GetRect().right, 320);
  // With the overlay destroyed there is no link, so a later ShowTooltip fails.
  DestroyOverlayLink();
  EXPECT_EQ(GetOverlayLink(), nullptr);
  EXPECT_FALSE(ShowTooltip(RECT{10, 10, 30, 20}, u"ab"));
}

}  // namespace
