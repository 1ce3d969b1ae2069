/*
 * Implements the preload-list reader and requester, and the session's bookkeeping for each part.
 * The preloader parses a grouped list of (type, id) pairs and asks a resource manager for every
 * item, passing itself as the callback. It counts the answers and keeps one reference per distinct
 * loaded resource until ReleaseAll or destruction. The session holds the current part, the scores,
 * the position in the weather schedule and the cursors into each part's record tables. Reset and
 * SelectPartLists rewind those cursors, UpdateScore moves to the next part when a change was
 * requested, and the Next… calls hand out records in order until a list runs out.
 */
#include "app/tour/BenchmarkSession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/ByteReader.h"
#include "core/DataFiles.h"
#include "core/ResourceManager.h"
#include "core/WinFile.h"

namespace {
// Data file number of the preload list; LoadPreloadList resolves it to a path through
// GetDataFilePath.
constexpr DataFileId kDataFilePreloadList = 39;
}  // namespace

// --- the preloader -------------------------------------------------------------------------

CBenchResPreloader::~CBenchResPreloader() {
  // Nothing may call back into a destroyed preloader.
  if (m_outstanding > 0) CResourceManager::ForgetRequestEverywhere(this);
  // OnResourceLoaded keeps one reference per distinct resource, so each held entry is released
  // exactly once.
  for (C3DResource* resource : m_held) C3DResource::Release(resource);
}

BOOL CBenchResPreloader::Load(LPCSTR path) {
  CWinFile file;
  if (!file.Open(path)) return 0;
  const DWORD length = file.GetLength();
  std::vector<BYTE> bytes(length);
  // An empty file skips the read, and LoadFromMemory then fails on the missing group count.
  const DWORD read = length ? file.Read(bytes.data(), length) : 0;
  // A short read shrinks the buffer to what actually arrived, so only the bytes read are parsed.
  bytes.resize(read);
  return LoadFromMemory(bytes.data(), bytes.size());
}

BOOL CBenchResPreloader::LoadFromMemory(const void* data, std::size_t size) {
  // Earlier groups are dropped before parsing, so after a failure only the groups parsed in this
  // call remain.
  m_groups.clear();
  CByteReader reader(data, size);
  DWORD groupCount;
  if (!reader.ReadU32(groupCount)) return 0;
  // Each group needs at least its 4-byte item count.
  if (groupCount > reader.Remaining() / 4) return 0;
  m_groups.reserve(groupCount);
  for (DWORD g = 0; g < groupCount; ++g) {
    DWORD itemCount;
    if (!reader.ReadU32(itemCount)) return 0;
    // Each item takes 8 bytes. With 20 bytes left, at most 2 items fit, so a count of 3 fails
    // here. Because of this bound, the two reads below cannot run short, which is why their
    // results go unchecked.
    if (itemCount > reader.Remaining() / 8) return 0;
    std::vector<SPreloadItem> items;
    items.reserve(itemCount);
    for (DWORD i = 0; i < itemCount; ++i) {
      SPreloadItem item;
      reader.ReadU32(item.type);
      reader.ReadU32(item.id);
      // An item of an unknown type is still read past, so the reader stays aligned on the next
      // pair.
      if (item.type < static_cast<DWORD>(kResourceTypeCount)) items.push_back(item);
    }
    m_groups.push_back(std::move(items));
  }
  return 1;
}

BOOL CBenchResPreloader::Submit(CResourceManager* manager) {
  if (m_groups.empty()) return 0;
  // If the held resources are at least as many as the first group's items, the list counts as
  // submitted; later groups are not compared.
  if (!m_held.empty() && m_held.size() >= m_groups.front().size()) return 1;
  if (!manager) return 0;
  m_manager = manager;
  m_failed = 0;
  for (const std::vector<SPreloadItem>& group : m_groups) {
    for (const SPreloadItem& item : group) {
      // The count is raised before the request is made, so a completion reported from inside
      // RequestResource still has a count to take down.
      ++m_outstanding;
      manager->RequestResource(static_cast<int>(item.type), item.id, this);
    }
  }
  return 1;
}

void CBenchResPreloader::ReleaseAll() {
  // A cancel is sent only to the manager used last, and only while something is still pending.
  if (m_manager && m_outstanding > 0) m_manager->CancelRequest(this);
  m_manager = nullptr;
  m_outstanding = 0;
  m_failed = 0;
  for (C3DResource* resource : m_held) C3DResource::Release(resource);
  m_held.clear();
}

void CBenchResPreloader::OnRequestDone(DWORD) {
  // The guard at zero stops a completion that arrives after ReleaseAll's reset from wrapping the
  // unsigned counter.
  if (m_outstanding > 0) --m_outstanding;
}

