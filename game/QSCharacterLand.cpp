// The character's side of its land model: appearance, part changes with
// immediate loading, and the body values the scene and camera ask for.
#include "app/QSOnlineApp.h"
#include "core/GameFileManager.h"
#include "game/QSCharacter.h"
#include "game/QSCharacterModel.h"
#include "render/ScreenFade.h"

namespace {

CGameFileManager* g_immediateFiles = nullptr;
int g_immediateDepth = 0;

CGameFileManager* ImmediateFiles() {
  if (g_immediateFiles) return g_immediateFiles;
  CQSOnlineApp* app = GetOnlineApp();
  return app ? &app->GetGameFileManager() : nullptr;
}

// Switches the background reads off for the outermost model call of a
// character that loads at once, and back on when that call ends.
class CImmediateLoadingScope {
 public:
  explicit CImmediateLoadingScope(bool immediate) {
    if (!immediate && g_immediateDepth == 0) return;
    m_active = true;
    if (g_immediateDepth++ == 0) {
      m_files = ImmediateFiles();
      if (m_files) {
        m_wasAsynchronous = m_files->IsAsynchronous();
        m_files->SetAsynchronous(FALSE);
      }
    }
  }
  ~CImmediateLoadingScope() {
    if (!m_active) return;
    if (--g_immediateDepth == 0 && m_files) m_files->SetAsynchronous(m_wasAsynchronous);
  }
  CImmediateLoadingScope(const CImmediateLoadingScope&) = delete;
  CImmediateLoadingScope& operator=(const CImmediateLoadingScope&) = delete;

 private:
  bool m_active = false;
  CGameFileManager* m_files = nullptr;
  BOOL m_wasAsynchronous = TRUE;
};

DWORD PackedColour(const SCharaPart& part) {
  return part.bytes[0] | (static_cast<DWORD>(part.bytes[1]) << 8) | (static_cast<DWORD>(part.bytes[2]) << 16);
}

}  // namespace

void CQSCharacter::SetImmediateLoadingFiles(CGameFileManager* files) {
  g_immediateFiles = files;
}

BOOL CQSCharacter::IsImmediateLoading() const {
  if (IsPlayer()) return TRUE;
  CScreenFade* fade = CScreenFade::GetInstance();
  return fade && fade->IsFadedOut();
}

void CQSCharacter::AttachCharacterModel(CQSCharacterModel* model) {
  m_landModel = model;
  if (!model) return;
  model->GetMotionController().SetCharacter(this);
  ApplyAppearance(0x1F07);
  UpdateBehaviour(0.0f);
  ApplyKindMotion(TRUE);
}

void CQSCharacter::DetachLandModel() {
  if (!m_landModel) return;
  ApplyEmotion(-1);
  CQSCharacterModel* model = m_landModel;
  m_landModel = nullptr;
  model->Detach();
}

BOOL CQSCharacter::SetModelPart(int slot, int id) {
  if (!m_landModel) return FALSE;
  CImmediateLoadingScope scope(IsImmediateLoading() != 0);
  return m_landModel->SetPart(slot, id & 0xFFFF);
}

void CQSCharacter::ApplyAppearance(DWORD mask) {
  if (!m_landModel) return;
  CImmediateLoadingScope scope(IsImmediateLoading() != 0);
  if (mask & 0x1) {
    m_landModel->SetCharaKind(m_colours[0].id);
    m_landModel->SetDyeColor(0, PackedColour(m_colours[0]));
  }
  if (mask & 0x2) {
    SetModelPart(0, m_colours[1].id);
    m_landModel->SetDyeColor(0, PackedColour(m_colours[0]));
  }
  if (mask & 0x100) SetModelPart(2, m_equipment[0].id);
  if (mask & 0x200) SetModelPart(3, m_equipment[1].id);
  if (mask & 0x800) SetModelPart(5, m_equipment[3].id);
  if (mask & 0x4) {
    SetModelPart(1, m_colours[2].id);
    m_landModel->SetDyeColor(1, PackedColour(m_colours[2]));
  }
  if (mask & 0x400) SetModelPart(4, m_equipment[2].id);
  if (mask & 0x1000) ApplyWeaponItems();
}

BOOL CQSCharacter::HasLandModelBodyMotion() const {
  const CCharacterPartData* body = m_landModel ? m_landModel->GetPartData(2) : nullptr;
  return body && ((body->GetFlags() >> 8) & 0xF) != 0;
}

BOOL CQSCharacter::GetModelHeight(float* out) const {
  if (m_shipModel || !m_landModel || !out) return FALSE;
  *out = m_landModel->GetBodyHeight();
  return TRUE;
}

BOOL CQSCharacter::GetModelValue1(float* out) const {
  if (m_shipModel || !m_landModel || !out) return FALSE;
  *out = m_landModel->GetBodyValue1();
  return TRUE;
}

BOOL CQSCharacter::GetModelValue3(float* out) const {
  if (m_shipModel || !m_landModel || !out || GetType() == 6) return FALSE;
  *out = m_landModel->GetBodyValue3();
  return TRUE;
}
