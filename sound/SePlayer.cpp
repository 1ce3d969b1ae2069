/*
 * Drives a packet-based mixer for sound effects. Direct calls post packets at once. CQSSeObj voice
 * slots and SSeLoopChannel ambient loops only record requests, which Update turns into packets
 * each frame before one Process and Commit. Banks are read through a table file and a wave file
 * into 15 slots; the high byte of a sound id names the slot and the low byte the sound within it.
 * The output level is the product of the master volume, an all-effects fade and an on/off switch
 * fade. Switching off, or changing the 3-D algorithm or the mixing location, silences the mixer;
 * Resend then replays what is still marked playing.
 */
#include "sound/SePlayer.h"

#include <cmath>
#include <cstring>

#include "app/StartupUtility.h"

namespace {

// These bank ids are picked by area in LoadBanksForArea and by kind + 1 or variant in
// LoadBanksForTown; every index must lie in 0..7.
constexpr int kA28[8] = {33, 34, 33, 35, 33, 34, 33, 35};
constexpr int kA29[8] = {8, 9, 10, 11, 8, 9, 10, 11};
constexpr int kA30[8] = {12, 13, 13, 13, 12, 13, 13, 13};

struct SlotSetting {
  BYTE priority;
  DWORD maxVoices;
};
// Each slot's priority and voice limit are handed to the mixer in Open.
constexpr SlotSetting kSlotSettings[CSePlayer::kSlots] = {{90, 0}, {90, 0},  {50, 0}, {50, 8}, {50, 0},
                                                          {50, 0}, {100, 2}, {50, 0}, {50, 0}, {50, 0},
                                                          {50, 0}, {50, 0},  {50, 0}, {50, 0}, {50, 0}};

struct LoopEntry {
  WORD id;
  int channel;
  WORD fadeTime;
};
// Maps an ambient loop id to its loop channel and to the fade time, in ms, used when it starts or
// stops. Ids 0x902 and 0x903 share channel 2, so while one sounds PlayAmbientLoop refuses the
// other.
constexpr LoopEntry kLoopTable[] = {
    {0x700, 0, 2000}, {0x701, 1, 2000}, {0x902, 2, 0},    {0x903, 2, 0},     {0xD10, 3, 0},     {0xD00, 4, 2000},
    {0xD01, 5, 2000}, {0xD02, 6, 2000}, {0xD03, 7, 5000}, {0xD07, 8, 5000},  {0xD08, 9, 5000},  {0xD09, 10, 0},
    {0xD0A, 11, 0},   {0xD0C, 12, 0},   {0xB08, 13, 0},   {0x911, 14, 5000}, {0x912, 15, 5000},
};

// Ids that are never sent: their slot is taken, nothing sounds.
bool NeverSent(WORD id) {
  // Checked by PlaySe3D, PlaySeAtOrigin, PostVoicePlay and Update.
  return (id >= 520 && id <= 523) || (id >= 538 && id <= 541);
}

// The 3-D distances of a positional sound's group; false for sounds
// without a group.
bool GroupOf(WORD id, float* minD, float* maxD) {
  const int slot = id >> 8;
  auto set = [&](float a, float b) {
    *minD = a;
    *maxD = b;
    return true;
  };
  // Id 0x401 is tested before the switch, so it alone in slot 4 gets a minimum of 300.
  if (id == 0x401) return set(300, 100000);
  switch (slot) {
    case 0:
    case 4:
      return set(500, 100000);
    case 1:
      return set(1000, 200000);
    case 2:
    case 5:
      return set(200, 100000);
    case 3:
    case 14:
      // 778..783 are ids 0x30A..0x30F, so only those sounds in slot 3 get the wider range.
      return id >= 778 && id <= 783 ? set(10000, 200000) : set(5000, 100000);
    default:
      return false;
  }
}

// The distances of speech and effects placed at the origin.
bool OriginGroupOf(WORD id, float* minD, float* maxD) {
  const int slot = id >> 8;
  const int index = id & 0xFF;
  if (slot == 0) {
    *minD = index <= 5 ? 500.0f : 400.0f;
    *maxD = 100000;
    return true;
  }
  if (slot == 1) {
    *minD = 1000;
    *maxD = 200000;
    return true;
  }
  return false;
}

class PacketWriter {
 public:
  // Byte 0 holds the code and byte 1 the total size; unwritten bytes stay zero. The size must
  // cover every offset written, because indexing is unchecked.
  PacketWriter(BYTE code, BYTE size) : m_bytes(size, 0) {
    m_bytes[0] = code;
    m_bytes[1] = size;
  }
  PacketWriter& U8(DWORD at, DWORD v) {
    m_bytes[at] = static_cast<BYTE>(v);
    return *this;
  }
  // Values are written low byte first; U32 and Vec build on this.
  PacketWriter& U16(DWORD at, DWORD v) { return U8(at, v).U8(at + 1, v >> 8); }
  PacketWriter& U32(DWORD at, DWORD v) { return U16(at, v).U16(at + 2, v >> 16); }
  PacketWriter& F32(DWORD at, float f) {
    DWORD bits;
    // memcpy carries the float's bit pattern unchanged into the packet.
    std::memcpy(&bits, &f, sizeof bits);
    return U32(at, bits);
  }
  PacketWriter& Vec(DWORD at, float x, float y, float z) { return F32(at, x).F32(at + 4, y).F32(at + 8, z); }
  const BYTE* Data() const { return m_bytes.data(); }

