// Scene accessories: objects that draw over a 3-D scene on behalf of its
// characters. The only kind is the plate balloon, a speech balloon with a
// short text over a character's head (or its ship at sea) that follows the
// character on the screen and vanishes after four seconds. The accessory
// manager is device memory: its accessories release and rebuild their vertex
// buffers when the device is lost and reset.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "game/GameMainScene.h"
#include "platform/d3dx9/D3DX9.h"
#include "render/DXDeviceMemory.h"
#include "render/DynamicVertexBuffer.h"
#include "render/Light.h"

class CDX3DDevice;
class CQSCharacter;
class CSceneCamera;
class IMainScene;

enum E_ACCESSORY : int { ACCESSORY_PLATE_BALLOON = 0 };

class CAccessory {
 public:
  virtual ~CAccessory() = default;
  virtual int Command(int command, const void* data) {
    (void)command, (void)data;
    return 0;
  }
  virtual BOOL Attach(IMainScene* scene) = 0;
  virtual void Detach(IMainScene* scene) = 0;
  virtual void Update(float seconds) = 0;
  virtual void Prepare(CDX3DDevice* device) = 0;
  virtual void PreRender(CDX3DDevice* device) = 0;
  virtual void Render(CDX3DDevice* device) = 0;
  virtual void PostRender(CDX3DDevice* device) = 0;
  virtual void RenderUI(CDX3DDevice* device) = 0;
  virtual void OnLostDevice(CDX3DDevice* device) = 0;
  virtual BOOL OnResetDevice(CDX3DDevice* device) = 0;
  virtual void ReleaseDeviceObjects(CDX3DDevice* device) = 0;
};

// A speaker as the balloons see it.
struct SBalloonSpeaker {
  int type = 0;
  BOOL ready = FALSE;
  BOOL atSea = FALSE;
  D3DXVECTOR4 position{0, 0, 0, 1};
};

// The game state the balloons read: the characters, the player and the
// balloon anchors. The program's world reads the game core.
class IBalloonWorld {
 public:
  virtual ~IBalloonWorld() = default;
  // FALSE when no character has the id.
  virtual BOOL FindSpeaker(int id, SBalloonSpeaker* speaker) = 0;
  // FALSE without a player character.
  virtual BOOL GetPlayerPosition(D3DXVECTOR4* position) = 0;
  // The world point over the character's head (or ship); FALSE when it is
  // gone.
  virtual BOOL GetBalloonAnchor(int id, D3DXVECTOR4* anchor) = 0;
  // The point a name plate of the character would hang from.
  virtual BOOL GetPlateAnchor(int id, D3DXVECTOR4* anchor) = 0;
};
// The program's world (the game core).
IBalloonWorld& GetProgramBalloonWorld();

// The anchor rules over a speaker's position and what is known of its model.
// Balloons: type 6 keeps the position; at sea the ship box's top + 100 over
// the position (2000 without a ship); on land with the body height h (175
// above the position without a model) the kind classes 1 to 4 at h x 31 /
// 165 over the model's reference node, the others h x 1.05 over the
// position. Plates: at sea half the ship box's height (1000 without one); on
// land between the model's two reference points (175 above the position
// without them).
struct SAnchorModel {
  BOOL hasShip = FALSE;
  float shipTop = 0, shipBottom = 0;
  BOOL hasLandModel = FALSE;
  float bodyHeight = 0;
  BOOL kindClass1To4 = FALSE;
  BOOL kindClass1To3 = FALSE;
  BOOL hasReferenceNode = FALSE;
  D3DXVECTOR4 referenceNode{0, 0, 0, 1};
  BOOL hasReferencePoints = FALSE;
  D3DXVECTOR4 referencePoints[2] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
};
// What a character's models give the anchors: the ship model's box, and of
// the land model the body height, the world position of the head frame (the
// reference node) and the ends of the figure's capsule, the upper point
// first (the reference points).
SAnchorModel ReadAnchorModel(const CQSCharacter& character);
D3DXVECTOR4 ComputeBalloonAnchor(const SBalloonSpeaker& speaker, const SAnchorModel& model);
D3DXVECTOR4 ComputePlateAnchor(const SBalloonSpeaker& speaker, const SAnchorModel& model);

// Screen position of a world point: the point moved 50 units toward the
// camera (the frame depth) and 55 (the text depth); FALSE when it lies behind
// the camera or past the far plane.
BOOL ProjectBalloonAnchor(const D3DXVECTOR4& anchor, const D3DXMATRIX& view, const D3DXMATRIX& projection, int width,
                          int height, float* screenX, float* screenY, float* frameDepth, float* textDepth);

class CBalloonParam {
 public:
  static constexpr float kLifetime = 4.0f;
  struct CWord {
    int cell;
    RECT rect;
  };
  BOOL visible = FALSE;
  int speaker = 0;
  float remaining = kLifetime;
  float frameDepth = 0;
  float textDepth = 0;
  RECT balloon{0, 0, 0, 0};
  RECT tail{0, 0, 0, 0};
  std::u16string text;
  std::list<CWord> words[2];

