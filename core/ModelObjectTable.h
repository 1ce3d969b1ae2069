// The live model objects of a scene's characters and ships, by id. The table
// either owns its models (and deletes them through their virtual destructor)
// or only refers to them. It is written for any model class with a virtual
// destructor, so that this layer need not know the model classes; the scenes
// use CModelObjectTable<CQSCharacterModel> and <CQSShipModel> over the base of
// CModelObject.
#pragma once

#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/win32/Win32Types.h"

template <class TObject>
class CModelObjectTableBase {
 public:
  explicit CModelObjectTableBase(bool owning = false) : m_owning(owning) {}
  virtual ~CModelObjectTableBase() {
    if (m_owning) DeleteAll();
  }
  CModelObjectTableBase(const CModelObjectTableBase&) = delete;
  CModelObjectTableBase& operator=(const CModelObjectTableBase&) = delete;

  bool IsOwning() const { return m_owning; }
  void SetOwning(bool owning) { m_owning = owning; }

  // Stores the model under the id. An owning table deletes the model it
  // replaces (unless it is the same object), so a replaced model never leaks.
  void SetAt(int id, TObject* model) {
    auto [it, inserted] = m_models.try_emplace(id, model);
    if (inserted) return;
    TObject* old = it->second;
    it->second = model;
    if (m_owning && old != model) delete old;
  }
  TObject* Find(int id) const {
    const auto it = m_models.find(id);
    return it == m_models.end() ? nullptr : it->second;
  }
  // Takes the entry out and returns its model, which is not deleted.
  TObject* Remove(int id) {
    const auto it = m_models.find(id);
    if (it == m_models.end()) return nullptr;
    TObject* model = it->second;
    m_models.erase(it);
    return model;
  }
  // Takes the entry out; TRUE when it existed.
  BOOL RemoveKey(int id) { return m_models.erase(id) != 0 ? TRUE : FALSE; }
  // Takes the entry out and deletes its model; FALSE when absent.
  BOOL Delete(int id) {
    const auto it = m_models.find(id);
    if (it == m_models.end()) return FALSE;
    TObject* model = it->second;
    m_models.erase(it);
    delete model;
    return TRUE;
  }
  // Deletes every model and empties the table.
  void DeleteAll() {
    std::vector<TObject*> models;
    models.reserve(m_models.size());
    for (auto& entry : m_models) models.push_back(entry.second);
    m_models.clear();
    for (TObject* model : models) delete model;
  }
  std::size_t GetCount() const { return m_models.size(); }
  // Calls f(id, model) for every entry.
  template <class F>
  void ForEach(F f) const {
    for (const auto& entry : m_models) f(entry.first, entry.second);
  }

 private:
  std::unordered_map<int, TObject*> m_models;
  bool m_owning;
};

// The typed form: the models stored are of class TModel (derived from TBase).
template <class TModel, class TBase>
class CModelObjectTable : public CModelObjectTableBase<TBase> {
 public:
  using CModelObjectTableBase<TBase>::CModelObjectTableBase;
  void SetAt(int id, TModel* model) { CModelObjectTableBase<TBase>::SetAt(id, model); }
  TModel* Find(int id) const { return static_cast<TModel*>(CModelObjectTableBase<TBase>::Find(id)); }
  TModel* Remove(int id) { return static_cast<TModel*>(CModelObjectTableBase<TBase>::Remove(id)); }
};
