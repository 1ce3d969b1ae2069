// Where the mix goes: SDL2 audio, nothing (null) or a WAV file, each pulling
// frames from the mixer at the pace of its clock; or, with a manual clock,
// the caller's thread and memory.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/dsound/Mixer.h"

namespace dsound::detail {
namespace {

// Mixes `frames` frames into `out` and signals the events that fired.
void Pull(std::vector<BYTE>& out, DWORD frames) {
  std::vector<HANDLE> events;
  {
    Mixer& m = Mixer::Get();
    std::lock_guard lock(m.mutex);
    out.resize(static_cast<size_t>(frames) * m.PrimaryBlockAlign());
    if (frames > 0) m.Render(out.data(), frames, &events);
  }
  for (HANDLE e : events) SetEvent(e);
}

WAVEFORMATEX PrimaryFormat() {
  Mixer& m = Mixer::Get();
  std::lock_guard lock(m.mutex);
  return m.primaryFormat;
}

class Output {
 public:
  virtual ~Output() = default;
  virtual const char* Name() const = 0;
  uint64_t Consumed() const { return m_consumed.load(); }

 protected:
  std::atomic<uint64_t> m_consumed{0};
};

// A WAV file written as the mix comes; the header's sizes are completed
// when the file closes.
class WavWriter {
 public:
  WavWriter(const std::string& path, const WAVEFORMATEX& format) : m_format(format) {
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file) {
      std::fprintf(stderr, "dsound: cannot write the WAV file %s; the mix is discarded\n", path.c_str());
      return;
    }
    WriteHeader(0);
  }
  ~WavWriter() {
    if (!m_file) return;
    std::fseek(m_file, 0, SEEK_SET);
    WriteHeader(m_data);
    std::fclose(m_file);
  }
  void Write(const std::vector<BYTE>& bytes) {
    if (!m_file) return;
    // A RIFF file holds at most 4 GiB: what does not fit is dropped.
    const uint64_t room = 0xFFFFFFFFull - 36 - m_data;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(room, bytes.size()));
    if (n > 0 && std::fwrite(bytes.data(), 1, n, m_file) == n) m_data += n;
  }

 private:
  static void Put32(BYTE* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
  }
  static void Put16(BYTE* p, uint16_t v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
  }
  void WriteHeader(uint64_t data) {
    BYTE h[44];
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, static_cast<uint32_t>(36 + data));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, WAVE_FORMAT_PCM);
    Put16(h + 22, m_format.nChannels);
    Put32(h + 24, m_format.nSamplesPerSec);
    Put32(h + 28, m_format.nAvgBytesPerSec);
    Put16(h + 32, m_format.nBlockAlign);
    Put16(h + 34, m_format.wBitsPerSample);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, static_cast<uint32_t>(data));
    std::fwrite(h, 1, sizeof(h), m_file);
  }

  WAVEFORMATEX m_format;
  std::FILE* m_file = nullptr;
  uint64_t m_data = 0;
};

// Null and WAV outputs: a thread that pulls the frames due by their clock,
// one 10 ms period at a time. The clock is the monotonic one, unless the
// process runs on the fixed-step clock (QSB_FIXED_STEP_MS): its time moves a
// step per frame however long the frame takes, and the mix follows it, so
// that what the program did at a moment of its clock (a click, a scene) is
// in the WAV file at that moment's place. A WAV output that follows it says
// on standard error which clock time its first frame is.
class PacedOutput final : public Output {
 public:
  PacedOutput(bool wav, const std::string& path) : m_wav(wav), m_format(PrimaryFormat()) {
    if (wav) m_writer = std::make_unique<WavWriter>(path, m_format);
    m_followsProgram = win32::FixedStepFromEnvironment() != 0;
    if (m_followsProgram) {
      m_startTick = timeGetTime();
      if (m_wav)
        std::fprintf(stderr, "dsound: the WAV output follows the program's clock from %lu ms\n",
                     static_cast<unsigned long>(m_startTick));
    }
    m_thread = std::thread([this] { Run(); });
  }
  ~PacedOutput() override {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }
  const char* Name() const override { return m_wav ? "wav" : "null"; }