  // The balloon and tail rectangles around a text of w x h whose tail
  // points at the screen point; FALSE when the balloon is off the screen.
  static BOOL LayoutRects(float screenX, float screenY, int textWidth, int textHeight, int screenWidth,
                          int screenHeight, RECT* balloon, RECT* tail);
};

class CPlateBalloon : public CAccessory {
 public:
  static constexpr int kMaxBalloons = 8;
  static constexpr int kWrapWidth = 128;
  static constexpr int kWrapLines = 4;
  static constexpr int kLineSpacing = 4;
  static constexpr float kMaxLandDistanceSq = 2560000.0f;
  static constexpr UINT kFrameVertices = 864;
  static constexpr UINT kGlyphVertices = 12288;
  // Quads a glyph layer holds in one frame.
  static constexpr int kGlyphQuads = kGlyphVertices / 6;
  static constexpr DWORD kFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

  struct SShow {
    int speaker;
    const std::u16string* text;
  };

  explicit CPlateBalloon(IBalloonWorld* world = nullptr);
  ~CPlateBalloon() override;

  int Command(int command, const void* data) override;
  BOOL Attach(IMainScene* scene) override;
  void Detach(IMainScene* scene) override;
  void Update(float seconds) override;
  void Prepare(CDX3DDevice* device) override;
  void PreRender(CDX3DDevice*) override {}
  void Render(CDX3DDevice* device) override;
  void PostRender(CDX3DDevice*) override {}
  void RenderUI(CDX3DDevice*) override {}
  void OnLostDevice(CDX3DDevice* device) override;
  BOOL OnResetDevice(CDX3DDevice* device) override;
  void ReleaseDeviceObjects(CDX3DDevice* device) override;

  // A scene is bound and the character has a balloon.
  BOOL HasBalloon(int characterId) const;
  const CBalloonParam* FindBalloon(int characterId) const;
  int GetBalloonCount() const { return static_cast<int>(m_balloons.size()); }
  int GetTriangleCount(int layer) const { return m_triangles[layer]; }
  int GetNotedCellCount() const { return static_cast<int>(m_cells.size()); }
  BOOL HasBuffers() const;
  IMainScene* GetScene() const { return m_scene; }

 protected:
  void ShowBalloon(int speaker, const std::u16string& text);
  void RemoveBalloon(int speaker);
  // Recomputes the balloon's screen layout; answers whether it shows.
  BOOL Layout(CBalloonParam& balloon);
  BOOL CreateBuffers(CDX3DDevice* device);
  void ReleaseBuffers();
  void GiveBackCells();
  IBalloonWorld& World() const;

  IBalloonWorld* m_world;
  IMainScene* m_scene = nullptr;
  SDynamicVertexBuffer m_layers[3];
  int m_triangles[3] = {0, 0, 0};
  std::vector<DWORD> m_cells;
  std::vector<std::unique_ptr<CBalloonParam>> m_balloons;
};

class CAccessoryManager : public CDXDeviceMemory, public INameBalloonQuery {
 public:
  static CAccessoryManager* GetInstance();
  // Deletes the singleton (exit).
  static void DestroyInstance();

  CAccessoryManager() = default;
  ~CAccessoryManager() override;

  // Binds the scene and creates the kinds of the mask (bit 0: the plate
  // balloon); an accessory that cannot attach is dropped.
  void AttachScene(IMainScene* scene, DWORD mask);
  void DetachScene(IMainScene* scene);
  void Clear();
  // Forgets the scene without detaching (a new device).
  void ForgetScene() { m_scene = nullptr; }
  void Update(float seconds);
  void Prepare(CDX3DDevice* device);
  void PreRender(CDX3DDevice* device);
  void Render(CDX3DDevice* device);
  void PostRender(CDX3DDevice* device);
  void RenderUI(CDX3DDevice* device);
  void OnLostDevice(CDX3DDevice* device) override;
  BOOL OnResetDevice(CDX3DDevice* device) override;
  void ReleaseDeviceObjects(CDX3DDevice* device) override;
  CAccessory* Find(int kind) const;
  int Command(int kind, int command, const void* data);
  IMainScene* GetScene() const { return m_scene; }
  // The world the plate balloons made from now on read (null: the
  // program's).
  void SetBalloonWorld(IBalloonWorld* world) { m_world = world; }
  // INameBalloonQuery: a balloon of list 0 for the character.
  BOOL HasNameBalloon(int characterId) override;
  const CParallelLight& GetLight() const { return m_light; }

 private:
  void DeleteAll(BOOL detach);
  void SetAccessoryLight(CDX3DDevice* device);
  template <class Call>
  void ForEach(Call call);

  std::vector<std::pair<int, CAccessory*>> m_accessories;
  IMainScene* m_scene = nullptr;
  IBalloonWorld* m_world = nullptr;
  CParallelLight m_light;
};

void ShowPlateBalloon(int characterId, const std::u16string& text);
