// The terrain's numbered part files: an "LPRB" index names how many part
// files there are (xx000000.bin -> xx000001.bin, xx000002.bin, ...), each a
// "PRES" pack. A part set keeps every part file open, numbers the entries of
// all parts in one sequence and hands an entry out as a stream window, or as
// a resource made on first use and kept.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/PartialFile.h"
#include "core/ResPack.h"
#include "core/ResourceCreator.h"
#include "core/WinFile.h"

class CDX3DDevice;
class CModelDataCreator;

inline constexpr DWORD kLODPartIndexMagic = 0x4252504C;  // "LPRB"
inline constexpr DWORD kLODMaxParts = 9999;              // four-digit names

// One open part file.
class CLODPartFile {
 public:
  CLODPartFile() = default;
  ~CLODPartFile() { Close(); }
  CLODPartFile(const CLODPartFile&) = delete;
  CLODPartFile& operator=(const CLODPartFile&) = delete;

  BOOL Open(const std::string& path);
  void Close();
  DWORD GetEntryCount() const { return m_open ? static_cast<DWORD>(m_table.offsets.size()) : 0; }
  DWORD GetEntryOffset(DWORD k) const;
  // The last entry runs to the file's length.
  DWORD GetEntrySize(DWORD k) const;
  BOOL SeekEntry(DWORD k);
  IFile* File() { return &m_file; }
  bool IsOpen() const { return m_open; }

 private:
  CWinFile m_file;
  bool m_open = false;
  SResPackTable m_table;
};

class CLODPartSet {
 public:
  CLODPartSet() = default;
  virtual ~CLODPartSet();
  CLODPartSet(const CLODPartSet&) = delete;
  CLODPartSet& operator=(const CLODPartSet&) = delete;

  BOOL OpenIndex(const std::string& path);
  // Opens part files 1..P; one that fails stays closed (no entries) and
  // makes the result 0, the others are still opened.
  BOOL OpenParts(DWORD partCount, const std::string& indexPath);
  BOOL OpenTextureSet(IResourceCreator* creator, const std::string& path);
  void Close();
  // The file whose reading made the last open fail (the index or a part
  // file); empty after an open that succeeded.
  const std::string& GetFailedFile() const { return m_failedFile; }

  DWORD GetEntryCount() const { return static_cast<DWORD>(m_entries.size()); }
  DWORD GetPartCount() const { return static_cast<DWORD>(m_parts.size()); }
  BOOL GetEntry(DWORD j, DWORD* offset, DWORD* size) const;
  // A window over entry j of its open part file, positioned at its start;
  // null when j is outside the set or its part is closed. Valid until the
  // next call (it shares the part file's position).
  IFile* GetEntryStream(DWORD j);
  // The texture of entry j, made on first use; a failed load is tried again
  // on the next call.
  C3DResource* GetTexture(DWORD j);
  // Releases every loaded texture not in the list.
  void ReleaseUnusedTextures(const std::vector<C3DResource*>& inUse);

 protected:
  struct Entry {
    DWORD part;
    DWORD entry;
  };
  C3DResource* LoadEntry(DWORD j, IResourceCreator* creator);
  static void ReleaseAll(std::vector<C3DResource*>& slots);
  static void ReleaseUnused(std::vector<C3DResource*>& slots, const std::vector<C3DResource*>& inUse);

  std::vector<std::unique_ptr<CLODPartFile>> m_parts;
  std::vector<Entry> m_entries;
  IResourceCreator* m_creator = nullptr;  // borrowed
  std::vector<C3DResource*> m_textures;
  std::unique_ptr<CPartialFile> m_stream;
  std::string m_failedFile;
};

// The landmark models: the index also holds one value per model.
class CLODModelSet : public CLODPartSet {
 public:
  CLODModelSet();
  ~CLODModelSet() override;

  // Opens the model index and its parts; succeeds only when every part
  // opened and the parts hold exactly one entry per model value.
  BOOL OpenModelSet(CDX3DDevice* device, const std::string& path);
  C3DResource* GetModel(DWORD j);
  DWORD GetModelValue(DWORD j) const { return j < m_values.size() ? m_values[j] : 0; }
  void ReleaseUnusedModels(const std::vector<C3DResource*>& inUse);
  // The creator models are made with (tests may replace it).
  void SetModelCreator(IResourceCreator* creator) { m_modelCreatorOverride = creator; }

 private:
  std::unique_ptr<CModelDataCreator> m_modelCreator;
  IResourceCreator* m_modelCreatorOverride = nullptr;
  std::vector<C3DResource*> m_models;
  std::vector<DWORD> m_values;
};