 private:
  void Run() {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const DWORD rate = m_format.nSamplesPerSec;
    const DWORD period = std::max<DWORD>(1, rate / 100);
    const auto periodTime = std::chrono::microseconds(static_cast<uint64_t>(period) * 1000000 / rate);
    std::vector<BYTE> chunk;
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
      lock.unlock();
      uint64_t due = 0;
      if (m_followsProgram) {
        due = static_cast<uint64_t>(timeGetTime() - m_startTick) * rate / 1000;
      } else {
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        due = static_cast<uint64_t>(elapsed) * rate / 1000000;
      }
      while (m_consumed.load() + period <= due) {
        Pull(chunk, period);
        if (m_writer) m_writer->Write(chunk);
        m_consumed += period;
      }
      lock.lock();
      // The program's clock is looked at again a period of real time later.
      const uint64_t next = m_consumed.load() + period;
      const auto at =
          m_followsProgram ? Clock::now() + periodTime : start + std::chrono::microseconds(next * 1000000 / rate);
      m_wake.wait_until(lock, at, [this] { return m_stop; });
    }
  }

  bool m_wav;
  WAVEFORMATEX m_format;
  bool m_followsProgram = false;
  DWORD m_startTick = 0;
  std::unique_ptr<WavWriter> m_writer;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;
  std::thread m_thread;
};

void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}

// ALSA's library writes its own lines on standard error when it cannot open
// a device (no sound card, say), before SDL tells us in one error. SDL loads
// the library itself, by the same name: loaded here first, it gets a
// silent error handler, which stays while the library stays loaded.
void SilenceAlsaErrors() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&SilentAlsaError);
    // The handle is kept: the handler lives in the library's state.
  });
}

// SDL2 audio: SDL's audio thread pulls the mix through the callback.
class SdlOutput final : public Output {
 public:
  // Opens the device; Opened() tells whether it worked.
  SdlOutput(const std::string& deviceName) {
    SilenceAlsaErrors();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      m_error = SDL_GetError();
      return;
    }
    m_initialised = true;
    const WAVEFORMATEX f = PrimaryFormat();
    m_blockAlign = f.nBlockAlign;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(f.nSamplesPerSec);
    want.format = f.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(f.nChannels);
    want.samples = 512;
    want.callback = &SdlOutput::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    m_device = SDL_OpenAudioDevice(deviceName.empty() ? nullptr : deviceName.c_str(), 0, &want, &have, 0);
    if (m_device == 0) {
      m_error = SDL_GetError();
      return;
    }
    SDL_PauseAudioDevice(m_device, 0);
  }
  ~SdlOutput() override {
    if (m_device != 0) SDL_CloseAudioDevice(m_device);
    if (m_initialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  bool Opened() const { return m_device != 0; }
  const std::string& Error() const { return m_error; }
  const char* Name() const override { return "sdl"; }

 private:
  static void SDLCALL Callback(void* user, Uint8* stream, int length) {
    auto* self = static_cast<SdlOutput*>(user);
    const DWORD frames = static_cast<DWORD>(length) / self->m_blockAlign;
    Pull(self->m_chunk, frames);
    std::memcpy(stream, self->m_chunk.data(), std::min<size_t>(self->m_chunk.size(), static_cast<size_t>(length)));
    if (self->m_chunk.size() < static_cast<size_t>(length))
      std::memset(stream + self->m_chunk.size(), 0, static_cast<size_t>(length) - self->m_chunk.size());
    self->m_consumed += frames;
  }

  bool m_initialised = false;
  SDL_AudioDeviceID m_device = 0;
  DWORD m_blockAlign = 1;
  std::vector<BYTE> m_chunk;
  std::string m_error;
};

struct Outputs {
  std::mutex mutex;
  bool chosen = false;
  OutputChoice choice;
  bool manual = false;
  int devices = 0;
  GUID device{};
  std::unique_ptr<Output> running;
  std::vector<BYTE> captured;
  // SDL could not open this device (its SDL name) for the current choice:
  // it is not tried again, and said once.
  bool sdlFailed = false;
  std::string sdlFailedName;
};

Outputs& State() {
  static Outputs* outputs = new Outputs;
  return *outputs;
}

const OutputChoice& Choice(Outputs& o) {
  if (!o.chosen) {
    o.choice = OutputFromEnvironment();
    o.chosen = true;
  }
  return o.choice;
}

std::vector<OutputDevice> DevicesOf(const OutputChoice& choice);

// The SDL name of an enumerated device ("" for the default device).
std::string SdlNameOf(const OutputChoice& choice, const GUID& guid) {
  if (guid == GUID_NULL) return std::string();
  for (const OutputDevice& d : DevicesOf(choice))
    if (d.guid == guid && d.module == "sdl") return d.description;
  return std::string();
}

// Opens the chosen output. Called with the outputs' lock held.
void Open(Outputs& o) {
  const OutputChoice& choice = Choice(o);
  if (choice.kind == OutputChoice::Sdl) {
    const std::string name = SdlNameOf(choice, o.device);
    if (!o.sdlFailed || o.sdlFailedName != name) {
      auto sdl = std::make_unique<SdlOutput>(name);
      if (sdl->Opened()) {
        o.running = std::move(sdl);
        return;
      }
      std::fprintf(stderr, "dsound: no SDL audio device (%s); the mix is discarded\n", sdl->Error().c_str());
      o.sdlFailed = true;
      o.sdlFailedName = name;
    }
    o.running = std::make_unique<PacedOutput>(false, std::string());
    return;
  }
  o.running = std::make_unique<PacedOutput>(choice.kind == OutputChoice::Wav, choice.path);
}

uint64_t GuidHash(const std::string& text, uint64_t seed) {
  uint64_t h = seed;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001B3ull;
  }
  return h;
}

