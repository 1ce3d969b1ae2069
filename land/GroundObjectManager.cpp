/*
 * Loads a field's ground object file and serves the loaded objects to rendering and to ground
 * queries. Load reads the file header, builds each object from its table entry, reads the bounding
 * tree, then creates textures and buffers in CGroundDeviceResource, which the objects reach as
 * their IGroundObjectResources. Objects are validated against those resources only after they
 * exist, so that order must stay. The manager owns one sway clock that every object holds by
 * pointer and that Update advances. Queries merge the ground info with the floor and wall meshes,
 * and the tree walks cull objects by frustum, occluders or a box around a shadow centre.
 */
#include "land/GroundObjectManager.h"

#include <cstring>

#include "core/ByteReader.h"
#include "core/DataFiles.h"
#include "core/Noise.h"
#include "core/PartialFile.h"
#include "core/VectorOps.h"
#include "core/WinFile.h"
#include "land/PackTextureReader.h"
#include "render/3DObjectRenderer.h"
#include "render/DX3DDevice.h"
#include "render/ViewFrustum.h"

using namespace vecops;

namespace {

// The sum is done in 64 bits so it cannot wrap: offset 0xFFFFFFF0 with size 0x20 gives
// 0x100000010, which fails against any 32-bit length instead of wrapping to 0x10.
bool Fits(DWORD offset, std::uint64_t size, DWORD length) {
  return std::uint64_t(offset) + size <= length;
}

// Reads `count` entries of `size` bytes at `offset`, checked against the file.
bool ReadTable(IFile& file, DWORD offset, DWORD count, DWORD size, std::vector<BYTE>& out) {
  // The output is cleared first, so a table that fails the range check leaves it empty. A count
  // times a size of two DWORDs always fits the 64-bit product.
  out.clear();
  if (!Fits(offset, std::uint64_t(count) * size, file.GetLength())) return false;
  out.resize(std::size_t(count) * size);
  // A zero count or a zero entry size succeeds without seeking, but Fits still requires the offset
  // to be at most the file length.
  if (out.empty()) return true;
  return file.Seek(offset) && ReadExactly(file, out.data(), DWORD(out.size()));
}

// Half the side of the cube around a shadow centre: receivers are gathered from a box 1000 units
// wide on each axis.
constexpr float kShadowReach = 500.0f;

}  // namespace

// A file shorter than the fixed header is rejected before any read. The output is left untouched
// on every failure path.
BOOL ReadGroundObjectFileHeader(IFile& file, SGroundObjectFileHeader& out) {
  BYTE raw[kGroundObjectFileHeaderSize];
  if (file.GetLength() < kGroundObjectFileHeaderSize || !file.SeekToBegin() ||
      !ReadExactly(file, raw, kGroundObjectFileHeaderSize))
    return FALSE;
  // Thirteen little-endian words in file order. Each member is read by name:
  // the struct is not an array, so its members cannot be filled through a
  // pointer to the first one.
  CByteReader reader(raw, sizeof raw);
  SGroundObjectFileHeader header;
  const bool read = reader.ReadU32(header.reserved0) && reader.ReadU32(header.version) &&
                    reader.ReadU32(header.fieldNumber) && reader.ReadU32(header.objectTableOffset) &&
                    reader.ReadU32(header.objectCount) && reader.ReadU32(header.treeOffset) &&
                    reader.ReadU32(header.treeNodeCount) && reader.ReadU32(header.packOffset) &&
                    reader.ReadU32(header.packLength) && reader.ReadU32(header.vertexTableOffset) &&
                    reader.ReadU32(header.vertexBufferCount) && reader.ReadU32(header.indexTableOffset) &&
                    reader.ReadU32(header.indexBufferCount);
  // AtEnd requires the thirteen reads to consume the raw buffer exactly, so the header size and
  // the member list must agree.
  if (!read || !reader.AtEnd()) return FALSE;
  out = header;
  return TRUE;
}

