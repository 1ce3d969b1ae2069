/*
 * Places speech balloons over game characters and runs a list of scene accessories, with the plate
 * balloon as the one accessory this code creates. A world interface reads each speaker's type,
 * readiness, position and model sizes. The anchor functions turn those into a world point, which
 * is projected to the screen and boxed by LayoutRects. CPlateBalloon keeps the balloons: Update
 * ages them and lays them out, Prepare fills three vertex layers (frame, then two glyph pages),
 * and Render draws whatever Prepare counted. CAccessoryManager owns the accessories, forwards each
 * frame and device event to all of them in list order, and routes commands by kind.
 */
#include "ui/Accessory.h"

#include <algorithm>
#include <cmath>

#include "app/MainSceneInterface.h"
#include "app/SceneCamera.h"
#include "game/GameCore.h"
#include "game/GameParameter.h"
#include "game/QSCharacter.h"
#include "game/QSCharacterModel.h"
#include "game/QSShipModel.h"
#include "render/DX3DDevice.h"
#include "render/RenderDevice.h"
#include "ui/FontCache.h"
#include "ui/RectSize.h"
#include "ui/TextRasterizer.h"
#include "ui/UiBrush.h"

namespace {

constexpr int kBalloonsFlag = 0x80;
constexpr int kTypeWithoutBalloon = 6;

struct SBalloonVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};
// The layers are created with this size as their stride and their FVF, so the struct must stay at
// seven 4-byte fields: xyz, rhw, one colour and one uv pair.
static_assert(sizeof(SBalloonVertex) == 28);

// The program's world: the game core's characters.
class CProgramBalloonWorld : public IBalloonWorld {
 public:
  // Returns FALSE without touching the speaker when the game core has no character with this id.
  BOOL FindSpeaker(int id, SBalloonSpeaker* speaker) override {
    const CQSCharacter* c = GetGameCore()->FindCharacter(id);
    if (c == nullptr) return FALSE;
    speaker->type = c->GetType();
    speaker->ready = c->IsReady();
    speaker->atSea = c->IsAtSea();
    speaker->position = c->GetPositionVector();
    return TRUE;
  }
  BOOL GetPlayerPosition(D3DXVECTOR4* position) override {
    const CQSCharacter* player = GetPlayerCharacter();
    if (player == nullptr) return FALSE;
    *position = player->GetPositionVector();
    return TRUE;
  }
  BOOL GetBalloonAnchor(int id, D3DXVECTOR4* anchor) override {
    SBalloonSpeaker speaker;
    SAnchorModel model;
    if (!Read(id, &speaker, &model)) return FALSE;
    *anchor = ComputeBalloonAnchor(speaker, model);
    return TRUE;
  }
  BOOL GetPlateAnchor(int id, D3DXVECTOR4* anchor) override {
    SBalloonSpeaker speaker;
    SAnchorModel model;
    if (!Read(id, &speaker, &model)) return FALSE;
    *anchor = ComputePlateAnchor(speaker, model);
    return TRUE;
  }

 private:
  // FindSpeaker succeeded only if the core found the character, so the second lookup below is
  // dereferenced without a check.
  BOOL Read(int id, SBalloonSpeaker* speaker, SAnchorModel* model) {
    if (!FindSpeaker(id, speaker)) return FALSE;
    *model = ReadAnchorModel(*GetGameCore()->FindCharacter(id));
    return TRUE;
  }
};

// Writes a quad as two triangles.
SBalloonVertex* Quad(SBalloonVertex* out, float x0, float y0, float x1, float y1, float z, D3DCOLOR colour,
                     const float uv[4]) {
  // Pre-transformed vertices with rhw 1, so x and y are screen pixels; uv holds left, top, right,
  // bottom texture coordinates.
  const SBalloonVertex a{x0, y0, z, 1.0f, colour, uv[0], uv[1]};
  const SBalloonVertex b{x1, y0, z, 1.0f, colour, uv[2], uv[1]};
  const SBalloonVertex c{x0, y1, z, 1.0f, colour, uv[0], uv[3]};
  const SBalloonVertex d{x1, y1, z, 1.0f, colour, uv[2], uv[3]};
  *out++ = a;
  *out++ = b;
  *out++ = c;
  *out++ = c;
  *out++ = b;
  *out++ = d;
  // Advances the cursor by six vertices (two triangles, a-b-c and c-b-d); callers chain the
  // returned pointer to fill a locked buffer.
  return out;
}

