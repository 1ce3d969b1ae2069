// The wave-bank mixer on the DirectSound stand-in, driven by its manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/dsound/tests/DSoundTestSupport.h"
#include "sound/VwbSndMan.h"
#include "tools/datagen/WaveBankWriter.h"

namespace {

using datagen::Bytes;

constexpr DWORD kRate = 22050;
constexpr DWORD kFrames = 2205;  // 100 ms

// 16-bit little-endian mono sine with a peak of 12000; 2205 frames give 4410 bytes, the size that
// LostBufferIsRefilled expects after the refill.
Bytes SinePcm16(DWORD frames, double hz) {
  Bytes out;
  for (DWORD i = 0; i < frames; ++i) {
    const int v = static_cast<int>(std::lround(12000.0 * std::sin(2.0 * 3.14159265358979 * hz * i / kRate)));
    out.push_back(static_cast<BYTE>(v & 0xFF));
    out.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
  }
  return out;
}

// 100 ms of a 440 Hz tone at kRate; the offsets let the clamp cases push a voice past the volume
// and pan limits.
datagen::WaveBankLayer PcmLayer(short volumeOffset = 0, short panOffset = 0) {
  datagen::WaveBankLayer l;
  l.format = datagen::WaveBankFormat(kRate, 1, false, true);
  l.frames = kFrames;
  l.volumeOffset = volumeOffset;
  l.panOffset = panOffset;
  l.data = SinePcm16(kFrames, 440);
  return l;
}

datagen::WaveBankLayer AdpcmLayer(WORD samplesPerBlock, bool loops) {
  datagen::WaveBankLayer l;
  l.format = datagen::WaveBankFormat(kRate, 1, true, false);
  l.samplesPerBlock = samplesPerBlock;
  // 1000 frames decode to 2000 bytes of 16-bit samples, the buffer size that
  // UndecodableAdpcmLayerGivesSilence checks.
  l.frames = 1000;
  l.flags = loops ? 1 : 0;
  std::vector<short> s(1000);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<short>(8000.0 * std::sin(i * 0.05));
  // The encoder always gets an odd block size, so a layer recorded with 504 holds data coded at
  // 505 that the mixer cannot decode, since even values are not whole layouts.
  l.data = datagen::EncodeImaAdpcm(s, 1, 1000, samplesPerBlock | 1);
  return l;
}

datagen::WaveBankSound Sound(BYTE priority, std::vector<datagen::WaveBankLayer> layers) {
  datagen::WaveBankSound s;
  s.priority = priority;
  s.layers = std::move(layers);
  return s;
}

// Bank 0 plain: 0 and 2 at priority 100, 1 at 90, 3 a looping ADPCM sound,
// 4 two layers, 5 and 6 with volume and pan offsets, 7 ADPCM with an even
// samples-per-block value. Bank 1 positional: 0 a mono ADPCM sound.
std::vector<datagen::WaveBank> Banks() {
  std::vector<datagen::WaveBank> banks(2);
  banks[0].sounds = {Sound(100, {PcmLayer()}),
                     Sound(90, {PcmLayer()}),
                     Sound(100, {PcmLayer()}),
                     Sound(50, {AdpcmLayer(505, true)}),
                     Sound(50, {PcmLayer(), PcmLayer()}),
                     Sound(50, {PcmLayer(-300, 2000)}),
                     Sound(50, {PcmLayer(500, -2000)}),
                     Sound(50, {AdpcmLayer(504, false)})};
  // Flag 1 marks bank 1 as positional, which is what the 3D play packets on channel 1 need.
  banks[1].flags = 1;
  banks[1].sounds = {Sound(60, {AdpcmLayer(1017, false)})};
  return banks;
}

struct Data {
  CVwbBankTable table;
  std::vector<Bytes> wave;
  Data() {
    const auto banks = Banks();
    const Bytes t = datagen::BuildBankTableFile(banks);
    EXPECT_TRUE(table.Load(t.data(), t.size()));
    const Bytes w = datagen::BuildWaveDataFile(banks);
    DWORD offsets[kVwbBankCount], sizes[kVwbBankCount];
    EXPECT_TRUE(CVwbWaveFile::CheckHeader(w.data(), w.size(), offsets, sizes));
    // Each bank's slice is cut by the checked header's offset and size and indexed by bank number,
    // as SetBank takes it.
    for (DWORD i = 0; i < kVwbBankCount; ++i)
      wave.emplace_back(w.begin() + offsets[i], w.begin() + offsets[i] + sizes[i]);
  }
};

// One parse is shared by every test, and the static table outlives every Mixer that holds its bank
// pointers.
const Data& SharedData() {
  static const Data data;
  return data;
}

// Play layout: code 0x80, size 20, channel at 2, sound at 4, tag at 6, volume at 8, then ratio at
// 12, where 4096 plays at the layer's own rate, and pan at 16.
Bytes PlayPacket(BYTE channel, WORD sound, WORD tag, LONG volume = 0, LONG ratio = 4096, LONG pan = 0) {
  Bytes p(20, 0);
  p[0] = 0x80;
  p[1] = 20;
  p[2] = channel;
  std::memcpy(&p[4], &sound, 2);
  std::memcpy(&p[6], &tag, 2);
  std::memcpy(&p[8], &volume, 4);
  std::memcpy(&p[12], &ratio, 4);
  std::memcpy(&p[16], &pan, 4);
  return p;
}

Bytes Play3DPacket(BYTE channel, WORD sound, WORD tag, D3DVECTOR position) {
  Bytes p = PlayPacket(channel, sound, tag);
  // The 80 bytes are the play packet's first 16 followed by a 64-byte DS3DBUFFER, which overwrites
  // the pan.
  p.resize(80, 0);
  p[0] = 0x81;
  p[1] = 80;
  DS3DBUFFER b{};
  b.dwSize = sizeof(b);
  b.vPosition = position;
  // With both cone angles at 360 the source has no directional attenuation, and only its position
  // matters.
  b.dwInsideConeAngle = 360;
  b.dwOutsideConeAngle = 360;
  b.vConeOrientation = {0, 0, 1};
  b.flMinDistance = 1;
  b.flMaxDistance = 1000;
  static_assert(sizeof(DS3DBUFFER) == 64);
  std::memcpy(&p[16], &b, sizeof(b));
  return p;
}

// The shared head of the channel, sound and tag packets, used for stop (0x82) and position (0x8D);
// the rest is zero.
Bytes SelectorPacket(BYTE code, BYTE size, BYTE channel, WORD sound, WORD tag) {
  Bytes p(size, 0);
  p[0] = code;
  p[1] = size;
  p[2] = channel;
  std::memcpy(&p[4], &sound, 2);
  std::memcpy(&p[6], &tag, 2);
  return p;
}

struct Mixer {
  dsound_test::Rig rig;
  std::unique_ptr<CVwbSndMan> mixer = std::make_unique<CVwbSndMan>();