// The addition is done on unsigned values, so a large base plus n wraps instead of being signed
// overflow.
int LandFileNumber(int base, int n) {
  return static_cast<int>(static_cast<unsigned>(base) + static_cast<unsigned>(n));
}

std::string GetLandFieldFilePath(int n) {
  std::string path;
  GetNumberedDataFilePath(13, LandFileNumber(kLandFieldFileBase, n), path);
  return path;
}

std::string GetGroundObjectFilePath(int n) {
  std::string path;
  GetNumberedDataFilePath(13, LandFileNumber(kGroundObjectFileBase, n), path);
  return path;
}

// ---- device resources -------------------------------------------------------

CGroundDeviceResource::~CGroundDeviceResource() {
  // Only a resource that LoadResources registered with a device has a device pointer, so an unused
  // one releases nothing.
  if (m_device != nullptr) ReleaseDeviceObjects(m_device);
}

// Entries whose creation failed hold null buffers and are skipped. After clearing, the size
// getters return 0 and the bind calls return false until CreateBuffers runs again.
void CGroundDeviceResource::ReleaseBuffers() {
  for (SGroundIndexBuffer& b : m_indexBuffers)
    if (b.buffer) b.buffer->Release();
  m_indexBuffers.clear();
  for (SGroundVertexBuffer& b : m_vertexBuffers)
    if (b.buffer) b.buffer->Release();
  m_vertexBuffers.clear();
}

// Only buffers are released here; textures stay until ReleaseDeviceObjects.
void CGroundDeviceResource::OnLostDevice(CDX3DDevice*) {
  ReleaseBuffers();
}

// The buffers are rebuilt from the file stored by LoadResources. If that file can no longer be
// opened or its header read, this still returns TRUE with no buffers, and objects then skip every
// record because binding fails.
BOOL CGroundDeviceResource::OnResetDevice(CDX3DDevice* device) {
  CWinFile file;
  SGroundObjectFileHeader header;
  if (!file.Open(m_path.c_str()) || !ReadGroundObjectFileHeader(file, header)) return TRUE;
  return CreateBuffers(device, header, file);
}

void CGroundDeviceResource::ReleaseDeviceObjects(CDX3DDevice* device) {
  OnLostDevice(device);
  for (IDirect3DTexture9* t : m_textures)
    if (t) t->Release();
  m_textures.clear();
}

// The resource registers with the device only on its first load, so a second load does not
// register it twice. The path is kept for OnResetDevice.
BOOL CGroundDeviceResource::LoadResources(CDX3DDevice* device, const SGroundObjectFileHeader& header,
                                          DWORD textureOptions, int textureSize, IFile& file, const std::string& path) {
  if (device == nullptr) return FALSE;
  if (m_device == nullptr) device->AddDeviceMemory(this);
  m_device = device;
  m_path = path;
  m_textureOptions = textureOptions;
  m_textureSize = textureSize;
  // The pack range is checked before a partial view is opened on it.
  if (!Fits(header.packOffset, header.packLength, file.GetLength())) return FALSE;
  CPartialFile pack(&file, header.packOffset, header.packLength);
  if (!LoadPackTextures(device, pack, m_textures, textureOptions, textureSize)) return FALSE;
  return CreateBuffers(device, header, file);
}

