// CQSCharacterModelTable: the character models of the land scene, one per
// character id. The table owns its models: it creates one for an id (what the
// registered model factory makes, a plain motion model object without one,
// or what a derived table's NewModel makes), deletes the model of an id or
// all of them, and lets the scene walk them in id order.
#pragma once

#include <map>

#include "platform/win32/Win32Types.h"

class CModelObject;

class CQSCharacterModelTable {
 public:
  using Models = std::map<DWORD, CModelObject*>;

  CQSCharacterModelTable() = default;
  virtual ~CQSCharacterModelTable() { DeleteAll(); }
  CQSCharacterModelTable(const CQSCharacterModelTable&) = delete;
  CQSCharacterModelTable& operator=(const CQSCharacterModelTable&) = delete;

  // The model of `id`, made when the id has none; null when making fails.
  CModelObject* Create(DWORD id);
  // The model of `id`, or null.
  CModelObject* Find(DWORD id) const;
  // Deletes the model of `id`; false when there is none.
  bool Delete(DWORD id);
  void DeleteAll();

  DWORD GetCount() const { return static_cast<DWORD>(m_models.size()); }
  Models::const_iterator begin() const { return m_models.begin(); }
  Models::const_iterator end() const { return m_models.end(); }

  // The maker of new models (the game's character model); null: plain
  // motion model objects.
  using Factory = CModelObject* (*)(DWORD id);
  static void SetFactory(Factory factory);
  static Factory GetFactory();

 protected:
  // A new model for `id` (the table owns it).
  virtual CModelObject* NewModel(DWORD id);

 private:
  Models m_models;
};
