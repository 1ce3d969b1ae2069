// CGameCore: the client-side game state. It holds the own (player)
// character, every character of the current field, the map data, the current
// field id, the message table, the item table and the five data tables, and
// offers the services the scenes and the tour call on characters: entering a
// field and its kind tests, finding and creating characters, the handlers of
// character notices, whether the player may act, the periodic serving of the
// characters' data requests, and the notify records' apply functions.
#pragma once

#include <string>
#include <vector>

#include "app/GameObject.h"
#include "core/DataTables.h"
#include "core/FormatMessageMap.h"
#include "core/ItemDataTable.h"
#include "game/NotifyObj.h"
#include "game/QSCharacter.h"
#include "game/QSMap.h"

class CGameCore {
 public:
  CGameCore();
  ~CGameCore();
  CGameCore(const CGameCore&) = delete;
  CGameCore& operator=(const CGameCore&) = delete;

  // Data tables (file 3), messages (file 4), the map data (files 2 and 6)
  // and the item table (file 15), stopping with 0 at the first failure. The
  // message table becomes the application's message map.
  BOOL Init();
  // The same with the data folder under `root` instead of the program's
  // folder (root ends with a separator).
  BOOL Init(const std::string& root);
  BOOL LoadDataTables(const std::string& root);
  BOOL LoadMessageTable(const std::string& root);
  // Resets the game state and empties every table.
  void Release();

  CQSCharacter* GetMyCharacter() { return &m_myCharacter; }
  const CQSCharacter* GetMyCharacter() const { return &m_myCharacter; }
  CGameObjectMap& GetCharacterList() { return m_characters; }
  int GetPlayerCharacterId() const { return m_myCharacter.GetId(); }
  CQSCharacter* FindCharacter(int id) const;
  BOOL RemoveCharacter(int id) { return m_characters.Delete(id); }
  void RemoveAllCharacters() { m_characters.DestroyAll(); }
  int ResetPlayerCharacter();
  int ResetGameState();

  CQSMap& GetMap() { return m_map; }
  const CQSMap& GetMap() const { return m_map; }
  int GetCurrentFieldId() const { return m_currentFieldId; }
  void SetCurrentFieldId(int id) { m_currentFieldId = id; }
  CFormatMessageMap& GetMessageTable() { return m_messages; }
  CItemDataTable& GetItemTable() { return m_items; }
  const CItemDataTable& GetItemTable() const { return m_items; }
  SDataTables& GetDataTables() { return m_tables; }
  const SDataTables& GetDataTables() const { return m_tables; }
  // How many of the five tables loaded, in load order.
  int GetLoadedTableCount() const { return m_loadedTables; }

  // --- field ---
  // Makes the record of the current field id current and loads the sound
  // effect banks of its kind; 1.
  BOOL EnterField();
  BOOL IsOpenSeaField() const { return m_map.IsOpenSeaField(); }
  BOOL IsFieldKind6To8() const { return m_map.IsFieldKind6To8(); }
  BOOL IsFieldKind2Or9Or10() const { return m_map.IsFieldKind2Or9Or10(); }
  BOOL IsFieldKind1() const { return m_map.IsFieldKind1(); }
  BOOL IsFieldKind3() const { return m_map.IsFieldKind3(); }
  BOOL IsFieldKind5() const { return m_map.IsFieldKind5(); }
  BOOL IsFieldKind9() const { return m_map.IsFieldKind9(); }
  float GetFieldMoveValue(int k) const;
  float GetFieldMoveValueA() const;
  float GetFieldMoveValueB() const;
  float GetFieldMoveValueC() const;

  // --- characters ---
  CQSCharacter* GetOrCreateCharacter(int id);
  void OnCharacterAppear(int id);
  void OnCharacterNotice(int id);
  void OnCharacterActionApplied(int id);
  CQSCharacter* AddCharacterWithoutInfo(int id);
  void RecreateLandModel(int id);
  void RecreateShipModel(int id);
  void RemoveCharacterModels(int id);
  void OnCharacterFieldChange(int id);
  BOOL IsPlayerInputEnabled() const;
  // Serves the characters' pending data requests: the player first, then
  // those waiting for base info, then those waiting for their position, then
  // the rest by distance to the player (once the player's position is known).
  // Ties keep the order of ascending id. Answers 1.
  int UpdateCharacterRequests(float dt, int mode);
  // The order UpdateCharacterRequests serves (exposed for tests and bench).
  std::vector<CQSCharacter*> GetRequestOrder() const;
  // The sort key of a character against the player's position.
  static DWORD RequestKey(const CQSCharacter& character, const D3DXVECTOR4& player, BOOL playerPositionReady);

  // --- notify application ---
  BOOL ApplyBaseInfo(const CCharaBaseInfoNotifyObj& record);
  BOOL ApplyAction(const CCharaActionNotifyObj& record);
  BOOL ApplyLandOutline(const CCharaOutlineNotifyObj& record);
  BOOL ApplySeaOutline(const CCharaOutlineNotifyObj& record);
  BOOL ApplySeaStatus(const CCharaStatusNotifyObj& record);
  BOOL ApplyLandStatus(const CCharaStatusNotifyObj& record);
  BOOL ApplyCharacterNotice(const CCharaNotifyBaseObj& record);
  BOOL ApplyFieldEnter(const CFieldNotifyObj& record);
  BOOL ApplyFieldNotify(const CFieldNotifyObj& record);

  // --- other services ---
  const CDataEmotion* FindEmotionRecordByAction(WORD action) const;
  BOOL HasEmotionRecordForAction(WORD action) const { return FindEmotionRecordByAction(action) != nullptr; }

 private:
  CQSCharacter m_myCharacter;
  CGameObjectMap m_characters;
  CQSMap m_map;
  int m_currentFieldId = -1;
  CFormatMessageMap m_messages;
  CItemDataTable m_items;
  SDataTables m_tables;
  int m_loadedTables = 0;
};

// The game core of the program (one for the whole run).
CGameCore* GetGameCore();
// The own character of the game core.
CQSCharacter* GetPlayerCharacter();

// The initial velocity of a cannon ball fired from `from` at `to` (muzzle
// speed 15000, gravity 2000): the elevation is at most 15 degrees (10 with a
// low arc) and a farther target is reached by a higher speed. A target at
// the shooter's XZ position is fired straight up.
D3DXVECTOR4 ComputeShotVelocity(const D3DXVECTOR4& from, const D3DXVECTOR4& to, int lowArc);