// QSB_THREAD_REPORT=1: at its exit the process says on standard error
// whether an output (and with it the mixer's thread or SDL's audio thread)
// is still open, for tests of a clean shutdown.
struct OutputExitReport {
  ~OutputExitReport() {
    const char* wanted = std::getenv("QSB_THREAD_REPORT");
    if (!wanted || std::strcmp(wanted, "1") != 0) return;
    Outputs& o = State();
    std::lock_guard lock(o.mutex);
    if (o.running)
      std::fprintf(stderr, "dsound: output %s still open at exit\n", o.running->Name());
    else
      std::fprintf(stderr, "dsound: no output open at exit\n");
  }
} g_outputExitReport;

}  // namespace

void DeviceOpened(const GUID& device) {
  Outputs& o = State();
  std::lock_guard lock(o.mutex);
  if (o.devices++ == 0) o.device = device;
  if (!o.manual && !o.running) Open(o);
}

void DeviceClosed() {
  std::unique_ptr<Output> closing;
  {
    Outputs& o = State();
    std::lock_guard lock(o.mutex);
    if (o.devices > 0 && --o.devices == 0) closing = std::move(o.running);
  }
}

void FormatChanged() {
  Outputs& o = State();
  std::lock_guard lock(o.mutex);
  if (!o.running) return;
  o.running.reset();
  Open(o);
}

bool ManualMode() {
  Outputs& o = State();
  std::lock_guard lock(o.mutex);
  return o.manual;
}

GUID GuidOfName(const std::string& name) {
  const uint64_t a = GuidHash(name, 0xCBF29CE484222325ull);
  const uint64_t b = GuidHash(name, 0x84222325CBF29CE4ull);
  GUID g{};
  g.Data1 = static_cast<DWORD>(a >> 32);
  g.Data2 = static_cast<WORD>(a >> 16);
  g.Data3 = static_cast<WORD>((a & 0x0FFF) | 0x5000);  // a name-based GUID
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<BYTE>(b >> (8 * i));
  g.Data4[0] = static_cast<BYTE>((g.Data4[0] & 0x3F) | 0x80);
  return g;
}

std::vector<OutputDevice> ListOutputDevices() {
  OutputChoice choice;
  {
    Outputs& o = State();
    std::lock_guard lock(o.mutex);
    choice = Choice(o);
  }
  return DevicesOf(choice);
}

namespace {

std::vector<OutputDevice> DevicesOf(const OutputChoice& choice) {
  std::vector<OutputDevice> list;
  auto add = [&](const std::string& description, const char* module) {
    list.push_back({GuidOfName(std::string(module) + ":" + description), description, module});
  };
  if (choice.kind == OutputChoice::Wav) {
    add("WAV", "wav");
  } else if (choice.kind == OutputChoice::Null) {
    add("null", "null");
  } else if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i)
      if (const char* name = SDL_GetAudioDeviceName(i, 0)) add(name, "sdl");
    if (list.empty()) {
      const char* driver = SDL_GetCurrentAudioDriver();
      add(std::string("SDL audio (") + (driver ? driver : "default") + ")", "sdl-default");
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  } else {
    add("null", "null");
  }
  return list;
}

}  // namespace

}  // namespace dsound::detail

