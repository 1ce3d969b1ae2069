// The asynchronous loads of a character land model: one small request per
// load target, waiting for one resource id at a time and putting the
// finished resource straight into its target. A newer request on the same
// object replaces the older one; the manager drops a finished load whose id
// is no longer awaited.
#pragma once

#include "core/ResourceManager.h"
#include "core/ResourceRequest.h"

class CChildModelObject;
class ICharacterClothManager;

// Shared part of the four requests: the manager, the resource type and the
// pending id (kNoId while idle).
class CQSCharaRequestBase : public CResourceRequest {
 public:
  explicit CQSCharaRequestBase(int type) : m_type(type) {}

  void SetManager(CResourceManager* manager) { m_manager = manager; }
  CResourceManager* GetManager() const { return m_manager; }
  BOOL IsPending() const { return m_waitId != kNoId; }

  void OnRequestDone(DWORD id) override {
    if (id == m_waitId) m_waitId = kNoId;
  }
  // Withdraws the pending load of this object; idle afterwards.
  virtual void Cancel();

 protected:
  // Waits for `id`: the old load is withdrawn first; kNoId empties the
  // target at once; a cached resource is delivered inside the call.
  void Request(DWORD id);

  CResourceManager* m_manager = nullptr;
  int m_type;
};

// Model data of a part model.
class CQSCharaPartModelRequest : public CQSCharaRequestBase {
 public:
  CQSCharaPartModelRequest() : CQSCharaRequestBase(kResourceModelData) {}
  void SetTarget(CChildModelObject* part) { m_part = part; }
  using CQSCharaRequestBase::Request;

  void OnResourceLoaded(C3DResource* resource) override;
  void OnResourceFailed(DWORD id, int code) override;

 protected:
  explicit CQSCharaPartModelRequest(int type) : CQSCharaRequestBase(type) {}
  CChildModelObject* m_part = nullptr;
};

// The texture of a part model (image 0).
class CQSCharaPartTextureRequest : public CQSCharaPartModelRequest {
 public:
  CQSCharaPartTextureRequest() : CQSCharaPartModelRequest(kResourceCharacterPartTexture) {}
  void OnResourceLoaded(C3DResource* resource) override;
  void OnResourceFailed(DWORD id, int code) override;
};

// A model data pointer held by the model (face, hand or simplified model).
// The pointer keeps one reference.
class CQSModelDataRequest : public CQSCharaRequestBase {
 public:
  CQSModelDataRequest() : CQSCharaRequestBase(kResourceModelData) {}
  void SetTarget(C3DResource** target) { m_target = target; }
  using CQSCharaRequestBase::Request;

  void OnResourceLoaded(C3DResource* resource) override;
  void OnResourceFailed(DWORD id, int code) override;

 private:
  C3DResource** m_target = nullptr;
};

// The cloth objects of one part slot from one model-index variant record:
// the texture first, then the cloth numbers from the last to the first; each
// object gets the texture, the slot as its key and both collision sources.
class CQSCharacterClothRequest : public CQSCharaRequestBase {
 public:
  static constexpr int kMaxCloth = 3;

  CQSCharacterClothRequest() : CQSCharaRequestBase(kResourceCharacterPartTexture) {}
  ~CQSCharacterClothRequest() override;
  void SetTarget(ICharacterClothManager* manager, WORD slot) {
    m_cloth = manager;
    m_slot = slot;
  }
  // Starts the chain of a 12-byte variant record (copied); null only stops.
  void Start(const BYTE* variant);
  void Cancel() override;

  void OnRequestDone(DWORD id) override;
  void OnResourceLoaded(C3DResource* resource) override;
  void OnResourceFailed(DWORD id, int code) override;

  BOOL IsRunning() const { return m_hasRecord; }
  C3DResource* GetHeldTexture() const { return m_texture; }

 private:
  WORD RecordWord(int index) const { return static_cast<WORD>(m_record[2 * index] | (m_record[2 * index + 1] << 8)); }
  int ClothCount() const;
  // The next cloth step, or the end of the chain.
  void Next();

  ICharacterClothManager* m_cloth = nullptr;
  WORD m_slot = 0;
  C3DResource* m_texture = nullptr;
  BYTE m_record[12] = {};
  bool m_hasRecord = false;
  int m_remaining = 0;
};