// Any buffers from an earlier call are released first. A vertex table entry is 16 bytes (offset,
// size, FVF, stride) and an index table entry 8 bytes (offset, size). A bad entry sets the result
// to FALSE but the loop goes on, so the other buffers are still built.
BOOL CGroundDeviceResource::CreateBuffers(CDX3DDevice* device, const SGroundObjectFileHeader& header, IFile& file) {
  ReleaseBuffers();
  if (device == nullptr) return FALSE;
  const DWORD length = file.GetLength();
  std::vector<BYTE> table;
  if (!ReadTable(file, header.vertexTableOffset, header.vertexBufferCount, 16, table)) return FALSE;
  // This copy is needed because the same vector is reused for the index table next.
  std::vector<BYTE> vertexTable = table;
  if (!ReadTable(file, header.indexTableOffset, header.indexBufferCount, 8, table)) return FALSE;
  const std::vector<BYTE> indexTable = table;
  BOOL result = TRUE;
  m_vertexBuffers.resize(header.vertexBufferCount);
  for (DWORD i = 0; i < header.vertexBufferCount; ++i) {
    const BYTE* p = vertexTable.data() + 16 * i;
    SGroundVertexBuffer& entry = m_vertexBuffers[i];
    const DWORD offset = LoadLeU32(p), size = LoadLeU32(p + 4);
    entry.fvf = LoadLeU32(p + 8);
    entry.stride = LoadLeU32(p + 12);
    // A zero or out-of-range entry keeps a null buffer and a size of 0, so lookups treat it as
    // absent.
    if (size == 0 || !Fits(offset, size, length)) {
      result = FALSE;
      continue;
    }
    entry.buffer = device->CreateVertexBuffer(size, D3DUSAGE_WRITEONLY, entry.fvf, D3DPOOL_DEFAULT);
    if (entry.buffer == nullptr) {
      result = FALSE;
      continue;
    }
    // The size is recorded only once the buffer exists.
    entry.size = size;
    void* bits = nullptr;
    // Offset and size 0 lock the whole buffer.
    if (FAILED(entry.buffer->Lock(0, 0, &bits, 0)) || bits == nullptr) {
      result = FALSE;
      continue;
    }
    if (!file.Seek(offset) || !ReadExactly(file, bits, size)) result = FALSE;
    // The buffer is unlocked even when the read fails.
    entry.buffer->Unlock();
  }
  m_indexBuffers.resize(header.indexBufferCount);
  for (DWORD i = 0; i < header.indexBufferCount; ++i) {
    const BYTE* p = indexTable.data() + 8 * i;
    SGroundIndexBuffer& entry = m_indexBuffers[i];
    const DWORD offset = LoadLeU32(p), size = LoadLeU32(p + 4);
    if (size == 0 || !Fits(offset, size, length)) {
      result = FALSE;
      continue;
    }
    // Index data is created as 16-bit indices.
    entry.buffer = device->CreateIndexBuffer(size, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT);
    if (entry.buffer == nullptr) {
      result = FALSE;
      continue;
    }
    entry.size = size;
    void* bits = nullptr;
    if (FAILED(entry.buffer->Lock(0, 0, &bits, 0)) || bits == nullptr) {
      result = FALSE;
      continue;
    }
    if (!file.Seek(offset) || !ReadExactly(file, bits, size)) result = FALSE;
    entry.buffer->Unlock();
  }
  return result;
}

// An out-of-range index reads as size 0, the same as an absent buffer.
DWORD CGroundDeviceResource::GetVertexBufferSize(DWORD index) const {
  return index < m_vertexBuffers.size() ? m_vertexBuffers[index].size : 0;
}
DWORD CGroundDeviceResource::GetVertexBufferStride(DWORD index) const {
  return index < m_vertexBuffers.size() ? m_vertexBuffers[index].stride : 0;
}
DWORD CGroundDeviceResource::GetIndexBufferSize(DWORD index) const {
  return index < m_indexBuffers.size() ? m_indexBuffers[index].size : 0;
}

// The stream stride comes from the vertex table entry. False for an out-of-range or absent buffer
// tells the caller to skip the record.
bool CGroundDeviceResource::SetVertexBuffer(CDX3DDevice* device, DWORD index) {
  if (index >= m_vertexBuffers.size() || m_vertexBuffers[index].buffer == nullptr) return false;
  const SGroundVertexBuffer& b = m_vertexBuffers[index];
  device->SetFVF(b.fvf);
  device->SetStreamSource(0, b.buffer, b.stride);
  return true;
}

