/*
 * Opens resource packs split into numbered part files beside an index file. CLODPartFile wraps one
 * open part and its offset table; CLODPartSet opens the parts named by an index and numbers all
 * their entries in one global sequence, part by part, handing out windowed streams over single
 * entries and loading textures on first request. CLODModelSet also reads one value per model from
 * its index and caches models the same way. m_failedFile names the file that made the last open
 * fail, or is empty.
 */
#include "land/LODPartFile.h"

#include <algorithm>
#include <cstdio>

#include "core/ByteReader.h"
#include "render/ModelDataCreator.h"

namespace {

// Part file i of an index path: its last 8 characters replaced by "%04d.bin".
std::string PartPath(const std::string& indexPath, DWORD part) {
  // Example: "abcdefgh.idx" and part 3 give "abcd0003.bin"; a path shorter than 8 gives an empty
  // name that Open rejects.
  if (indexPath.size() < 8) return std::string();
  char name[16];
  std::snprintf(name, sizeof name, "%04u.bin", static_cast<unsigned>(part));
  return indexPath.substr(0, indexPath.size() - 8) + name;
}

}  // namespace

// ---------------------------------------------------------------- part file

BOOL CLODPartFile::Open(const std::string& path) {
  Close();
  if (path.empty() || !m_file.Open(path.c_str())) return FALSE;
  // Set before the table is read so that Close on failure also closes the file.
  m_open = true;
  if (!ReadResPackTable(m_file, m_table)) {
    Close();
    return FALSE;
  }
  return TRUE;
}

void CLODPartFile::Close() {
  if (m_open) m_file.Close();
  m_open = false;
  m_table = SResPackTable{};
}

// A closed part or an index out of range yields 0, the same as an entry at offset 0.
DWORD CLODPartFile::GetEntryOffset(DWORD k) const {
  if (!m_open || k >= m_table.offsets.size()) return 0;
  return m_table.offsets[k];
}

DWORD CLODPartFile::GetEntrySize(DWORD k) const {
  DWORD offset = 0, size = 0;
  if (!m_open || !m_table.GetEntry(k, &offset, &size)) return 0;
  return size;
}

BOOL CLODPartFile::SeekEntry(DWORD k) {
  if (!m_open || k >= m_table.offsets.size()) return FALSE;
  return m_file.Seek(m_table.offsets[k]);
}

// ---------------------------------------------------------------- part set

CLODPartSet::~CLODPartSet() {
  // Textures are released before the parts and stream are closed.
  ReleaseAll(m_textures);
  Close();
}

void CLODPartSet::Close() {
  m_stream.reset();
  m_parts.clear();
  m_entries.clear();
}

void CLODPartSet::ReleaseAll(std::vector<C3DResource*>& slots) {
  for (C3DResource*& r : slots) {
    C3DResource::Release(r);
    r = nullptr;
  }
}

// Slots not found in `inUse` are released and nulled, so the next Get call loads them again.
void CLODPartSet::ReleaseUnused(std::vector<C3DResource*>& slots, const std::vector<C3DResource*>& inUse) {
  for (C3DResource*& r : slots) {
    if (r && std::find(inUse.begin(), inUse.end(), r) == inUse.end()) {
      C3DResource::Release(r);
      r = nullptr;
    }
  }
}

// The path is named as failing until its header has been read and its first word matches; the word
// at offset 8 is the part count, and zero parts succeed with no entries.
BOOL CLODPartSet::OpenIndex(const std::string& path) {
  Close();
  m_failedFile = path;
  CWinFile index;
  if (path.empty() || !index.Open(path.c_str())) return FALSE;
  BYTE header[12];
  const bool read = ReadExactly(index, header, sizeof header);
  index.Close();
  if (!read || LoadLeU32(header) != kLODPartIndexMagic) return FALSE;
  m_failedFile.clear();
  const DWORD parts = LoadLeU32(header + 8);
  if (parts == 0) return TRUE;
  return OpenParts(parts, path);
}

BOOL CLODPartSet::OpenParts(DWORD partCount, const std::string& indexPath) {
  Close();
  m_failedFile.clear();
  if (partCount > kLODMaxParts) {
    m_failedFile = indexPath;
    return FALSE;
  }
  BOOL result = TRUE;
  // Parts are numbered from 1; a part that fails to open is still stored, so part indices keep
  // their positions.
  for (DWORD i = 1; i <= partCount; ++i) {
    auto part = std::make_unique<CLODPartFile>();
    const std::string partPath = PartPath(indexPath, i);
    if (!part->Open(partPath)) {
      // The first part that fails is the one named.
      if (result) m_failedFile = partPath;
      result = FALSE;
    }
    m_parts.push_back(std::move(part));
  }
  // Example: parts of 3 and 2 entries give global entries 0 to 2 in part 0 and 3 to 4 as entries 0
  // and 1 of part 1.
  for (DWORD p = 0; p < m_parts.size(); ++p) {
    const DWORD count = m_parts[p]->GetEntryCount();
    for (DWORD k = 0; k < count; ++k) m_entries.push_back({p, k});
  }
  return result;
}