 private:
  std::vector<BYTE> m_bytes;
};

}  // namespace

// ---- CQSSeObj -------------------------------------------------------------

void CQSSeObj::Play2D(WORD id, WORD newTag, LONG newVolume) {
  // A slot already playing ignores a new play. Otherwise the request waits for ServiceVoice in the
  // next Update.
  if (flags & kPlaying) return;
  sound = id;
  tag = newTag;
  volume = newVolume;
  frequency = 4096;
  pan = 0;
  // This replaces every pending request, so a stop or volume change queued earlier is dropped.
  requests = kRequestPlay;
}

void CQSSeObj::Play(WORD id, WORD newTag, float px, float py, float pz, LONG newVolume) {
  if (flags & kPlaying) return;
  sound = id;
  tag = newTag;
  x = px;
  y = py;
  // z is stored negated, as the listener and origin positions are, so every position reaches the
  // mixer with the same sign.
  z = -pz;
  volume = newVolume;
  frequency = 4096;
  requests = kRequestPlay3D;
}

void CQSSeObj::Stop() {
  // This replaces any pending request, so a play followed by a stop in the same frame becomes only
  // a stop.
  requests = kRequestStop;
}

void CQSSeObj::SetVolume(LONG v) {
  volume = v;
  requests |= kRequestVolume;
}

void CQSSeObj::SetPitch(LONG ratio) {
  frequency = ratio;
  requests |= kRequestFrequency;
}

void CQSSeObj::SetPan(LONG p) {
  // Pan applies only to non-positional voices; a positional voice's pan field carries its 3-D
  // mode, which Update sets.
  if ((flags & kPositional) || (requests & kRequestPlay3D)) return;
  pan = p;
  requests |= kRequestPan;
}

void CQSSeObj::SetPosition(float px, float py, float pz) {
  // Position applies only to positional voices or to one with a pending positional play.
  if (!(flags & kPositional) && !(requests & kRequestPlay3D)) return;
  x = px;
  y = py;
  z = -pz;
  requests |= kRequestPosition;
}

void CQSSeObj::Reset() {
  *this = CQSSeObj{};
}

// ---- CSePlayer: life and level ---------------------------------------------

CSePlayer::CSePlayer() {
  // -1 marks a slot with no bank.
  for (int& b : m_slotBank) b = -1;
  // Loop fade times come only from kLoopTable, so they are restored here and after every loop
  // reset.
  for (const LoopEntry& e : kLoopTable) m_loops[e.channel].fadeTime = e.fadeTime;
}

CSePlayer::~CSePlayer() {
  Close();
}

HRESULT CSePlayer::Open(IDirectSound8* device, DWORD creationFlags) {
  // A second Open fails without touching the open mixer.
  if (IsOpen()) return E_FAIL;
  m_masterVolume = 1.0f;
  for (SSoundFade* f : {&m_allFade, &m_switchFade}) {
    *f = SSoundFade{};
    // Both fades start held at 1, so the level starts at the master volume.
    f->from = f->to = f->current = 1.0f;
    f->held = TRUE;
  }
  m_switchState = kOn;
  m_origin = D3DVECTOR{0, 0, 0};
  for (CQSSeObj& v : m_voices) v = CQSSeObj{};
  for (SSeLoopChannel& l : m_loops) l = SSeLoopChannel{};
  for (const LoopEntry& e : kLoopTable) m_loops[e.channel].fadeTime = e.fadeTime;

  // The mixer keeps its channels and records itself; the block's size is
  // recorded from the real record sizes.
  m_config.channelCount = kSlots;
  m_config.voiceCount = m_voiceRecords;
  // The ring size is rounded down to a multiple of 4, e.g. 1023 becomes 1020.
  m_config.ringBytes = m_ringBytes & ~3u;
  m_config.totalBytes = static_cast<DWORD>(sizeof(SVwbMixerConfig) + kSlots * sizeof(SVwbChannel) +
                                           m_voiceRecords * sizeof(SVwbVoice) + m_config.ringBytes);
  const HRESULT hr = m_mixer.Init(device, &m_config, creationFlags);
  if (FAILED(hr)) {
    Close();
    return hr;
  }
  m_mixer.SetPlayFlags(DSBPLAY_LOCSOFTWARE, m_software ? DSBPLAY_LOCSOFTWARE : 0);
  const int mode = m_algorithm;
  // Setting -1 makes Set3DAlgorithm see a change and skip the stop and resend it does on later
  // changes.
  m_algorithm = -1;
  Set3DAlgorithm(mode);
  m_mixer.Post(PacketWriter(0xC2, 6).F32(2, 0.0f).Data());
  m_mixer.Post(PacketWriter(0xC1, 6).F32(2, 0.01f).Data());
  m_mixer.Process(TRUE);
  m_mixer.Commit();
  for (int i = 0; i < kSlots; ++i) {
    m_mixer.SetChannelVolume(i, 0);
    m_mixer.SetChannelPriority(i, kSlotSettings[i].priority);
    m_mixer.SetChannelMaxVoices(i, kSlotSettings[i].maxVoices);
  }
  // Applies the combined level only after the channels are set up.
  ApplyLevel();
  return S_OK;
}