bool CGroundDeviceResource::SetIndexBuffer(CDX3DDevice* device, DWORD index) {
  if (index >= m_indexBuffers.size() || m_indexBuffers[index].buffer == nullptr) return false;
  device->SetIndices(m_indexBuffers[index].buffer);
  return true;
}

// An out-of-range texture number binds null, which clears the stage.
void CGroundDeviceResource::SetStageTexture(CDX3DDevice* device, DWORD stage, DWORD index) {
  device->SetTexture(stage, index < m_textures.size() ? m_textures[index] : nullptr);
}

// ---- manager ----------------------------------------------------------------

CGroundObjectManager::CGroundObjectManager() : m_clock(std::make_unique<SSwayClock>()) {
  // The clock is heap-owned, so its address stays fixed for the objects that keep the raw pointer
  // passed to Load.
  InitNoiseTable1D();
  m_clock->wind.Init();
}

CGroundObjectManager::~CGroundObjectManager() {
  ClearObjects();
}

// Tree leaves index into the objects, so both are cleared together.
void CGroundObjectManager::ClearObjects() {
  m_objects.clear();
  m_tree.clear();
}

BOOL CGroundObjectManager::LoadObjects(IFile& file, const SGroundObjectFileHeader& header) {
  ClearObjects();
  const DWORD length = file.GetLength();
  std::vector<BYTE> table;
  if (!ReadTable(file, header.objectTableOffset, header.objectCount, 8, table)) return FALSE;
  // The 64-bit sum below cannot overflow: at most 0xFFFF entries of at most 0xFFFFFFFF bytes each.
  if (header.objectCount > 0xFFFF) return FALSE;  // tree leaves are 16-bit
  m_entriesParsed = 0;
  // Each entry is one object's own bytes. A hand-made table may name one
  // large entry thousands of times, and each name would load those bytes
  // again as an object of its own: the entries together must fit the file,
  // so that the work and memory follow its size.
  std::uint64_t entryBytes = 0;
  // For example, an entry of 1000 bytes named 5000 times sums to 5,000,000 bytes and is rejected
  // for any smaller file.
  for (DWORD i = 0; i < header.objectCount; ++i) entryBytes += LoadLeU32(table.data() + 8 * i + 4);
  if (entryBytes > length) return FALSE;
  BOOL result = TRUE;
  m_objects.resize(header.objectCount);
  // A failed entry leaves its slot null and the loop continues. Any failure returns FALSE after
  // the loop, so a successful load never leaves a null object for Walk or ValidateResources to
  // dereference.
  for (DWORD i = 0; i < header.objectCount; ++i) {
    const DWORD offset = LoadLeU32(table.data() + 8 * i), entryLength = LoadLeU32(table.data() + 8 * i + 4);
    BYTE recordHeader[kGroundRecordHeaderSize];
    // The entry must at least hold the record header that Load parses.
    if (entryLength < kGroundRecordHeaderSize || !Fits(offset, entryLength, length) || !file.Seek(offset) ||
        !ReadExactly(file, recordHeader, kGroundRecordHeaderSize)) {
      result = FALSE;
      continue;
    }
    // Header byte 2 selects the object class and byte 3 the controller kind.
    std::unique_ptr<CQSGroundObject> object(CreateGroundObject(recordHeader[2]));
    if (!object) {
      result = FALSE;
      continue;
    }
    // The view starts at the entry, so the object's table offsets are relative to its own entry.
    CPartialFile view(&file, offset, entryLength);
    // The count is taken before Load, so it includes entries whose Load fails.
    ++m_entriesParsed;
    if (!object->Load(&m_resources, m_clock.get(), recordHeader, view, entryLength)) {
      result = FALSE;
      continue;
    }
    // The controller is created only for an object that loaded, and the object takes ownership of
    // it.
    object->SetController(CreateGroundObjectController(recordHeader[3], object.get()));
    m_objects[i] = std::move(object);
  }
  if (!result) return FALSE;
  // A non-empty object set needs a tree. An empty set with zero nodes passes and reads an empty
  // tree.
  if (header.treeNodeCount == 0 && header.objectCount != 0) return FALSE;
  // The tree is checked against the object count, because its leaves index objects directly.
  if (!Fits(header.treeOffset, std::uint64_t(header.treeNodeCount) * kGroundTreeNodeSize, length) ||
      !file.Seek(header.treeOffset) || !ReadGroundTreeNodes(file, header.treeNodeCount, m_tree) ||
      !ValidateGroundTree(m_tree, m_objects.size()))
    return FALSE;
  return TRUE;
}

