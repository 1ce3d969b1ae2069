// CMotionData: a motion resource that moves the frames of a model instance or
// a camera as a function of time, directly (its values replace the current
// ones) or blended with a weight. Two formats derive from it: "TOD2" (every
// frame sampled at a fixed rate) and "FCVD" (one function curve per animated
// channel). The file stays in its data block untouched; binding parses it
// once into side tables of checked offsets, so that applying a motion never
// parses and never reads outside the block. A file that fails the checks
// fails the load.
#pragma once

#include <vector>

#include "core/3DResource.h"
#include "core/DataBlock.h"
#include "render/ModelFrames.h"

class CCamera;
class IResourceCreator;

class CMotionData : public C3DResource {
 public:
  static constexpr float kDefaultFrameRate = 60.0f;

  // What the binding found.
  enum EBindingKind : DWORD {
    kBindModel = 0,        // "TOD2" model motion
    kBindCamera = 1,       // "TOD2" camera motion (kind 6 entries)
    kBindOther = 2,        // "TOD2" of another kind (kind 7 or 8 entries); not applied here
    kBindCurveModel = 3,   // "FCVD" model curves
    kBindCurveCamera = 4,  // "FCVD" camera channels 9..16
    kBindCurveSlots = 5,   // "FCVD" slot channels 17..25; not applied here
  };

  struct SBinding {
    DWORD kind = kBindModel;
    WORD entryCount = 0;
    WORD length = 0;  // in frames
  };

  static CTypeID ms_typeID;
  DWORD GetTypeID() const override { return ms_typeID; }
  BOOL IsKindOf(DWORD id) const override { return id == ms_typeID || C3DResource::IsKindOf(id); }
  BOOL IsTypeOf(DWORD id) const override { return id == ms_typeID; }
  void* CastTo(DWORD id) override { return IsKindOf(id) ? this : nullptr; }
  const void* CastTo(DWORD id) const override { return IsKindOf(id) ? this : nullptr; }

  // Writes the format tag ("TOD2" or "FCVD") and a terminating 0 into out[5].
  virtual void GetFormatTag(char* out) const = 0;
  virtual void ApplyToCamera(CCamera& camera, float time) const = 0;
  // Moves the frames; the rest pose is needed by the blended form for
  // channels that have no value yet.
  virtual void ApplyToModel(SModelFrames& frames, float time) const = 0;
  virtual void ApplyToCameraBlended(CCamera& camera, float time, float weight) const = 0;
  virtual void ApplyToModelBlended(SModelFrames& frames, SModelFrames::Rest rest, float time, float weight) const = 0;

  const SBinding& GetBinding() const { return m_binding; }
  float GetFrameRate() const { return m_rate; }
  void SetFrameRate(float rate) { m_rate = rate; }
  // Length in frames and in seconds (0 for a rate that is not positive).
  DWORD GetFrameCount() const { return m_binding.length; }
  float GetLength() const { return m_rate > 0.0f ? m_binding.length / m_rate : 0.0f; }
  bool IsBound() const { return m_bound; }
  IResourceCreator* GetCreator() const { return m_creator; }

 protected:
  CMotionData(IResourceCreator* creator, const CDataBlock& block) : m_creator(creator), m_block(block) {}

  IResourceCreator* m_creator;
  CDataBlock m_block;
  float m_rate = kDefaultFrameRate;
  SBinding m_binding;
  bool m_bound = false;
};