void CBenchResPreloader::OnResourceLoaded(C3DResource* resource) {
  if (!resource) return;
  // A resource held from an earlier submission keeps its one reference.
  if (std::find(m_held.begin(), m_held.end(), resource) != m_held.end()) {
    // A resource already held arrives with an extra reference; dropping that reference keeps one
    // reference per held resource.
    resource->Release();
    return;
  }
  m_held.push_back(resource);
}

void CBenchResPreloader::OnResourceFailed(DWORD, int) {
  ++m_failed;
}

BOOL CBenchResPreloader::IsCancelled(DWORD) {
  // This side never cancels on its own; cancelling goes through CancelRequest in ReleaseAll.
  return 0;
}

// --- the session ---------------------------------------------------------------------------

const SWeatherStep CBenchmarkSession::kWeatherSchedule[kWeatherStepCount + 1] = {
    {4510000.0f, 2}, {4480000.0f, 4}, {4300000.0f, 2}, {4250000.0f, 0}, {0.0f, 0}};

CBenchmarkSession::CBenchmarkSession() {
  // One start point per part, with w 1. The Reset that follows may move the tour to the part named
  // in the environment.
  m_startPosition[0] = D3DXVECTOR4(33880, 0, 27720, 1);
  m_startPosition[1] = D3DXVECTOR4(4289600, 0, 4921900, 1);
  m_startPosition[2] = D3DXVECTOR4(32645, 0, 18605, 1);
  Reset();
}

void CBenchmarkSession::SetTables(const SBenchmarkTables* tables) {
  m_tables = tables;
}

const SBenchmarkPartTables* CBenchmarkSession::PartTables(int part) const {
  if (!m_tables || part < 0 || part >= kPartCount) return nullptr;
  return &m_tables->parts[part];
}

void CBenchmarkSession::Reset() {
  m_partChangeRequested = 0;
  m_currentPart = 0;
  m_startPart = 0;
  m_placementPart = 0;
  m_placementCursor = 0;
  m_lookPart = 0;
  m_lookCursor = 0;
  m_weatherCursor = 0;
  m_haveLastZ = false;
  m_shipPart = 1;
  m_shipCursor = 0;
  if (ITourWeather* weather = GetTourWorld().weather) weather->SetWeather(1, 0, 10);
  m_partScore[0] = 0;
  m_partScore[1] = -1;
  m_partScore[2] = -1;
  m_previousTotal = 0;
  m_total = -1;
  const int start = StartPartFromEnvironment();
  // A start part from the environment moves the tour there at once. The cursors are rewound for
  // that part and only its score is live; for example, part 2 gives scores {-1, -1, 0}.
  if (start != 0) {
    m_currentPart = m_startPart = start;
    SelectPartLists();
    m_partScore[0] = -1;
    m_partScore[start] = 0;
  }
}

int CBenchmarkSession::StartPartFromEnvironment() {
  const char* text = std::getenv("QSB_TOUR_START_PART");
  if (text == nullptr || *text == '\0') return 0;
  // Only the exact strings "1" and "2" are accepted; "12" or "1 " fall through to the report.
  if ((text[0] == '1' || text[0] == '2') && text[1] == '\0') return text[0] - '0';
  // "0" is valid and stays silent. Any other value is reported once per process, since the
  // reported flag is static.
  if (!(text[0] == '0' && text[1] == '\0')) {
    static bool reported = false;
    if (!reported) {
      std::fprintf(stderr, "QSB_TOUR_START_PART=%s: not a part of 0 to 2; the tour starts at part 0\n", text);
      reported = true;
    }
  }
  return 0;
}

void CBenchmarkSession::UpdateScore(float) {
  if (m_partChangeRequested) {
    // Parts cycle 0, 1, 2, 0. Reaching the start part again closes a cycle; with start part 1, the
    // step from 0 to 1 archives the scores.
    m_currentPart = (m_currentPart + 1) % kPartCount;
    if (m_currentPart == m_startPart) ArchiveScores();
    if (ITourGameCore* game = GetTourWorld().game) game->ApplyFieldNotify(kFieldId[m_currentPart]);
    SelectPartLists();
    m_partChangeRequested = 0;
  }
  float& score = m_partScore[m_currentPart];
  // A score of -1 marks a part not yet reached in this cycle. Once reached, the part gains a fixed
  // 100 / kReferenceTime / 30 per call, whatever dt is. For part 0 that is 100 / 98.76 / 30, about
  // 0.0338 per call, so 30 calls a second for 98.76 s reach 100.
  if (score < 0) score = 0;
  score = static_cast<float>(static_cast<double>(score) +
                             100.0 / static_cast<double>(kReferenceTime[m_currentPart]) / 30.0);
  int total = 0;
  // Each part adds its whole points, and unreached parts (-1) count as 0; for example, 99.9 and
  // 42.7 give 141.
  for (float part : m_partScore) total += static_cast<int>(std::max(part, 0.0f));
  m_total = total;
}

