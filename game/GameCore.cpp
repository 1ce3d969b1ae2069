/*
 * Keeps the game's state: the data tables, message table, map and items loaded from the program
 * directory, the list of known characters (with the player's character as an embedded member), and
 * the current field. Server notice records arrive through the Apply methods. These find the
 * character by id and hand the record on, or create characters and ask for their base info,
 * position, outline and status. UpdateCharacterRequests runs each listed character's request step,
 * pending requests first and the rest nearest the player first. Models are released and recreated
 * through the main scene, and GetGameCore hands out one shared instance.
 */
#include "game/GameCore.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numbers>

#include "app/MainFrame.h"
#include "core/DataFiles.h"
#include "core/MemPackDecodeFile.h"
#include "core/WorldCoord.h"
#include "game/GameMainScene.h"
#include "game/QSCharacterModel.h"
#include "game/QSShipModel.h"
#include "render/ScreenFade.h"

namespace {}  // namespace

CGameCore::CGameCore() {
  m_characters.SetOwnsObjects(1);
  m_myCharacter.SetPlayerBit();
  // The land scene's character models are the game's character models.
  CQSCharacterModel::InstallInModelTable();
}

CGameCore::~CGameCore() {
  m_characters.DestroyAll();
  // The application message map is cleared only while it still points at this core's table.
  if (CFormatMessageMap::GetApplicationMap() == &m_messages) CFormatMessageMap::SetApplicationMap(nullptr);
}

namespace {

std::string DataPath(const std::string& root, UINT id) {
  const char* entry = GetDataFileEntry(id);
  // An id without a file entry gives an empty path.
  return entry ? root + entry : std::string();
}

}  // namespace

BOOL CGameCore::Init() {
  return Init(GetProgramDirectory());
}

BOOL CGameCore::Init(const std::string& root) {
  // Loading stops at the first failure, in the order tables, messages, map, seagull paths, items;
  // whatever loaded before the failure stays.
  if (!LoadDataTables(root) || !LoadMessageTable(root)) return 0;
  if (!m_map.Load(DataPath(root, 2).c_str()) || !m_map.LoadSeagullPaths(DataPath(root, 6).c_str())) return 0;
  if (!m_items.Load(DataPath(root, 15).c_str())) return 0;
  return 1;
}

BOOL CGameCore::LoadDataTables(const std::string& root) {
  m_loadedTables = 0;
  const std::string path = DataPath(root, 3);
  CMemPackDecodeFile file;
  if (!file.Open(path.c_str())) return 0;
  // The tables load one after another; those before a failing one stay.
  m_tables.DeleteAll();
  const DWORD directory = file.ReadDWord();
  // The directory is a count of 8-byte entries that must fit in the rest of the block. Dividing
  // the remaining size avoids overflow in count * 8. With 3 entries the reader skips 24 bytes to
  // reach the first table.
  BOOL ok = !file.Failed() && directory <= (file.GetBlockSize() - file.GetPosition()) / 8;
  if (ok) {
    file.Seek(file.GetPosition() + directory * 8);
    // The tables are read in this fixed order, and m_loadedTables counts how many loaded (5 when
    // all did).
    CDataBaseTableMap* const tables[] = {&m_tables.ammo, &m_tables.cannons, &m_tables.shipKinds, &m_tables.emotions,
                                         &m_tables.equipWeapons};
    for (CDataBaseTableMap* table : tables) {
      if (!table->Load(file)) {
        ok = 0;
        break;
      }
      ++m_loadedTables;
    }
  }
  file.Close();
  return ok;
}

BOOL CGameCore::LoadMessageTable(const std::string& root) {
  if (!m_messages.Load(DataPath(root, 4).c_str())) return 0;
  // The table becomes the application's message map only after a successful load.
  CFormatMessageMap::SetApplicationMap(&m_messages);
  return 1;
}

void CGameCore::Release() {
  ResetGameState();
  m_tables.DeleteAll();
  m_loadedTables = 0;
  if (CFormatMessageMap::GetApplicationMap() == &m_messages) CFormatMessageMap::SetApplicationMap(nullptr);
  m_messages.RemoveAll();
  m_items.RemoveAll();
}

