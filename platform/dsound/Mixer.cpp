// The software mixer: every playing secondary buffer, converted to the
// primary format with linear interpolation, scaled by volume, pan and its
// 3-D gains, summed with saturation.
#include "platform/dsound/Mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace dsound::detail {
namespace {

constexpr double kSpeedOfSound = 343.0;  // metres per second

struct Vec {
  double x, y, z;
};
Vec V(const D3DVECTOR& v) {
  return {v.x, v.y, v.z};
}
Vec Sub(Vec a, Vec b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double Dot(Vec a, Vec b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Scale(Vec a, double s) {
  return {a.x * s, a.y * s, a.z * s};
}
Vec Cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(Vec a) {
  return std::sqrt(Dot(a, a));
}
// Returns a unit vector along a, or the fallback when a is too short to give a direction. This
// keeps degenerate orientations and co-located sources from dividing by zero.
Vec Normalized(Vec a, Vec fallback) {
  const double n = Length(a);
  return n > 1e-12 ? Scale(a, 1.0 / n) : fallback;
}

// Returns a sample on the signed 16-bit scale. 8-bit data is unsigned around 128 and is re-centred
// and scaled, so 0 gives -32768, 128 gives 0 and 255 gives 32512. 16-bit data is little-endian
// signed.
inline int ReadSample(const BYTE* p, bool sixteen) {
  if (!sixteen) return (static_cast<int>(*p) - 128) * 256;
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

// Blends linearly with a 16-bit fraction. Example: a=100, b=200, frac16=32768 gives 100 +
// (100×32768 >> 16) = 150. The product is formed in 64 bits.
inline int Interpolate(int a, int b, uint32_t frac16) {
  return a + static_cast<int>((static_cast<int64_t>(b - a) * frac16) >> 16);
}

// Unity gain returns the sample untouched; any other gain rounds the product to the nearest
// integer.
inline int32_t Apply(int sample, float gain) {
  if (gain == 1.0f) return sample;
  return static_cast<int32_t>(std::lrintf(static_cast<float>(sample) * gain));
}

}  // namespace

// Position and velocity are zeroed by value-initialisation.
DS3DBUFFER DefaultBuffer3D() {
  DS3DBUFFER b{};
  b.dwSize = sizeof(DS3DBUFFER);
  b.dwInsideConeAngle = DS3D_DEFAULTCONEANGLE;
  b.dwOutsideConeAngle = DS3D_DEFAULTCONEANGLE;
  b.vConeOrientation = {0.0f, 0.0f, 1.0f};
  b.lConeOutsideVolume = DS3D_DEFAULTCONEOUTSIDEVOLUME;
  b.flMinDistance = DS3D_DEFAULTMINDISTANCE;
  b.flMaxDistance = DS3D_DEFAULTMAXDISTANCE;
  b.dwMode = DS3DMODE_NORMAL;
  return b;
}

DS3DLISTENER DefaultListener() {
  DS3DLISTENER l{};
  l.dwSize = sizeof(DS3DLISTENER);
  l.vOrientFront = {0.0f, 0.0f, 1.0f};
  l.vOrientTop = {0.0f, 1.0f, 0.0f};
  l.flDistanceFactor = DS3D_DEFAULTDISTANCEFACTOR;
  l.flRolloffFactor = DS3D_DEFAULTROLLOFFFACTOR;
  l.flDopplerFactor = DS3D_DEFAULTDOPPLERFACTOR;
  return l;
}

// Converts hundredths of a decibel to a linear factor: −600 gives 10^(−0.3) ≈ 0.50, and −2000
// gives 0.1. Anything at or below DSBVOLUME_MIN is silence, and non-negative values give exactly
// 1, so there is no boost above unity.
float GainOfMillibels(LONG millibels) {
  if (millibels <= DSBVOLUME_MIN) return 0.0f;
  if (millibels >= 0) return 1.0f;
  return static_cast<float>(std::pow(10.0, millibels / 2000.0));
}

// Derives left and right gains and a pitch factor from the voice's 3-D parameters and its device's
// current listener. A disabled buffer, or a voice without a device, gets a default-constructed
// Spatial. Distance, cone and pan gains multiply into left and right; Doppler sets only the pitch.
Spatial Compute3D(const Voice& voice) {
  Spatial s;
  const DS3DBUFFER& b = voice.params3d;
  if (b.dwMode == DS3DMODE_DISABLE || !voice.device) return s;
  const DS3DLISTENER& l = voice.device->listener.current;

  // The source relative to the listener, in the listener's frame (x right,
  // y up, z ahead), and the direction from the listener to the source in
  // the frame the velocities are given in.
  Vec rel;
  Vec worldOffset;
  // Head-relative positions are already in the listener's frame, so the listener's position and
  // orientation are not applied.
  if (b.dwMode == DS3DMODE_HEADRELATIVE) {
    rel = V(b.vPosition);
    worldOffset = rel;
  } else {
    // Re-orthonormalises the listener axes. Top loses its component along front, and right is top
    // × front, so the defaults (front +z, top +y) give right +x.
    const Vec front = Normalized(V(l.vOrientFront), {0, 0, 1});
    Vec top = V(l.vOrientTop);
    top = Normalized(Sub(top, Scale(front, Dot(top, front))), {0, 1, 0});
    const Vec right = Cross(top, front);
    worldOffset = Sub(V(b.vPosition), V(l.vPosition));
    rel = {Dot(worldOffset, right), Dot(worldOffset, top), Dot(worldOffset, front)};
  }
  const double distance = Length(rel);

  // Distance: full up to the minimum distance, then min / (min + rolloff ×
  // (d − min)) (−6 dB per doubling at rolloff 1), held at the maximum
  // distance, or silent beyond it when the buffer asks for that.
  const double minD = std::max(0.0, static_cast<double>(b.flMinDistance));
  // Max is kept no smaller than min, so even a reversed pair gives a usable range.
  const double maxD = std::max(minD, static_cast<double>(b.flMaxDistance));
  if (distance > maxD && (voice.flags & DSBCAPS_MUTE3DATMAXDISTANCE)) {
    s.silent = true;
    s.left = s.right = 0.0f;
    return s;
  }
  // Example: min 1, rolloff 1 and a source at 4 give 1 / (1 + 3) = 0.25. A denominator that is not
  // positive, as with min 0 and rolloff 0, falls back to full level.
  const double d = std::min(distance, maxD);
  double gain = 1.0;
  if (d > minD) {
    const double denominator = minD + l.flRolloffFactor * (d - minD);
    gain = denominator > 0.0 ? minD / denominator : 1.0;
  }

  // Cones: full inside the inside angle, the outside volume beyond the
  // outside angle, in between a linear blend of the two levels.
  if (b.dwInsideConeAngle < 360 || b.dwOutsideConeAngle < 360) {
    const Vec cone = Normalized(V(b.vConeOrientation), {0, 0, 1});
    // Points from the source to the listener. If the two coincide, the cone axis itself is used,
    // giving angle 0 and full level.
    const Vec toListener = Normalized(Scale(worldOffset, -1.0), cone);
    // Example: a listener 60° off the axis gives angle 120. With inside 90, outside 180 and
    // outside volume −1000, the level is −1000 × 30/90 ≈ −333.
    const double angle =
        std::acos(std::clamp(Dot(cone, toListener), -1.0, 1.0)) * 360.0 / std::numbers::pi;  // full cone angle
    const double inside = b.dwInsideConeAngle;
    const double outside = std::max<double>(inside, b.dwOutsideConeAngle);
    double level = 0.0;
    if (angle >= outside) {
      level = b.lConeOutsideVolume;
    } else if (angle > inside) {
      level = b.lConeOutsideVolume * (angle - inside) / (outside - inside);
    }
    gain *= GainOfMillibels(static_cast<LONG>(std::lround(level)));
  }

  // Pan from the source's direction: equal power, scaled so that a source
  // straight ahead plays at full level on both sides.
  double left = 1.0;
  double right = 1.0;
  // x runs from −1 (left) to +1 (right) and maps to θ from 0 to π/2. Example: x = 0.5 gives θ =
  // 3π/8, so left ≈ 0.54 and right is capped at 1. A source at the listener's position keeps both
  // sides at 1.
  if (distance > 1e-9) {
    const double x = std::clamp(rel.x / distance, -1.0, 1.0);
    const double theta = (x + 1.0) * std::numbers::pi / 4.0;
    left = std::min(1.0, std::sqrt(2.0) * std::cos(theta));
    right = std::min(1.0, std::sqrt(2.0) * std::sin(theta));
  }
  s.left = static_cast<float>(gain * std::max(0.0, left));
  s.right = static_cast<float>(gain * std::max(0.0, right));

  // Doppler: velocities in units per second, distance factor in metres per
  // unit.
  const double dopplerFactor = l.flDopplerFactor;
  // u points from the listener to the source, so the listener moving toward the source raises
  // pitch and the source moving away lowers it. Each sum is floored at a tenth of the speed of
  // sound, and the ratio is held between 0.25 and 4. Head-relative buffers ignore listener
  // velocity.
  if (dopplerFactor > 0.0 && Length(worldOffset) > 1e-9) {
    const Vec u = Normalized(worldOffset, {0, 0, 1});
    const double metres = l.flDistanceFactor;
    const Vec listenerVelocity = b.dwMode == DS3DMODE_HEADRELATIVE ? Vec{0, 0, 0} : V(l.vVelocity);
    const double toward = Dot(listenerVelocity, u) * metres * dopplerFactor;
    const double away = Dot(V(b.vVelocity), u) * metres * dopplerFactor;
    const double numerator = std::max(kSpeedOfSound * 0.1, kSpeedOfSound + toward);
    const double denominator = std::max(kSpeedOfSound * 0.1, kSpeedOfSound + away);
    s.pitch = std::clamp(numerator / denominator, 0.25, 4.0);
  }
  return s;
}

Mixer& Mixer::Get() {
  static Mixer* mixer = new Mixer;  // used by threads until the process ends
  return *mixer;
}

// Block align 2 is two channels of one byte each; 22050 frames × 2 bytes gives 44100 bytes per
// second.
Mixer::Mixer() {
  // DirectSound's primary buffer starts at 22050 Hz, 8 bits, stereo.
  primaryFormat.wFormatTag = WAVE_FORMAT_PCM;
  primaryFormat.nChannels = 2;
  primaryFormat.nSamplesPerSec = 22050;
  primaryFormat.wBitsPerSample = 8;
  primaryFormat.nBlockAlign = 2;
  primaryFormat.nAvgBytesPerSec = 44100;
}

// Adds one secondary voice's next frames into the accumulator and advances its position. The
// position is 32.32 fixed point in source frames. Each output frame adds step, which is the source
// rate times Doppler pitch over the output rate. Example: a 44100 Hz voice into 22050 Hz output
// has step 2^33, two source frames per output frame.
void Mixer::MixVoice(Voice& v, DWORD frames, std::vector<HANDLE>* events) {
  if (v.frames == 0) return;
  const DWORD ba = v.format.nBlockAlign;
  const bool sixteen = v.format.wBitsPerSample == 16;
  const int inChannels = v.format.nChannels;
  const int outChannels = primaryFormat.nChannels;
  const int sampleBytes = sixteen ? 2 : 1;

  Spatial spatial;
  if (v.flags & DSBCAPS_CTRL3D) spatial = Compute3D(v);
  const LONG master = v.device ? v.device->primaryVolume : 0;
  const LONG masterPan = v.device ? v.device->primaryPan : 0;
  const float gain = GainOfMillibels(v.volume) * GainOfMillibels(master);
  const float panLeft =
      (v.pan > 0 ? GainOfMillibels(-v.pan) : 1.0f) * (masterPan > 0 ? GainOfMillibels(-masterPan) : 1.0f);
  const float panRight =
      (v.pan < 0 ? GainOfMillibels(v.pan) : 1.0f) * (masterPan < 0 ? GainOfMillibels(masterPan) : 1.0f);
  const float gl = spatial.silent ? 0.0f : gain * panLeft * spatial.left;
  const float gr = spatial.silent ? 0.0f : gain * panRight * spatial.right;
  const bool audible = gl != 0.0f || gr != 0.0f;

  const double rate = (v.frequency ? v.frequency : v.format.nSamplesPerSec) * spatial.pitch;
  uint64_t step = static_cast<uint64_t>(std::llround(rate / primaryFormat.nSamplesPerSec * 4294967296.0));
  // A step of at least one keeps the position moving even at an extremely low rate.
  if (step == 0) step = 1;

  const uint64_t total = static_cast<uint64_t>(v.frames) << 32;
  const BYTE* data = v.memory->data();
  uint64_t pos = v.position;
  // A stored position past the end is folded back into the buffer before mixing.
  if (pos >= total) pos %= total;
  const uint64_t startByte = (pos >> 32) * ba;
  uint64_t laps = 0;
  bool ended = false;
  int32_t* acc = m_accumulator.data();

  for (DWORD i = 0; i < frames; ++i) {
    if (pos >= total) {
      if (!v.looping) {
        ended = true;
        break;
      }
      pos -= total;
      ++laps;
    }
    // A silent voice still advances, so its cursor and notifications keep time.
    if (audible) {
      const DWORD f = static_cast<DWORD>(pos >> 32);
      DWORD f1 = f + 1;
      // The neighbour of the last frame is frame 0 when looping, and otherwise the last frame
      // itself, so interpolation stays inside the data.
      if (f1 >= v.frames) f1 = v.looping ? 0 : f;
      // The top 16 bits of the fractional part become the blend weight.
      const uint32_t frac = static_cast<uint32_t>(pos & 0xFFFFFFFFu) >> 16;
      const BYTE* a = data + static_cast<size_t>(f) * ba;
      const BYTE* b = data + static_cast<size_t>(f1) * ba;
      int l = Interpolate(ReadSample(a, sixteen), ReadSample(b, sixteen), frac);
      int r = l;
      if (inChannels == 2)
        r = Interpolate(ReadSample(a + sampleBytes, sixteen), ReadSample(b + sampleBytes, sixteen), frac);
      if (outChannels == 2) {
        acc[2 * i] += Apply(l, gl);
        acc[2 * i + 1] += Apply(r, gr);
      } else {
        // Mono output averages the two gained channels, or applies the mean gain to mono input.
        acc[i] += inChannels == 2 ? (Apply(l, gl) + Apply(r, gr)) / 2 : Apply(l, (gl + gr) * 0.5f);
      }
    }
    pos += step;
  }
  // The last step may land at or past the end. Wrapping or ending here keeps the stored position
  // inside the buffer.
  if (!ended && pos >= total) {
    if (v.looping) {
      pos -= total;
      ++laps;
    } else {
      ended = true;
    }
  }

  // Notifications: an offset fires when the play cursor moves past it.
  const uint64_t endByte = ended ? v.bytes : laps * v.bytes + (pos >> 32) * ba;
  for (const DSBPOSITIONNOTIFY& n : v.notifications) {
    if (n.dwOffset == DSBPN_OFFSETSTOP) continue;
    const uint64_t o = n.dwOffset;
    bool passed = endByte - startByte >= v.bytes;
    for (uint64_t k = 0; !passed && k <= laps + 1; ++k) {
      const uint64_t at = o + k * v.bytes;
      passed = at >= startByte && at < endByte;
    }
    if (passed) events->push_back(n.hEventNotify);
  }
  if (ended) {
    // A one-shot buffer that reaches its end stops, back at the start.
    v.playing = false;
    v.position = 0;
    // Stop notifications fire only here, when a one-shot voice runs out.
    for (const DSBPOSITIONNOTIFY& n : v.notifications)
      if (n.dwOffset == DSBPN_OFFSETSTOP) events->push_back(n.hEventNotify);
  } else {
    v.position = pos;
  }
}

// Sums voices in 32 bits, then saturates each sum to 16 bits before writing the primary format.
// out must hold frames × channels × bytes per sample. renderedFrames drives the primary buffer's
// cursors.
void Mixer::Render(BYTE* out, DWORD frames, std::vector<HANDLE>* events) {
  const int outChannels = primaryFormat.nChannels;
  m_accumulator.assign(static_cast<size_t>(frames) * outChannels, 0);
  for (const std::shared_ptr<Voice>& voice : voices) {
    if (voice->primary || !voice->playing || voice->lost) continue;
    MixVoice(*voice, frames, events);
  }
  renderedFrames += frames;

  const bool sixteen = primaryFormat.wBitsPerSample == 16;
  const size_t samples = m_accumulator.size();
  for (size_t i = 0; i < samples; ++i) {
    int32_t s = m_accumulator[i];
    s = std::clamp<int32_t>(s, -32768, 32767);
    if (sixteen) {
      out[2 * i] = static_cast<BYTE>(s & 0xFF);
      out[2 * i + 1] = static_cast<BYTE>((s >> 8) & 0xFF);
    } else {
      // 8-bit output keeps the high byte, re-centred on 128: −32768 becomes 0, 0 becomes 128, and
      // 32767 becomes 255.
      out[i] = static_cast<BYTE>((s >> 8) + 128);
    }
  }
}

// Example: the default 22050 Hz, 2-byte frames give 2205 × 2 = 4410 bytes. The max keeps rates
// under 10 Hz from giving zero.
DWORD PrimaryBytes(const WAVEFORMATEX& format) {
  // The primary buffer stands for a tenth of a second of output.
  return std::max<DWORD>(1, format.nSamplesPerSec / 10) * format.nBlockAlign;
}

void Cursors(const Voice& v, DWORD* play, DWORD* write) {
  // The primary buffer's play cursor is the rendered frame count folded into its length, and the
  // write cursor leads by 10 ms. Example at the default format: p = 4200 and a lead of 220 × 2 =
  // 440 give write = 4640 mod 4410 = 230.
  if (v.primary) {
    Mixer& m = Mixer::Get();
    const DWORD bytes = PrimaryBytes(m.primaryFormat);
    const DWORD frames = bytes / m.primaryFormat.nBlockAlign;
    const DWORD p = static_cast<DWORD>(m.renderedFrames % frames) * m.primaryFormat.nBlockAlign;
    *play = p;
    *write = (p + std::max<DWORD>(1, m.primaryFormat.nSamplesPerSec / 100) * m.primaryFormat.nBlockAlign) % bytes;
    return;
  }
  const DWORD ba = v.format.nBlockAlign;
  // Takes the integer part of the fixed-point position; an out-of-range frame reads as 0.
  DWORD frame = static_cast<DWORD>(v.position >> 32);
  if (frame >= v.frames) frame = 0;
  *play = frame * ba;
  if (!v.playing) {
    *write = *play;
    return;
  }
  // The mixer reads up to a period (10 ms) past the play cursor: writing at
  // or after the write cursor is always heard.
  const DWORD rate = v.frequency ? v.frequency : v.format.nSamplesPerSec;
  // Example: 44100 Hz with 4-byte frames gives (44100 + 99) / 100 = 441 frames, a lead of 1764
  // bytes, wrapped at the buffer size.
  const DWORD lead = std::max<DWORD>(1, (rate + 99) / 100) * ba;
  *write = static_cast<DWORD>((static_cast<uint64_t>(*play) + lead) % v.bytes);
}

// Takes only the log mutex, not the mixer's.
void LogCall(const std::string& object, const char* call, const std::string& arguments, HRESULT result) {
  Mixer& m = Mixer::Get();
  std::lock_guard lock(m.logMutex);
  m.log.push_back({object, call, arguments, result});
}

}  // namespace dsound::detail

namespace dsound {

using detail::Mixer;

CapsProfile DefaultCapsProfile() {
  return CapsProfile{};
}

void SetCapsProfile(const CapsProfile& profile) {
  std::lock_guard lock(Mixer::Get().mutex);
  Mixer::Get().caps = profile;
}

void SetFaults(const Faults& faults) {
  std::lock_guard lock(Mixer::Get().mutex);
  Mixer::Get().faults = faults;
}

void ResetFaults() {
  SetFaults(Faults{});
}

// Each secondary buffer takes the restore-failure count configured at this moment; faults set
// afterwards do not change buffers already lost.
void LoseAllBuffers() {
  Mixer& m = Mixer::Get();
  std::lock_guard lock(m.mutex);
  for (const auto& v : m.voices) {
    if (v->primary) continue;
    v->lost = true;
    v->playing = false;
    v->restoreFailuresLeft = m.faults.restoreFailures;
  }
}

// Stores an atomic flag without taking either mutex.
void EnableCallLog(bool enable) {
  Mixer::Get().logging.store(enable);
}

// Swapping under the log mutex hands back every record so far and leaves the log empty.
std::vector<CallRecord> TakeCallLog() {
  Mixer& m = Mixer::Get();
  std::lock_guard lock(m.logMutex);
  std::vector<CallRecord> out;
  out.swap(m.log);
  return out;
}

}  // namespace dsound