  explicit Mixer(DWORD voices = 8) {
    // Four channels, `voices` records and a 1024-byte ring; the tests below use only channels 0
    // and 1.
    const SVwbMixerConfig config{0, 4, voices, 1024};
    EXPECT_EQ(mixer->Init(rig.ds, &config, DSBCAPS_GLOBALFOCUS), S_OK);
    // Channel 0 holds plain bank 0 and channel 1 holds positional bank 1.
    SetBank(0, 0);
    SetBank(1, 1);
  }
  ~Mixer() { mixer.reset(); }
  void SetBank(DWORD channel, DWORD bank) {
    EXPECT_EQ(mixer->SetBank(channel, 0, SharedData().table.GetBank(bank), SharedData().wave[bank]), S_OK);
  }
  void Post(const Bytes& p) { EXPECT_TRUE(mixer->Post(p.data())); }
  // Process then Commit, one frame; 3D settings reach the buffers only at Commit.
  void Frame() {
    EXPECT_EQ(mixer->Process(FALSE), S_OK);
    EXPECT_EQ(mixer->Commit(), S_OK);
  }
  // (sound, tag) of the active voices, oldest first.
  std::vector<std::pair<int, int>> Voices() const {
    std::vector<std::pair<int, int>> out;
    for (const SVwbVoice* v : mixer->GetActiveVoices())
      if (v->state != CVwbSndMan::kIdle) out.emplace_back(v->sound, v->tag);
    return out;
  }
  // Unlike Voices, this also returns idle records that carry the tag.
  const SVwbVoice* Voice(WORD tag) const {
    for (const SVwbVoice* v : mixer->GetActiveVoices())
      if (v->tag == tag) return v;
    return nullptr;
  }
};

using Pairs = std::vector<std::pair<int, int>>;

TEST(VwbSndManTest, InitRefusesBadConfigurations) {
  dsound_test::Rig rig;
  CVwbSndMan mixer;
  // Each case breaks one limit: channels 0 or 257, voices 0 or 257, ring 1023.
  const SVwbMixerConfig cases[] = {
      {0, 0, 8, 1024}, {0, 257, 8, 1024}, {0, 4, 0, 1024}, {0, 4, 257, 1024}, {0, 4, 8, 1023}};
  for (const SVwbMixerConfig& c : cases) EXPECT_EQ(mixer.Init(rig.ds, &c, 0), E_INVALIDARG);
  const SVwbMixerConfig good{0, 4, 8, 1024};
  EXPECT_EQ(mixer.Init(nullptr, &good, 0), E_INVALIDARG);
  // Before a successful Init, Commit reports DSERR_UNINITIALIZED and Post refuses packets.
  EXPECT_EQ(mixer.Commit(), DSERR_UNINITIALIZED);
  EXPECT_FALSE(mixer.Post(PlayPacket(0, 0, 1).data()));
  EXPECT_EQ(mixer.Init(rig.ds, &good, 0), S_OK);
  // A second Init on a live mixer fails until Close.
  EXPECT_EQ(mixer.Init(rig.ds, &good, 0), E_FAIL);
  mixer.Close();
}

TEST(VwbSndManTest, ChannelLimitKeepsTheHigherPriorities) {
  Mixer m;
  ASSERT_EQ(m.mixer->SetChannelMaxVoices(0, 2), S_OK);
  m.Post(PlayPacket(0, 0, 1));
  m.Post(PlayPacket(0, 0, 2));
  m.Frame();
  EXPECT_EQ(m.Voices(), (Pairs{{0, 1}, {0, 2}}));
  // 90 is below both playing priorities of 100.
  m.Post(PlayPacket(0, 1, 3));  // priority 90: refused
  m.Frame();
  EXPECT_EQ(m.Voices(), (Pairs{{0, 1}, {0, 2}}));
  // A tie at 100 goes to the newcomer, which takes tag 1's place and is listed last.
  m.Post(PlayPacket(0, 2, 4));  // priority 100: replaces the older
  m.Frame();
  EXPECT_EQ(m.Voices(), (Pairs{{0, 2}, {2, 4}}));
  EXPECT_EQ(m.mixer->CountVoices(0, 0), 2u);
  // A limit above the record count means none.
  DWORD max = 9;
  ASSERT_EQ(m.mixer->SetChannelMaxVoices(0, 9), S_OK);
  ASSERT_EQ(m.mixer->GetChannelMaxVoices(0, &max), S_OK);
  EXPECT_EQ(max, 0u);
}

TEST(VwbSndManTest, StealsStartedVoicesWhenRecordsRunOut) {
  Mixer m(4);
  for (WORD tag = 1; tag <= 4; ++tag) m.Post(PlayPacket(0, 1, tag));  // priority 90
  m.Frame();
  ASSERT_EQ(m.Voices().size(), 4u);
  // Tag 1 goes, so the newcomer lands at the end of the oldest-first list.
  m.Post(PlayPacket(0, 0, 5));  // priority 100 takes the oldest record
  m.Frame();
  EXPECT_EQ(m.Voices(), (Pairs{{1, 2}, {1, 3}, {1, 4}, {0, 5}}));
  // A two-layer sound of priority 50 outranks none of them.
  m.Post(PlayPacket(0, 4, 6));
  m.Frame();
  EXPECT_EQ(m.Voices().size(), 4u);
  EXPECT_EQ(m.Voice(6), nullptr);
  // Voices created but not started are never stolen.
  Mixer fresh(1);
  fresh.Post(PlayPacket(0, 1, 1));
  fresh.Post(PlayPacket(0, 0, 2));
  // Without Commit, tag 1 is created but never started, so tag 2 finds no record it may take and
  // is dropped.
  EXPECT_EQ(fresh.mixer->Process(FALSE), S_OK);
  EXPECT_EQ(fresh.Voices(), (Pairs{{1, 1}}));
}

TEST(VwbSndManTest, SameSoundTwiceDuplicatesTheBuffer) {
  Mixer m;
  dsound::EnableCallLog(true);
  // Emptying the log here leaves only the calls that the two plays make.
  dsound::TakeCallLog();
  m.Post(PlayPacket(0, 4, 1));
  m.Post(PlayPacket(0, 4, 2));
  m.Frame();
  int creates = 0, duplicates = 0;
  for (const auto& c : dsound::TakeCallLog()) {
    creates += c.call == "CreateSoundBuffer";
    duplicates += c.call == "DuplicateSoundBuffer" && SUCCEEDED(c.result);
  }
  dsound::EnableCallLog(false);
  // Sound 4 has two layers: the first voice creates a buffer for each, and the second duplicates
  // each.
  EXPECT_EQ(creates, 2);  // one per layer
  EXPECT_EQ(duplicates, 2);
  EXPECT_EQ(m.Voices(), (Pairs{{4, 1}, {4, 2}}));
}

TEST(VwbSndManTest, VolumePanAndFrequencyAreClamped) {
  struct Case {
    const char* what;
    WORD sound;
    LONG channelVolume, volume, ratio, pan;
    LONG expectVolume, expectPan;
    DWORD expectFrequency;
  };
  // Volumes add: -500 + -1000 = -1500. Sound 5's offsets give -9900 - 300 = -10200, held at
  // -10000, and pan 9000 + 2000 held at 10000. Sound 6 gives -200 + 500 held at 0. Frequency is
  // the rate times ratio / 4096, so 2048 gives 11025.
  const Case cases[] = {
      {"plain", 0, 0, -1000, 4096, 0, -1000, 0, kRate},
      {"channel and voice add", 0, -500, -1000, 4096, 300, -1500, 300, kRate},
      {"offset pushes below the floor", 5, 0, -9900, 4096, 9000, -10000, 10000, kRate},
      {"offset pushes above 0", 6, 0, -200, 4096, -9000, 0, -10000, kRate},
      {"half rate", 0, 0, 0, 2048, 0, 0, 0, kRate / 2},
      {"double rate", 0, 0, 0, 8192, 0, 0, 0, kRate * 2},
      {"quarter rate", 0, 0, 0, 1024, 0, 0, 0, kRate / 4},
  };
  Mixer m;
  WORD tag = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(m.mixer->SetChannelVolume(0, c.channelVolume), S_OK);
    m.Post(PlayPacket(0, c.sound, tag, c.volume, c.ratio, c.pan));
    m.Frame();
    const SVwbVoice* v = m.Voice(tag);
    ASSERT_NE(v, nullptr);
    LONG volume = 1, pan = 1;
    DWORD frequency = 0;
    v->buffer->GetVolume(&volume);
    v->buffer->GetPan(&pan);
    v->buffer->GetFrequency(&frequency);
    EXPECT_EQ(volume, c.expectVolume);
    EXPECT_EQ(pan, c.expectPan);
    EXPECT_EQ(frequency, c.expectFrequency);
    // Each case starts with no voices, so Voice(tag) finds only the new one.
    m.mixer->StopAll();
    ++tag;
  }
  // Out of range in the packet: not played.
  const Bytes refused[] = {PlayPacket(0, 0, 50, 1),
                           PlayPacket(0, 0, 51, -10001),
                           PlayPacket(0, 0, 52, 0, 1023),
                           PlayPacket(0, 0, 53, 0, 8193),
                           PlayPacket(0, 0, 54, 0, 4096, 10001),
                           PlayPacket(3, 0, 55),
                           PlayPacket(0, 8, 56),
                           PlayPacket(9, 0, 57)};
  for (const Bytes& p : refused) m.Post(p);
  m.Frame();
  EXPECT_TRUE(m.Voices().empty());
  // The clamp of the channel volume itself.
  LONG volume = 0;
  ASSERT_EQ(m.mixer->SetChannelVolume(0, -20000), S_OK);
  ASSERT_EQ(m.mixer->GetChannelVolume(0, &volume), S_OK);
  EXPECT_EQ(volume, -10000);
  // Channels run 0 to 3.
  EXPECT_EQ(m.mixer->SetChannelVolume(4, 0), E_INVALIDARG);
}

