/*
 * Registers CQSObject for dynamic creation, with CGameObject as its base class.
 */
#include "game/QSObject.h"

IMPLEMENT_DYNCREATE(CQSObject, CGameObject)
