// Run-time type ids, in place of the language's type information: every class
// that answers the protocol owns one static CTypeID, numbered at program start
// from one process-wide counter (0, 1, 2 ... in static-initialisation order).
// Only uniqueness within the process matters; no id is stored anywhere.
#pragma once

#include "platform/win32/Win32Types.h"

class CTypeID {
 public:
  // A static CTypeID takes its number when it is constructed.
  CTypeID();
  DWORD Get() const { return m_value; }
  operator DWORD() const { return m_value; }

 private:
  friend CTypeID& AssignTypeID(CTypeID& id);
  DWORD m_value = 0;
};

// Stores the counter's current value into `id`, advances the counter and
// answers `id`.
CTypeID& AssignTypeID(CTypeID& id);

// The protocol. A class answers its own id first and then defers to its base
// (IsKindOf), so the kind set of a class is its own id plus its base's set.
// CastTo answers the complete object when IsKindOf(id), else null.
class ITypeID {
 public:
  virtual DWORD GetTypeID() const = 0;
  virtual BOOL IsKindOf(DWORD id) const = 0;
  virtual BOOL IsTypeOf(DWORD id) const = 0;
  virtual void* CastTo(DWORD id) = 0;
  virtual const void* CastTo(DWORD id) const = 0;

 protected:
  ~ITypeID() = default;
};
