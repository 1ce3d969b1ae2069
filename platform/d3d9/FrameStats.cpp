/*
 * Keeps the per-frame figures and writes them out. The constructor reads the pass skip list, opens
 * the file and takes first readings of the clocks and scheduler figures. Counters grow during the
 * frame, and each Present is bracketed by BeginPresent and EndPresent. EndPresent writes one line
 * of differences against the readings of the previous EndPresent, then resets the per-frame
 * figures. TimedCall brackets a call through BeginCall and EndCall of the one process-wide
 * instance.
 */
#include "platform/d3d9/FrameStats.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>

#include "platform/win32/Win32.h"

namespace d3d9 {

FrameStats::FrameStats(const char* path) {
  // The skip list is read before the path check, so passes can be skipped without a statistics
  // file.
  SetSkippedPasses(std::getenv("QSB_SKIP_PASSES"));
  if (!path || !*path) return;
  m_out = std::fopen(path, "w");
  if (!m_out) {
    std::fprintf(stderr, "d3d9: frame statistics: %s cannot be written\n", path);
    return;
  }
  std::fprintf(m_out,
               "frame\tsection\tend_ms\tframe_ms\tcpu_ms\tpresent_ms\tdraws\tstate_calls\tprocess_cpu_ms\tblocked_"
               "ms\tthrottled_ms\n");
  // These are the baselines for the first line's differences; without them the first frame would
  // count from clock zero.
  m_lastEnd = NowMs();
  m_lastCpu = ThreadCpuMs();
  m_lastProcessCpu = ProcessCpuMs();
  ThreadScheduling(m_lastRun, m_lastQueued);
}

FrameStats::~FrameStats() {
  if (m_out) std::fclose(m_out);
}

double FrameStats::NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double FrameStats::ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void FrameStats::SetSkippedPasses(const char* list) {
  m_skippedPasses.clear();
  m_skipping = false;
  if (!list) return;
  std::string names = list;
  size_t start = 0;
  // Splits on commas and drops empty pieces: "a,,b," gives a and b. The <= lets the piece after
  // the last comma be taken; start then passes the size and the loop ends.
  while (start <= names.size()) {
    size_t end = names.find(',', start);
    if (end == std::string::npos) end = names.size();
    if (end > start) m_skippedPasses.push_back(names.substr(start, end - start));
    start = end + 1;
  }
}

void FrameStats::MarkPass(const char* name) {
  // A mark ends the previous pass, so skipping is cleared before the lookup; with an empty list
  // nothing is skipped.
  m_skipping = false;
  if (!name || m_skippedPasses.empty()) return;
  for (const std::string& skipped : m_skippedPasses)
    if (skipped == name) m_skipping = true;
}

double FrameStats::ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

bool FrameStats::ThreadScheduling(double& runMs, double& queuedMs) {
  std::FILE* in = std::fopen("/proc/thread-self/schedstat", "r");
  if (!in) return false;
  unsigned long long run = 0, queued = 0;
  const bool read = std::fscanf(in, "%llu %llu", &run, &queued) == 2;
  std::fclose(in);
  if (!read) return false;
  // The first two numbers are run time and run-queue wait in nanoseconds, hence the division by
  // 1e6.
  runMs = double(run) / 1e6;
  queuedMs = double(queued) / 1e6;
  return true;
}

void FrameStats::BeginPresent() {
  if (!m_out) return;
  m_presentStart = NowMs();
  // Off the CPU since the last Present, and not for want of a CPU: asleep.
  double run = 0, queued = 0;
  m_offCpuOutsidePresent = 0;
  if (ThreadScheduling(run, queued))
    m_offCpuOutsidePresent = (m_presentStart - m_lastEnd) - (run - m_lastRun) - (queued - m_lastQueued);
  else
    m_offCpuOutsidePresent = m_longCallMs;
}

void FrameStats::EndPresent() {
  if (m_out) {
    const double end = NowMs(), cpu = ThreadCpuMs(), processCpu = ProcessCpuMs();
    // The long calls' wall time, capped by the time asleep and floored at 0: 3 ms of long calls
    // with 5 ms asleep counts 3; with 2 ms asleep it counts 2.
    const double blocked = std::max(0.0, std::min(m_longCallMs, m_offCpuOutsidePresent));
    std::fprintf(m_out, "%lu\t%d\t%.3f\t%.3f\t%.3f\t%.3f\t%llu\t%llu\t%.3f\t%.3f\t%.3f\n",
                 (unsigned long)win32::LastPresentedFrame().number, m_section, end, end - m_lastEnd, cpu - m_lastCpu,
                 end - m_presentStart, (unsigned long long)m_draws, (unsigned long long)m_stateCalls,
                 processCpu - m_lastProcessCpu, blocked, m_throttledMs);
    m_lastEnd = end;
    m_lastCpu = cpu;
    m_lastProcessCpu = processCpu;
    ThreadScheduling(m_lastRun, m_lastQueued);
  }
  // The counters reset even without a file, so Draws and StateCalls always cover the frame under
  // way.
  m_draws = m_stateCalls = 0;
  m_longCallMs = 0;
  m_throttledMs = 0;
  m_section = -1;
  m_skipping = false;
}

TimedCall::TimedCall() : m_start(ProcessFrameStats().BeginCall()) {}

TimedCall::~TimedCall() {
  ProcessFrameStats().EndCall(m_start);
}

FrameStats& ProcessFrameStats() {
  // Built on first use from QSB_FRAME_STATS and shared by every device of the process.
  static FrameStats stats(std::getenv("QSB_FRAME_STATS"));
  return stats;
}

}  // namespace d3d9