CQSCharacter* CGameCore::FindCharacter(int id) const {
  return static_cast<CQSCharacter*>(m_characters.Lookup(id));
}

int CGameCore::ResetPlayerCharacter() {
  // The player bit is set again after Reset. A field id of -1 leaves EnterField with no field to
  // select.
  m_myCharacter.Reset();
  m_myCharacter.SetPlayerBit();
  m_currentFieldId = -1;
  return 1;
}

int CGameCore::ResetGameState() {
  ResetPlayerCharacter();
  m_map.Clear();
  return 1;
}

BOOL CGameCore::EnterField() {
  // Without a record of the field nothing is current; the field's scene
  // then finds no land number and refuses it.
  m_map.SelectField(m_currentFieldId);
  m_map.LoadFieldSoundBanks(0, 0);
  return 1;
}

float CGameCore::GetFieldMoveValue(int k) const {
  if (k < 0 || k > 3) return 0.0f;
  // Four values per field class: class 1 with k 2 reads parameter 6, times 10.
  return 10.0f * static_cast<float>(GetGameParameter()->GetParameter(4 * m_map.GetFieldClass() + k));
}

float CGameCore::GetFieldMoveValueA() const {
  // Class 0 reads parameter 13 scaled by 10. Other classes read parameter 12 unscaled.
  return m_map.GetFieldClass() == 0 ? 10.0f * static_cast<float>(GetGameParameter()->GetParameter(13))
                                    : static_cast<float>(GetGameParameter()->GetParameter(12));
}

float CGameCore::GetFieldMoveValueB() const {
  // Class 0 scales parameter 14 by 10. Other classes use a fixed 12.
  return m_map.GetFieldClass() == 0 ? 10.0f * static_cast<float>(GetGameParameter()->GetParameter(14)) : 12.0f;
}

float CGameCore::GetFieldMoveValueC() const {
  // Class 0 scales parameter 15 by 10. Other classes use a fixed 12.
  return m_map.GetFieldClass() == 0 ? 10.0f * static_cast<float>(GetGameParameter()->GetParameter(15)) : 12.0f;
}

CQSCharacter* CGameCore::GetOrCreateCharacter(int id) {
  if (CQSCharacter* listed = FindCharacter(id)) return listed;
  CQSCharacter* character = nullptr;
  // The player's id maps to the embedded character, which has its fields and ship path cleared
  // instead of being created.
  if (id == GetPlayerCharacterId()) {
    character = &m_myCharacter;
    character->ClearFields();
    character->ResetShipPath();
  } else {
    // Other ids get a new object made through the runtime class. A failed creation lists nothing
    // and returns null.
    CGameObject* object = CreateGameObject(RUNTIME_CLASS(CQSCharacter), CGameObjectCreate(id));
    if (!object) return nullptr;
    character = static_cast<CQSCharacter*>(object);
  }
  m_characters.SetAt(id, character);
  return character;
}

void CGameCore::OnCharacterAppear(int id) {
  // For the player, every request for its current side is made, and the player's own base info,
  // position and status are sent.
  if (id == GetPlayerCharacterId()) {
    CQSCharacter* me = GetOrCreateCharacter(id);
    if (!me) return;
    me->RequestBaseInfo();
    me->RequestPosition();
    if (me->IsAtSea()) {
      me->RequestSeaOutline();
      me->RequestSeaStatus();
    } else {
      me->RequestLandOutline();
      me->RequestLandStatus();
    }
    me->SendBaseInfo();
    me->SendPosition();
    me->SendStatus();
    return;
  }
  // A character already listed is left as it is. A new one only asks for base info.
  if (FindCharacter(id)) return;
  if (CQSCharacter* c = GetOrCreateCharacter(id)) c->RequestBaseInfo();
}

void CGameCore::OnCharacterNotice(int id) {
  // Notices about the player are ignored.
  if (id == GetPlayerCharacterId()) return;
  CQSCharacter* c = FindCharacter(id);
  if (!c) {
    OnCharacterAppear(id);
    c = FindCharacter(id);
    if (!c) return;
  }
  // Base info is asked for again only when it was neither sent nor ready. The position is always
  // asked for again.
  if (!c->IsBaseInfoSent() && !c->IsBaseInfoReady()) c->RequestBaseInfo();
  c->RequestPosition();
}