void CSePlayer::Close() {
  if (m_mixer.IsOpen()) {
    m_mixer.ResetRing();
    // Banks are emptied only while the mixer is open, since EmptySlot posts to it.
    for (int i = 0; i < kSlots; ++i) EmptySlot(i);
  }
  // Reset again so that a closed player shows no loaded banks.
  for (int& b : m_slotBank) b = -1;
  m_mixer.Close();
  m_wave.Close();
  m_table.Clear();
  m_switchState = kOff;
}

std::string CSePlayer::DataPath(const char* name) const {
  if (!m_dataFolder.empty()) return m_dataFolder + "/" + name;
  std::string path;
  BuildModulePath(name, path, "1000");
  return path;
}

BOOL CSePlayer::EnsureFiles() {
  BOOL ok = TRUE;
  // Each file is loaded only once. A failure of one does not stop the other, but any failure makes
  // the result FALSE.
  if (!m_table.IsLoaded() && !m_table.LoadFromFile(DataPath("s0000000.bin"))) ok = FALSE;
  if (!m_wave.IsOpen() && !m_wave.Open(DataPath("s0000001.bin"))) ok = FALSE;
  return ok;
}

BOOL CSePlayer::LoadSystemBanks() {
  // A closed player reports success, because there is nothing to load into.
  if (!IsOpen()) return TRUE;
  BOOL ok = EnsureFiles();
  // Slots 6 and 7 hold banks 0 and 1. Every bank set below keeps them, and UnloadAreaBanks skips
  // them.
  if (!LoadBank(6, 0)) ok = FALSE;
  if (!LoadBank(7, 1)) ok = FALSE;
  return ok;
}

LONG CSePlayer::LevelToHundredths(float level) {
  // For example 0.5 gives about -602. Levels at or below 0.00001 give DSBVOLUME_MIN, and levels of
  // 1 or more give 0.
  if (!(level > 0.00001f)) return DSBVOLUME_MIN;
  if (level >= 1.0f) return 0;
  return static_cast<LONG>(2000.0 * std::log10(static_cast<double>(level)));
}

void CSePlayer::ApplyLevel() {
  if (!IsOpen()) return;
  // For example, both fades at 1 and master 0.5 give about -602.
  m_mixer.SetMasterVolume(LevelToHundredths(m_allFade.current * m_masterVolume * m_switchFade.current));
}

float CSePlayer::SetMasterVolume(float volume) {
  const float previous = m_masterVolume;
  // An unchanged volume does not touch the mixer.
  if (volume != m_masterVolume) {
    m_masterVolume = volume;
    ApplyLevel();
  }
  return previous;
}

void CSePlayer::SilenceLoops() {
  for (SSeLoopChannel& l : m_loops) {
    // The fade time is kept because the reset would clear it and it is reloaded only in Open and
    // the constructor.
    const WORD fadeTime = l.fadeTime;
    l = SSeLoopChannel{};
    l.fadeTime = fadeTime;
  }
}

// Every voice stops; the loop channels become silent with them, so that the
// next request starts each with a play packet.
void CSePlayer::Silence() {
  // The ring is emptied first, so queued packets are not processed after the stop.
  m_mixer.ResetRing();
  m_mixer.StopAll();
  SilenceLoops();
}

void CSePlayer::Enable(BOOL on, DWORD ms) {
  if (!IsOpen()) return;
  if (on) {
    // From kFadingOut, switching on fades back up from the current level.
    if (m_switchState == kOn) return;
    m_switchFade.Start(1.0f, ms, GetTickCount());
    ApplyLevel();
    const bool wasOff = m_switchState == kOff;
    m_switchState = kOn;
    // Only coming from full off were the voices silenced, so the listener and the playing voices
    // must be posted again.
    if (wasOff) {
      PostListener();
      Resend();
    }
    return;
  }
  // A second switch-off during a fade-out is ignored.
  if (m_switchState != kOn) return;
  if (ms != 0) {
    m_switchFade.Start(0.0f, ms, GetTickCount());
    m_switchState = kFadingOut;
  } else {
    // A zero-length fade snaps the switch level to 0, and the sounds are cut at once.
    m_switchFade.Start(0.0f, 0, GetTickCount());
    Silence();
    m_switchState = kOff;
  }
  ApplyLevel();
}

void CSePlayer::FadeInAll(DWORD ms) {
  if (!IsOpen()) return;
  // A fade-in that interrupts a running fade-out first stops every voice and loop, so only sounds
  // started afterwards rise with it.
  if (m_allFade.IsRunning() && m_allFade.to <= 0.0f) Silence();
  m_allFade.Start(1.0f, ms, GetTickCount());
  ApplyLevel();
}

void CSePlayer::FadeOutAll(DWORD ms) {
  if (!IsOpen()) return;
  m_allFade.Start(0.0f, ms, GetTickCount());
  // With zero ms the sounds are cut here, instead of when Update sees the fade end.
  if (ms == 0) Silence();
  ApplyLevel();
}

void CSePlayer::SetMute(BOOL mute) {
  if (IsOpen()) m_mixer.SetMute(mute);
}