// Draws one frame element image untinted (opaque white) over the given screen rectangle.
SBalloonVertex* FrameQuad(SBalloonVertex* out, DWORD image, float x0, float y0, float x1, float y1, float z) {
  float uv[4];
  GetElementUV(image, uv);
  return Quad(out, x0, y0, x1, y1, z, 0xFFFFFFFF, uv);
}

}  // namespace

// Used when a CPlateBalloon is built without its own world; the function-local static is created
// on first call.
IBalloonWorld& GetProgramBalloonWorld() {
  static CProgramBalloonWorld world;
  return world;
}

SAnchorModel ReadAnchorModel(const CQSCharacter& c) {
  SAnchorModel model;
  // A ship model's box once its hull has arrived.
  if (CQSShipModel* ship = c.GetShipModel(); ship != nullptr && ship->GetModelData() != nullptr) {
    D3DXVECTOR4 low, high;
    ship->GetBoundingBox(&low, &high);
    model.hasShip = TRUE;
    model.shipTop = high.y;
    model.shipBottom = low.y;
  }
  const CQSCharacterModel* land = c.GetCharacterModel();
  // Without a land model, only the ship fields (if any) are filled in.
  if (land == nullptr) return model;
  model.hasLandModel = TRUE;
  model.bodyHeight = land->GetBodyValue1();
  model.kindClass1To4 = c.IsKindClass1Or2() || c.IsKindClass2() || c.IsKindClass3() || c.IsKindClass4();
  model.kindClass1To3 = c.IsKindClass1Or2() || c.IsKindClass3();
  // hasReferenceNode holds GetHeadPosition's own result, so referenceNode is used only when that
  // call reports success.
  model.hasReferenceNode = land->GetHeadPosition(&model.referenceNode);
  SCharacterCapsule capsule;
  if (c.GetLandCapsule(&capsule)) {
    model.hasReferencePoints = TRUE;
    // referencePoints[0] is the capsule's far end (start plus axis times length) and
    // referencePoints[1] its start.
    model.referencePoints[0] = D3DXVECTOR4(capsule.start.x + capsule.axis.x * capsule.length,
                                           capsule.start.y + capsule.axis.y * capsule.length,
                                           capsule.start.z + capsule.axis.z * capsule.length, 1.0f);
    model.referencePoints[1] = D3DXVECTOR4(capsule.start.x, capsule.start.y, capsule.start.z, 1.0f);
  }
  return model;
}

D3DXVECTOR4 ComputeBalloonAnchor(const SBalloonSpeaker& speaker, const SAnchorModel& model) {
  D3DXVECTOR4 anchor = speaker.position;
  // Speakers of this type keep their raw position, for both the balloon and the plate anchor.
  if (speaker.type == kTypeWithoutBalloon) return anchor;
  if (speaker.atSea) {
    // Ship height comes from its box top plus 100; with no ship data the balloon floats a fixed
    // 2000 above.
    anchor.y = model.hasShip ? speaker.position.y + model.shipTop + 100.0f : speaker.position.y + 2000.0f;
  } else if (!model.hasLandModel) {
    anchor.y += 175.0f;
  } else if (model.kindClass1To4 && model.hasReferenceNode) {
    anchor = model.referenceNode;
    anchor.w = 1.0f;
    anchor.y += model.bodyHeight * 31.0f / 165.0f;
  } else {
    // Otherwise the balloon goes just above the body: for a body height of 200 it is 210 above the
    // position.
    anchor.y += model.bodyHeight * 1.05f;
  }
  return anchor;
}

D3DXVECTOR4 ComputePlateAnchor(const SBalloonSpeaker& speaker, const SAnchorModel& model) {
  D3DXVECTOR4 anchor = speaker.position;
  if (speaker.type == kTypeWithoutBalloon) return anchor;
  if (speaker.atSea) {
    // At sea the plate sits at half the ship box height above the position, e.g. top 300 and
    // bottom -100 give +200.
    anchor.y += model.hasShip ? (model.shipTop - model.shipBottom) / 2.0f : 1000.0f;
  } else if (!model.hasReferencePoints) {
    anchor.y += 175.0f;
  } else if (model.kindClass1To3) {
    // These kinds get the capsule midpoint; others get the point three quarters of the way from
    // start to far end.
    anchor = (model.referencePoints[0] + model.referencePoints[1]) * 0.5f;
    anchor.w = 1.0f;
  } else {
    anchor = model.referencePoints[1] + (model.referencePoints[0] - model.referencePoints[1]) * 0.75f;
    anchor.w = 1.0f;
  }
  return anchor;
}

