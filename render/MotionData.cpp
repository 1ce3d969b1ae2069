#include "render/MotionData.h"

CTypeID CMotionData::ms_typeID;
