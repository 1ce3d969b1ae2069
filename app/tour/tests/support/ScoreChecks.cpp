/*
 * Checks a sequence of score display readings in two passes. The first looks at each screenshot
 * alone: it must be readable, row 0 muted and row 1 bright, a dashed total may stand only beside
 * dashed parts, and each total must be the sum of its parts. Any problem there returns before the
 * second pass. The second pass compares each screenshot with the one before. A change in the
 * previous run's row marks the tour coming round; otherwise no score may fall, and while one part
 * runs only that part may rise, by the expected amount.
 */
#include "app/tour/tests/support/ScoreChecks.h"

#include <cmath>
#include <sstream>

namespace hudread {

namespace {

int Shown(const GroupReading& g) {
  // Dashes and unreadable groups count as -1, below any shown value, so a dash becoming 0 counts
  // as a rise.
  return g.kind == GroupReading::kValue ? g.value : -1;
}

// The running part of this run's row: the last part that shows a value.
int RunningPart(const RowReading& row) {
  // Example: parts 120, 45, --- give 1; all dashes give -1.
  int running = -1;
  for (int i = 0; i < 3; ++i)
    if (row.parts[i].kind == GroupReading::kValue) running = i;
  return running;
}

bool SameRow(const RowReading& a, const RowReading& b) {
  for (int i = 0; i < 3; ++i)
    if (a.parts[i].kind != b.parts[i].kind || Shown(a.parts[i]) != Shown(b.parts[i])) return false;
  // Shades are not compared, only what each group shows.
  return a.total.kind == b.total.kind && Shown(a.total) == Shown(b.total);
}

}  // namespace

std::vector<std::string> CheckScores(const std::vector<Observation>& observations, const References& references,
                                     bool expectWrap) {
  std::vector<std::string> problems;
  auto fail = [&](const Observation& o, const std::string& what) {
    problems.push_back(o.name + " (frame " + std::to_string(o.frame) + ", " + o.reading.Describe() + "): " + what);
  };

  for (const Observation& o : observations) {
    if (!o.reading.Complete()) {
      fail(o, "the display cannot be read");
      continue;
    }
    for (int r = 0; r < 2; ++r) {
      const RowReading& row = o.reading.rows[r];
      const bool bright = r == 1;
      // Every group must carry its row's shade, and each group that does not adds its own line.
      for (const GroupReading* g : {&row.parts[0], &row.parts[1], &row.parts[2], &row.total})
        if (g->bright != bright) fail(o, r == 0 ? "the last run's row is not muted" : "this run's row is not bright");
      if (row.total.kind == GroupReading::kDash) {
        // The last run's row shows dashes only before a first cycle ended;
        // this run's total is never a dash while the display runs.
        for (const GroupReading& part : row.parts)
          if (part.kind != GroupReading::kDash) fail(o, "a part shows a value beside a dashed total");
        if (r == 1) fail(o, "this run's total is a dash");
        continue;
      }
      int sum = 0;
      bool capped = false;
      for (const GroupReading& part : row.parts) {
        if (part.kind == GroupReading::kValue) sum += part.value;
        // A part at 999 may have stopped counting, so its row's sum proves nothing; a total of
        // 9999 or more is skipped too. Example: 23 + 45 + a dash must show 68.
        capped = capped || (part.kind == GroupReading::kValue && part.value == 999);
      }
      if (!capped && row.total.value < 9999 && row.total.value != sum)
        fail(o, "row " + std::to_string(r) + "'s total is not the sum of its parts");
    }
  }
  // The pair checks run only when every screenshot passed on its own.
  if (!problems.empty()) return problems;

  bool wrapped = false;
  for (size_t i = 1; i < observations.size(); ++i) {
    const Observation& a = observations[i - 1];
    const Observation& b = observations[i];
    const long frames = b.frame - a.frame;
    if (frames < 0) {
      fail(b, "its frame comes before the previous screenshot's");
      continue;
    }
    const RowReading& before = a.reading.rows[1];
    const RowReading& after = b.reading.rows[1];
    // Any difference in the previous run's row between two screenshots is taken as the wrap.
    if (!SameRow(a.reading.rows[0], b.reading.rows[0])) {
      // The tour came round: the last run's row shows the cycle just ended,
      // no less than it had reached, every part above 0, and this run starts
      // again from part 0.
      wrapped = true;
      const RowReading& last = b.reading.rows[0];
      for (int p = 0; p < 3; ++p) {
        // A dash counts as -1 here, so a finished cycle with a dashed part fails.
        if (Shown(last.parts[p]) <= 0) fail(b, "part " + std::to_string(p) + " of the finished cycle is not above 0");
        if (Shown(last.parts[p]) < Shown(before.parts[p]))
          fail(b, "part " + std::to_string(p) + " of the finished cycle shows less than it had reached");
      }
      // After the wrap, this run must show a value in part 0 only, with parts 1 and 2 dashed.
      if (RunningPart(after) != 0 || after.parts[1].kind != GroupReading::kDash ||
          after.parts[2].kind != GroupReading::kDash)
        fail(b, "this run does not restart from part 0");
      continue;
    }
    const int running = RunningPart(before);
    for (int p = 0; p < 3; ++p) {
      if (Shown(after.parts[p]) < Shown(before.parts[p]))
        fail(b, "part " + std::to_string(p) + " fell from " + std::to_string(Shown(before.parts[p])));
    }
    if (Shown(after.total) < Shown(before.total)) fail(b, "the total fell");
    if (RunningPart(after) != running) continue;  // a part ended between the two: its share is unknown
    for (int p = 0; p < 3; ++p) {
      if (p != running) {
        if (Shown(after.parts[p]) != Shown(before.parts[p]))
          fail(b, "part " + std::to_string(p) + " changed while part " + std::to_string(running) + " runs");
        continue;
      }
      if (Shown(before.parts[p]) >= 999) continue;  // capped
      // Example: 60 frames of a part with 20 reference seconds gives 60 × 100 / (30 × 20) = 10, so
      // the rise must lie between 9 and 11.
      const double expected = double(frames) * 100.0 / (30.0 * references.seconds[p]);
      const double rise = Shown(after.parts[p]) - Shown(before.parts[p]);
      if (std::fabs(rise - expected) > 1.0) {
        std::ostringstream what;
        what << "part " << p << " rose by " << rise << " over " << frames << " frames, not " << expected << " ± 1";
        fail(b, what.str());
      }
    }
  }
  // An empty sequence adds no line here.
  if (expectWrap && !wrapped && !observations.empty())
    problems.push_back("the screenshots never show the tour coming round into its next cycle");
  return problems;
}

}  // namespace hudread