void CGameCore::OnCharacterActionApplied(int id) {
  CQSCharacter* c = FindCharacter(id);
  // Only non-player characters fetch their outline again, for the side they are on.
  if (!c || c->IsPlayer()) return;
  if (c->IsAtSea())
    c->RequestSeaOutline();
  else
    c->RequestLandOutline();
}

CQSCharacter* CGameCore::AddCharacterWithoutInfo(int id) {
  if (CQSCharacter* listed = FindCharacter(id)) return listed;
  CQSCharacter* c = GetOrCreateCharacter(id);
  if (!c) return nullptr;
  // Base info and position are marked ready so they are not requested; only the outline is asked
  // for.
  c->MarkReadyBaseInfo();
  c->MarkReadyPosition();
  if (c->IsAtSea())
    c->RequestSeaOutline();
  else
    c->RequestLandOutline();
  return c;
}

void CGameCore::RecreateLandModel(int id) {
  CQSCharacter* c = FindCharacter(id);
  IGameMainScene* scene = GetGameMainScene();
  // Runs only for a character on land; RecreateShipModel is the sea counterpart.
  if (!c || c->IsAtSea() || !scene) return;
  c->DetachLandModel();
  scene->ReleaseCharacterModel(id);
  scene->CreateCharacterModel(c);
}

void CGameCore::RecreateShipModel(int id) {
  CQSCharacter* c = FindCharacter(id);
  IGameMainScene* scene = GetGameMainScene();
  if (!c || !c->IsAtSea() || !scene) return;
  c->DetachShipModel();
  scene->ReleaseCharacterModel(id);
  scene->CreateCharacterModel(c);
}

void CGameCore::RemoveCharacterModels(int id) {
  if (CQSCharacter* c = FindCharacter(id)) {
    c->DetachLandModel();
    c->DetachShipModel();
  }
  if (IGameMainScene* scene = GetGameMainScene()) scene->ReleaseCharacterModel(id);
}

void CGameCore::OnCharacterFieldChange(int id) {
  CQSCharacter* c = FindCharacter(id);
  if (!c) return;
  // The multiplier repeats the combined flags at bytes 0, 1 and 2, so when the flags fit in one
  // byte the same bits clear in each of three byte groups.
  c->ClearDataBits(0x010101u * (kDataPosition | kDataLandOutline | kDataSeaOutline));
  if (c->IsAtSea()) {
    // Each unit of the direction value becomes pi/90 radians (2 degrees), negated, to give the
    // spline's start heading.
    const float heading = -static_cast<float>(VecToDirection(c->GetDirection())) * std::numbers::pi_v<float> / 90.0f;
    c->SetSplineStart(c->GetPositionVector(), heading);
  }
  RemoveCharacterModels(id);
}

BOOL CGameCore::IsPlayerInputEnabled() const {
  CMainFrame* frame = CMainFrame::GetInstance();
  // Input needs the main frame to be the active window.
  if (!frame || ::GetActiveWindow() != frame->m_hWnd) return 0;
  const CQSCharacter& me = m_myCharacter;
  // The model of the current side must exist; at sea its ship has nothing
  // left to load, on land the player's parts must have arrived.
  if (me.IsAtSea() ? !me.GetShipModel() || !me.GetShipModel()->IsLoaded() : !me.GetCharacterModel()) return 0;
  if (!me.IsAtSea() && me.GetCharacterModel()->IsNotReady()) return 0;
  if (!GetGameMainScene()) return 0;
  return me.IsReady();
}

