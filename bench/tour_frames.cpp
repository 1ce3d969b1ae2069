// Frame times of the whole program through the tour: the headless program
// on the demo data set, on the real clock, at 800 x 600 with default
// settings, driven by the unattended input script (scripts/headless-run.txt
// without its screenshots). It runs twice in one go: with the Direct3D
// stand-in's frame pipelining (frames in flight) and, as the reference,
// without it (QSB_FRAME_PIPELINE=0). The stand-in writes a line per frame
// (QSB_FRAME_STATS, see platform/d3d9/FrameStats.h) and the program marks
// each frame of the tour with its part; this program sums them up per part:
// frames, fps, main-thread CPU per frame, the other threads' CPU per frame
// (mostly the software rasteriser's), time inside Present, draws and state
// calls per frame, and the machine's load average while the part ran (the
// machine is shared: figures move with the load). Per part it also gives the
// time the main thread slept inside draws and StretchRect (blocked_ms, and
// its share of the frame time), the time it waited in draws on purpose for
// the rasteriser to catch up within the frame (throttled_ms, in the JSON),
// the floor, max(main-thread CPU, other
// threads' CPU / rasteriser threads), which is what the frame would take
// with the two halves fully overlapped, and the ratio of the frame time to
// it; per run the program's peak resident memory.
//
//   bench_tour_frames [--whole | --sea] [--pipelined-only] [--ocean N] [--cores LIST] [--out DIR]
//   bench_tour_frames --passes [--step MS] [--only PASS,...] [--cores LIST] [--out DIR]
//
// --ocean N runs with the ocean type N (0 flat, 1 simple waves, 2
// statistical) chosen in the options instead of the device's default (the
// profile names it, and the run starts through the second start button,
// which opens the options on the profile's settings).
// --cores LIST (as taskset's: 0-4 or 1,3,5) runs the program on those cores;
// without it the program inherits this one's cores. The cores it ran on are
// noted in the table and the JSON; the rasteriser threads are LP_NUM_THREADS
// or, without it, one per core.
//
// Without --whole it plays the short form: 30 s of the first part. --sea
// plays the first part and the first 45 s of the voyage at sea (the tour
// plays on the real clock, so the town comes first). --pipelined-only
// leaves out the reference run (quick runs while working on one part).
// The figures go to DIR/tour-frames.json (DIR defaults to tour-frames
// beside the program's build folder) and to standard output as a table.
//
// --passes measures what each pass of the frame (sky, ground, characters,
// shadows, water, ships, effects, flare, ui) costs the rasteriser: the whole
// tour on the fixed-step clock (QSB_FIXED_STEP_MS, default 500 ms a frame,
// so that every run draws the same frames), once with every pass and once
// without each pass (the device's QSB_SKIP_PASSES); a pass's cost per part
// is the rasteriser CPU per frame it takes away (--only: those passes
// alone). Figures go to DIR/tour-passes.json.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/datagen/DataSet.h"

namespace fs = std::filesystem;

namespace {

double NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double load = -1;
  in >> load;
  return load;
}

std::vector<std::string> ReadLines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

enum class Form { kShort, kSea, kWhole };

const char* FormName(Form form) {
  return form == Form::kWhole ? "whole" : (form == Form::kSea ? "sea" : "short");
}

// The unattended script without its screenshots; the short forms keep its
// opening (up to the click that starts the tour), a stretch of the tour (30 s
// of the first part, or the first part and the start of the voyage) and its
// closing (from the Esc that leaves the tour).
std::string MakeScript(const std::vector<std::string>& lines, Form form) {
  std::vector<std::string> kept;
  for (const std::string& line : lines)
    if (line.rfind("screenshot", 0) != 0) kept.push_back(line);
  if (form == Form::kWhole) {
    std::string out;
    for (const std::string& line : kept) out += line + "\n";
    return out;
  }
  size_t clicks = 0, opening = 0, closing = kept.size();
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].rfind("click", 0) == 0 && ++clicks == 2) opening = i + 1;
    if (kept[i].rfind("key ESC", 0) == 0) closing = i;
  }
  std::string out;
  for (size_t i = 0; i < opening; ++i) out += kept[i] + "\n";
  // The first part takes about 90 s after its load; the voyage follows.
  out += form == Form::kSea ? "wait 150000\n" : "wait 30000\n";
  for (size_t i = closing; i < kept.size(); ++i) out += kept[i] + "\n";
  return out;
}

struct Frame {
  int section = -1;
  double end = 0, frame = 0, cpu = 0, present = 0, draws = 0, states = 0, processCpu = 0, blocked = 0, throttled = 0;
};