TEST(VwbSndManTest, ThreeDSettingsWaitForTheCommit) {
  Mixer m;
  m.Post(Play3DPacket(1, 0, 1, {1, 2, 3}));
  // Process alone creates the 3D buffer, but its position stays at the origin until Commit.
  ASSERT_EQ(m.mixer->Process(FALSE), S_OK);
  const SVwbVoice* v = m.Voice(1);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(v->buffer3D, nullptr);
  D3DVECTOR p{};
  v->buffer3D->GetPosition(&p);
  EXPECT_EQ(p.x, 0.0f);
  ASSERT_EQ(m.mixer->Commit(), S_OK);
  v->buffer3D->GetPosition(&p);
  EXPECT_EQ((std::vector<float>{p.x, p.y, p.z}), (std::vector<float>{1, 2, 3}));

  // A position packet and a listener position, both applied together.
  Bytes move = SelectorPacket(0x8D, 20, 1, 0, 1);
  const float to[3] = {4, 5, 6};
  std::memcpy(&move[8], to, 12);
  m.Post(move);
  Bytes listener(14, 0);
  listener[0] = 0xC4;
  listener[1] = 14;
  const float at[3] = {7, 8, 9};
  std::memcpy(&listener[2], at, 12);
  m.Post(listener);
  ASSERT_EQ(m.mixer->Process(FALSE), S_OK);
  v->buffer3D->GetPosition(&p);
  EXPECT_EQ(p.x, 1.0f);
  D3DVECTOR l{};
  m.rig.listener->GetPosition(&l);
  EXPECT_EQ(l.x, 0.0f);
  ASSERT_EQ(m.mixer->Commit(), S_OK);
  v->buffer3D->GetPosition(&p);
  m.rig.listener->GetPosition(&l);
  EXPECT_EQ((std::vector<float>{p.x, p.y, p.z, l.x, l.y, l.z}), (std::vector<float>{4, 5, 6, 7, 8, 9}));
}