BOOL CGroundObjectManager::Load(CDX3DDevice* device, int n, DWORD textureOptions, int textureSize, const char* path) {
  CWinFile file;
  SGroundObjectFileHeader header;
  if (path == nullptr || !file.Open(path) || !ReadGroundObjectFileHeader(file, header)) return FALSE;
  // The file must have the expected version and carry the same field number as requested.
  if (header.version != kGroundObjectFileVersion || header.fieldNumber != DWORD(n)) return FALSE;
  if (!LoadObjects(file, header)) return FALSE;
  if (!m_resources.LoadResources(device, header, textureOptions, textureSize, file, path)) return FALSE;
  // This runs after LoadResources because it checks texture numbers and buffer ranges against the
  // created resources.
  for (const auto& object : m_objects)
    if (!object->ValidateResources()) return FALSE;
  return TRUE;
}

BOOL CGroundObjectManager::LoadFieldSections(const SLandFieldHeader& header, IFile& file) {
  // An offset of -1 marks an absent section. Negative counts are rejected before the cast, which
  // would turn -1 into 0xFFFFFFFF.
  if (header.floorOffset != -1) {
    if (header.floorVertexCount < 0 || header.floorNodeCount < 0 || !SeekLandSection(file, header.floorOffset) ||
        !m_floor.Load(file, DWORD(header.floorVertexCount), DWORD(header.floorNodeCount)))
      return FALSE;
  }
  if (header.navMeshOffset != -1) {
    if (!SeekLandSection(file, header.navMeshOffset) || !m_navMesh.Load(file)) return FALSE;
  }
  if (header.wallOffset != -1) {
    if (header.wallVertexCount < 0 || header.wallNodeCount < 0 || !SeekLandSection(file, header.wallOffset) ||
        !m_walls.Load(file, DWORD(header.wallVertexCount), DWORD(header.wallNodeCount)))
      return FALSE;
  }
  if (!m_occluders.Load(header, file)) return FALSE;
  if (!m_guideAreas.Load(header, file)) return FALSE;
  // A field without a sky section gets building ground info, otherwise land ground info.
  if (header.skyOffset == -1)
    m_groundInfo = std::make_unique<CBuildingGroundInfo>();
  else
    m_groundInfo = std::make_unique<CLandGroundInfo>();
  if (!m_groundInfo->Load(header, file)) return FALSE;
  // Wind and sway are read only when both sections exist; otherwise the clock keeps the values it
  // had before. memcpy moves the bits into a float without breaking aliasing rules.
  if (header.cloudOffset != -1 && header.swayOffset != -1) {
    BYTE cloud[112];
    BYTE sway[4];
    if (!SeekLandSection(file, header.cloudOffset) || !ReadExactly(file, cloud, sizeof cloud) ||
        !SeekLandSection(file, header.swayOffset) || !ReadExactly(file, sway, sizeof sway))
      return FALSE;
    auto toFloat = [](const BYTE* p) {
      const DWORD v = LoadLeU32(p);
      float f;
      std::memcpy(&f, &v, 4);
      return f;
    };
    m_clock->wind.windZ = toFloat(cloud + 84);
    m_clock->wind.windX = toFloat(cloud + 88);
    m_clock->swayAmount = toFloat(sway);
  }
  return TRUE;
}