namespace dsound {

using namespace detail;

OutputChoice OutputFromEnvironment() {
  OutputChoice choice;
  const char* value = std::getenv("QSB_AUDIO");
  if (!value || !*value) return choice;
  const std::string text = value;
  if (text == "sdl") return choice;
  if (text == "null") {
    choice.kind = OutputChoice::Null;
  } else if (text.rfind("wav:", 0) == 0 && text.size() > 4) {
    choice.kind = OutputChoice::Wav;
    choice.path = text.substr(4);
  } else {
    std::fprintf(stderr, "dsound: QSB_AUDIO=%s is not sdl, null or wav:PATH; using sdl\n", value);
  }
  return choice;
}

void SetOutput(const OutputChoice& choice) {
  Outputs& o = State();
  std::lock_guard lock(o.mutex);
  o.choice = choice;
  o.chosen = true;
  o.sdlFailed = false;
  if (o.running) {
    o.running.reset();
    Open(o);
  }
}

std::string CurrentOutputName() {
  Outputs& o = State();
  std::lock_guard lock(o.mutex);
  if (o.manual) return "manual";
  return o.running ? o.running->Name() : "";
}

uint64_t ConsumedFrames() {
  Outputs& o = State();
  std::lock_guard lock(o.mutex);
  return o.running ? o.running->Consumed() : 0;
}

ManualClock::ManualClock(win32::ManualTickSource* ticks) : m_ticks(ticks) {
  Outputs& o = State();
  std::lock_guard lock(o.mutex);
  o.manual = true;
  o.running.reset();
  o.captured.clear();
}

ManualClock::~ManualClock() {
  Outputs& o = State();
  std::lock_guard lock(o.mutex);
  o.manual = false;
  o.captured.clear();
  if (o.devices > 0) Open(o);
}

bool ManualClock::Advance(DWORD ms) {
  const DWORD rate = PrimaryFormat().nSamplesPerSec;
  const uint64_t msEnd = m_msSent + ms;
  const uint64_t target = msEnd * rate / 1000;
  return Step(static_cast<DWORD>(target - std::min(target, m_framesTotal)), msEnd);
}

bool ManualClock::AdvanceFrames(DWORD frames) {
  const DWORD rate = PrimaryFormat().nSamplesPerSec;
  return Step(frames, std::max(m_msSent, (m_framesTotal + frames) * 1000 / rate));
}

bool ManualClock::Step(DWORD frames, uint64_t msEnd) {
  bool settled = true;
  std::vector<BYTE> chunk;
  auto moveTicks = [&](uint64_t ms) {
    if (ms <= m_msSent) return;
    if (m_ticks) m_ticks->Advance(static_cast<DWORD>(ms - m_msSent));
    m_msSent = ms;
  };
  while (frames > 0) {
    const DWORD rate = PrimaryFormat().nSamplesPerSec;
    // One output period at a time, so that threads woken by a notification
    // get to run (and refill) before the mixer reads on.
    const DWORD period = std::max<DWORD>(1, rate / 100);
    const DWORD n = std::min(frames, period);
    const uint64_t mark = win32::SettleMark();
    m_framesTotal += n;
    moveTicks(std::min(msEnd, m_framesTotal * 1000 / rate));
    std::vector<HANDLE> events;
    {
      Mixer& m = Mixer::Get();
      std::lock_guard lock(m.mutex);
      chunk.resize(static_cast<size_t>(n) * m.PrimaryBlockAlign());
      m.Render(chunk.data(), n, &events);
    }
    {
      Outputs& o = State();
      std::lock_guard lock(o.mutex);
      o.captured.insert(o.captured.end(), chunk.begin(), chunk.end());
    }
    for (HANDLE e : events) SetEvent(e);
    if (!events.empty()) settled = win32::SettleSince(mark, kSettleLimitMs) && settled;
    frames -= n;
  }
  moveTicks(msEnd);
  return settled;
}

bool ManualClock::Settle() {
  return win32::SettleSince(0, kSettleLimitMs);
}

std::vector<BYTE> ManualClock::Captured() const {
  Outputs& o = State();
  std::lock_guard lock(o.mutex);
  return o.captured;
}

std::vector<BYTE> ManualClock::TakeCaptured() {
  Outputs& o = State();
  std::lock_guard lock(o.mutex);
  std::vector<BYTE> out;
  out.swap(o.captured);
  return out;
}

WAVEFORMATEX ManualClock::Format() const {
  return PrimaryFormat();
}

}  // namespace dsound
