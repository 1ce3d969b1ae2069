// CMotionDataCreator: builds motion resources from data blocks holding a
// whole "TOD2" or "FCVD" file. Anything else, or a file that fails its
// checks, gives null.
#pragma once

#include "core/ResourceCreator.h"

class CMotionDataCreator : public CResourceCreator {
 public:
  C3DResource* CreateResource(CDataBlock& block) override;
};
