// Checks of the score display over a run: a sequence of screenshots, each
// with the frame it shows and the score display read from it. Scores are
// counted in frames, so each part's score rises by the frames drawn between
// two screenshots times 100 / (30 x the part's reference seconds), give or
// take the 1 the display's truncation costs.
#pragma once

#include <string>
#include <vector>

#include "app/tour/tests/support/HudReader.h"

namespace hudread {

struct Observation {
  std::string name;  // for messages
  long frame = 0;    // the frame the screenshot shows
  DisplayReading reading;
};

// The reference seconds of the three parts.
struct References {
  double seconds[3];
};

// Checks `observations` (in order); answers what was wrong, one line each
// (empty: all good). `expectWrap`: the run went round the whole tour into
// the next cycle's part 0, and the sequence must show it.
std::vector<std::string> CheckScores(const std::vector<Observation>& observations, const References& references,
                                     bool expectWrap);

}  // namespace hudread