TEST(VwbSndManTest, FinishedOneShotIsReapedAndLoopsStay) {
  Mixer m(2);
  m.Post(PlayPacket(0, 0, 1));
  m.Post(PlayPacket(0, 3, 2));  // loops
  m.Frame();
  EXPECT_EQ(m.Voices(), (Pairs{{0, 1}, {3, 2}}));
  EXPECT_TRUE(m.mixer->HasVoice(0, 0, 1));
  // 300 ms is past the 100 ms one-shot, so the next Process reaps it, while the looping sound 3
  // keeps playing.
  m.rig.clock.Advance(300);
  ASSERT_EQ(m.mixer->Process(FALSE), S_OK);
  EXPECT_EQ(m.Voices(), (Pairs{{3, 2}}));
  EXPECT_FALSE(m.mixer->HasVoice(0, 0, 1));
  EXPECT_EQ(m.mixer->CountVoices(0, 0), 1u);
  // Its record is free again.
  m.Post(PlayPacket(0, 1, 3));
  m.Frame();
  EXPECT_EQ(m.Voices(), (Pairs{{3, 2}, {1, 3}}));
  // A stop packet by tag.
  m.Post(SelectorPacket(0x82, 8, 0, 255, 2));
  m.Frame();
  m.Frame();
  EXPECT_EQ(m.Voices(), (Pairs{{1, 3}}));
}