std::vector<Frame> ReadFrames(const fs::path& path) {
  std::vector<Frame> frames;
  std::vector<std::string> lines = ReadLines(path);
  for (size_t i = 1; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    long number = 0;
    Frame f;
    if (in >> number >> f.section >> f.end >> f.frame >> f.cpu >> f.present >> f.draws >> f.states >> f.processCpu) {
      if (!(in >> f.blocked)) f.blocked = 0;
      if (!(in >> f.throttled)) f.throttled = 0;
      frames.push_back(f);
    }
  }
  return frames;
}

struct LoadSample {
  double at, load;
};

struct PartFigures {
  int frames = 0;
  double seconds = 0, cpu = 0, present = 0, draws = 0, states = 0, load = 0, others = 0, blocked = 0, throttled = 0;
  int loadSamples = 0;
  std::vector<double> frameMs;
};

struct RunResult {
  std::string mode;
  int status = -1;
  double wallSeconds = 0;
  double peakRssMb = 0;
  std::map<int, PartFigures> parts;
};

// The ocean type chosen in the options (-1: the device's default).
int g_oceanType = -1;

// The cores the program runs on (empty: those it inherits).
cpu_set_t g_cores;
bool g_coresGiven = false;

// "0-4" or "1,3,5" (or both mixed) into a set; false for anything else.
bool ParseCores(const std::string& list, cpu_set_t& set) {
  CPU_ZERO(&set);
  size_t start = 0;
  bool any = false;
  while (start < list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(start, end - start);
    char* rest = nullptr;
    const long first = std::strtol(item.c_str(), &rest, 10);
    long last = first;
    if (rest == item.c_str()) return false;
    if (*rest == '-') {
      const char* from = rest + 1;
      last = std::strtol(from, &rest, 10);
      if (rest == from) return false;
    }
    if (*rest != 0 || first < 0 || last < first || last >= CPU_SETSIZE) return false;
    for (long c = first; c <= last; ++c) CPU_SET(int(c), &set);
    any = true;
    start = end + 1;
  }
  return any;
}

std::string CoreList(const cpu_set_t& set) {
  std::string out;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (!CPU_ISSET(c, &set)) continue;
    int last = c;
    while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
    if (!out.empty()) out += ',';
    out += std::to_string(c);
    if (last > c) {
      out += '-';
      out += std::to_string(last);
    }
    c = last;
  }
  return out;
}

// The cores the program runs on, and the rasteriser threads it uses.
cpu_set_t RunCores() {
  cpu_set_t set;
  if (g_coresGiven) return g_cores;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof(set), &set);
  return set;
}

int RasteriserThreads() {
  if (const char* threads = std::getenv("LP_NUM_THREADS")) {
    const long n = std::strtol(threads, nullptr, 10);
    if (n > 0) return int(n);
  }
  cpu_set_t set = RunCores();
  return std::max(1, CPU_COUNT(&set));
}

