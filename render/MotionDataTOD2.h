// CMotionDataTOD2: a "TOD2" motion, every frame of the animation sampled at
// the frame rate.
//   0 "TOD2", 16 bound flag (ignored), 28 i16 frame count F, 32 F u32 offsets
//   of the frame records in 16-byte units.
//   Frame record: u32 at 4 entry count, entries from 16. Each entry is a
//   multiple of 16 bytes with a header at its bytes 12..15: u16 model frame
//   index, byte size in 16-byte units, byte kind; the values sit around it.
#pragma once

#include <memory>

#include "render/MotionData.h"

class CMotionDataTOD2 : public CMotionData {
 public:
  static constexpr DWORD kTag = 0x32444F54;  // "TOD2"

  // The motion over the block, or null when the block is no well-formed TOD2.
  static CMotionDataTOD2* Create(IResourceCreator* creator, const CDataBlock& block);

  void GetFormatTag(char* out) const override;
  void ApplyToCamera(CCamera& camera, float time) const override;
  void ApplyToModel(SModelFrames& frames, float time) const override;
  void ApplyToCameraBlended(CCamera& camera, float time, float weight) const override;
  void ApplyToModelBlended(SModelFrames& frames, SModelFrames::Rest rest, float time, float weight) const override;

  // The sampled frame for a time: trunc(rate x time) clamped to 0 .. F - 1.
  DWORD FrameAt(float time) const;

 private:
  struct Entry {
    DWORD offset;  // of the entry in the block
    WORD frame;    // model frame index
    BYTE kind;
  };
  struct Record {
    std::vector<Entry> entries;
  };

  CMotionDataTOD2(IResourceCreator* creator, const CDataBlock& block) : CMotionData(creator, block) {}
  bool Bind();
  float F(DWORD offset) const;
  D3DXVECTOR4 Vec(DWORD offset, float w) const;
  // The camera frame of record n (null when the record has none).
  const Entry* CameraEntry(DWORD n) const;

  // The entries of sampled frame n.
  const std::vector<Entry>& Entries(DWORD n) const { return m_records[m_frameRecords[n]].entries; }

  // Records by their place in the block: frames whose offsets name the same
  // record share it.
  std::vector<Record> m_records;
  std::vector<DWORD> m_frameRecords;  // per sampled frame, its record
};