void CSePlayer::Update() {
  if (!IsOpen()) return;
  const DWORD now = GetTickCount();
  bool changed = false;
  if (m_allFade.IsRunning()) {
    changed |= m_allFade.Step(now) != FALSE;
    // An all-fade ending at 0 stops everything; the level stays 0 until FadeInAll.
    if (!m_allFade.IsRunning() && m_allFade.current <= 0.0f) Silence();
  }
  if (m_switchFade.IsRunning()) {
    changed |= m_switchFade.Step(now) != FALSE;
    // The end of a switch fade-out completes the move to kOff.
    if (!m_switchFade.IsRunning() && m_switchState == kFadingOut) {
      m_switchState = kOff;
      Silence();
    }
  }
  if (changed) ApplyLevel();
  for (CQSSeObj& v : m_voices) {
    // Each pending positional play gets DS3DMODE_NORMAL as its mode and its group distances before
    // servicing. A sound with no group keeps its old distances, and ServiceVoice refuses it.
    if ((v.requests & CQSSeObj::kRequestPlay3D) && v.sound != 0xFFFF) {
      v.pan = DS3DMODE_NORMAL;
      GroupOf(v.sound, &v.minDistance, &v.maxDistance);
    }
  }
  // Voices go before loops, and all packets of the frame are processed and committed together.
  for (CQSSeObj& v : m_voices) ServiceVoice(v);
  for (SSeLoopChannel& l : m_loops) ServiceLoop(l);
  // During kFadingOut the mixer still runs, so the fade can be heard.
  if (m_switchState != kOff) {
    m_mixer.Process(TRUE);
    m_mixer.Commit();
  }
  // A slot learns that its one-shot voice ended once the mixer has reaped it
  // (or that the mixer refused its sound): it is no longer playing.
  if (m_switchState == kOn) {
    for (CQSSeObj& v : m_voices) {
      // Slots with pending requests are skipped. NeverSent sounds were never posted, so they stay
      // marked playing until stopped or freed.
      if ((v.flags & CQSSeObj::kPlaying) && v.requests == 0 && v.sound != 0xFFFF && !NeverSent(v.sound) &&
          !m_mixer.HasVoice(v.sound >> 8, v.sound & 0xFF, v.tag))
        v.flags &= static_cast<WORD>(~(CQSSeObj::kPlaying | CQSSeObj::kPositional));
    }
  }
}

// ---- Banks -----------------------------------------------------------------

BOOL CSePlayer::LoadBank(int slot, int bank) {
  if (slot < 0 || slot >= kSlots) return FALSE;
  // If the requested bank is already in place, nothing is reloaded.
  if (m_slotBank[slot] == bank) return TRUE;
  // The slot is emptied before loading, so a failed load leaves it at -1.
  EmptySlot(slot);
  if (bank == -1) return TRUE;
  const SVwbBank* descriptor = m_table.GetBank(static_cast<DWORD>(bank));
  if (!descriptor || !m_wave.IsOpen()) return FALSE;
  // An empty bank counts as success, but the slot stays recorded as empty.
  if (m_wave.GetBankSize(static_cast<DWORD>(bank)) == 0) return TRUE;
  std::vector<BYTE> data;
  if (!m_wave.ReadBank(static_cast<DWORD>(bank), data)) return FALSE;
  if (FAILED(m_mixer.SetBank(slot, 0, descriptor, std::move(data)))) return FALSE;
  m_slotBank[slot] = bank;
  return TRUE;
}

void CSePlayer::EmptySlot(int slot) {
  if (m_slotBank[slot] != -1) m_mixer.SetBank(slot, 0, nullptr, {});
  m_slotBank[slot] = -1;
}

BOOL CSePlayer::SetBanks(const int ids[kSlots]) {
  if (!IsOpen()) return TRUE;
  for (int s = 0; s < kSlots; ++s) {
    // The first pass resets the sounding loops of every slot whose bank changes and empties that
    // slot; loading waits until the voices are cleaned up.
    if (m_slotBank[s] == ids[s]) continue;
    for (SSeLoopChannel& l : m_loops) {
      if (l.slot == s && l.state != SSeLoopChannel::kSilent) {
        const WORD fadeTime = l.fadeTime;
        l = SSeLoopChannel{};
        l.fadeTime = fadeTime;
      }
    }
    EmptySlot(s);
  }
  // Voices whose slot is now empty are reset without a stop packet. They stay allocated, so their
  // owners' pointers stay valid.
  for (CQSSeObj& v : m_voices) {
    if (v.sound != 0xFFFF && (v.sound >> 8) < kSlots && m_slotBank[v.sound >> 8] == -1 &&
        (v.flags & CQSSeObj::kAllocated)) {
      v = CQSSeObj{};
      v.flags = CQSSeObj::kAllocated;
    }
  }
  // Files are opened after the slots are emptied. One failed slot does not stop the others, but
  // any failure makes the result FALSE.
  BOOL ok = EnsureFiles();
  for (int s = 0; s < kSlots; ++s)
    if (!LoadBank(s, ids[s])) ok = FALSE;
  return ok;
}

BOOL CSePlayer::LoadBanksAtSea(BOOL flag) {
  if (!IsOpen()) return TRUE;
  // There is one bank id per slot, 0..14, and -1 leaves a slot empty.
  const int ids[kSlots] = {-1, 6, -1, flag ? 19 : 18, -1, -1, 0, 1, flag ? -1 : 7, -1, flag ? 16 : 15, -1, -1, 14, 17};
  return SetBanks(ids);
}