int RunProgram(const fs::path& folder, const fs::path& program, const std::vector<std::string>& environment,
               const fs::path& errors, double& peakRssMb) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (g_coresGiven && sched_setaffinity(0, sizeof(g_cores), &g_cores) != 0) _exit(127);
    if (chdir(folder.c_str()) != 0) _exit(127);
    const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 2) < 0 || dup2(fd, 1) < 0) _exit(127);
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return -1;
  peakRssMb = double(usage.ru_maxrss) / 1024.0;  // kilobytes
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RunResult Run(const fs::path& data, const fs::path& out, const std::string& mode, const std::string& script,
              bool pipelined, const std::vector<std::string>& extraEnvironment = {}) {
  RunResult result;
  result.mode = mode;
  const fs::path run = out / mode;
  fs::remove_all(run);
  fs::create_directories(run / "config");
  fs::create_directories(run / "runtime");
  if (g_oceanType >= 0) {
    // The options' custom ocean set with the type asked for.
    fs::create_directories(run / "config" / "VELK");
    std::ofstream(run / "config" / "VELK" / "QS Online Benchmark.ini")
        << "[render_d]\nocean_set=dword:3\nocean_type=dword:" << g_oceanType << "\n";
  }
  std::ofstream(run / "input.txt") << script;
  std::vector<std::string> environment = {"QSB_HEADLESS=1",
                                          "SDL_VIDEODRIVER=offscreen",
                                          "SDL_AUDIODRIVER=dummy",
                                          "QSB_AUDIO=null",
                                          "QSB_DESKTOP=1024x768",
                                          "XDG_CONFIG_HOME=" + (run / "config").string(),
                                          "XDG_RUNTIME_DIR=" + (run / "runtime").string(),
                                          "QSB_INPUT_SCRIPT=" + (run / "input.txt").string(),
                                          "QSB_SCREENSHOT_DIR=" + run.string(),
                                          "QSB_FRAME_STATS=" + (run / "frames.tsv").string(),
                                          std::string("QSB_FRAME_PIPELINE=") + (pipelined ? "1" : "0")};
  environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::vector<LoadSample> samples;
  std::mutex mutex;
  std::atomic<bool> done{false};
  std::thread sampler([&] {
    while (!done) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        samples.push_back({NowMs(), LoadAverage()});
      }
      for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const double start = NowMs();
  result.status = RunProgram(data, data / "QSBenchmark", environment, run / "output.txt", result.peakRssMb);
  result.wallSeconds = (NowMs() - start) / 1e3;
  done = true;
  sampler.join();

  // Per part; the first frame of each stretch of a part is left out (it
  // holds the load before it).
  std::vector<Frame> frames = ReadFrames(run / "frames.tsv");
  int previous = -2;
  for (const Frame& f : frames) {
    const bool first = f.section != previous;
    previous = f.section;
    if (f.section < 0 || first) continue;
    PartFigures& p = result.parts[f.section];
    ++p.frames;
    p.seconds += f.frame / 1e3;
    p.cpu += f.cpu;
    p.others += std::max(0.0, f.processCpu - f.cpu);
    p.present += f.present;
    p.blocked += f.blocked;
    p.throttled += f.throttled;
    p.draws += f.draws;
    p.states += f.states;
    p.frameMs.push_back(f.frame);
    for (const LoadSample& s : samples)
      if (s.at > f.end - f.frame && s.at <= f.end) {
        p.load += s.load;
        ++p.loadSamples;
      }
  }
  return result;
}

double Percentile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(q * double(values.size() - 1) + 0.5))];
}

// The passes the program marks (MarkDrawPass in platform/d3d9/D3D9Ext.h).
const char* const kPasses[] = {"sky", "ground", "characters", "shadows", "water", "ships", "effects", "flare", "ui"};