DWORD CGameCore::RequestKey(const CQSCharacter& c, const D3DXVECTOR4& player, BOOL playerPositionReady) {
  // The keys order the requests: the player gets 0, a pending base info 2, a pending position 3,
  // and the rest 4 times the truncated squared distance. Pending requests therefore sort before
  // any character at least 1 unit away.
  if (c.IsPlayer()) return 0;
  if (c.IsBaseInfoRequestPending()) return 2;
  if (c.IsPositionRequestPending()) return 3;
  // Without the player's position, this key leaves the character out of the order.
  if (!playerPositionReady) return 0xFFFFFFFFu;
  const D3DXVECTOR4& p = c.GetPositionVector();
  const double dx = static_cast<double>(p.x) - player.x, dz = static_cast<double>(p.z) - player.z;
  // dx 3 and dz 4 give 4 * 25 = 100. A distance under 1 gives 0, which ties with the player.
  const double key = 4.0 * std::trunc(dx * dx + dz * dz);
  // Far (or broken) positions sort last but are still served.
  if (!(key < 4294967294.0)) return 0xFFFFFFFEu;
  return static_cast<DWORD>(key);
}

std::vector<CQSCharacter*> CGameCore::GetRequestOrder() const {
  std::vector<CQSCharacter*> all;
  all.reserve(m_characters.GetCount());
  for (const auto& entry : m_characters) all.push_back(static_cast<CQSCharacter*>(entry.second));
  // With zero or one entry the list comes back as it is, neither keyed nor filtered.
  if (all.size() <= 1) return all;
  D3DXVECTOR4 player;
  m_myCharacter.GetPosition(&player.x);
  const BOOL ready = m_myCharacter.IsPositionReady();
  std::vector<std::pair<DWORD, CQSCharacter*>> keyed;
  keyed.reserve(all.size());
  for (CQSCharacter* c : all) keyed.emplace_back(RequestKey(*c, player, ready), c);
  // Equal keys fall back to the character id, so equal keys always come out in the same order.
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second->GetId() < b.second->GetId();
  });
  std::vector<CQSCharacter*> order;
  for (const auto& [key, c] : keyed)
    if (key != 0xFFFFFFFFu) order.push_back(c);
  return order;
}

int CGameCore::UpdateCharacterRequests(float /*dt*/, int /*mode*/) {
  // Ids are taken before any step runs: a step may change the list, and a
  // character that left it is skipped without being touched.
  std::vector<std::pair<int, CQSCharacter*>> order;
  for (CQSCharacter* c : GetRequestOrder()) order.emplace_back(c->GetId(), c);
  for (const auto& [id, c] : order)
    if (FindCharacter(id) == c) c->RunRequestStep();
  return 1;
}

BOOL CGameCore::ApplyBaseInfo(const CCharaBaseInfoNotifyObj& record) {
  CQSCharacter* c = FindCharacter(record.GetCharacterId());
  // Each Apply method returns 0 and applies nothing when the record's character is not listed.
  if (!c) return 0;
  c->ApplyBaseInfo(record);
  return 1;
}

BOOL CGameCore::ApplyAction(const CCharaActionNotifyObj& record) {
  CQSCharacter* c = FindCharacter(record.GetCharacterId());
  if (!c) return 0;
  c->ApplyAction(record);
  return 1;
}

BOOL CGameCore::ApplyLandOutline(const CCharaOutlineNotifyObj& record) {
  CQSCharacter* c = FindCharacter(record.GetCharacterId());
  if (!c) return 0;
  c->ApplyLandOutline(record);
  return 1;
}

BOOL CGameCore::ApplySeaOutline(const CCharaOutlineNotifyObj& record) {
  CQSCharacter* c = FindCharacter(record.GetCharacterId());
  if (!c) return 0;
  c->ApplySeaOutline(record);
  return 1;
}

BOOL CGameCore::ApplySeaStatus(const CCharaStatusNotifyObj& record) {
  CQSCharacter* c = FindCharacter(record.GetCharacterId());
  if (!c) return 0;
  c->ApplySeaStatus(record);
  return 1;
}

BOOL CGameCore::ApplyLandStatus(const CCharaStatusNotifyObj& record) {
  CQSCharacter* c = FindCharacter(record.GetCharacterId());
  if (!c) return 0;
  c->ApplyLandStatus(record);
  return 1;
}

BOOL CGameCore::ApplyCharacterNotice(const CCharaNotifyBaseObj& record) {
  OnCharacterNotice(record.GetCharacterId());
  // Always returns 0, whether or not the character was found.
  return 0;
}