BOOL CSePlayer::LoadBanksForArea(int area, BOOL flag) {
  if (!IsOpen()) return TRUE;
  // The unsigned cast also refuses negative areas; 0..7 indexes the 8-entry tables.
  if (static_cast<unsigned>(area) > 7) return FALSE;
  // Slot 0 gets bank 4 for areas 0..3 and 5 for areas 4..7. For example, area 2 without flag gives
  // slot 0 bank 4, slot 2 bank 13, slot 5 bank 33 and slot 9 bank 10.
  const int ids[kSlots] = {flag ? -1 : (area <= 3 ? 4 : 5),
                           -1,
                           kA30[area],
                           -1,
                           -1,
                           flag ? -1 : kA28[area],
                           0,
                           1,
                           7,
                           kA29[area],
                           -1,
                           -1,
                           flag ? 36 : -1,
                           -1,
                           -1};
  return SetBanks(ids);
}

BOOL CSePlayer::LoadBanksForTown(int kind, int index, int variant, BOOL flag, int extra) {
  if (!IsOpen()) return TRUE;
  // kind 0..2 keeps kind + 1 inside the tables, and index 0..11 gives slot 11 banks 20..31.
  if (static_cast<unsigned>(kind) > 2 || static_cast<unsigned>(index) > 11) return FALSE;
  const bool quiet = flag || extra >= 0;
  // For example index 10 gives bank 3 and index 5 gives bank 2. A variant outside 0..7 leaves slot
  // 5 empty.
  const int speech = index <= 2 || index == 10 || index == 11 ? 3 : 2;
  const int ids[kSlots] = {quiet ? -1 : speech,
                           -1,
                           kA30[kind + 1],
                           -1,
                           quiet ? -1 : 32,
                           static_cast<unsigned>(variant) <= 7 ? kA28[variant] : -1,
                           0,
                           1,
                           7,
                           kA29[kind + 1],
                           -1,
                           20 + index,
                           -1,
                           -1,
                           -1};
  return SetBanks(ids);
}

BOOL CSePlayer::LoadBanksFixed() {
  if (!IsOpen()) return TRUE;
  const int ids[kSlots] = {4, -1, 13, -1, -1, 35, 0, 1, 7, -1, -1, -1, -1, -1, -1};
  return SetBanks(ids);
}

void CSePlayer::UnloadAreaBanks() {
  if (!IsOpen()) return;
  for (int s = 0; s < kSlots; ++s) {
    // Slots 6 and 7 keep the banks LoadSystemBanks put there.
    if (s == 6 || s == 7) continue;
    for (SSeLoopChannel& l : m_loops) {
      if (l.slot == s && l.state != SSeLoopChannel::kSilent) {
        const WORD fadeTime = l.fadeTime;
        l = SSeLoopChannel{};
        l.fadeTime = fadeTime;
      }
    }
    EmptySlot(s);
  }
}

// ---- Listener and one-shots --------------------------------------------------

void CSePlayer::PostListener() {
  const D3DVECTOR& p = m_listenerPosition;
  // These are the same position and orientation packets as the setters send, posted together after
  // switching on from off.
  m_mixer.Post(PacketWriter(0xC4, 14).Vec(2, p.x, p.y, p.z).Data());
  const D3DVECTOR& f = m_listenerFront;
  const D3DVECTOR& t = m_listenerTop;
  m_mixer.Post(PacketWriter(0xC3, 26).Vec(2, f.x, f.y, f.z).Vec(14, t.x, t.y, t.z).Data());
}

void CSePlayer::SetListenerPosition(float x, float y, float z) {
  // The value is stored even when the player is closed or off, and PostListener sends it later.
  m_listenerPosition = D3DVECTOR{x, y, -z};
  if (IsOpen() && m_switchState != kOff) {
    const D3DVECTOR& p = m_listenerPosition;
    m_mixer.Post(PacketWriter(0xC4, 14).Vec(2, p.x, p.y, p.z).Data());
  }
}

void CSePlayer::SetListenerOrientation(const D3DVECTOR& front, const D3DVECTOR& top) {
  m_listenerFront = D3DVECTOR{front.x, front.y, -front.z};
  m_listenerTop = D3DVECTOR{top.x, top.y, -top.z};
  if (IsOpen() && m_switchState != kOff) {
    const D3DVECTOR& f = m_listenerFront;
    const D3DVECTOR& t = m_listenerTop;
    m_mixer.Post(PacketWriter(0xC3, 26).Vec(2, f.x, f.y, f.z).Vec(14, t.x, t.y, t.z).Data());
  }
}

void CSePlayer::SetSeOrigin(float x, float y, float z) {
  m_origin = D3DVECTOR{x, y, -z};
}

void CSePlayer::PlaySe(WORD id, WORD tag, LONG volume, LONG frequency, LONG pan) {
  if (!PlayerOn()) return;
  const int slot = id >> 8;
  // Direct plays accept only slots 6..14, e.g. id 0x512 (slot 5) is dropped.
  if (slot < 6 || slot > 14) return;
  m_mixer.Post(PacketWriter(0x80, 20)
                   .U8(2, slot)
                   .U16(4, id & 0xFF)
                   .U16(6, tag)
                   .U32(8, static_cast<DWORD>(volume))
                   .U32(12, static_cast<DWORD>(frequency))
                   .U32(16, static_cast<DWORD>(pan))
                   .Data());
}