void CGroundObjectManager::Update(float dt) {
  // The clock advances before the objects update, so each object sees this frame's time and wind.
  m_clock->totalTime += dt;
  m_clock->frameTime = dt;
  m_clock->wind.Update(m_clock->totalTime);
  for (const auto& object : m_objects) object->Update(dt);
}

void CGroundObjectManager::Walk(const CViewFrustum& frustum, DWORD node, bool testFrustum,
                                const std::vector<COcclusion*>& occluders, bool refraction,
                                const std::function<void(CQSGroundObject*)>& visit) {
  // Once a node is wholly inside the frustum, crossing is false and its subtree skips the frustum
  // test. Occluders are still tested at every level. A leaf's first field is an object index, and
  // the refraction flag is set on each object as it is visited.
  const SGroundTreeNode& n = m_tree[node];
  bool test = testFrustum;
  if (test) {
    BOOL crossing = TRUE;
    if (!frustum.ClassifyBox(n.GetMin(), n.GetMax(), &crossing)) return;
    test = crossing != 0;
  }
  for (const COcclusion* o : occluders)
    if (IsWorldBoxHiddenByOccluder(*o, n.GetMin(), n.GetMax())) return;
  if (n.IsLeaf()) {
    CQSGroundObject* object = m_objects[n.first].get();
    object->SetRefraction(refraction);
    visit(object);
    return;
  }
  Walk(frustum, n.first, test, occluders, refraction, visit);
  Walk(frustum, n.second, test, occluders, refraction, visit);
}

void CGroundObjectManager::WalkTree(const CViewFrustum& frustum, const std::vector<COcclusion*>& occluders,
                                    bool refraction, const std::function<void(CQSGroundObject*)>& visit) {
  // An empty tree, as after loading zero objects, visits nothing.
  if (m_tree.empty()) return;
  Walk(frustum, 0, true, occluders, refraction, visit);
}

void CGroundObjectManager::AddToRenderer(CDX3DDevice* device, I3DObjectRenderer* renderer) {
  if (device == nullptr || renderer == nullptr) return;
  std::vector<COcclusion*> chosen;
  m_occluders.SelectOccluders(device, renderer, chosen);
  // The main pass uses the occluders chosen for this view and clears the refraction flag on each
  // object it reaches.
  WalkTree(device->GetViewFrustum(), chosen, false, [renderer](CQSGroundObject* o) { renderer->Add(o); });
}

void CGroundObjectManager::AddRefractionToRenderer(CDX3DDevice* device, I3DObjectRenderer* renderer) {
  if (device == nullptr || renderer == nullptr) return;
  // The refraction pass uses no occluders and sets the flag on each object it reaches.
  WalkTree(device->GetViewFrustum(), {}, true, [renderer](CQSGroundObject* o) { renderer->Add(o); });
}

void CGroundObjectManager::CollectShadowReceivers(const D3DXVECTOR4& centre, std::vector<CQSGroundObject*>& out) const {
  out.clear();
  if (m_tree.empty()) return;
  const float lo[3] = {centre.x - kShadowReach, centre.y - kShadowReach, centre.z - kShadowReach};
  const float hi[3] = {centre.x + kShadowReach, centre.y + kShadowReach, centre.z + kShadowReach};
  // An explicit stack replaces recursion. Pushing second before first pops first first, which
  // keeps Walk's order.
  std::vector<DWORD> stack{0};
  while (!stack.empty()) {
    const SGroundTreeNode& n = m_tree[stack.back()];
    stack.pop_back();
    // A box disjoint on any axis is skipped. For example, with the centre at the origin the query
    // box spans -500 to 500, so a node with minX 600 is dropped.
    if (n.maxX < lo[0] || n.minX > hi[0] || n.maxY < lo[1] || n.minY > hi[1] || n.maxZ < lo[2] || n.minZ > hi[2])
      continue;
    if (n.IsLeaf()) {
      out.push_back(m_objects[n.first].get());
    } else {
      stack.push_back(n.second);
      stack.push_back(n.first);
    }
  }
}

