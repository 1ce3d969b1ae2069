/*
 * Checks and holds "VSEF" effect blocks. CEffectDataCreator::ReadData reads the 16-byte header
 * first, checks it against the file's length, and only then allocates and reads the rest.
 * CreateResource passes the block to CEffectData::Create, which runs ValidateEffectBlock and keeps
 * the block. The walk through element records depends on a registry of per-type measure functions
 * filled by SetEffectElementMeasure, so types must be registered before blocks are created. The
 * accessors then read counts and offsets straight from the block without checking them again.
 */
#include "effect/EffectData.h"

#include <cstring>
#include <map>

#include "core/ByteReader.h"
#include "core/File.h"

CTypeID CEffectData::ms_typeID;

namespace {

// Measures keyed by element type. The map is a function-local static, so it is constructed on
// first use, including from registrations made during static initialisation.
std::map<DWORD, EffectElementMeasure>& Measures() {
  static std::map<DWORD, EffectElementMeasure> measures;
  return measures;
}

DWORD LoadU32(const BYTE* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}
DWORD LoadBigEndian(const BYTE* p) {
  return (static_cast<DWORD>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// The header as read here: magic at byte 0, big-endian version at 4, little-endian total size at
// 8, part count at 12. Because the total must cover the header, later subtractions of kHeaderSize
// cannot wrap.
bool HeaderIsGood(const BYTE* header) {
  const DWORD version = LoadBigEndian(header + 4);
  return std::memcmp(header, "VSEF", 4) == 0 && version >= vsef::kMinVersion && version <= vsef::kMaxVersion &&
         LoadU32(header + 8) >= vsef::kHeaderSize;
}

}  // namespace

void SetEffectElementMeasure(DWORD type, EffectElementMeasure measure) {
  // A null measure removes the type, so its elements are refused again.
  if (measure)
    Measures()[type] = measure;
  else
    Measures().erase(type);
}

EffectElementMeasure GetEffectElementMeasure(DWORD type) {
  const auto it = Measures().find(type);
  return it == Measures().end() ? nullptr : it->second;
}

bool ValidateEffectBlock(const BYTE* data, DWORD size) {
  if (!data || size < vsef::kHeaderSize || !HeaderIsGood(data)) return false;
  const DWORD total = LoadU32(data + 8);
  if (total > size) return false;
  const DWORD parts = LoadU32(data + 12);
  // Each part needs a 4-byte offset entry after the header; for example, a total of 116 allows at
  // most (116 - 16) / 4 = 25 parts.
  if (parts > (total - vsef::kHeaderSize) / 4) return false;
  // Part offsets may point at the same bytes; the walk is bounded so that a
  // block cannot make it longer than a few passes over itself.
  std::uint64_t budget = std::uint64_t{total} * 4 + 1024;
  for (DWORD i = 0; i < parts; ++i) {
    const DWORD offset = LoadU32(data + vsef::kHeaderSize + 4 * i);
    // An offset must lie past the whole offset table and leave room for at least one 84-byte
    // container record.
    if (offset < vsef::kHeaderSize + 4 * parts || offset > total || total - offset < vsef::kContainerSize) return false;
    CByteReader reader(data + offset, total - offset);
    DWORD count = 0;
    // A container record is an 80-byte timing block followed by its element count.
    if (!reader.Skip(vsef::kTimingSize) || !reader.ReadU32(count)) return false;
    for (DWORD e = 0; e < count; ++e) {
      DWORD type = 0;
      if (!reader.ReadU32(type)) return false;
      const EffectElementMeasure measure = GetEffectElementMeasure(type);
      if (!measure) return false;
      const DWORD available = static_cast<DWORD>(reader.Remaining());
      // A measure is called only when at least a timing block's worth of bytes is left. Its length
      // must cover a timing block and fit in what remains.
      const DWORD length = available >= vsef::kTimingSize ? measure(reader.Current(), available) : 0;
      if (length < vsef::kTimingSize || length > available) return false;
      // Each element costs its length plus its 4-byte type. A 1000-byte block starts with a budget
      // of 1000 * 4 + 1024 = 5024.
      if (budget < length + 4u) return false;
      budget -= length + 4u;
      reader.Skip(length);
    }
    // Each part also pays for its container record, so parts sharing an offset still drain the
    // budget.
    if (budget < vsef::kContainerSize) return false;
    budget -= vsef::kContainerSize;
  }
  return true;
}

CEffectData* CEffectData::Create(IResourceCreator* creator, const CDataBlock& block) {
  if (block.IsEmpty() || !ValidateEffectBlock(block.GetData(), block.GetSize())) return nullptr;
  auto* data = new CEffectData;
  data->m_block = block;
  // The size is the header's total, which may be smaller than the block itself.
  data->m_size = LoadU32(block.GetData() + 8);
  data->SetOwner(creator);
  return data;
}

DWORD CEffectData::GetPartCount() const {
  return LoadU32(GetData() + 12);
}

const BYTE* CEffectData::GetPart(DWORD index) const {
  if (index >= GetPartCount()) return nullptr;
  // The offset is not range-checked here because ValidateEffectBlock checked every entry at
  // creation.
  return GetData() + LoadU32(GetData() + vsef::kHeaderSize + 4 * index);
}

BOOL CEffectDataCreator::ReadData(IFile* file, CDataBlock& block) {
  block.Release();
  if (!file) return FALSE;
  BYTE header[vsef::kHeaderSize];
  if (!ReadExactly(*file, header, sizeof(header)) || !HeaderIsGood(header)) return FALSE;
  const DWORD total = LoadU32(header + 8);
  // The file's length bounds the block before anything is allocated.
  const DWORD length = file->GetLength();
  if (length < vsef::kHeaderSize || total > length) return FALSE;
  if (!block.Allocate(total)) return FALSE;
  // The header has already been consumed from the file, so it is copied in first and the rest is
  // read after it. The header check guarantees a total of at least 16, so total - 16 cannot wrap.
  std::memcpy(block.GetData(), header, sizeof(header));
  if (!ReadExactly(*file, block.GetData() + vsef::kHeaderSize, total - vsef::kHeaderSize)) {
    block.Release();
    return FALSE;
  }
  return TRUE;
}

C3DResource* CEffectDataCreator::CreateResource(CDataBlock& block) {
  CEffectData* data = CEffectData::Create(this, block);
  // The creator's block is released whether or not creation succeeded; on success the resource
  // holds the block through its m_block.
  block.Release();
  return data;
}