void CBenchmarkSession::ArchiveScores() {
  // The total does not yet include this frame; UpdateScore recomputes m_total right after the
  // archive.
  m_previousTotal = m_total;
  m_total = 0;
  for (int i = 0; i < kPartCount; ++i) m_previousPartScore[i] = m_partScore[i];
  // The new cycle has begun its start part only.
  for (int i = 0; i < kPartCount; ++i) m_partScore[i] = i == m_startPart ? 0.0f : -1.0f;
}

void CBenchmarkSession::SelectPartLists() {
  // Each part restarts its weather schedule. With no last z, the first z of a part can fire a step
  // only by lying inside that step's window.
  m_weatherCursor = 0;
  m_haveLastZ = false;
  switch (m_currentPart) {
    case 0:
      m_lookPart = 0;
      m_lookCursor = 0;
      m_placementPart = 0;
      m_placementCursor = 0;
      break;
    // Part 1 rewinds the placement cursor, the ship cursor and the wind counter, but leaves the
    // look cursor where it stood.
    case 1:
      m_placementPart = 1;
      m_placementCursor = 0;
      m_shipPart = 1;
      m_shipCursor = 0;
      m_windCounter = 0;
      break;
    // Parts 0 and 2 leave the ship cursor and the wind counter alone.
    default:
      m_lookPart = 2;
      m_lookCursor = 0;
      m_placementPart = 2;
      m_placementCursor = 0;
      break;
  }
}

void CBenchmarkSession::StepWeatherSchedule(float z) {
  // A step fires while z lies strictly between its threshold and the next.
  // When z jumped past the next threshold since the last call, the skipped
  // step fires too, so one long frame cannot stop the schedule for good.
  while (m_weatherCursor < kWeatherStepCount) {
    const SWeatherStep& step = kWeatherSchedule[m_weatherCursor];
    const SWeatherStep& after = kWeatherSchedule[m_weatherCursor + 1];
    const bool inWindow = z > after.threshold;
    const bool passedWindow = m_haveLastZ && m_lastZ > after.threshold;
    // Example with cursor 1, last z 4500000 and z now 4290000. Step 1 (threshold 4480000) fires
    // because the last z passed its window (4500000 > 4300000). Step 2 (threshold 4300000) then
    // fires by lying in its window (4290000 > 4250000). Step 3 stops the loop, since 4250000 >
    // 4290000 is false.
    if (!(step.threshold > z) || !(inWindow || passedWindow)) break;
    // The counter is clamped to the last wind entry. It is reset only on entering part 1, so it
    // can grow past the step count.
    const int wind = kWindSpeed[std::min(m_windCounter, kWeatherStepCount)];
    if (ITourWeather* weather = GetTourWorld().weather) {
      weather->SetWeather(1, step.weatherKind, wind);
      weather->SetGlobalWind(D3DXVECTOR4(0, 0, -1, 0), static_cast<BYTE>(wind));
    }
    ++m_windCounter;
    ++m_weatherCursor;
  }
  // The last z is stored only after the loop, so every step checked in this call compares against
  // the previous call's z.
  m_haveLastZ = true;
  m_lastZ = z;
}

BOOL CBenchmarkSession::LoadPreloadList() {
  std::string path;
  if (!GetDataFilePath(kDataFilePreloadList, path)) return 0;
  return m_preloader.Load(path.c_str());
}

const SCharaLookRecord* CBenchmarkSession::GetPlayerLook() const {
  return m_tables ? m_tables->playerLook : nullptr;
}

const SShipLookRecord* CBenchmarkSession::GetPlayerShip() const {
  return m_tables ? m_tables->playerShip : nullptr;
}

const SNpcPlacement* CBenchmarkSession::NextNpcPlacement() {
  const SBenchmarkPartTables* part = PartTables(m_placementPart);
  // A null table, an out-of-range part, a null list or a used-up cursor all give null; the cursor
  // advances only when a record is handed out.
  if (!part || !part->placements || m_placementCursor >= part->placementCount) return nullptr;
  return &part->placements[m_placementCursor++];
}

const SCharaLookRecord* CBenchmarkSession::NextNpcLook() {
  const SBenchmarkPartTables* part = PartTables(m_lookPart);
  if (!part || !part->looks || m_lookCursor >= part->lookCount) return nullptr;
  return &part->looks[m_lookCursor++];
}

const SShipLookRecord* CBenchmarkSession::NextNpcShip() {
  const SBenchmarkPartTables* part = PartTables(m_shipPart);
  if (!part || !part->ships || m_shipCursor >= part->shipCount) return nullptr;
  return &part->ships[m_shipCursor++];
}

CBenchmarkSession& GetBenchmarkSession() {
  // The session is built on the first call. Its constructor runs Reset, so the environment
  // variable is read and the tour world's weather is set at that moment.
  static CBenchmarkSession session;
  return session;
}