// Returns the frame point's pixel position plus separate depths for the frame and the text, or
// FALSE when either point cannot be drawn.
BOOL ProjectBalloonAnchor(const D3DXVECTOR4& anchor, const D3DXMATRIX& view, const D3DXMATRIX& projection, int width,
                          int height, float* screenX, float* screenY, float* frameDepth, float* textDepth) {
  D3DXVECTOR4 point(anchor.x, anchor.y, anchor.z, 1.0f);
  D3DXVECTOR4 viewPoint;
  D3DXVec4Transform(&viewPoint, &point, &view);
  // The view space is right-handed (the camera looks along -z): a larger z
  // is nearer the eye. The frame sits 50 units nearer than the anchor, the
  // text 5 units nearer still, so that it passes the depth test over it.
  D3DXVECTOR4 framePoint = viewPoint;
  framePoint.z += 50.0f;
  D3DXVECTOR4 textPoint = viewPoint;
  textPoint.z += 55.0f;
  D3DXVECTOR4 a, b;
  D3DXVec4Transform(&a, &framePoint, &projection);
  D3DXVec4Transform(&b, &textPoint, &projection);
  // Single-precision epsilon; a w this small would make the perspective divide blow up.
  constexpr float kEpsilon = 1.1920929e-7f;
  if (std::fabs(a.w) < kEpsilon || std::fabs(b.w) < kEpsilon) return FALSE;
  const float za = a.z / a.w;
  const float zb = b.z / b.w;
  // Written as negated ranges so NaN depths are rejected too; points behind the eye or past the
  // far plane give no balloon.
  if (!(za >= 0.0f && za <= 1.0f) || !(zb >= 0.0f && zb <= 1.0f)) return FALSE;
  // Only the frame point sets the screen position; the text point differs only in depth.
  const float x = a.x / a.w;
  const float y = a.y / a.w;
  *screenX = static_cast<float>(width) * (x + 1.0f) / 2.0f;
  *screenY = static_cast<float>(height) * (1.0f - y) / 2.0f;
  *frameDepth = za;
  *textDepth = zb;
  return TRUE;
}

// Boxes a w by h text block above the screen point, sliding it sideways so the tail stays under
// the balloon, and returns FALSE if the box misses the screen.
BOOL CBalloonParam::LayoutRects(float screenX, float screenY, int w, int h, int screenWidth, int screenHeight,
                                RECT* balloon, RECT* tail) {
  if (screenWidth <= 0 || screenHeight <= 0) return FALSE;
  // Keep the arithmetic in range for points far off the screen.
  const float limit = 1.0e6f;
  if (!(std::fabs(screenX) < limit && std::fabs(screenY) < limit)) return FALSE;
  // Rounds the point up to a multiple of 8 for non-negative values (101 becomes 104); negative
  // values round toward zero first.
  const int bx = (static_cast<int>(screenX) + 7) / 8 * 8;
  const int by = (static_cast<int>(screenY) + 7) / 8 * 8;
  // Text starts 40 pixels plus its own height above the point, so the box bottom (with 8 padding)
  // lands 32 above it.
  const int top = by - h - 40;
  // Shifts the box left in proportion to the point's x: w 200, bx 400, screen 800 gives f = 400 -
  // 100 = 300. The 64-bit product keeps w * bx from overflowing.
  int f = bx - static_cast<int>(static_cast<long long>(w) * bx / screenWidth);
  // Near the left edge the shift is at most 8, so the box starts just left of the point; near the
  // right end of the text it is pulled back so the tail stays inside.
  if (f >= bx - 8)
    f = bx - 6;
  else if (bx + 8 >= w + f)
    f = bx - w + 10;
  *balloon = RECT{f - 8, top - 8, f + w + 8, top + h + 8};
  const RECT screen{0, 0, screenWidth, screenHeight};
  RECT overlap;
  // IntersectRect is used only for its result; a box wholly off screen hides the balloon.
  if (!::IntersectRect(&overlap, balloon, &screen)) return FALSE;
  *tail = RECT{bx - 8, balloon->bottom - 3, bx + 8, balloon->bottom + 13};
  return TRUE;
}

// --- CPlateBalloon -------------------------------------------------------------------------

CPlateBalloon::CPlateBalloon(IBalloonWorld* world) : m_world(world) {}