TEST(VwbSndManTest, LostBufferIsRefilled) {
  Mixer m;
  m.Post(PlayPacket(0, 0, 1));
  ASSERT_EQ(m.mixer->Process(FALSE), S_OK);
  // Buffers lost after creation but before Commit must be restored and refilled by the next
  // Process.
  dsound::LoseAllBuffers();
  ASSERT_EQ(m.mixer->Process(FALSE), S_OK);
  const SVwbVoice* v = m.Voice(1);
  ASSERT_NE(v, nullptr);
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  // Locking the whole buffer shows that the refill wrote the layer's exact PCM bytes.
  ASSERT_EQ(v->buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
  const Bytes expected = SinePcm16(kFrames, 440);
  ASSERT_EQ(n1, expected.size());
  EXPECT_EQ(std::memcmp(p1, expected.data(), n1), 0);
  v->buffer->Unlock(p1, n1, p2, n2);
  ASSERT_EQ(m.mixer->Commit(), S_OK);
  EXPECT_EQ(m.Voice(1)->state, CVwbSndMan::kPlaying);
}

TEST(VwbSndManTest, MuteAndMasterVolumeReachEveryVoice) {
  Mixer m;
  m.Post(PlayPacket(0, 3, 1, -500));
  m.Frame();
  const SVwbVoice* v = m.Voice(1);
  ASSERT_NE(v, nullptr);
  auto volume = [&] {
    LONG x = 1;
    v->buffer->GetVolume(&x);
    return x;
  };
  EXPECT_EQ(volume(), -500);
  EXPECT_EQ(m.mixer->SetMasterVolume(-1000), 0);
  // The same master volume set twice returns 0 and then 1; either way it adds to the voice: -500 +
  // -1000 = -1500.
  EXPECT_EQ(m.mixer->SetMasterVolume(-1000), 1);
  EXPECT_EQ(volume(), -1500);
  m.mixer->SetMute(TRUE);
  // Mute drives every voice to the -10000 floor, and unmuting restores the summed volume.
  EXPECT_EQ(volume(), -10000);
  m.mixer->SetMute(FALSE);
  EXPECT_EQ(volume(), -1500);
  EXPECT_EQ(m.mixer->SetMasterVolume(5), 0);  // held at 0
  EXPECT_EQ(volume(), -500);
}

TEST(VwbSndManTest, SetBankDropsTheChannelsVoicesAndPackets) {
  Mixer m;
  m.Post(PlayPacket(0, 3, 1));
  m.Frame();
  m.Post(PlayPacket(0, 0, 2));
  m.Post(Play3DPacket(1, 0, 3, {0, 0, 0}));
  // Clearing channel 0 drops its playing voice and its queued play of tag 2, but channel 1's
  // queued 3D play survives and starts at the next frame.
  ASSERT_EQ(m.mixer->SetBank(0, 0, nullptr, {}), S_OK);
  EXPECT_EQ(m.mixer->CountVoices(0, 0), 0u);
  m.Frame();
  EXPECT_EQ(m.Voices(), (Pairs{{0, 3}}));
  // Only 0 is accepted as the second argument, and channel 4 is out of range.
  EXPECT_EQ(m.mixer->SetBank(0, 1, nullptr, {}), E_INVALIDARG);
  EXPECT_EQ(m.mixer->SetBank(4, 0, nullptr, {}), E_INVALIDARG);
}

TEST(VwbSndManTest, SoftwarePlayFlagsStillStartVoices) {
  Mixer m;
  m.mixer->SetPlayFlags(0, DSBPLAY_LOCSOFTWARE);
  m.Post(PlayPacket(0, 0, 1));
  m.Post(Play3DPacket(1, 0, 2, {0, 0, 0}));
  m.Frame();
  ASSERT_EQ(m.Voices().size(), 2u);
  for (const SVwbVoice* v : m.mixer->GetActiveVoices()) EXPECT_EQ(v->state, CVwbSndMan::kPlaying);
}

TEST(VwbSndManTest, UndecodableAdpcmLayerGivesSilence) {
  Mixer m;
  // Sound 7's even samples-per-block value makes its 1000 frames, 2000 bytes, stay zero instead of
  // being decoded.
  m.Post(PlayPacket(0, 7, 1));
  ASSERT_EQ(m.mixer->Process(FALSE), S_OK);
  const SVwbVoice* v = m.Voice(1);
  ASSERT_NE(v, nullptr);
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  ASSERT_EQ(v->buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
  ASSERT_EQ(n1, 2000u);
  EXPECT_EQ(Bytes(static_cast<BYTE*>(p1), static_cast<BYTE*>(p1) + n1), Bytes(n1, 0));
  v->buffer->Unlock(p1, n1, p2, n2);
}

TEST(VwbSndManTest, PlayedSoundIsHeardInTheMix) {
  Mixer m;
  // Output captured before the play is dropped, so the peak measures only this sound.
  m.rig.clock.TakeCaptured();
  m.Post(PlayPacket(0, 0, 1));
  m.Frame();
  m.rig.clock.Advance(50);
  const auto mix = dsound_test::Samples16(m.rig.clock.TakeCaptured());
  // 50 ms into the 100 ms tone, whose peak is 12000.
  EXPECT_GT(dsound_test::Peak(mix), 3000);
  // After 250 ms the one-shot has ended, so the following 50 ms must be silent.
  m.rig.clock.Advance(200);
  m.rig.clock.TakeCaptured();
  m.rig.clock.Advance(50);
  EXPECT_EQ(dsound_test::Peak(dsound_test::Samples16(m.rig.clock.TakeCaptured())), 0);
}

TEST(VwbSndManTest, LayerDataOutsideTheWaveDataIsRefused) {
  Mixer m;
  const Bytes& wave = SharedData().wave[0];
  // SetBank accepts a 100-byte slice, but sound 0 needs 4410 bytes and sound 3's ADPCM data is
  // also longer, so both plays are refused.
  ASSERT_EQ(m.mixer->SetBank(0, 0, SharedData().table.GetBank(0), Bytes(wave.begin(), wave.begin() + 100)), S_OK);
  m.Post(PlayPacket(0, 0, 1));
  m.Post(PlayPacket(0, 3, 2));
  m.Frame();
  EXPECT_TRUE(m.Voices().empty());
}

}  // namespace
