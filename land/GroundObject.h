// Ground objects: the placed items of a land field (buildings, quays, props,
// plants, laundry, tents, flags, ships in port). An object's geometry lives
// in the field's shared buffers and textures; the object holds its parsed
// record, its node matrices, an optional controller and optional model
// collision. CGroundIgnoreObject fades out while it stands between the camera
// and its target; CGroundWallObject is seen only from its front and hides
// when it stands between the camera and its target.
//
// Load checks every offset, count and index of the entry; the parsed tables
// are kept by value (nothing is relocated in place).
#pragma once

#include <memory>
#include <vector>

#include "core/File.h"
#include "land/GroundModelCollision.h"
#include "land/GroundSway.h"
#include "render/3DObject.h"

class CDX3DDevice;

inline constexpr DWORD kGroundRecordHeaderSize = 92;
inline constexpr DWORD kGroundDrawRecordSize = 24;
inline constexpr DWORD kGroundTexAnimSize = 8;
inline constexpr DWORD kGroundMatrixSize = 64;
inline constexpr BYTE kGroundNoController = 255;

// Draw record material flags.
inline constexpr WORD kGroundAlphaTest08 = 0x01;
inline constexpr WORD kGroundAlphaTest0 = 0x02;
inline constexpr WORD kGroundTextureAlpha = 0x04;
inline constexpr WORD kGroundAlphaMask = 0x08;
inline constexpr WORD kGroundCullClockwise = 0x10;
inline constexpr WORD kGroundNoDepthWrite = 0x20;
inline constexpr WORD kGroundDepthBias = 0x40;
// Record flags (header byte 4).
inline constexpr BYTE kGroundDrawnAhead = 0x01;
inline constexpr BYTE kGroundDetailAlways = 0x02;
// Object flags.
inline constexpr DWORD kGroundRefraction = 0x01;
inline constexpr DWORD kGroundDetail = 0x02;
inline constexpr DWORD kGroundAnimated = 0x04;

struct SGroundTexAnim {
  WORD columns = 1;
  WORD rows = 1;
  float framesPerSecond = 0.0f;
};

struct SGroundDrawRecord {
  WORD material = 0;
  WORD texture = 0;
  BYTE addressing = 0x11;  // low nibble U, high nibble V
  BYTE texAnim = 255;
  BYTE vertexBuffer = 0;
  BYTE indexBuffer = 0;
  BYTE node = 0;
  BYTE unused9 = 0;
  BYTE blendNode = 255;
  BYTE secondMatrix = 255;
  std::int32_t baseVertex = 0;
  WORD minIndex = 0;
  WORD vertexCount = 0;
  WORD startIndex = 0;
  WORD triangleCount = 0;
};

// The record header fields the object uses.
struct SGroundRecordHeader {
  BYTE objectClass = 0;
  BYTE controllerKind = kGroundNoController;
  BYTE flags = 0;
  BYTE nodeCount = 0;
  // e8 (shadow end), e10, e12, e14, e16, e18, e20.
  WORD ends[7] = {};
  float localMin[3] = {}, localMax[3] = {}, worldMin[3] = {}, worldMax[3] = {};
  DWORD nodeTable = 0, matrixTable = 0, texAnimTable = 0, drawRecords = 0, dataSize = 0;

  WORD ShadowEnd() const { return ends[0]; }
  // Range ends in draw order: e10, e12, e14, e16, e18, e20.
  WORD End(int i) const { return ends[1 + i]; }
};
bool ParseGroundRecordHeader(const BYTE* bytes, SGroundRecordHeader& out);

// The field's shared Direct3D resources as the objects use them.
class IGroundObjectResources {
 public:
  virtual DWORD GetTextureCount() const = 0;
  virtual DWORD GetVertexBufferCount() const = 0;
  virtual DWORD GetIndexBufferCount() const = 0;
  // Size in bytes and stride of a buffer table entry (0 when absent).
  virtual DWORD GetVertexBufferSize(DWORD index) const = 0;
  virtual DWORD GetVertexBufferStride(DWORD index) const = 0;
  virtual DWORD GetIndexBufferSize(DWORD index) const = 0;
  // Bind on the device; false when the buffer is absent (after a failed
  // reset), so the record is skipped.
  virtual bool SetVertexBuffer(CDX3DDevice* device, DWORD index) = 0;
  virtual bool SetIndexBuffer(CDX3DDevice* device, DWORD index) = 0;
  virtual void SetStageTexture(CDX3DDevice* device, DWORD stage, DWORD index) = 0;
  // The effective "3dtexsize" setting (2 turns the detail stage off).
  virtual int GetTextureSize() const = 0;
  // The "sway" setting.
  virtual bool IsSwayEnabled() const = 0;

 protected:
  ~IGroundObjectResources() = default;
};

