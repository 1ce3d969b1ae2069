// CMotionDataFCV: an "FCVD" motion, one function curve per animated channel.
//   0 "FCVD", 12 i16 length in frames, 14 u16 curve count C, 16 C u32 curve
//   offsets in 16-byte units.
//   Curve: byte 4 interpolation (0 step, 1 linear, 2 Hermite, 3 quadratic
//   segments), byte 5 channel, u16 at 6 index (model frame, or slot); keys
//   from 16: u16 distance to the next key in 4-byte units, u16 time in frames,
//   float value (Hermite: float in- and out-tangent follow). Quadratic: u32
//   segment count at 8, 16-byte segments from 16: u16 reserved, u16 end time,
//   floats c0, c1, c2. The last key or segment reaches the last frame.
// Channels: 0..2 scale, 3..5 angles, 34..37 quaternion x, y, z, w, 6..8
// translation, 9..11 camera eye, 12..14 camera target, 15 roll, 16 field of
// view, 17..25 slots of a 21-entry map.
#pragma once

#include "render/MotionData.h"

class CMotionDataFCV : public CMotionData {
 public:
  static constexpr DWORD kTag = 0x44564346;  // "FCVD"
  static constexpr DWORD kMaxKeys = 0x10000;

  struct Key {
    float time, value, inTangent, outTangent;
  };
  struct Segment {
    float end, c0, c1, c2;
  };
  struct Curve {
    BYTE interpolation = 0, channel = 0;
    WORD index = 0;
    std::vector<Key> keys;          // interpolations 0..2
    std::vector<Segment> segments;  // interpolation 3
    float Evaluate(float x) const;
  };

  static CMotionDataFCV* Create(IResourceCreator* creator, const CDataBlock& block);

  void GetFormatTag(char* out) const override;
  void ApplyToCamera(CCamera& camera, float time) const override;
  void ApplyToModel(SModelFrames& frames, float time) const override;
  void ApplyToCameraBlended(CCamera& camera, float time, float weight) const override;
  void ApplyToModelBlended(SModelFrames& frames, SModelFrames::Rest rest, float time, float weight) const override;

  // Time in frames: rate x time, held at the last frame for times from 0 on
  // (a negative time is not clamped).
  float FramesAt(float time) const;
  const std::vector<Curve>& GetCurves() const { return m_curves; }
  // The binding map: model kind: entryCount x 10 places (angles or quaternion
  // x, y, z; translation x, y, z; scale x, y, z; quaternion w); camera kind:
  // 8 places for channels 9..16; slot kind: 21 places. -1 = no curve.
  const std::vector<int>& GetMap() const { return m_map; }

 private:
  CMotionDataFCV(IResourceCreator* creator, const CDataBlock& block) : CMotionData(creator, block) {}
  bool Bind();
  const Curve* Place(std::size_t place) const {
    return place < m_map.size() && m_map[place] >= 0 ? &m_curves[m_map[place]] : nullptr;
  }
  // Camera eye or target from channels first..first+2, or `current` when the
  // group's first curve is missing.
  D3DXVECTOR4 CameraPoint(int first, float x, const D3DXVECTOR4& current) const;

  std::vector<Curve> m_curves;
  std::vector<int> m_map;
};