// Glyph cells go back to the font cache before the buffers are released.
CPlateBalloon::~CPlateBalloon() {
  GiveBackCells();
  ReleaseBuffers();
}

IBalloonWorld& CPlateBalloon::World() const {
  return m_world ? *m_world : GetProgramBalloonWorld();
}

// Only command 0 with a non-null SShow is handled; the result is always 0. A null text pointer
// becomes an empty string, which just removes the speaker's balloon.
int CPlateBalloon::Command(int command, const void* data) {
  if (command != 0 || data == nullptr) return 0;
  const SShow* show = static_cast<const SShow*>(data);
  ShowBalloon(show->speaker, show->text ? *show->text : std::u16string());
  return 0;
}

const CBalloonParam* CPlateBalloon::FindBalloon(int characterId) const {
  for (const auto& b : m_balloons)
    if (b->speaker == characterId) return b.get();
  return nullptr;
}

// Reports FALSE while no scene is attached, even if balloons are still listed.
BOOL CPlateBalloon::HasBalloon(int characterId) const {
  return m_scene != nullptr && FindBalloon(characterId) != nullptr;
}

void CPlateBalloon::RemoveBalloon(int speaker) {
  m_balloons.erase(
      std::remove_if(m_balloons.begin(), m_balloons.end(), [speaker](const auto& b) { return b->speaker == speaker; }),
      m_balloons.end());
}

// Creates or replaces one speaker's balloon; the old one is removed before any check that can drop
// the new text, so empty text clears it.
void CPlateBalloon::ShowBalloon(int speaker, const std::u16string& text) {
  if (!GetGameParameter()->TestFlag(kBalloonsFlag) || speaker == 0) return;
  SBalloonSpeaker who;
  if (!World().FindSpeaker(speaker, &who) || who.type == kTypeWithoutBalloon || !who.ready) return;
  RemoveBalloon(speaker);
  if (text.empty()) return;
  if (!who.atSea) {
    D3DXVECTOR4 player;
    if (!World().GetPlayerPosition(&player)) return;
    const float dx = who.position.x - player.x, dy = who.position.y - player.y, dz = who.position.z - player.z;
    // Land speakers must be within the range of the player set by kMaxLandDistanceSq; at-sea
    // speakers skip this check.
    if (dx * dx + dy * dy + dz * dz >= kMaxLandDistanceSq) return;
  }
  // When full, the balloon with the least time left is evicted, but only one below 8 seconds; if
  // none is, the new text is dropped.
  if (static_cast<int>(m_balloons.size()) >= kMaxBalloons) {
    auto nearest = m_balloons.end();
    float least = 8.0f;
    for (auto it = m_balloons.begin(); it != m_balloons.end(); ++it)
      if ((*it)->remaining < least) {
        least = (*it)->remaining;
        nearest = it;
      }
    if (nearest == m_balloons.end()) return;
    m_balloons.erase(nearest);
  }
  auto balloon = std::make_unique<CBalloonParam>();
  balloon->speaker = speaker;
  balloon->remaining = CBalloonParam::kLifetime;
  balloon->visible = FALSE;
  // The text is wrapped to kWrapWidth and kWrapLines; if wrapping leaves nothing, no balloon is
  // added.
  CTextRasterizer::GetInstance()->WrapTextLines(balloon->text, text.c_str(), kWrapWidth, kWrapLines);
  if (balloon->text.empty()) return;
  m_balloons.push_back(std::move(balloon));
}

// Projects the speaker's balloon anchor with the scene camera and lays out the rectangles into the
// balloon; any missing piece returns FALSE, which hides it.
BOOL CPlateBalloon::Layout(CBalloonParam& balloon) {
  if (balloon.speaker == 0 || m_scene == nullptr) return FALSE;
  CSceneCamera* camera = m_scene->GetSceneCamera();
  CDX3DDevice* device = GetRenderDevice();
  if (camera == nullptr || device == nullptr) return FALSE;
  D3DXVECTOR4 anchor;
  if (!World().GetBalloonAnchor(balloon.speaker, &anchor)) return FALSE;
  D3DXMATRIX projection;
  device->BuildProjectionRH(&projection, camera);
  const D3DSURFACE_DESC& back = device->GetBackBufferDesc();
  const int width = static_cast<int>(back.Width);
  const int height = static_cast<int>(back.Height);
  float sx = 0, sy = 0;
  if (!ProjectBalloonAnchor(anchor, camera->GetViewMatrix(), projection, width, height, &sx, &sy, &balloon.frameDepth,
                            &balloon.textDepth))
    return FALSE;
  RECT extent{};
  // Measures the wrapped text with the same line spacing used for layout, so the box fits every
  // line.
  CTextRasterizer::GetInstance()->MeasureText(balloon.text.c_str(), &extent, -1, 0, kLineSpacing);
  return CBalloonParam::LayoutRects(sx, sy, RectWidth(extent), RectHeight(extent), width, height, &balloon.balloon,
                                    &balloon.tail);
}