void CSePlayer::Post3DPlay(WORD id, WORD tag, float x, float y, float z, LONG volume, LONG frequency, float minD,
                           float maxD, DWORD mode) {
  PacketWriter p(0x81, 80);
  p.U8(2, id >> 8).U16(4, id & 0xFF).U16(6, tag).U32(8, static_cast<DWORD>(volume));
  p.U32(12, static_cast<DWORD>(frequency));
  // The DS3DBUFFER from offset 16.
  p.U32(16, 64).Vec(20, x, y, z).Vec(32, 0, 0, 0).U32(44, 360).U32(48, 360).Vec(52, 0, 0, 1).U32(64, 0);
  p.F32(68, minD).F32(72, maxD).U32(76, mode);
  m_mixer.Post(p.Data());
}

void CSePlayer::PlaySe3D(WORD id, WORD tag, float x, float y, float z, LONG volume, LONG frequency) {
  if (!PlayerOn() || NeverSent(id)) return;
  float minD, maxD;
  if (!GroupOf(id, &minD, &maxD)) return;
  // z is negated here because callers pass raw coordinates, while voice slots stored -z already.
  Post3DPlay(id, tag, x, y, -z, volume, frequency, minD, maxD, DS3DMODE_NORMAL);
}

void CSePlayer::PlaySeAtOrigin(WORD id, WORD tag, LONG volume, LONG frequency) {
  if (!PlayerOn() || NeverSent(id)) return;
  float minD, maxD;
  if (!OriginGroupOf(id, &minD, &maxD)) return;
  // The origin was stored with z already negated.
  Post3DPlay(id, tag, m_origin.x, m_origin.y, m_origin.z, volume, frequency, minD, maxD, DS3DMODE_NORMAL);
}

void CSePlayer::PostSelector(BYTE code, BYTE size, WORD id, WORD tag, const void* arg, DWORD argBytes) {
  PacketWriter p(code, size);
  p.U8(2, id >> 8).U16(4, id & 0xFF).U16(6, tag);
  const BYTE* a = static_cast<const BYTE*>(arg);
  // Arguments are copied from offset 8, so the caller's size must hold 8 + argBytes, e.g. 12 for a
  // 4-byte value.
  for (DWORD i = 0; i < argBytes; ++i) p.U8(8 + i, a[i]);
  m_mixer.Post(p.Data());
}

void CSePlayer::StopSe(WORD id, WORD tag) {
  // Ids of 0xF00 and above (slot 15 up) are ignored.
  if (PlayerOn() && id < 0xF00) PostSelector(0x82, 8, id, tag, nullptr, 0);
}

void CSePlayer::SetSeVolumeById(WORD id, WORD tag, LONG volume) {
  if (PlayerOn() && id < 0xF00) PostSelector(0x83, 12, id, tag, &volume, 4);
}

void CSePlayer::SetSePanById(WORD id, WORD tag, LONG pan) {
  if (PlayerOn() && id < 0xF00) PostSelector(0x84, 12, id, tag, &pan, 4);
}

void CSePlayer::SetSePositionById(WORD id, WORD tag, float x, float y, float z) {
  if (!PlayerOn() || id >= 0xF00) return;
  const float v[3] = {x, y, -z};
  PostSelector(0x8D, 20, id, tag, v, 12);
}

void CSePlayer::StopSeChannel(WORD id) {
  // Stops a whole slot, chosen by the id's high byte; slots above 14 are ignored.
  if (!PlayerOn() || (id >> 8) > 14) return;
  m_mixer.Post(PacketWriter(0x41, 4).U8(2, id >> 8).Data());
}

// ---- Voice slots -------------------------------------------------------------

CQSSeObj* CSePlayer::AllocVoice() {
  // The first free slot is reset and marked allocated; null when all are taken.
  for (CQSSeObj& v : m_voices) {
    if (v.flags & CQSSeObj::kAllocated) continue;
    v = CQSSeObj{};
    v.flags = CQSSeObj::kAllocated;
    return &v;
  }
  return nullptr;
}

void CSePlayer::FreeVoice(CQSSeObj* slot) {
  if (!slot) return;
  // A stop packet is posted only for a playing voice while the mixer is taking packets.
  if ((slot->flags & CQSSeObj::kPlaying) && IsOpen() && m_switchState != kOff)
    PostSelector(0x82, 8, slot->sound, slot->tag, nullptr, 0);
  // Clearing the flags frees the slot; AllocVoice resets the rest.
  slot->flags = 0;
  slot->requests = 0;
  slot->sound = 0xFFFF;
}

void CSePlayer::PostVoicePlay(const CQSSeObj& v) {
  if (NeverSent(v.sound)) return;
  if (v.flags & CQSSeObj::kPositional) {
    Post3DPlay(v.sound, v.tag, v.x, v.y, v.z, v.volume, v.frequency, v.minDistance, v.maxDistance,
               static_cast<DWORD>(v.pan));
  } else {
    m_mixer.Post(PacketWriter(0x80, 20)
                     .U8(2, v.sound >> 8)
                     .U16(4, v.sound & 0xFF)
                     .U16(6, v.tag)
                     .U32(8, static_cast<DWORD>(v.volume))
                     .U32(12, static_cast<DWORD>(v.frequency))
                     .U32(16, static_cast<DWORD>(v.pan))
                     .Data());
  }
}

