// CShadow: the character shadows of the land scene. The player's figure
// casts a soft projected shadow: each frame its silhouette, seen from the
// light, is drawn into a small render target and blurred into a second
// one, which is then projected onto the ground objects around the player,
// clipped to what lies below the figure's top and beyond a line behind it
// (by two user clip planes, or by a clip texture on devices with fewer).
// Every other character gets a blob: a soft round quad from the shadow data
// file laid on the ground under its feet.
#pragma once

#include <string>

#include "platform/d3dx9/D3DX9.h"
#include "render/DXDeviceMemory.h"

class C3DObject;
class CDX3DDevice;

// A character's blob: its kind, horizontal size, ground normal, facing
// (the world z row) and position.
struct SBlobShadow {
  int kind = 0;
  float size = 0.0f;
  D3DXVECTOR4 groundNormal{0, 1, 0, 0};
  D3DXVECTOR4 forward{0, 0, 1, 0};
  D3DXVECTOR4 position{0, 0, 0, 1};
};

class alignas(16) CShadow : public CDXDeviceMemory {
 public:
  static constexpr UINT kTargetSize = 128;
  static constexpr UINT kBlobVertexSize = 20;
  // Three size quads and six kind quads of four vertices.
  static constexpr UINT kBlobVertexCount = 36;
  static constexpr DWORD kHeaderSize = 20;

  // Registers with the device and makes the device objects. `direction`
  // is the light's travel direction (normalised here).
  // `dataPath` names the shadow data file (null: data file 14).
  CShadow(CDX3DDevice* device, const D3DVECTOR& direction, const D3DCOLORVALUE& colour, int noProjection,
          const char* dataPath = nullptr);
  ~CShadow() override;
  CShadow(const CShadow&) = delete;
  CShadow& operator=(const CShadow&) = delete;

  // Releases every device object (the default-pool ones and the blob's).
  void OnLostDevice(CDX3DDevice* device) override;
  // Makes the projected shadow's targets and quads (when the "shadow"
  // setting, colour-write masking and the flag allow) and reads the blob
  // from the shadow data file. A file that cannot be read leaves the blobs
  // off; the reset still succeeds.
  BOOL OnResetDevice(CDX3DDevice* device) override;
  void ReleaseDeviceObjects(CDX3DDevice* device) override { OnLostDevice(device); }

  // Whether the player's projected shadow, the blobs are available.
  BOOL HasProjection() const { return m_shadowTarget != nullptr; }
  BOOL HasBlobs() const { return m_blobVertices != nullptr && m_blobTexture != nullptr; }
  BOOL UsesClipTexture() const { return m_clipTexture != nullptr; }

  // The silhouette pass and its blur for the player's model.
  void RenderShadowTexture(CDX3DDevice* device, C3DObject* model);
  // The states that project the blurred silhouette onto the receivers
  // drawn next; `position` is the figure's foot point, `height` its full
  // height, `alpha` its opacity.
  void BeginPlayerShadow(CDX3DDevice* device, const D3DXVECTOR4& position, float height, float alpha);
  void EndPlayerShadow(CDX3DDevice* device);
  void BeginBlobShadows(CDX3DDevice* device);
  void DrawBlobShadow(CDX3DDevice* device, const SBlobShadow& blob, float alpha);
  void EndBlobShadows(CDX3DDevice* device);

  // The first vertex of a blob's quad, or -1 for no blob: kinds above 110
  // take 12 + 4 (kind - 200) for 200..205 and nothing else; the others by
  // size: 30 and more 4, under 20 8, else 0.
  static int BlobStartVertex(int kind, float size);
  // The shadow data file (header, texture pack, blob vertices) is usable:
  // sizes inside the file and at least the blob's vertices.
  static BOOL CheckShadowFileHeader(const BYTE header[kHeaderSize], DWORD fileSize, DWORD* packLength,
                                    DWORD* vertexOffset, DWORD* vertexLength);

  const D3DXVECTOR4& GetDirection() const { return m_direction; }
  const D3DCOLORVALUE& GetColor() const { return m_colour; }
  // The caster's bounding sphere of the last silhouette pass.
  const D3DXVECTOR4& GetCentre() const { return m_centre; }
  float GetRadius() const { return m_radius; }

 private:
  void MakeProjectionObjects(CDX3DDevice* device);
  void ReleaseProjectionObjects();
  void LoadBlob(CDX3DDevice* device);
  // The silhouette camera's view (right-handed) and projection.
  void SilhouetteView(D3DXMATRIX* view) const;
  // Camera-space positions back to world space.
  static void CameraToWorld(CDX3DDevice* device, D3DXMATRIX* out);

  // The alpha function and texture factor found when a pass began, given
  // back when it ends.
  struct SKept {
    DWORD alphaFunc = D3DCMP_ALWAYS;
    DWORD alphaRef = 0;
    DWORD textureFactor = 0xFFFFFFFFu;
  };
  static SKept Keep(CDX3DDevice* device);
  static void GiveBack(CDX3DDevice* device, const SKept& kept);

  SKept m_kept;
  IDirect3DTexture9* m_silhouetteTarget = nullptr;
  IDirect3DTexture9* m_shadowTarget = nullptr;
  IDirect3DTexture9* m_clipTexture = nullptr;
  IDirect3DTexture9* m_blobTexture = nullptr;
  IDirect3DIndexBuffer9* m_quadIndices = nullptr;
  IDirect3DVertexBuffer9* m_quadVertices = nullptr;
  IDirect3DVertexBuffer9* m_blobVertices = nullptr;
  D3DXVECTOR4 m_direction{0, -1, 0, 0};
  D3DCOLORVALUE m_colour{0, 0, 0, 0};
  int m_noProjection = 0;
  std::string m_dataPath;
  bool m_blobFailureReported = false;
  D3DXVECTOR4 m_centre{0, 0, 0, 1};
  float m_radius = 1.0f;
};