// Ages every balloon and drops those expired, speakerless, not ready or with the flag off, then
// redoes layout so Prepare sees current rects.
void CPlateBalloon::Update(float seconds) {
  const BOOL on = GetGameParameter()->TestFlag(kBalloonsFlag);
  for (auto& b : m_balloons) {
    b->remaining -= seconds;
    SBalloonSpeaker who;
    // -1 forces removal in the erase below whatever time was left.
    if (!on || !World().FindSpeaker(b->speaker, &who) || !who.ready) b->remaining = -1.0f;
  }
  m_balloons.erase(
      std::remove_if(m_balloons.begin(), m_balloons.end(), [](const auto& b) { return b->remaining <= 0; }),
      m_balloons.end());
  for (auto& b : m_balloons) b->visible = Layout(*b);
}

// Each handle packs the page in its high 16 bits and the cell in its low 16 bits.
void CPlateBalloon::GiveBackCells() {
  CFontCache* cache = GetFontCache();
  for (DWORD handle : m_cells)
    if (cache) cache->ReleaseGlyph(static_cast<int>(handle >> 16), static_cast<int>(handle & 0xFFFF));
  m_cells.clear();
}

// Rebuilds all vertex data each frame: triangle counts are zeroed and last frame's glyph cells
// released before new ones are acquired.
void CPlateBalloon::Prepare(CDX3DDevice*) {
  for (int& t : m_triangles) t = 0;
  GiveBackCells();
  if (m_scene == nullptr) return;
  CFontCache* cache = GetFontCache();
  const CTextRasterizer* rasterizer = CTextRasterizer::GetInstance();
  // Words go into the glyph layers in balloon order; a page's words past
  // the layer's capacity are left out this frame.
  int pageWords[2] = {0, 0};
  int visible = 0;
  for (auto& b : m_balloons) {
    b->words[0].clear();
    b->words[1].clear();
    if (!b->visible) continue;
    ++visible;
    // Text starts inside the 8-pixel padding LayoutRects put around it.
    const int startX = b->balloon.left + 8;
    int x = startX;
    int y = b->balloon.top + 8;
    const std::u16string& text = b->text;
    for (size_t i = 0; i < text.size(); ++i) {
      const WCHAR c = text[i];
      if (c == u'\r' || c == u'\n') {
        // A CR-LF pair counts as one break; each break moves down 20 pixels while glyph quads are
        // 16 tall.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        x = startX;
        y += 20;
        continue;
      }
      const int advance = rasterizer->GetCharWidth(c).cx;
      // A failed acquire (or no cache) still advances x, leaving a gap for the missing glyph.
      const DWORD handle = cache ? cache->AcquireGlyph(c) : 0xFFFFFFFF;
      if (handle != 0xFFFFFFFF) {
        // Every acquired handle is recorded so it is released next frame, even if its page is out
        // of range or full.
        m_cells.push_back(handle);
        const int page = static_cast<int>(handle >> 16);
        if (page >= 0 && page < 2 && pageWords[page] < kGlyphQuads) {
          ++pageWords[page];
          b->words[page].push_back(
              CBalloonParam::CWord{static_cast<int>(handle & 0xFFFF), {x, y, x + advance, y + 16}});
        }
      }
      x += advance;
    }
  }
  // Triangles per layer: 10 frame quads of 2 triangles each per visible balloon, and 2 per glyph.
  const int wanted[3] = {20 * visible, 2 * pageWords[0], 2 * pageWords[1]};
  SBalloonVertex* out[3] = {nullptr, nullptr, nullptr};
  SBalloonVertex* begin[3] = {nullptr, nullptr, nullptr};
  for (int l = 0; l < 3; ++l) {
    if (wanted[l] == 0 || !m_layers[l].IsCreated()) continue;
    // Locks three vertices per triangle; a layer that fails to lock stays null and is skipped
    // below.
    begin[l] = out[l] =
        static_cast<SBalloonVertex*>(m_layers[l].Lock(static_cast<UINT>(wanted[l]) * 3 * sizeof(SBalloonVertex)));
  }
  for (auto& b : m_balloons) {
    if (!b->visible) continue;
    if (out[0] != nullptr) {
      const float l = static_cast<float>(b->balloon.left), t = static_cast<float>(b->balloon.top);
      const float r = static_cast<float>(b->balloon.right), bt = static_cast<float>(b->balloon.bottom);
      const float z = b->frameDepth;
      SBalloonVertex*& o = out[0];
      // The nine images tile the box as corners, 16-pixel edges and a stretched centre, then the
      // tail quad, all at the frame depth.
      o = FrameQuad(o, 120, l, t, l + 16, t + 16, z);
      o = FrameQuad(o, 121, l + 16, t, r - 16, t + 16, z);
      o = FrameQuad(o, 122, r - 16, t, r, t + 16, z);
      o = FrameQuad(o, 123, l, t + 16, l + 16, bt - 16, z);
      o = FrameQuad(o, 124, l + 16, t + 16, r - 16, bt - 16, z);
      o = FrameQuad(o, 125, r - 16, t + 16, r, bt - 16, z);
      o = FrameQuad(o, 126, l, bt - 16, l + 16, bt, z);
      o = FrameQuad(o, 127, l + 16, bt - 16, r - 16, bt, z);
      o = FrameQuad(o, 128, r - 16, bt - 16, r, bt, z);
      o = FrameQuad(o, 129, static_cast<float>(b->tail.left), static_cast<float>(b->tail.top),
                    static_cast<float>(b->tail.right), static_cast<float>(b->tail.bottom), z);
    }
    for (int page = 0; page < 2; ++page) {
      if (out[page + 1] == nullptr) continue;
      for (const CBalloonParam::CWord& w : b->words[page]) {
        float uv[4];
        // Glyph words exist only if the cache handed out a handle, so cache is non-null here.
        cache->GetGlyphUV(page, w.cell, uv);
        out[page + 1] =
            Quad(out[page + 1], static_cast<float>(w.rect.left), static_cast<float>(w.rect.top),
                 static_cast<float>(w.rect.right), static_cast<float>(w.rect.bottom), b->textDepth, 0xFF000000, uv);
      }
    }
  }
  for (int l = 0; l < 3; ++l) {
    if (begin[l] == nullptr) continue;
    m_layers[l].Unlock();
    // Triangles come from how far the cursor moved, so skipped or unlocked writes are not drawn.
    m_triangles[l] = static_cast<int>(out[l] - begin[l]) / 3;
  }
}

