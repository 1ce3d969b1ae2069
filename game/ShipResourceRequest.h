// The ship model's asynchronous resource loads: two request objects, one for
// the seven model-side resources and one for the three sail images. Each
// hands its finished resources to the ship in a fixed order once its whole
// batch is done. Separately, the sea scene preloads every model, motion and
// texture any ship may use, so that the synchronous gets of sails and flags
// find them cached, and releases exactly that preload at the end.
#pragma once

#include <map>
#include <vector>

#include "core/ResourceRequest.h"
#include "platform/win32/Win32Types.h"

class CResourceManager;
class CShipDataTable;

// Resource id bases of the ship's assets.
inline constexpr DWORD kShipModelIdBase = 0x3000000;
inline constexpr DWORD kShipTextureIdBase = 0x3010000;
inline constexpr DWORD kShipMotionIdBase = 0x3020000;
inline constexpr DWORD kShipEffectPositionIdBase = 0x3030000;

// What receives the finished resources: the ship model's arrival handlers.
// The receiver takes its own reference.
class IShipResourceReceiver {
 public:
  // Model request slots (EShipModelSlot).
  virtual void OnShipResourceArrived(int slot, C3DResource* resource) = 0;
  // Sail images 0, 1 and 2.
  virtual void OnSailImageArrived(int image, C3DResource* resource) = 0;

 protected:
  ~IShipResourceReceiver() = default;
};

enum EShipModelSlot : int {
  kShipSlotHull = 0,
  kShipSlotWaterMask = 1,
  kShipSlotRig = 2,
  kShipSlotSimplified = 3,
  kShipSlotHullImage0 = 4,
  kShipSlotHullImage1 = 5,
  kShipSlotEffectPositions = 6,
  kShipModelSlotCount = 7,
};

// The common part of both requests: slots of (resource type, id, resource).
class CShipResourceRequestBase : public IResourceRequest {
 public:
  static constexpr DWORD kNoId = 0xFFFFFFFF;

  CShipResourceRequestBase(const CShipResourceRequestBase&) = delete;
  CShipResourceRequestBase& operator=(const CShipResourceRequestBase&) = delete;

  // Nothing when the slot already has that id; else its resource (if any) is
  // released and the id stored.
  void SetSlot(int index, DWORD id);
  // Id none and the resource released.
  void ClearSlot(int index);
  // Requests every slot with an id, no resource and no load in flight; a
  // batch whose resources are all cached is delivered before this returns.
  void Start(CResourceManager* manager);

  DWORD GetSlotId(int index) const;
  C3DResource* GetSlotResource(int index) const;
  BOOL IsRunning() const { return m_manager != nullptr; }
  int GetOutstanding() const { return m_outstanding; }

  // IResourceRequest
  void OnRequestDone(DWORD id) override;
  void OnResourceLoaded(C3DResource* resource) override;
  void OnResourceFailed(DWORD id, int code) override;
  BOOL IsCancelled(DWORD id) override;

 protected:
  struct SSlot {
    int type;
    DWORD id = kNoId;
    C3DResource* resource = nullptr;
    bool pending = false;  // its id was requested in the running batch
  };
  CShipResourceRequestBase(IShipResourceReceiver* receiver, std::vector<int> types, std::vector<int> order);
  // Releases every slot and withdraws a running batch from the manager;
  // nothing is delivered afterwards.
  ~CShipResourceRequestBase();
  virtual void Deliver(IShipResourceReceiver* receiver, int slot, C3DResource* resource) = 0;

 private:
  bool Valid(int index) const { return index >= 0 && index < static_cast<int>(m_slots.size()); }

  IShipResourceReceiver* m_receiver;
  std::vector<SSlot> m_slots;
  std::vector<int> m_order;
  CResourceManager* m_manager = nullptr;
  int m_outstanding = 0;
};

// Hull, water mask, rig, simplified model, hull images 0 and 1 (textures)
// and the effect positions; delivered in the order 0, 4, 5, 1, 3, 2, 6.
class CQSShipModelRequest final : public CShipResourceRequestBase {
 public:
  explicit CQSShipModelRequest(IShipResourceReceiver* receiver);
  ~CQSShipModelRequest() = default;

 private:
  void Deliver(IShipResourceReceiver* receiver, int slot, C3DResource* resource) override {
    receiver->OnShipResourceArrived(slot, resource);
  }
};

// Sail images 0, 1 and 2 (textures), delivered in that order.
class CQSSailTextureRequest final : public CShipResourceRequestBase {
 public:
  explicit CQSSailTextureRequest(IShipResourceReceiver* receiver);
  ~CQSSailTextureRequest() = default;

 private:
  void Deliver(IShipResourceReceiver* receiver, int image, C3DResource* resource) override {
    receiver->OnSailImageArrived(image, resource);
  }
};

// The preload of every ship asset: each sail's six models (ids below
// 0x8000), each flag's model and three motions, and the shared sail texture
// set, fetched synchronously. The preload keeps one reference per distinct
// resource it found and releases exactly those.
class CShipResourcePreload {
 public:
  ~CShipResourcePreload() { Release(); }
  // Fetches and keeps; a second call keeps nothing twice. Answers the count
  // of resources held.
  int Preload(CResourceManager& manager, const CShipDataTable& table);
  // Releases the references the preload keeps.
  void Release();
  int GetHeldCount() const { return static_cast<int>(m_held.size()); }

 private:
  std::map<std::pair<int, DWORD>, C3DResource*> m_held;
};

// The sea scene's preload (keep 1) and its release (keep 0), through the
// program's resource manager and ship data table.
void RequestAllShipResources(BOOL keep);