void CGroundObjectManager::DrawShadowReceivers(CDX3DDevice* device, const D3DXVECTOR4& centre) {
  if (device == nullptr) return;
  std::vector<CQSGroundObject*> objects;
  CollectShadowReceivers(centre, objects);
  for (CQSGroundObject* o : objects) o->DrawShadowReceivers(device);
}

float CGroundObjectManager::GetHeight(float x, float z) const {
  const float h = m_groundInfo ? m_groundInfo->GetHeight(x, z) : 0.0f;
  float floor = 0.0f;
  // The higher surface wins. With no ground info the base height is 0, so a floor top at -3 yields
  // 0.
  if (m_floor.GetTopHeight(x, z, floor)) return floor >= h ? floor : h;
  return h;
}

void CGroundObjectManager::GetGroundInfo(float x, float z, SGroundInfo& info) const {
  if (m_groundInfo) m_groundInfo->GetGroundInfo(x, z, info);
  SFloorHit floor;
  // The floor replaces the ground result only when it is strictly higher. Its normal is made a
  // direction (w = 0) and normalised unless its length is zero. An attribute of -1 or a blend of
  // -1 leaves the ground's value.
  if (m_floor.GetFloorInfo(x, z, floor) && floor.height > info.height) {
    info.height = floor.height;
    D3DXVECTOR4 n = floor.normal;
    n.w = 0.0f;
    const float length = Length3(n);
    if (length > 0.0f) n = Scale3(n, 1.0f / length);
    info.normal = n;
    if (floor.attribute != -1) info.attribute = floor.attribute;
    if (floor.blend != -1.0f) info.blend = floor.blend;
  }
  info.z = z;
  info.x = x;
}

BOOL CGroundObjectManager::RayTest(const D3DXVECTOR4 ray[2], int mode, SGroundHit& hit) const {
  // When the ground is hit, the ray's end is moved to the hit point, so the floor and wall casts
  // only search the shorter segment. ChooseNearerHit merges each result measured from the ray
  // start.
  D3DXVECTOR4 copy[2] = {ray[0], ray[1]};
  BOOL found = m_groundInfo ? m_groundInfo->RayCast(ray, hit) : FALSE;
  if (found) copy[1] = hit.point;
  if (!m_floor.GetNodes().empty()) {
    SGroundHit other;
    other.kind = -1;
    other.object = -1;
    other.value = 0;
    const BOOL otherFound = m_floor.RayCast(0, copy, other);
    found = ChooseNearerHit(copy[0], hit, found, other, otherFound);
    if (found) copy[1] = hit.point;
  }
  // Walls take part only in modes 2 and 3. Mode 3 also rejects a final hit whose kind is not 0.
  if ((mode == 2 || mode == 3) && !m_walls.GetNodes().empty()) {
    SGroundHit other;
    other.kind = -1;
    other.object = -1;
    other.value = 0;
    const BOOL otherFound = m_walls.RayCast(0, copy, other);
    found = ChooseNearerHit(copy[0], hit, found, other, otherFound);
  }
  if (mode == 3 && found && hit.kind != 0) return FALSE;
  return found;
}

BOOL CGroundObjectManager::SweepHits(const D3DXVECTOR4& a, const D3DXVECTOR4& b, const D3DXVECTOR4& c) {
  // Walls are tested first, and a wall hit returns TRUE without testing the floor.
  if (!m_walls.GetNodes().empty() && m_walls.SweepHits(a, b, c)) return TRUE;
  if (!m_floor.GetNodes().empty()) return m_floor.SweepHits(a, b, c);
  return FALSE;
}
