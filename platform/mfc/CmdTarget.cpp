/*
 * Routes WM_COMMAND commands and their UI-state queries through static message-map tables.
 * FindMessageEntry walks from a class's map to its bases through pfnGetBaseMap. OnCmdMsg uses it
 * to find the entry for an id and code, then either reports that handler or calls it according to
 * its signature. CCmdUI::DoUpdate first sends a CN_UPDATE_COMMAND_UI query, then probes for a
 * CN_COMMAND handler to decide whether to disable the item.
 */
#include "platform/mfc/CmdTarget.h"

#include "platform/mfc/Wnd.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* PASCAL CCmdTarget::GetThisMessageMap() {
  // The table holds only the terminator, and the null base pointer ends the walk, so CCmdTarget
  // itself matches nothing.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
  return GetThisMessageMap();
}

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id) {
  // The derived map is searched before its bases, so a derived entry shadows a base entry for the
  // same message and code.
  for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nSig != AfxSig_end; ++e) {
      if (e->nMessage != message || e->nCode != code) continue;
      // Only WM_COMMAND entries check the id range. For example, a range entry 100..110 matches id
      // 105 but not 111.
      if (message == WM_COMMAND && (id < e->nID || id > e->nLastID)) continue;
      return e;
    }
  }
  return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) {
  const AFX_MSGMAP_ENTRY* e = FindMessageEntry(GetMessageMap(), WM_COMMAND, static_cast<UINT>(code), id);
  if (!e) return FALSE;
  // With handlerInfo the match is only reported and no handler runs.
  if (handlerInfo) {
    handlerInfo->pTarget = this;
    handlerInfo->pmf = e->pfn;
    return TRUE;
  }
  switch (e->nSig) {
    case AfxSig_vv:
      (this->*e->pfn)();
      return TRUE;
    // Range handlers receive the id, so one handler can serve every id in the range.
    case AfxSig_vw_range:
      (this->*std::bit_cast<void (CCmdTarget::*)(UINT)>(e->pfn))(id);
      return TRUE;
    case AfxSig_cmdui: {
      auto* ui = static_cast<CCmdUI*>(extra);
      if (!ui) return FALSE;
      // Reset before the call so that a handler which leaves it alone counts as handled, while one
      // that sets it passes the query on.
      ui->m_bContinueRouting = FALSE;
      (this->*std::bit_cast<void (CCmdTarget::*)(CCmdUI*)>(e->pfn))(ui);
      return !ui->m_bContinueRouting;
    }
    default:
      return FALSE;
  }
}

void CCmdUI::Enable(BOOL on) {
  if (m_hMenu) {
    ::EnableMenuItem(m_hMenu, m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : (MF_DISABLED | MF_GRAYED)));
  } else if (m_pOther) {
    m_pOther->EnableWindow(on);
  }
  // Set even when there is neither a menu nor a window, so DoUpdate still sees that a handler
  // decided the state.
  m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check) {
  if (m_hMenu) ::CheckMenuItem(m_hMenu, m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
}

void CCmdUI::SetText(LPCSTR text) {
  if (m_pOther) m_pOther->SetWindowText(text);
}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
  // With an id of 0 or no target nothing is asked, and the command is reported as handled.
  if (m_nID == 0 || !target) return TRUE;
  m_bEnableChanged = FALSE;
  BOOL handled = target->OnCmdMsg(m_nID, static_cast<int>(CN_UPDATE_COMMAND_UI), this, nullptr);
  // The CN_COMMAND probe passes handlerInfo, so it finds a handler without running it. Only a
  // command with no handler at all, and no enablement change, is disabled.
  if (!handled && disableIfNoHandler && !m_bEnableChanged) {
    AFX_CMDHANDLERINFO info{};
    if (!target->OnCmdMsg(m_nID, CN_COMMAND, this, &info)) Enable(FALSE);
  }
  return handled;
}
