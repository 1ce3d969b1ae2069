// Per-frame figures of the device for the frame-time benchmark: with
// QSB_FRAME_STATS naming a file, every Present appends one line to it
// (tab-separated, a header first):
//   frame       frames presented by the process, from 1
//   section     the section the program marked the frame with
//               (MarkFrameSection in D3D9Ext.h), -1 for none
//   end_ms      the monotonic clock (CLOCK_MONOTONIC, ms) when Present returned
//   frame_ms    wall time since the previous Present returned
//   cpu_ms      CPU time of the rendering thread over the same span
//   present_ms  wall time inside Present
//   draws       draws that reached the GL
//   state_calls Direct3D state calls (Set* of states, transforms, textures,
//               streams, shaders and constants, targets, lights, materials)
//   process_cpu_ms CPU time of the whole process over the span of frame_ms
//               (less cpu_ms: mostly the software rasteriser's threads)
//   blocked_ms  time the rendering thread slept inside draws and StretchRect
//               waiting for the driver: the wall time of those calls that
//               lasted over kLongCallMs, at most the thread's time off the
//               CPU outside Present that was not spent waiting for a CPU in
//               the run queue (the thread's scheduler figures), so that a
//               loaded machine's preemptions do not count as waits. A bound:
//               the scheduler figures cost a system call and are read at
//               Present only, so other sleeps of a frame with long calls
//               may count too
//   throttled_ms time the rendering thread waited inside draws on purpose,
//               for the rasteriser to catch up with the work queued
//               within the frame (the device's chunks in flight); not
//               in blocked_ms
// Off by default: the counters are always kept (an increment each), the
// file is written only when asked for. Rendering thread only.
//
// Draw passes, a debug switch: the program marks the draws that follow
// with a pass name (MarkDrawPass in D3D9Ext.h); QSB_SKIP_PASSES lists
// names (comma-separated) whose draws are left out, so that a run without
// a pass shows what that pass costs. A pass lasts until the next mark or
// Present.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace d3d9 {

class FrameStats {
 public:
  // Writes to `path`; an empty path writes nothing.
  explicit FrameStats(const char* path);
  ~FrameStats();
  FrameStats(const FrameStats&) = delete;
  FrameStats& operator=(const FrameStats&) = delete;

  void CountDraw() { ++m_draws; }
  void CountState() { ++m_stateCalls; }
  void MarkSection(int section) { m_section = section; }
  // The draws that follow belong to the pass `name` (null: none).
  void MarkPass(const char* name);
  // Whether the current pass is one left out.
  bool SkippingDraws() const { return m_skipping; }
  // The passes to leave out, comma-separated (as QSB_SKIP_PASSES).
  void SetSkippedPasses(const char* list);
  // Brackets a call that may wait for the driver (draws, StretchRect).
  double BeginCall() const { return m_out ? NowMs() : 0; }
  void EndCall(double start) {
    if (!m_out) return;
    const double wall = NowMs() - start - m_callThrottledMs;
    m_throttledMs += m_callThrottledMs;
    m_callThrottledMs = 0;
    if (wall >= kLongCallMs) m_longCallMs += wall;
  }
  // A deliberate wait of `ms` inside the bracketed call under way.
  void NoteThrottle(double ms) {
    if (m_out) m_callThrottledMs += ms;
  }
  // Calls shorter than this hold no wait worth counting (the clock is read
  // twice per call; only long ones are summed).
  static constexpr double kLongCallMs = 0.5;
  void BeginPresent();
  void EndPresent();
  bool Enabled() const { return m_out != nullptr; }
  // The counts of the frame under way.
  uint64_t Draws() const { return m_draws; }
  uint64_t StateCalls() const { return m_stateCalls; }

  // The monotonic clock and this thread's CPU clock, in milliseconds.
  static double NowMs();
  static double ThreadCpuMs();
  static double ProcessCpuMs();
  // This thread's time on a CPU and waiting in the run queue (ms), from the
  // scheduler's figures; false when they cannot be read.
  static bool ThreadScheduling(double& runMs, double& queuedMs);

 private:
  std::FILE* m_out = nullptr;
  uint64_t m_draws = 0;
  uint64_t m_stateCalls = 0;
  int m_section = -1;
  std::vector<std::string> m_skippedPasses;
  bool m_skipping = false;
  double m_presentStart = 0;
  double m_lastEnd = 0;
  double m_lastCpu = 0;
  double m_lastProcessCpu = 0;
  double m_longCallMs = 0;
  double m_callThrottledMs = 0;  // of the call under way
  double m_throttledMs = 0;      // of the frame
  // At the end of the previous Present and at the start of this one.
  double m_lastRun = 0, m_lastQueued = 0;
  double m_offCpuOutsidePresent = 0;
};

// Brackets one call for the blocked-in-draws figure of ProcessFrameStats.
class TimedCall {
 public:
  TimedCall();
  ~TimedCall();
  TimedCall(const TimedCall&) = delete;
  TimedCall& operator=(const TimedCall&) = delete;

 private:
  double m_start;
};

// The stats of the process (one file for every device of it), written to
// the file QSB_FRAME_STATS names.
FrameStats& ProcessFrameStats();

}  // namespace d3d9
