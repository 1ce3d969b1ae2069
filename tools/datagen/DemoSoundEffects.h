// The demo sound effects: all 37 wave banks, each holding the sounds that
// the effect player plays from the bank slot that its place's bank set puts
// it in. The samples are synthesised deterministically.
#pragma once

#include <vector>

#include "tools/datagen/WaveBankWriter.h"

namespace datagen {

enum class DemoSoundKind { Click, Chime, Loop, Voice, Wave, Life, Gull, Cannon, Thunder, OneShot, Wind, Rain };

// A run of sound ids (the high byte is the bank slot, the low byte the
// sound's index in the bank) and the banks that hold them.
struct DemoSoundRow {
  WORD firstId;
  WORD lastId;
  std::vector<int> banks;
  DemoSoundKind kind;
  const char* what;
};

const std::vector<DemoSoundRow>& DemoSoundRows();

// The 37 banks (positional banks have mono layers; loops carry the loop
// flag; IMA ADPCM at 505 and 1017 samples per block and 8- and 16-bit PCM
// layers occur).
std::vector<WaveBank> DemoWaveBanks();

}  // namespace datagen