void CSePlayer::ServiceVoice(CQSSeObj& v) {
  if (!(v.flags & CQSSeObj::kAllocated)) return;
  // Requests are taken and cleared in one step. A play wins, and any other bits in the same word
  // are dropped.
  const WORD requests = v.requests;
  v.requests = 0;
  const bool post = m_switchState == kOn;
  if (requests & (CQSSeObj::kRequestPlay | CQSSeObj::kRequestPlay3D)) {
    const bool positional = (requests & CQSSeObj::kRequestPlay3D) != 0;
    // A positional play of a sound without a group is refused.
    float minD, maxD;
    // A refused play leaves the slot unplaying with its requests already cleared.
    if (positional && !GroupOf(v.sound, &minD, &maxD)) return;
    v.flags = static_cast<WORD>(CQSSeObj::kAllocated | CQSSeObj::kPlaying | (positional ? CQSSeObj::kPositional : 0));
    // The slot is marked playing even when nothing is posted. Resend posts it after a switch from
    // full off.
    if (post) PostVoicePlay(v);
    return;
  }
  if (requests & CQSSeObj::kRequestStop) {
    if ((v.flags & CQSSeObj::kPlaying) && post) PostSelector(0x82, 8, v.sound, v.tag, nullptr, 0);
    v = CQSSeObj{};
    v.flags = CQSSeObj::kAllocated;
    return;
  }
  // Changes reach the mixer only for a playing voice while on; otherwise they are dropped.
  if (!(v.flags & CQSSeObj::kPlaying) || !post) return;
  if (requests & CQSSeObj::kRequestVolume) PostSelector(0x83, 12, v.sound, v.tag, &v.volume, 4);
  if (requests & CQSSeObj::kRequestFrequency) PostSelector(0x85, 12, v.sound, v.tag, &v.frequency, 4);
  if (requests & CQSSeObj::kRequestPan) PostSelector(0x84, 12, v.sound, v.tag, &v.pan, 4);
  if (requests & CQSSeObj::kRequestPosition) {
    const float p[3] = {v.x, v.y, v.z};
    PostSelector(0x8D, 20, v.sound, v.tag, p, 12);
  }
}

// ---- Loop channels -----------------------------------------------------------

int CSePlayer::LoopChannelOf(WORD id, WORD* fadeTime) {
  for (const LoopEntry& e : kLoopTable) {
    if (e.id != id) continue;
    if (fadeTime) *fadeTime = e.fadeTime;
    return e.channel;
  }
  return -1;
}

void CSePlayer::PlayAmbientLoop(WORD id, LONG volume, LONG frequency, LONG pan) {
  if (!IsOpen()) return;
  const int channel = LoopChannelOf(id);
  if (channel < 0) return;
  SSeLoopChannel& l = m_loops[channel];
  const BYTE slot = static_cast<BYTE>(id >> 8);
  const BYTE sound = static_cast<BYTE>(id & 0xFF);
  // A silent channel adopts the id. A sounding one keeps its id and refuses another id that shares
  // the channel.
  if (l.state == SSeLoopChannel::kSilent) {
    l.slot = slot;
    l.sound = sound;
  } else if (l.slot != slot || l.sound != sound) {
    return;
  }
  // The change bits compare against stored values. kRequested must be set every frame, because
  // ServiceLoop fades out a loop not requested since its last run.
  if (volume != l.volume) l.requests |= SSeLoopChannel::kVolumeChanged;
  if (frequency != l.frequency) l.requests |= SSeLoopChannel::kFrequencyChanged;
  if (pan != l.pan) l.requests |= SSeLoopChannel::kPanChanged;
  l.volume = volume;
  l.frequency = frequency;
  l.pan = pan;
  l.requests |= SSeLoopChannel::kRequested;
}

LONG CSePlayer::LoopLevel(const SSeLoopChannel& l) const {
  const float level = l.fade.current;
  if (level <= 0.0f) return DSBVOLUME_MIN;
  if (level >= 1.0f) return l.volume;
  // The fade's dB is added to the loop's volume, e.g. fade 0.5 and volume -300 give about -902,
  // clamped at DSBVOLUME_MIN.
  const LONG v = static_cast<LONG>(2000.0 * std::log10(static_cast<double>(level))) + l.volume;
  return v < DSBVOLUME_MIN ? DSBVOLUME_MIN : v;
}

void CSePlayer::PostLoopPlay(const SSeLoopChannel& l) {
  m_mixer.Post(PacketWriter(0x80, 20)
                   .U8(2, l.slot)
                   .U16(4, l.sound)
                   .U16(6, 0)
                   .U32(8, static_cast<DWORD>(LoopLevel(l)))
                   .U32(12, static_cast<DWORD>(l.frequency))
                   .U32(16, static_cast<DWORD>(l.pan))
                   .Data());
}

