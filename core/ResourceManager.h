// CResourceManager: one CResourceTable per resource type, each with the type's
// creator. GetResource reads and builds a resource now; RequestResource has
// the file service read the bytes (on the reader thread when asynchronous),
// builds the resource on the main thread and hands one reference to every
// waiting request. Resources are shared by id while they live in a table.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "core/FileManager.h"
#include "core/FileRequest.h"
#include "core/ResourceRequest.h"
#include "core/ResourceTable.h"

// The resource types of the benchmark (table index).
enum EResourceType : int {
  kResourceTexture = 0,
  kResourceModelData = 1,
  kResourceMotionData = 2,
  kResourceClothData = 3,
  kResourceEffectData = 4,
  kResourceShipEffectPositions = 5,
  kResourceCharacterPartTexture = 6,
  kResourceTypeCount = 7,
};

class CResourceManager {
 public:
  // One pending file read of one (type, id), with the requests waiting for it
  // in arrival order.
  class CFileRequest : public IFileRequest {
   public:
    CFileRequest(CResourceManager* manager, CResourceTable* table, DWORD id)
        : m_manager(manager), m_table(table), m_id(id) {}
    virtual ~CFileRequest() = default;

    void OnRequestDone(DWORD id) override;
    BOOL ReadData(DWORD id, IFile* file, CDataBlock& block) override;
    void OnFileLoaded(DWORD id, CDataBlock& block) override;
    void OnFileFailed(DWORD id, int code) override;
    BOOL IsCancelled(DWORD id) override;

    DWORD GetId() const { return m_id; }
    CResourceTable* GetTable() const { return m_table; }
    std::size_t GetWaiterCount() const { return m_waiters.size(); }

   private:
    friend class CResourceManager;
    // Moves the waiting list into the delivery list, where a callback's
    // cancel can still find (and clear) an entry that has not been called yet.
    void TakeOutWaiters();
    // Next request of the delivery list, removed from it; null at the end.
    IResourceRequest* NextDelivery();

    CResourceManager* m_manager;  // null once the manager is gone
    CResourceTable* m_table;
    DWORD m_id;
    std::vector<IResourceRequest*> m_waiters;
    std::vector<IResourceRequest*> m_delivering;
    std::size_t m_deliveryPos = 0;
    // Links of the manager's pending list.
    CFileRequest* m_prev = nullptr;
    CFileRequest* m_next = nullptr;
  };

  CResourceManager();
  // Withdraws the pending file requests from the file service (their
  // requests are not called any more), then destroys the tables.
  ~CResourceManager();
  CResourceManager(const CResourceManager&) = delete;
  CResourceManager& operator=(const CResourceManager&) = delete;

  // Allocates the tables; 0 when out of memory.
  BOOL Create(IFileManager* fileManager, int typeCount);
  BOOL RegisterCreator(int type, IResourceCreator* creator);

  // The loaded resource (no reference added), or null.
  C3DResource* FindResource(int type, DWORD id) const;
  // A resource with one reference for the caller, loaded now when needed;
  // null on failure (nothing is cached then).
  C3DResource* GetResource(int type, DWORD id);
  void RequestResource(int type, DWORD id, IResourceRequest* request);
  // Removes the request from the waiting list of every pending file request
  // (of one type), calling its OnRequestDone(id) once for each removal.
  void CancelRequest(IResourceRequest* request);
  void CancelTypeRequest(int type, IResourceRequest* request);
  // Cancels every waiting request (each gets OnRequestDone); for shutdown,
  // before the requesters go.
  void CancelAll();
  // Removes a request from every pending list without calling it: for a
  // requester that is being destroyed.
  void ForgetRequest(IResourceRequest* request);
  // ForgetRequest on every live manager (there is one in the program).
  static void ForgetRequestEverywhere(IResourceRequest* request);

  int GetTypeCount() const { return static_cast<int>(m_tables.size()); }
  CResourceTable* GetTable(int type) const;
  IFileManager* GetFileManager() const { return m_fileManager; }
  std::size_t GetPendingCount() const { return m_pendingCount; }

 private:
  static unsigned long long Key(int type, DWORD id) {
    return (static_cast<unsigned long long>(static_cast<unsigned>(type)) << 32) | id;
  }
  void Link(CFileRequest* request);
  void Unlink(CFileRequest* request);
  // Removes `request` from the lists of the pending file requests of `type`
  // (-1: all); answers the ids it was removed from, once per removal.
  std::vector<DWORD> Withdraw(int type, IResourceRequest* request);

  IFileManager* m_fileManager = nullptr;
  std::vector<std::unique_ptr<CResourceTable>> m_tables;
  // The pending file requests in arrival order (linked through the requests,
  // so that a request costs no list node).
  CFileRequest* m_pendingHead = nullptr;
  CFileRequest* m_pendingTail = nullptr;
  std::size_t m_pendingCount = 0;
  std::unordered_map<unsigned long long, CFileRequest*> m_latest;  // newest pending request per (type, id)
};
