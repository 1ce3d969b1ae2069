#include "render/QSCharacterModelTable.h"

#include <new>

#include "render/MotionModelObject.h"

namespace {
CQSCharacterModelTable::Factory g_factory = nullptr;
}

void CQSCharacterModelTable::SetFactory(Factory factory) {
  g_factory = factory;
}

CQSCharacterModelTable::Factory CQSCharacterModelTable::GetFactory() {
  return g_factory;
}

CModelObject* CQSCharacterModelTable::NewModel(DWORD id) {
  if (g_factory) return g_factory(id);
  return new (std::nothrow) CMotionModelObject();
}

CModelObject* CQSCharacterModelTable::Create(DWORD id) {
  if (CModelObject* model = Find(id)) return model;
  CModelObject* model = NewModel(id);
  if (model) m_models.emplace(id, model);
  return model;
}

CModelObject* CQSCharacterModelTable::Find(DWORD id) const {
  auto it = m_models.find(id);
  return it != m_models.end() ? it->second : nullptr;
}

bool CQSCharacterModelTable::Delete(DWORD id) {
  auto it = m_models.find(id);
  if (it == m_models.end()) return false;
  CModelObject* model = it->second;
  m_models.erase(it);
  delete model;
  return true;
}

void CQSCharacterModelTable::DeleteAll() {
  Models models;
  models.swap(m_models);
  for (auto& [id, model] : models) delete model;
}