BOOL CGameCore::ApplyFieldEnter(const CFieldNotifyObj& record) {
  m_map.SetFieldState(record.GetFieldId(), record.GetFieldByte2(), record.GetFieldByte1(), record.GetFieldByte3());
  m_map.SetFieldValues(record.GetFieldId(), record.GetFieldValue2(), record.GetFieldValue3());
  m_myCharacter.ClearDataState();
  // The player's data time is stamped with the current time in seconds from std::time.
  m_myCharacter.SetDataTime(static_cast<std::int64_t>(std::time(nullptr)));
  if (m_myCharacter.IsAtSea()) {
    m_myCharacter.ClearShipPathTime();
    m_myCharacter.ResetShipPath();
  }
  // Each listed id goes through OnCharacterAppear, which skips ids already known, except the
  // player's.
  for (int id : record.GetCharacters()) OnCharacterAppear(id);
  if (IGameMainScene* scene = GetGameMainScene()) scene->RequestObjectRefresh();
  return 0;
}

BOOL CGameCore::ApplyFieldNotify(const CFieldNotifyObj& record) {
  // A field notice drops every character before switching the current field, which EnterField
  // later selects.
  RemoveAllCharacters();
  m_currentFieldId = record.GetFieldId();
  if (IGameMainScene* scene = GetGameMainScene()) scene->RequestFieldRefresh();
  CScreenFade::GetInstance()->StartFadeOut();
  return 0;
}

const CDataEmotion* CGameCore::FindEmotionRecordByAction(WORD action) const {
  const CDataEmotionTable& table = m_tables.emotions;
  // A linear search: the first record in table order with the action wins, and null comes back
  // when none has it.
  for (const auto& [id, record] : table) {
    const auto* emotion = static_cast<const CDataEmotion*>(record.get());
    if (emotion->GetAction() == action) return emotion;
  }
  return nullptr;
}

CGameCore* GetGameCore() {
  // Built on the first call and shared after that.
  static CGameCore core;
  return &core;
}

CQSCharacter* GetPlayerCharacter() {
  return GetGameCore()->GetMyCharacter();
}

// Launches a projectile to cover the horizontal distance d under gravity kGravity. c is sin 2θ for
// launch angle θ at speed v. It is capped at sin 30°, or sin 20° for lowArc, so θ stays at most
// 15° (or 10°) and a farther target raises the speed instead. Example: d 56250 gives c 0.5. The
// high arc keeps v at 15000 with θ 15° and a vertical speed of 3882; the low arc raises v to about
// 18140 with θ 10°.
D3DXVECTOR4 ComputeShotVelocity(const D3DXVECTOR4& from, const D3DXVECTOR4& to, int lowArc) {
  constexpr float kSpeed = 15000.0f;
  constexpr float kGravity = 2000.0f;
  static const float kLimitHigh = std::sin(30.0f * std::numbers::pi_v<float> / 180.0f);
  static const float kLimitLow = std::sin(20.0f * std::numbers::pi_v<float> / 180.0f);
  const float limit = lowArc ? kLimitLow : kLimitHigh;
  D3DXVECTOR4 delta(to.x - from.x, 0.0f, to.z - from.z, to.w - from.w);
  const float d = std::sqrt(delta.x * delta.x + delta.z * delta.z);
  // A target straight above or below is fired straight up.
  if (!(d >= 1e-6f)) return D3DXVECTOR4(0.0f, kSpeed, 0.0f, 0.0f);
  float c = d * kGravity / (kSpeed * kSpeed);
  float v = kSpeed;
  if (c > limit) {
    v = kSpeed * std::sqrt(c / limit);
    c = limit;
  }
  // k is cos 2θ, so sqrt((1+k)/2) is cos θ and sqrt((1-k)/2) is sin θ. Dividing v·cos θ by d
  // spreads the horizontal speed over x and z, and w is scaled the same way.
  const float k = std::sqrt(1.0f - c * c);
  const float scale = v * std::sqrt((1.0f + k) / 2.0f) / d;
  D3DXVECTOR4 out(delta.x * scale, v * std::sqrt((1.0f - k) / 2.0f), delta.z * scale, delta.w * scale);
  return out;
}