BOOL CLODPartSet::OpenTextureSet(IResourceCreator* creator, const std::string& path) {
  ReleaseAll(m_textures);
  m_textures.clear();
  Close();
  m_creator = creator;
  if (!OpenIndex(path)) return FALSE;
  m_textures.assign(m_entries.size(), nullptr);
  return TRUE;
}

BOOL CLODPartSet::GetEntry(DWORD j, DWORD* offset, DWORD* size) const {
  if (j >= m_entries.size()) return FALSE;
  const CLODPartFile& part = *m_parts[m_entries[j].part];
  *offset = part.GetEntryOffset(m_entries[j].entry);
  *size = part.GetEntrySize(m_entries[j].entry);
  return TRUE;
}

IFile* CLODPartSet::GetEntryStream(DWORD j) {
  DWORD offset = 0, size = 0;
  if (!GetEntry(j, &offset, &size)) return nullptr;
  CLODPartFile& part = *m_parts[m_entries[j].part];
  if (!part.IsOpen()) return nullptr;
  // Replaces the previous stream, so a pointer returned earlier becomes invalid on the next call
  // or on Close.
  m_stream = std::make_unique<CPartialFile>(part.File(), offset, size);
  return m_stream.get();
}

C3DResource* CLODPartSet::LoadEntry(DWORD j, IResourceCreator* creator) {
  if (m_parts.empty() || !creator || j >= m_entries.size()) return nullptr;
  DWORD offset = 0, size = 0;
  if (!GetEntry(j, &offset, &size)) return nullptr;
  CLODPartFile& part = *m_parts[m_entries[j].part];
  if (!part.IsOpen()) return nullptr;
  // The window lives only for the LoadResource call.
  CPartialFile window(part.File(), offset, size);
  return creator->LoadResource(&window);
}

C3DResource* CLODPartSet::GetTexture(DWORD j) {
  if (j >= m_textures.size()) return nullptr;
  // A failed load leaves the slot null, so the next call tries again.
  if (!m_textures[j]) m_textures[j] = LoadEntry(j, m_creator);
  return m_textures[j];
}

void CLODPartSet::ReleaseUnusedTextures(const std::vector<C3DResource*>& inUse) {
  ReleaseUnused(m_textures, inUse);
}

// ---------------------------------------------------------------- model set

CLODModelSet::CLODModelSet() : m_modelCreator(std::make_unique<CModelDataCreator>()) {}

CLODModelSet::~CLODModelSet() {
  ReleaseAll(m_models);
}

BOOL CLODModelSet::OpenModelSet(CDX3DDevice* device, const std::string& path) {
  ReleaseAll(m_models);
  m_models.clear();
  m_values.clear();
  Close();
  m_modelCreator->SetDevice(device);
  m_failedFile = path;
  CWinFile index;
  if (path.empty() || !index.Open(path.c_str())) return FALSE;
  const DWORD length = index.GetLength();
  BYTE header[16];
  // The word at 4 must exceed 12, the part count at 8 must be nonzero and the word at 12 is the
  // model count M, whose M 32-bit values follow the header.
  bool ok = ReadExactly(index, header, sizeof header) && LoadLeU32(header) == kLODPartIndexMagic &&
            LoadLeU32(header + 4) > 12 && LoadLeU32(header + 8) != 0;
  const DWORD parts = ok ? LoadLeU32(header + 8) : 0;
  const DWORD models = ok ? LoadLeU32(header + 12) : 0;
  // The M values must lie inside the index.
  ok = ok && models != 0 && 16ull + 4ull * models <= length;
  std::vector<BYTE> values;
  if (ok) {
    values.resize(4ull * models);
    ok = ReadExactly(index, values.data(), static_cast<DWORD>(values.size()));
  }
  index.Close();
  if (!ok) return FALSE;
  m_values.resize(models);
  for (DWORD i = 0; i < models; ++i) m_values[i] = LoadLeU32(&values[4ull * i]);
  // The parts together must hold exactly one entry per value read from the index.
  if (!OpenParts(parts, path) || m_entries.size() != models) {
    // Parts that opened but hold another number of models than the index
    // names: the index is the one at fault.
    if (m_failedFile.empty()) m_failedFile = path;
    m_values.clear();
    Close();
    return FALSE;
  }
  m_models.assign(m_entries.size(), nullptr);
  return TRUE;
}

C3DResource* CLODModelSet::GetModel(DWORD j) {
  if (j >= m_models.size()) return nullptr;
  // An override creator takes precedence over the set's own model creator.
  IResourceCreator* creator = m_modelCreatorOverride ? m_modelCreatorOverride : m_modelCreator.get();
  if (!m_models[j]) m_models[j] = LoadEntry(j, creator);
  return m_models[j];
}

void CLODModelSet::ReleaseUnusedModels(const std::vector<C3DResource*>& inUse) {
  ReleaseUnused(m_models, inUse);
}