int MeasurePasses(const fs::path& data, const fs::path& out, const std::string& script, long step,
                  const std::string& only) {
  const std::string fixedStep = "QSB_FIXED_STEP_MS=" + std::to_string(step);
  std::vector<RunResult> results;
  results.push_back(Run(data, out, "all", script, true, {fixedStep}));
  for (const char* pass : kPasses) {
    // Whole names between commas (built by appending: GCC 12 warns falsely
    // of overlapping copies for a one-character literal before a string).
    std::string list(1, ','), name(1, ',');
    list += only;
    list += ',';
    name += pass;
    name += ',';
    if (!only.empty() && list.find(name) == std::string::npos) continue;
    results.push_back(
        Run(data, out, std::string("no-") + pass, script, true, {fixedStep, std::string("QSB_SKIP_PASSES=") + pass}));
  }
  const RunResult& all = results.front();
  std::ostringstream json;
  json << "{\n  \"form\": \"passes\",\n  \"step_ms\": " << step << ",\n  \"cores\": \"" << CoreList(RunCores())
       << "\",\n  \"runs\": [";
  std::printf("pass costs (whole tour, fixed step %ld ms), 800 x 600, default settings, LP_NUM_THREADS=%s, cores %s\n",
              step, std::getenv("LP_NUM_THREADS") ? std::getenv("LP_NUM_THREADS") : "(llvmpipe's default)",
              CoreList(RunCores()).c_str());
  std::printf("%-14s %4s %6s %7s %8s %8s %9s %7s %6s\n", "run", "part", "frames", "fps", "cpu_ms", "others",
              "pass_cost", "draws", "load");
  for (size_t r = 0; r < results.size(); ++r) {
    const RunResult& run = results[r];
    json << (r ? "," : "") << "\n    {\"run\": \"" << run.mode << "\", \"exit\": " << run.status
         << ", \"wall_s\": " << run.wallSeconds << ", \"peak_rss_mb\": " << run.peakRssMb << ", \"parts\": [";
    bool firstPart = true;
    for (const auto& [part, p] : run.parts) {
      const double n = std::max(1, p.frames);
      const double fps = p.seconds > 0 ? p.frames / p.seconds : 0;
      const double load = p.loadSamples ? p.load / p.loadSamples : -1;
      // What leaving the pass out saves the other threads, per frame.
      double cost = 0;
      auto reference = all.parts.find(part);
      if (reference != all.parts.end() && r > 0)
        cost = reference->second.others / std::max(1, reference->second.frames) - p.others / n;
      json << (firstPart ? "" : ",") << "\n      {\"part\": " << part << ", \"frames\": " << p.frames
           << ", \"fps\": " << fps << ", \"cpu_ms\": " << p.cpu / n << ", \"other_threads_cpu_ms\": " << p.others / n
           << ", \"pass_cost_ms\": " << cost << ", \"draws\": " << p.draws / n << ", \"load_average\": " << load << "}";
      firstPart = false;
      std::printf("%-14s %4d %6d %7.1f %8.2f %8.2f %9.2f %7.0f %6.1f\n", run.mode.c_str(), part, p.frames, fps,
                  p.cpu / n, p.others / n, cost, p.draws / n, load);
    }
    json << "\n    ]}";
    if (run.status != 0)
      std::printf("%-14s the program ended with status %d (see %s)\n", run.mode.c_str(), run.status,
                  (out / run.mode / "output.txt").c_str());
  }
  json << "\n  ]\n}\n";
  std::ofstream(out / "tour-passes.json") << json.str();
  std::printf("figures: %s\n", (out / "tour-passes.json").c_str());
  for (const RunResult& run : results)
    if (run.status != 0) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Form form = Form::kShort;
  bool reference = true, passes = false;
  long step = 500;
  std::string only;
  fs::path self = fs::canonical("/proc/self/exe").parent_path();
  fs::path out = self.parent_path() / "tour-frames";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--whole") {
      form = Form::kWhole;
    } else if (a == "--sea") {
      form = Form::kSea;
    } else if (a == "--pipelined-only") {
      reference = false;
    } else if (a == "--passes") {
      passes = true;
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--step" && i + 1 < argc) {
      step = std::strtol(argv[++i], nullptr, 10);
    } else if (a == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "--ocean" && i + 1 < argc) {
      const std::string type = argv[++i];
      if (type != "0" && type != "1" && type != "2") {
        std::fprintf(stderr, "tour_frames: --ocean takes 0 (flat), 1 (simple waves) or 2 (statistical)\n");
        return 2;
      }
      g_oceanType = std::stoi(type);
    } else if (a == "--cores" && i + 1 < argc) {
      if (!ParseCores(argv[++i], g_cores)) {
        std::fprintf(stderr, "tour_frames: --cores takes a list such as 0-4 or 1,3,5\n");
        return 2;
      }
      g_coresGiven = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--whole | --sea] [--pipelined-only] [--ocean N] [--cores LIST] [--out DIR]\n"
                   "       %s --passes [--step MS] [--only PASS,...] [--cores LIST] [--out DIR]\n",
                   argv[0], argv[0]);
      return 2;
    }
  }
  const fs::path source = QSB_SOURCE_DIR;
  const std::vector<std::string> scriptLines = ReadLines(source / "scripts" / "headless-run.txt");
  if (scriptLines.empty()) {
    std::fprintf(stderr, "tour_frames: %s/scripts/headless-run.txt cannot be read\n", source.c_str());
    return 1;
  }
  if (!fs::exists(self / "QSBenchmark")) {
    std::fprintf(stderr, "tour_frames: %s/QSBenchmark is not built\n", self.c_str());
    return 1;
  }
  if (step < 1 || step > 1000) {
    std::fprintf(stderr, "tour_frames: --step takes 1 to 1000 ms\n");
    return 2;
  }
  std::string script = MakeScript(scriptLines, passes ? Form::kWhole : form);
  if (g_oceanType >= 0) {
    // The first start button loads the built-in defaults into the options
    // dialog, whose OK would save them over the ocean type in the profile;
    // the second opens the full dialog on the profile's settings.
    const std::string first = "click 200 400\n";
    if (size_t at = script.find(first); at != std::string::npos) script.replace(at, first.size(), "click 400 400\n");
  }

  // The data set with the program and its libraries beside it.
  const fs::path data = out / "data";
  fs::remove_all(data);
  fs::create_directories(data);
  std::string error;
  if (!datagen::WriteDataSet(data, error)) {
    std::fprintf(stderr, "tour_frames: the data set could not be written: %s\n", error.c_str());
    return 1;
  }
  for (const auto& entry : fs::directory_iterator(self)) {
    const std::string name = entry.path().filename().string();
    if (name == "QSBenchmark" || entry.path().extension() == ".so")
      fs::copy_file(entry.path(), data / name, fs::copy_options::overwrite_existing);
  }

  if (passes) return MeasurePasses(data, out, script, step, only);

  std::vector<RunResult> results;
  results.push_back(Run(data, out, "pipelined", script, true));
  if (reference) results.push_back(Run(data, out, "reference", script, false));

  const int threads = RasteriserThreads();
  const std::string cores = CoreList(RunCores());
  std::ostringstream json;
  json << "{\n  \"form\": \"" << FormName(form) << "\",\n  \"ocean_type\": " << g_oceanType << ",\n  \"cores\": \""
       << cores << "\",\n  \"rasteriser_threads\": " << threads << ",\n  \"runs\": [";
  const std::string settings =
      g_oceanType < 0 ? std::string("default settings") : "ocean type " + std::to_string(g_oceanType);
  std::printf("tour frames (%s form), 800 x 600, %s, LP_NUM_THREADS=%s, cores %s (%d rasteriser threads)\n",
              FormName(form), settings.c_str(),
              std::getenv("LP_NUM_THREADS") ? std::getenv("LP_NUM_THREADS") : "(llvmpipe's default)", cores.c_str(),
              threads);
  std::printf("%-10s %4s %6s %7s %8s %8s %8s %8s %8s %8s %6s %8s %6s %7s %7s %6s\n", "run", "part", "frames", "fps",
              "frame_ms", "p95_ms", "cpu_ms", "others", "present", "blocked", "block%", "floor", "ratio", "draws",
              "states", "load");
  for (size_t r = 0; r < results.size(); ++r) {
    const RunResult& run = results[r];
    json << (r ? "," : "") << "\n    {\"mode\": \"" << run.mode << "\", \"exit\": " << run.status
         << ", \"wall_s\": " << run.wallSeconds << ", \"peak_rss_mb\": " << run.peakRssMb << ", \"parts\": [";
    bool firstPart = true;
    for (const auto& [part, p] : run.parts) {
      const double n = std::max(1, p.frames);
      const double fps = p.seconds > 0 ? p.frames / p.seconds : 0;
      const double load = p.loadSamples ? p.load / p.loadSamples : -1;
      const double frameMs = p.seconds * 1e3 / n;
      // The frame with its two halves overlapped: the longer of the main
      // thread's CPU and the rasteriser threads' CPU shared among them.
      const double floor = std::max(p.cpu / n, p.others / n / threads);
      const double ratio = floor > 0 ? frameMs / floor : 0;
      const double blockedShare = p.seconds > 0 ? p.blocked / (p.seconds * 1e3) : 0;
      json << (firstPart ? "" : ",") << "\n      {\"part\": " << part << ", \"frames\": " << p.frames
           << ", \"fps\": " << fps << ", \"frame_ms\": " << frameMs
           << ", \"frame_ms_p95\": " << Percentile(p.frameMs, 0.95) << ", \"cpu_ms\": " << p.cpu / n
           << ", \"other_threads_cpu_ms\": " << p.others / n << ", \"present_ms\": " << p.present / n
           << ", \"blocked_ms\": " << p.blocked / n << ", \"blocked_share\": " << blockedShare
           << ", \"throttled_ms\": " << p.throttled / n
           << ", \"floor_ms\": " << floor << ", \"frame_floor_ratio\": " << ratio << ", \"draws\": " << p.draws / n
           << ", \"state_calls\": " << p.states / n << ", \"load_average\": " << load << "}";
      firstPart = false;
      std::printf("%-10s %4d %6d %7.1f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %5.1f%% %8.2f %6.2f %7.0f %7.0f %6.1f\n",
                  run.mode.c_str(), part, p.frames, fps, frameMs, Percentile(p.frameMs, 0.95), p.cpu / n, p.others / n,
                  p.present / n, p.blocked / n, 100.0 * blockedShare, floor, ratio, p.draws / n, p.states / n, load);
    }
    json << "\n    ]}";
    std::printf("%-10s peak resident memory %.0f MB\n", run.mode.c_str(), run.peakRssMb);
    if (run.status != 0)
      std::printf("%-10s the program ended with status %d (see %s)\n", run.mode.c_str(), run.status,
                  (out / run.mode / "output.txt").c_str());
  }
  json << "\n  ]\n}\n";
  std::ofstream(out / "tour-frames.json") << json.str();
  std::printf("figures: %s\n", (out / "tour-frames.json").c_str());
  for (const RunResult& run : results)
    if (run.status != 0) return 1;
  return 0;
}
