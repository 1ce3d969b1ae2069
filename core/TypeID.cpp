#include "core/TypeID.h"

namespace {
// Constant-initialised, so it is ready before any dynamic static initialiser
// of any translation unit runs.
constinit DWORD g_typeIdCounter = 0;
}  // namespace

CTypeID::CTypeID() {
  AssignTypeID(*this);
}

CTypeID& AssignTypeID(CTypeID& id) {
  id.m_value = g_typeIdCounter++;
  return id;
}
