#include "render/MotionDataCreator.h"

#include "render/MotionDataFCV.h"
#include "render/MotionDataTOD2.h"

C3DResource* CMotionDataCreator::CreateResource(CDataBlock& block) {
  CMotionData* motion = nullptr;
  if (!block.IsEmpty() && block.GetSize() >= 4) {
    const BYTE* d = block.GetData();
    const DWORD tag = d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<DWORD>(d[3]) << 24);
    if (tag == CMotionDataFCV::kTag)
      motion = CMotionDataFCV::Create(this, block);
    else if (tag == CMotionDataTOD2::kTag)
      motion = CMotionDataTOD2::Create(this, block);
  }
  block.Release();
  return motion;
}