// Draws the three layers in order, frame before text; the text's nearer depth lets it pass over
// its frame.
void CPlateBalloon::Render(CDX3DDevice* device) {
  if (device == nullptr) return;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  device->SetWorldMatrix(&identity);
  // State changes below are undone by the matching PopStateBlock at the end.
  device->PushStateBlock();
  device->SetCullMode(D3DCULL_NONE);
  device->SetLighting(FALSE);
  device->SetFogEnable(FALSE);
  device->SetAlphaBlendEnable(TRUE);
  device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  device->SetAlphaTestEnable(TRUE);
  // Texels with alpha under 80/255 are discarded, so glyph and frame edges do not write depth.
  device->SetAlphaFunc(D3DCMP_GREATEREQUAL, 80.0f / 255.0f);
  device->SetZEnable(TRUE);
  device->SetZWriteEnable(TRUE);
  device->SetVertexBlend(0);
  device->SetSamplerAddress(0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
  device->SetFVF(kFVF);
  device->SetTextureStageOps(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                             D3DTA_DIFFUSE);
  CFontCache* cache = GetFontCache();
  for (int l = 0; l < 3; ++l) {
    if (m_triangles[l] == 0 || !m_layers[l].IsCreated()) continue;
    if (l == 0) {
      device->SetSamplerFilter(0, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
      // One texture serves all frame elements, so every frame image must come from it.
      device->SetTexture(0, GetElementTexture(120));
    } else {
      device->SetSamplerFilter(0, D3DTEXF_POINT, D3DTEXF_POINT);
      // Glyph layer l uses font cache page l - 1, matching the page split in Prepare.
      device->SetTexture(0, cache ? cache->GetTexture(l - 1) : nullptr);
    }
    m_layers[l].SetStreamSource(device, 0);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, m_layers[l].GetStartVertex(), static_cast<UINT>(m_triangles[l]));
  }
  device->SetStreamSource(0, nullptr, 0);
  device->SetTexture(0, nullptr);
  device->PopStateBlock();
}

// Makes the frame layer and two glyph layers; without a device the other Create overload is used.
// It stops at the first failure, so earlier layers stay created.
BOOL CPlateBalloon::CreateBuffers(CDX3DDevice* device) {
  const UINT capacities[3] = {kFrameVertices, kGlyphVertices, kGlyphVertices};
  for (int l = 0; l < 3; ++l) {
    const UINT bytes = capacities[l] * sizeof(SBalloonVertex);
    const BOOL made = device ? m_layers[l].Create(device, bytes, kFVF, sizeof(SBalloonVertex))
                             : m_layers[l].Create(bytes, kFVF, sizeof(SBalloonVertex));
    if (!made) return FALSE;
  }
  return TRUE;
}

void CPlateBalloon::ReleaseBuffers() {
  for (SDynamicVertexBuffer& layer : m_layers) layer.Release();
  for (int& t : m_triangles) t = 0;
}

BOOL CPlateBalloon::HasBuffers() const {
  return m_layers[0].IsCreated() && m_layers[1].IsCreated() && m_layers[2].IsCreated();
}

// The scene is kept even when buffer creation fails.
BOOL CPlateBalloon::Attach(IMainScene* scene) {
  m_scene = scene;
  return CreateBuffers(GetRenderDevice());
}

// Ignores detach requests for any scene other than the attached one.
void CPlateBalloon::Detach(IMainScene* scene) {
  if (scene != m_scene) return;
  m_scene = nullptr;
  GiveBackCells();
  ReleaseBuffers();
  m_balloons.clear();
}

void CPlateBalloon::OnLostDevice(CDX3DDevice*) {
  ReleaseBuffers();
}

// Buffers are only remade while attached; a detached balloon reports success.
BOOL CPlateBalloon::OnResetDevice(CDX3DDevice* device) {
  if (m_scene == nullptr) return TRUE;
  return CreateBuffers(device);
}

void CPlateBalloon::ReleaseDeviceObjects(CDX3DDevice*) {
  ReleaseBuffers();
}

// --- CAccessoryManager ---------------------------------------------------------------------

namespace {
CAccessoryManager* g_accessories = nullptr;
}

// Created lazily on first use and kept until DestroyInstance.
CAccessoryManager* CAccessoryManager::GetInstance() {
  if (g_accessories == nullptr) g_accessories = new CAccessoryManager;
  return g_accessories;
}

// Clears the name-balloon query first if it still points at this instance, then deletes it.
void CAccessoryManager::DestroyInstance() {
  if (GetNameBalloonQuery() == g_accessories) SetNameBalloonQuery(nullptr);
  delete g_accessories;
  g_accessories = nullptr;
}

CAccessoryManager::~CAccessoryManager() {
  DeleteAll(FALSE);
}

template <class Call>
void CAccessoryManager::ForEach(Call call) {
  for (auto& [kind, accessory] : m_accessories) call(accessory);
}

// Swaps the list out first, so calls made during Detach or delete see an empty list.
void CAccessoryManager::DeleteAll(BOOL detach) {
  std::vector<std::pair<int, CAccessory*>> accessories;
  accessories.swap(m_accessories);
  for (auto& [kind, accessory] : accessories) {
    if (detach) accessory->Detach(m_scene);
    delete accessory;
  }
}

// Bit 1 of the mask adds a plate balloon if none exists; then every accessory is attached, and any
// that fails is removed, detached and deleted.
void CAccessoryManager::AttachScene(IMainScene* scene, DWORD mask) {
  m_scene = scene;
  if ((mask & 1) && Find(ACCESSORY_PLATE_BALLOON) == nullptr)
    m_accessories.emplace_back(ACCESSORY_PLATE_BALLOON, new CPlateBalloon(m_world));
  for (auto it = m_accessories.begin(); it != m_accessories.end();) {
    if (it->second->Attach(scene)) {
      ++it;
      continue;
    }
    CAccessory* failed = it->second;
    // erase returns the next element, so the loop continues without skipping.
    it = m_accessories.erase(it);
    failed->Detach(scene);
    delete failed;
  }
}

void CAccessoryManager::DetachScene(IMainScene* scene) {
  if (scene == nullptr || scene != m_scene) return;
  DeleteAll(TRUE);
  m_scene = nullptr;
}

void CAccessoryManager::Clear() {
  m_scene = nullptr;
  DeleteAll(FALSE);
}

void CAccessoryManager::Update(float seconds) {
  ForEach([seconds](CAccessory* a) { a->Update(seconds); });
}

void CAccessoryManager::Prepare(CDX3DDevice* device) {
  ForEach([device](CAccessory* a) { a->Prepare(device); });
}

// Points light 0 from the eye toward the target; a zero-length view keeps the previous direction.
// The device must be non-null, which both callers check.
void CAccessoryManager::SetAccessoryLight(CDX3DDevice* device) {
  if (m_scene != nullptr)
    if (CSceneCamera* camera = m_scene->GetSceneCamera()) {
      D3DXVECTOR4 d = camera->GetTarget() - camera->GetEye();
      d.w = 0;
      const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      if (length > 0) m_light.SetDirection(D3DVECTOR{d.x / length, d.y / length, d.z / length});
    }
  m_light.SetColor(D3DCOLORVALUE{0.8f, 0.8f, 0.8f, 1.0f});
  m_light.SetAmbient(D3DCOLORVALUE{0.15f, 0.15f, 0.15f, 1.0f});
  device->SetLight(0, &m_light);
  device->LightEnable(0, TRUE);
}

void CAccessoryManager::PreRender(CDX3DDevice* device) {
  if (device == nullptr) return;
  SLightSet saved;
  // The caller's lights are saved and restored around the accessory pass.
  device->GetLightSet(saved);
  device->DisableAllLights();
  SetAccessoryLight(device);
  // Multisampling is off for the accessory passes and turned back on afterwards.
  device->SetMultiSampleAntiAlias(FALSE);
  ForEach([device](CAccessory* a) { a->PreRender(device); });
  device->SetMultiSampleAntiAlias(TRUE);
  device->SetLightSet(saved);
}

void CAccessoryManager::Render(CDX3DDevice* device) {
  if (device == nullptr) return;
  SLightSet saved;
  device->GetLightSet(saved);
  device->DisableAllLights();
  SetAccessoryLight(device);
  device->SetMultiSampleAntiAlias(FALSE);
  ForEach([device](CAccessory* a) { a->Render(device); });
  device->SetMultiSampleAntiAlias(TRUE);
  device->SetLightSet(saved);
}

void CAccessoryManager::PostRender(CDX3DDevice* device) {
  if (device == nullptr) return;
  device->SetMultiSampleAntiAlias(FALSE);
  ForEach([device](CAccessory* a) { a->PostRender(device); });
  device->SetMultiSampleAntiAlias(TRUE);
}

void CAccessoryManager::RenderUI(CDX3DDevice* device) {
  if (device == nullptr) return;
  device->SetMultiSampleAntiAlias(FALSE);
  ForEach([device](CAccessory* a) { a->RenderUI(device); });
  device->SetMultiSampleAntiAlias(TRUE);
}

void CAccessoryManager::OnLostDevice(CDX3DDevice* device) {
  ForEach([device](CAccessory* a) { a->OnLostDevice(device); });
}

BOOL CAccessoryManager::OnResetDevice(CDX3DDevice* device) {
  BOOL ok = TRUE;
  // The call comes before && so every accessory is reset even after one fails; the result is FALSE
  // if any failed.
  ForEach([device, &ok](CAccessory* a) { ok = a->OnResetDevice(device) && ok; });
  return ok;
}

void CAccessoryManager::ReleaseDeviceObjects(CDX3DDevice* device) {
  ForEach([device](CAccessory* a) { a->ReleaseDeviceObjects(device); });
}

CAccessory* CAccessoryManager::Find(int kind) const {
  for (const auto& [k, accessory] : m_accessories)
    if (k == kind) return accessory;
  return nullptr;
}

int CAccessoryManager::Command(int kind, int command, const void* data) {
  CAccessory* accessory = Find(kind);
  return accessory ? accessory->Command(command, data) : 0;
}

BOOL CAccessoryManager::HasNameBalloon(int characterId) {
  // The cast returns null if the entry of this kind is not a CPlateBalloon.
  const CPlateBalloon* balloons = dynamic_cast<const CPlateBalloon*>(Find(ACCESSORY_PLATE_BALLOON));
  return balloons != nullptr && balloons->HasBalloon(characterId);
}

// SShow points at the caller's string, which only has to outlive the synchronous Command call.
void ShowPlateBalloon(int characterId, const std::u16string& text) {
  const CPlateBalloon::SShow show{characterId, &text};
  CAccessoryManager::GetInstance()->Command(ACCESSORY_PLATE_BALLOON, 0, &show);
}