void CSePlayer::ServiceLoop(SSeLoopChannel& l) {
  const DWORD now = GetTickCount();
  const bool post = m_switchState == kOn;
  // The id is rebuilt from slot and sound for the selector packets.
  const WORD id = static_cast<WORD>((l.slot << 8) | l.sound);
  WORD requests = l.requests;
  // A running fade marks the volume changed, so a level packet follows this frame.
  if (l.fade.IsRunning()) {
    l.fade.Step(now);
    requests |= SSeLoopChannel::kVolumeChanged;
  }
  if (!(requests & SSeLoopChannel::kRequested)) {
    if (l.state == SSeLoopChannel::kOn || l.state == SSeLoopChannel::kFadingIn) {
      // The fade-out time scales with the current level: fadeTime 2000 at level 0.5 gives 1000 ms.
      // A fadeTime of 0 stops the loop at once.
      const float duration = static_cast<float>(l.fadeTime) * l.fade.current;
      if (duration <= 0.0f) {
        l.fade.Start(0.0f, 0, now);
        if (post) PostSelector(0x82, 8, id, 0, nullptr, 0);
        l.state = SSeLoopChannel::kSilent;
      } else {
        l.fade.Start(0.0f, static_cast<DWORD>(std::ceil(duration)), now);
        l.state = SSeLoopChannel::kFadingOut;
        const LONG level = LoopLevel(l);
        if (post) PostSelector(0x83, 12, id, 0, &level, 4);
      }
    } else if (l.state == SSeLoopChannel::kFadingOut) {
      // While the fade runs, the level is posted each frame; when it ends, the loop gets a stop
      // packet and turns silent.
      if (l.fade.IsRunning()) {
        const LONG level = LoopLevel(l);
        if (post) PostSelector(0x83, 12, id, 0, &level, 4);
      } else {
        if (post) PostSelector(0x82, 8, id, 0, nullptr, 0);
        l.state = SSeLoopChannel::kSilent;
      }
    }
  } else if (!post && l.state == SSeLoopChannel::kSilent) {
    // Nothing can start while effects are off: the channel stays silent so
    // that a request after they come on starts it with a play packet.
  } else {
    const bool silent = l.state == SSeLoopChannel::kSilent;
    if (silent || l.state == SSeLoopChannel::kFadingOut) {
      // The fade-in time scales with the distance left to 1, e.g. fadeTime 5000 at level 0.2 gives
      // 4000 ms.
      const float duration = static_cast<float>(l.fadeTime) * (1.0f - l.fade.current);
      if (duration > 0.0f) {
        l.fade.Start(1.0f, static_cast<DWORD>(std::ceil(duration)), now);
      } else {
        l.fade.Start(1.0f, 0, now);
      }
      requests |= SSeLoopChannel::kVolumeChanged;
    }
    if (silent) {
      // Starting from silence, one play packet carries the current level, frequency and pan.
      if (post) PostLoopPlay(l);
    } else if (post) {
      const LONG level = LoopLevel(l);
      if (requests & SSeLoopChannel::kVolumeChanged) PostSelector(0x83, 12, id, 0, &level, 4);
      if (requests & SSeLoopChannel::kFrequencyChanged) PostSelector(0x85, 12, id, 0, &l.frequency, 4);
      if (requests & SSeLoopChannel::kPanChanged) PostSelector(0x84, 12, id, 0, &l.pan, 4);
    }
    // The state follows the fade: kFadingIn while it runs, kOn once it ends.
    l.state = l.fade.IsRunning() ? SSeLoopChannel::kFadingIn : SSeLoopChannel::kOn;
  }
  l.requests = 0;
}

// ---- Switching and 3-D configuration ----------------------------------------

void CSePlayer::Resend() {
  for (CQSSeObj& v : m_voices) {
    if (!(v.flags & CQSSeObj::kAllocated) || !(v.flags & CQSSeObj::kPlaying)) continue;
    // A voice with a pending stop is reset here without any packet.
    if (v.requests & CQSSeObj::kRequestStop) {
      v = CQSSeObj{};
      v.flags = CQSSeObj::kAllocated;
      continue;
    }
    // The replay carries the current volume, frequency, pan and position, so the pending change
    // bits are dropped.
    PostVoicePlay(v);
    v.requests &= static_cast<WORD>(
        ~(CQSSeObj::kRequestVolume | CQSSeObj::kRequestFrequency | CQSSeObj::kRequestPan | CQSSeObj::kRequestPosition));
  }
  // Loop channels that still sound are played again; silent ones start with
  // a play packet at their next request.
  for (const SSeLoopChannel& l : m_loops)
    if ((l.requests & SSeLoopChannel::kRequested) && l.state != SSeLoopChannel::kSilent) PostLoopPlay(l);
}

void CSePlayer::Reconfigure() {
  // Pending packets are processed before every voice stops; loops are reset to silent.
  m_mixer.Process(TRUE);
  m_mixer.StopAll();
  SilenceLoops();
}

void CSePlayer::Set3DAlgorithm(int mode) {
  // Out-of-range modes fall back to 1, the table's DS3DALG_DEFAULT.
  if (mode < 0 || mode > 3) mode = 1;
  if (mode == m_algorithm) return;
  // The stop and resend happen only when the player is open and an algorithm was already set, not
  // on the first call from Open.
  const bool reconfigure = IsOpen() && m_algorithm >= 0;
  m_algorithm = mode;
  if (!IsOpen()) return;
  if (reconfigure) Reconfigure();
  static const GUID* const kAlgorithms[] = {&DS3DALG_NO_VIRTUALIZATION, &DS3DALG_DEFAULT, &DS3DALG_HRTF_FULL,
                                            &DS3DALG_HRTF_LIGHT};
  m_mixer.Set3DAlgorithm(*kAlgorithms[mode]);
  if (reconfigure && m_switchState != kOff) Resend();
}

void CSePlayer::SetSoftwareMixing(BOOL on) {
  // Any nonzero value is normalised to TRUE, so the comparison with m_software is exact.
  on = on ? TRUE : FALSE;
  if (on == m_software) return;
  m_software = on;
  if (!IsOpen()) return;
  Reconfigure();
  m_mixer.SetPlayFlags(DSBPLAY_LOCSOFTWARE, on ? DSBPLAY_LOCSOFTWARE : 0);
  if (m_switchState != kOff) Resend();
}
