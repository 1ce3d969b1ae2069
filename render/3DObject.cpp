#include "render/3DObject.h"

CTypeID C3DObject::ms_typeID;
