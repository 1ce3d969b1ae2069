// Resources, creators and requesters for tests of the resource manager.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/ResourceManager.h"
#include "core/WinMemFile.h"

namespace coretest {

// A resource holding the bytes it was built from.
class CTextResource : public C3DResource {
 public:
  explicit CTextResource(std::string text) : text(std::move(text)) { ++live; }
  ~CTextResource() override { --live; }
  std::string text;
  static inline int live = 0;
};

// Builds CTextResource from a block; refuses content "bad".
class CTextCreator : public CResourceCreator {
 public:
  C3DResource* CreateResource(CDataBlock& block) override {
    ++creates;
    std::string text(reinterpret_cast<const char*>(block.GetData()), block.GetSize());
    if (text == "bad") return nullptr;
    return new CTextResource(text);
  }
  void DestroyResource(C3DResource* resource) override {
    ++destroys;
    delete resource;
  }
  int creates = 0;
  int destroys = 0;
};

// Records every callback; keeps the references it receives and releases them
// when destroyed. Optional hooks run inside the callbacks.
class CRecordingRequest : public CResourceRequest {
 public:
  explicit CRecordingRequest(std::string name = "r") : name(std::move(name)) {}
  ~CRecordingRequest() override {
    for (C3DResource* r : held) r->Release();
  }
  void OnRequestDone(DWORD id) override {
    events.push_back("done " + std::to_string(id));
    ++dones;
    if (onDone) onDone(id);
  }
  void OnResourceLoaded(C3DResource* resource) override {
    events.push_back("loaded " + std::to_string(resource->GetId()));
    held.push_back(resource);
    if (onLoaded) onLoaded(resource);
  }
  void OnResourceFailed(DWORD id, int code) override {
    events.push_back("failed " + std::to_string(id) + " " + std::to_string(code));
  }
  BOOL IsCancelled(DWORD id) override { return cancelAll || cancelled.count(id) != 0; }

  std::string name;
  std::vector<std::string> events;
  std::vector<C3DResource*> held;
  std::map<DWORD, int> cancelled;
  bool cancelAll = false;
  int dones = 0;
  std::function<void(C3DResource*)> onLoaded;
  std::function<void(DWORD)> onDone;
};

// A file manager whose asynchronous reads wait until the test completes them,
// following the reader's rules: a cancelled request is not read and gets no
// OnFileLoaded, only OnRequestDone.
class CScriptedFileManager : public IFileManager {
 public:
  void RequestFile(DWORD id, IFileRequest* request) override {
    ++requests;
    if (request->IsCancelled(id)) {
      request->OnRequestDone(id);
      return;
    }
    if (refuseQueue) {
      request->OnFileFailed(id, 1);
      request->OnRequestDone(id);
      return;
    }
    queued.emplace_back(id, request);
  }
  IFile* OpenFile(DWORD id) override {
    const auto it = files.find(id);
    if (it == files.end()) return nullptr;
    ++opened;
    return new CWinMemFile(it->second.data(), static_cast<DWORD>(it->second.size()));
  }
  void CloseFile(IFile* file) override {
    ++closed;
    delete file;
  }
  void CancelFileRequests(IFileRequest* request) override {
    ++cancels;
    for (auto it = queued.begin(); it != queued.end();) it = it->second == request ? queued.erase(it) : it + 1;
  }

  // Completes the oldest queued read as the reader would.
  void CompleteNext() {
    ASSERT_FALSE(queued.empty());
    auto [id, request] = queued.front();
    queued.erase(queued.begin());
    if (request->IsCancelled(id)) {
      request->OnRequestDone(id);
      return;
    }
    CDataBlock block;
    IFile* file = OpenFile(id);
    const bool read = file && request->ReadData(id, file, block);
    if (file) CloseFile(file);
    if (read)
      request->OnFileLoaded(id, block);
    else
      request->OnFileFailed(id, file ? 7 : 6);
    block.Release();
    request->OnRequestDone(id);
  }
  void CompleteAll() {
    while (!queued.empty()) CompleteNext();
  }

  std::map<DWORD, std::string> files;
  std::vector<std::pair<DWORD, IFileRequest*>> queued;
  bool refuseQueue = false;
  int requests = 0, opened = 0, closed = 0, cancels = 0;
};

}  // namespace coretest
