#include "render/MotionModelObject.h"

CTypeID CMotionModelObject::ms_typeID;
