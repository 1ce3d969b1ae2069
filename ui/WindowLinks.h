// The draw links a game window keeps for its pictures: made with the
// window's rectangle and registered with the restore manager (so that they
// rebuild after a device reset), and deleted with their primitives.
#pragma once

#include "render/QSDrawLink.h"
#include "render/RestoreManager.h"

inline CQSDrawLink* NewWindowLink(const RECT& rect) {
  CQSDrawLink* link = new CQSDrawLink;
  link->SetRect(rect);
  link->SetScrollOffset(nullptr);
  if (CRestoreManager* restore = CRestoreManager::GetInstance()) restore->Register(link);
  return link;
}

inline void DeleteWindowLink(CQSDrawLink*& link) {
  if (link == nullptr) return;
  link->RemoveAll(TRUE);
  if (CRestoreManager* restore = CRestoreManager::GetInstance()) restore->Unregister(link);
  delete link;
  link = nullptr;
}

// A new primitive of type T on `layer` of the link, which holds its
// reference.
template <class T>
T* InsertLinkPrimitive(CQSDrawLink* link, int layer) {
  T* primitive = new T;
  primitive->AddRef();
  link->Insert(primitive, layer);
  return primitive;
}