class CQSGroundObject : public C3DObject, public IGroundNodeHost {
 public:
  static CTypeID ms_typeID;
  CQSGroundObject() = default;
  ~CQSGroundObject() override;
  CQSGroundObject(const CQSGroundObject&) = delete;
  CQSGroundObject& operator=(const CQSGroundObject&) = delete;

  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID || C3DObject::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }

  // The file is a view of the object's entry positioned at its start;
  // entryLength its length. FALSE on any malformed table.
  virtual BOOL Load(IGroundObjectResources* manager, SSwayClock* clock, const BYTE* recordHeader, IFile& file,
                    DWORD entryLength);
  // Checks texture and buffer numbers and vertex and index ranges against the
  // loaded resources.
  bool ValidateResources() const;

  void Update(float dt) override;
  BOOL CheckVisible(CDX3DDevice* device, float* depth) override;
  // The visibility test on explicit view data: eye, target, view matrix and
  // the device's texture stage count.
  virtual BOOL CheckVisibleFrom(const D3DXVECTOR4& eye, const D3DXVECTOR4& target, const D3DXMATRIX& view,
                                DWORD textureStages, float* depth);
  void RenderOpaque(CDX3DDevice* device) override;
  void RenderTranslucent(CDX3DDevice* device) override;
  void GetBoundingBox(D3DXVECTOR4* min, D3DXVECTOR4* max) override;
  void GetWorldBox(D3DXVECTOR4* min, D3DXVECTOR4* max) const;
  virtual BOOL IsFading() const { return FALSE; }
  virtual void SetMaterialStates(CDX3DDevice* device, const SGroundDrawRecord& record);

  // IAttachment
  void GetNodeMatrix(D3DXMATRIX* out, int node) override;
  void GetNodeLocalMatrix(D3DXMATRIX* out, int node) override;
  // IGroundNodeHost
  int GetNodeCount() const override { return int(m_parents.size()); }
  D3DXMATRIX* GetLocalMatrix(int node) override;
  void UpdateNodeMatrices(int firstNode) override;
  bool IsAnimated() const override { return (m_flags & kGroundAnimated) != 0; }
  const SSwayClock* GetSwayClock() const override { return m_clock; }

  void DrawRecords(CDX3DDevice* device, DWORD first, DWORD end);
  void DrawShadowReceivers(CDX3DDevice* device);
  void ApplyTextureAnimation(CDX3DDevice* device, DWORD number);
  // Stage 0's texture matrix for a texture animation at the clock's time.
  D3DXMATRIX TextureAnimationMatrix(DWORD number) const;

  void SetController(IQSGroundObjectController* controller) { m_controller.reset(controller); }
  IQSGroundObjectController* GetController() const { return m_controller.get(); }
  void SetRefraction(bool on) { m_flags = on ? (m_flags | kGroundRefraction) : (m_flags & ~kGroundRefraction); }
  DWORD GetFlags() const { return m_flags; }
  const SGroundRecordHeader& GetHeader() const { return m_header; }
  const std::vector<SGroundDrawRecord>& GetRecords() const { return m_records; }
  const CGroundModelCollision* GetModelCollision() const { return m_collision.get(); }
  // The world matrix used for a record's node (the identity for kind 255).
  D3DXMATRIX RecordWorldMatrix(const SGroundDrawRecord& record) const;

 protected:
  // Detail and animation bits and the controller's Animate, from dist.
  void UpdateDistanceBits(float dist, DWORD textureStages);
  bool HasReservedStages(CDX3DDevice* device) const;

  IGroundObjectResources* m_manager = nullptr;
  SSwayClock* m_clock = nullptr;
  SGroundRecordHeader m_header;
  std::vector<BYTE> m_parents;
  std::vector<D3DXMATRIX> m_matrixTable;
  std::vector<D3DXMATRIX> m_world, m_local;
  std::vector<SGroundTexAnim> m_texAnims;
  std::vector<SGroundDrawRecord> m_records;
  std::unique_ptr<CGroundModelCollision> m_collision;
  std::unique_ptr<IQSGroundObjectController> m_controller;
  DWORD m_flags = 0;
};

class CGroundIgnoreObject : public CQSGroundObject {
 public:
  CGroundIgnoreObject();
  BOOL CheckVisibleFrom(const D3DXVECTOR4& eye, const D3DXVECTOR4& target, const D3DXMATRIX& view, DWORD textureStages,
                        float* depth) override;
  void RenderOpaque(CDX3DDevice* device) override;
  void RenderTranslucent(CDX3DDevice* device) override;
  BOOL IsFading() const override { return m_alpha < 1.0f; }
  void SetMaterialStates(CDX3DDevice* device, const SGroundDrawRecord& record) override;

  // Whether the object stands between eye and target.
  bool IsBlocking(const D3DXVECTOR4& eye, const D3DXVECTOR4& target) const;
  // One step of the fade machine at the tick count `now`.
  void AdvanceFade(bool blocked, DWORD now);
  float GetAlpha() const { return m_alpha; }
  DWORD GetFadeState() const { return m_state; }
  DWORD GetFadeTime() const { return m_fadeTime; }
  void SetFadeState(DWORD state, DWORD fadeTime, float alpha) {
    m_state = state;
    m_fadeTime = fadeTime;
    m_alpha = alpha;
  }

 private:
  float m_alpha = 1.0f;
  DWORD m_fadeTime = 0;
  DWORD m_state = 0;
};

class CGroundWallObject : public CQSGroundObject {
 public:
  BOOL Load(IGroundObjectResources* manager, SSwayClock* clock, const BYTE* recordHeader, IFile& file,
            DWORD entryLength) override;
  BOOL CheckVisibleFrom(const D3DXVECTOR4& eye, const D3DXVECTOR4& target, const D3DXMATRIX& view, DWORD textureStages,
                        float* depth) override;
  const D3DXVECTOR4& GetPlane() const { return m_plane; }

 private:
  D3DXVECTOR4 m_plane{0, 0, 0, 0};
};

// A new object of the class byte (0, 1, 2); null for any other.
CQSGroundObject* CreateGroundObject(BYTE objectClass);
