// The device and buffer objects: DirectSound's rules and answers, COM
// creation, enumeration and the device description, the test seams.
#include <cstring>
#include <string>
#include <thread>
#include <tuple>

#include "platform/dsound/tests/DSoundTestSupport.h"

namespace {

using namespace dsound_test;

// Fault scripts and the caps profile are process-wide, so a FaultReset declared at the top of a
// test puts both back to their defaults when the scope ends. That includes an early return from a
// failed ASSERT, so later tests start from the default device.
struct FaultReset {
  ~FaultReset() {
    dsound::ResetFaults();
    dsound::SetCapsProfile(dsound::DefaultCapsProfile());
  }
};

// Each case builds a fresh description around a local copy of its format and checks two things:
// the HRESULT, and that the out pointer is written on both success and failure.
TEST(Rules, CreateSoundBuffer) {
  Rig rig;
  const WAVEFORMATEX mono16 = Pcm(44100, 1, 16);
  const WAVEFORMATEX stereo16 = Pcm(44100, 2, 16);
  // Pcm(44100, 1, 16) gives nBlockAlign 1 * 16 / 8 = 2, so 4 disagrees with channels and bits
  // while every other field stays valid.
  WAVEFORMATEX badAlign = mono16;
  badAlign.nBlockAlign = 4;
  WAVEFORMATEX adpcm = mono16;
  // Any tag other than WAVE_FORMAT_PCM is rejected as a bad format, not as a bad parameter.
  adpcm.wFormatTag = 2;
  WAVEFORMATEX bits24 = Pcm(44100, 1, 24);
  WAVEFORMATEX tooFast = Pcm(44100, 1, 16);
  // The average rate is kept consistent (200000 * 2 = 400000), so only the sample rate itself is
  // out of range.
  tooFast.nSamplesPerSec = 200000;
  tooFast.nAvgBytesPerSec = 400000;
  struct Case {
    const char* what;
    DWORD flags;
    DWORD bytes;
    const WAVEFORMATEX* format;
    HRESULT expected;
  };
  // With stereo16 a block is 4 bytes, so the 6-byte case is accepted and cut to one whole block
  // rather than refused. The 3-byte mono case is refused outright.
  const Case cases[] = {
      {"plain", DSBCAPS_CTRLVOLUME, 4410, &mono16, DS_OK},
      {"every control of a mono 3-D buffer",
       DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPOSITIONNOTIFY |
           DSBCAPS_MUTE3DATMAXDISTANCE,
       4410, &mono16, DS_OK},
      {"3-D with a stereo format", DSBCAPS_CTRL3D, 4410, &stereo16, DSERR_INVALIDPARAM},
      {"3-D with pan", DSBCAPS_CTRL3D | DSBCAPS_CTRLPAN, 4410, &mono16, DSERR_INVALIDPARAM},
      {"hardware and software", DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE, 4410, &mono16, DSERR_INVALIDPARAM},
      {"deferred and software", DSBCAPS_LOCDEFER | DSBCAPS_LOCSOFTWARE, 4410, &mono16, DSERR_INVALIDPARAM},
      {"hardware only (a software mixer)", DSBCAPS_LOCHARDWARE, 4410, &mono16, DSERR_INVALIDCALL},
      {"effects", DSBCAPS_CTRLFX, 4410, &mono16, DSERR_UNSUPPORTED},
      {"unknown flag", 0x01000000, 4410, &mono16, DSERR_INVALIDPARAM},
      {"no format", 0, 4410, nullptr, DSERR_INVALIDPARAM},
      {"too small", 0, 3, &mono16, DSERR_INVALIDPARAM},
      {"too large", 0, DSBSIZE_MAX + 1u, &mono16, DSERR_INVALIDPARAM},
      {"rounded down to whole blocks", 0, 6, &stereo16, DS_OK},
      {"inconsistent block align", 0, 4410, &badAlign, DSERR_INVALIDPARAM},
      {"not PCM", 0, 4410, &adpcm, DSERR_BADFORMAT},
      {"24 bits", 0, 4410, &bits24, DSERR_BADFORMAT},
      {"rate out of range", 0, 4410, &tooFast, DSERR_INVALIDPARAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = c.flags;
    desc.dwBufferBytes = c.bytes;
    WAVEFORMATEX f{};
    if (c.format) {
      f = *c.format;
      desc.lpwfxFormat = &f;
    }
    // A non-null sentinel proves a failing call clears the out pointer instead of leaving it
    // untouched.
    IDirectSoundBuffer* b = reinterpret_cast<IDirectSoundBuffer*>(1);
    EXPECT_EQ(rig.ds->CreateSoundBuffer(&desc, &b, nullptr), c.expected);
    if (SUCCEEDED(c.expected)) {
      ASSERT_NE(b, nullptr);
      // A successful buffer is released straight away to a count of 0, so no case leaks into the
      // next one.
      EXPECT_EQ(b->Release(), 0u);
    } else {
      EXPECT_EQ(b, nullptr);
    }
  }
  // The description's size is this build's size (or the older one's).
  DSBUFFERDESC desc{};
  // A size that matches neither known description layout is refused even though the rest of the
  // description is valid.
  desc.dwSize = 36;
  desc.dwBufferBytes = 4410;
  WAVEFORMATEX f = mono16;
  desc.lpwfxFormat = &f;
  IDirectSoundBuffer* b = nullptr;
  EXPECT_EQ(rig.ds->CreateSoundBuffer(&desc, &b, nullptr), DSERR_INVALIDPARAM);
  desc.dwSize = sizeof(DSBUFFERDESC1);
  ASSERT_EQ(rig.ds->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
  b->Release();
  // A 3-D algorithm needs a 3-D buffer, and a known one.
  desc.dwSize = sizeof(DSBUFFERDESC);
  // The flags are still 0 here, so the algorithm is refused because the buffer is not 3-D. Adding
  // DSBCAPS_CTRL3D on the next step makes the same algorithm accepted.
  desc.guid3DAlgorithm = DS3DALG_HRTF_LIGHT;
  EXPECT_EQ(rig.ds->CreateSoundBuffer(&desc, &b, nullptr), DSERR_INVALIDPARAM);
  desc.dwFlags = DSBCAPS_CTRL3D;
  ASSERT_EQ(rig.ds->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
  b->Release();
  // A GUID that is not a 3-D algorithm is refused even on a 3-D buffer.
  desc.guid3DAlgorithm = CLSID_DirectSound8;
  EXPECT_EQ(rig.ds->CreateSoundBuffer(&desc, &b, nullptr), DSERR_INVALIDPARAM);
  // The primary buffer takes neither size nor format.
  DSBUFFERDESC primary{};
  primary.dwSize = sizeof(primary);
  primary.dwFlags = DSBCAPS_PRIMARYBUFFER;
  // Any nonzero size on a primary description is refused.
  primary.dwBufferBytes = 4;
  EXPECT_EQ(rig.ds->CreateSoundBuffer(&primary, &b, nullptr), DSERR_INVALIDPARAM);
  primary.dwBufferBytes = 0;
  // With the size back at 0, a position-notify control is still refused on the primary buffer.
  primary.dwFlags |= DSBCAPS_CTRLPOSITIONNOTIFY;
  EXPECT_EQ(rig.ds->CreateSoundBuffer(&primary, &b, nullptr), DSERR_INVALIDPARAM);
}

TEST(Rules, ControlsPlayAndNotifications) {
  Rig rig;
  // This buffer has no control flags, so every control call on it must answer
  // DSERR_CONTROLUNAVAIL.
  IDirectSoundBuffer8* bare = rig.Make(0, 4410, Pcm(22050, 1, 16));
  IDirectSoundBuffer8* full =
      rig.Make(DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY, 4410, Pcm(22050, 1, 16));
  // Only a DSBCAPS_LOCDEFER buffer accepts a priority, terminate-by flags and a location in Play.
  // The position-notify flag lets the notification checks below use the same buffer.
  IDirectSoundBuffer8* deferred = rig.Make(DSBCAPS_LOCDEFER | DSBCAPS_CTRLPOSITIONNOTIFY, 4410, Pcm(22050, 1, 16));
  LONG value = 0;
  DWORD frequency = 0;
  struct Case {
    const char* what;
    HRESULT got;
    HRESULT expected;
  };
  // A braced initialiser list runs in order, so the calls happen as listed. The GetFrequency case
  // reads the 100 set by the case just before it, and the final Play leaves the deferred buffer
  // playing.
  const Case cases[] = {
      {"volume without its control", bare->SetVolume(-100), DSERR_CONTROLUNAVAIL},
      {"reading it neither", bare->GetVolume(&value), DSERR_CONTROLUNAVAIL},
      {"pan without its control", bare->SetPan(100), DSERR_CONTROLUNAVAIL},
      {"frequency without its control", bare->SetFrequency(11025), DSERR_CONTROLUNAVAIL},
      {"volume above 0", full->SetVolume(1), DSERR_INVALIDPARAM},
      {"volume below -10000", full->SetVolume(-10001), DSERR_INVALIDPARAM},
      {"pan beyond 10000", full->SetPan(10001), DSERR_INVALIDPARAM},
      {"frequency below the minimum", full->SetFrequency(99), DSERR_INVALIDPARAM},
      {"frequency above the maximum", full->SetFrequency(DSBFREQUENCY_MAX + 1), DSERR_INVALIDPARAM},
      {"volume in range", full->SetVolume(-10000), DS_OK},
      {"frequency in range", full->SetFrequency(100), DS_OK},
      {"reading the frequency", full->GetFrequency(&frequency), DS_OK},
      {"reserved Play argument", bare->Play(1, 0, 0), DSERR_INVALIDPARAM},
      {"a priority without deferred location", bare->Play(0, 5, 0), DSERR_INVALIDPARAM},
      {"terminate-by without deferred location", bare->Play(0, 0, DSBPLAY_TERMINATEBY_TIME), DSERR_INVALIDPARAM},
      {"software location without deferred location", bare->Play(0, 0, DSBPLAY_LOCSOFTWARE), DSERR_INVALIDPARAM},
      {"terminate-by in software", deferred->Play(0, 0, DSBPLAY_LOCSOFTWARE | DSBPLAY_TERMINATEBY_PRIORITY),
       DSERR_INVALIDPARAM},
      {"unknown play flag", bare->Play(0, 0, 0x100), DSERR_INVALIDPARAM},
      {"position past the end", bare->SetCurrentPosition(4410), DSERR_INVALIDPARAM},
      {"notifications without their control",
       [&] {
         // The bare buffer was made without DSBCAPS_CTRLPOSITIONNOTIFY, so the notify interface is
         // not offered at all.
         IDirectSoundNotify* n = nullptr;
         return bare->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&n));
       }(),
       E_NOINTERFACE},
      {"a deferred buffer plays with priority and voice management",
       deferred->Play(0, 7, DSBPLAY_TERMINATEBY_PRIORITY | DSBPLAY_TERMINATEBY_DISTANCE), DS_OK},
  };
  // Each got value was produced when the array was built; this loop only compares them.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  EXPECT_EQ(frequency, 100u);
  DWORD status = 0;
  deferred->GetStatus(&status);
  // The Play flags named no location, yet the status reports software, because the deferred buffer
  // was placed when it started playing.
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOCSOFTWARE);

  // Notification positions: not while playing, inside the buffer, with events.
  IDirectSoundNotify* notify = nullptr;
  ASSERT_EQ(deferred->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  DSBPOSITIONNOTIFY p{100, e};
  // Notification positions cannot change while the buffer plays. After Stop, the same position is
  // accepted.
  EXPECT_EQ(notify->SetNotificationPositions(1, &p), DSERR_INVALIDCALL);
  deferred->Stop();
  EXPECT_EQ(notify->SetNotificationPositions(1, &p), DS_OK);
  // The buffer is 4410 bytes, so valid offsets run from 0 to 4409 and 4410 is out of range.
  p.dwOffset = 4410;
  EXPECT_EQ(notify->SetNotificationPositions(1, &p), DSERR_INVALIDPARAM);
  // Even the stop marker needs a real event handle.
  p = {DSBPN_OFFSETSTOP, nullptr};
  EXPECT_EQ(notify->SetNotificationPositions(1, &p), DSERR_INVALIDPARAM);
  // A count of 1 with no array is refused. A count of 0 with no array is accepted.
  EXPECT_EQ(notify->SetNotificationPositions(1, nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(notify->SetNotificationPositions(0, nullptr), DS_OK);
  notify->Release();
  CloseHandle(e);

  // 3-D values out of range.
  IDirectSoundBuffer8* positional = rig.Make(DSBCAPS_CTRL3D, 4410, Pcm(22050, 1, 16));
  IDirectSound3DBuffer* b3d = nullptr;
  ASSERT_EQ(positional->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3d)), S_OK);
  // An inside angle of 200 above an outside angle of 100 is refused; the next call shows 361
  // exceeds the 360-degree maximum.
  EXPECT_EQ(b3d->SetConeAngles(200, 100, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
  EXPECT_EQ(b3d->SetConeAngles(10, 361, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
  // Cone outside volume is attenuation, so any value above 0 is refused, as with SetVolume.
  EXPECT_EQ(b3d->SetConeOutsideVolume(1, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
  // A minimum distance of 0 is refused, as is the mode value 3 on the next line.
  EXPECT_EQ(b3d->SetMinDistance(0.0f, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
  EXPECT_EQ(b3d->SetMode(3, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
  // NaN coordinates are refused. So is an apply argument outside the accepted values, as the next
  // line shows.
  EXPECT_EQ(b3d->SetPosition(NAN, 0, 0, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
  EXPECT_EQ(b3d->SetPosition(1, 2, 3, 2), DSERR_INVALIDPARAM);
  DS3DBUFFER all{};
  // The whole-record setter checks dwSize, so a size other than sizeof(DS3DBUFFER) is refused
  // before any field is read.
  all.dwSize = 36;
  EXPECT_EQ(b3d->SetAllParameters(&all, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
  // Listener factors have bounds: a rolloff of 10.5 is above the range, and a negative Doppler
  // factor and a zero distance factor are both refused.
  EXPECT_EQ(rig.listener->SetRolloffFactor(10.5f, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
  EXPECT_EQ(rig.listener->SetDopplerFactor(-1.0f, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
  EXPECT_EQ(rig.listener->SetDistanceFactor(0.0f, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
  // A zero front vector has no direction, so the orientation is refused even with a valid top
  // vector.
  EXPECT_EQ(rig.listener->SetOrientation(0, 0, 0, 0, 1, 0, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
  b3d->Release();
}

// This test runs without a Rig, so the device starts at the normal cooperative level and the
// primary format starts unset.
TEST(Rules, PrimaryBufferAndCooperativeLevel) {
  IDirectSound8* ds = nullptr;
  dsound::ManualClock clock;
  ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME;
  IDirectSoundBuffer* primary = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
  WAVEFORMATEX f = Pcm(44100, 2, 16);
  // The primary format needs the priority level.
  EXPECT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DSERR_INVALIDPARAM);
  ASSERT_EQ(ds->SetCooperativeLevel(TestWindow(), DSSCL_NORMAL), DS_OK);
  EXPECT_EQ(primary->SetFormat(&f), DSERR_PRIOLEVELNEEDED);
  // The write-primary level is refused as unsupported, and an unknown level value as a bad
  // parameter.
  EXPECT_EQ(ds->SetCooperativeLevel(TestWindow(), DSSCL_WRITEPRIMARY), DSERR_UNSUPPORTED);
  EXPECT_EQ(ds->SetCooperativeLevel(TestWindow(), 9), DSERR_INVALIDPARAM);
  ASSERT_EQ(ds->SetCooperativeLevel(TestWindow(), DSSCL_PRIORITY), DS_OK);
  ASSERT_EQ(primary->SetFormat(&f), DS_OK);
  WAVEFORMATEX got{};
  DWORD written = 0;
  // GetFormat reports in written how many bytes it filled: a plain WAVEFORMATEX for a PCM primary.
  ASSERT_EQ(primary->GetFormat(&got, sizeof(got), &written), DS_OK);
  EXPECT_EQ(written, sizeof(WAVEFORMATEX));
  EXPECT_EQ(got.nSamplesPerSec, 44100u);
  EXPECT_EQ(got.wBitsPerSample, 16);
  EXPECT_EQ(clock.Format().nSamplesPerSec, 44100u);
  // The average byte rate must equal rate times block align (44100 * 4 = 176400), so 1 is refused.
  f.nAvgBytesPerSec = 1;
  EXPECT_EQ(primary->SetFormat(&f), DSERR_INVALIDPARAM);
  // What a primary buffer does not do.
  void* p = nullptr;
  DWORD n = 0;
  // Even at the priority level set above, locking the primary buffer is refused.
  EXPECT_EQ(primary->Lock(0, 4, &p, &n, nullptr, nullptr, 0), DSERR_PRIOLEVELNEEDED);
  EXPECT_EQ(primary->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(primary->SetCurrentPosition(0), DSERR_INVALIDCALL);
  // The primary buffer plays only when looping; the same call with DSBPLAY_LOOPING on the next
  // line succeeds.
  EXPECT_EQ(primary->Play(0, 0, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(primary->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  // Volume works here because the primary was created with DSBCAPS_CTRLVOLUME.
  EXPECT_EQ(primary->SetVolume(-100), DS_OK);
  IDirectSoundBuffer8* b8 = nullptr;
  // The primary buffer does not offer IDirectSoundBuffer8.
  EXPECT_EQ(primary->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&b8)), E_NOINTERFACE);
  IDirectSound3DListener* listener = nullptr;
  // Without DSBCAPS_CTRL3D there is no listener.
  EXPECT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)), E_NOINTERFACE);
  IDirectSoundBuffer* copy = nullptr;
  // A primary buffer cannot be duplicated; only secondary buffers can.
  EXPECT_EQ(ds->DuplicateSoundBuffer(primary, &copy), DSERR_INVALIDCALL);
  primary->Release();
  // The primary buffer is released first, so the device's own count reaches 0.
  EXPECT_EQ(ds->Release(), 0u);
}

TEST(Com, CreationInitialisationAndReferenceCounts) {
  dsound::ManualClock clock;
  void* object = nullptr;
  // COM is never initialised on this short-lived thread, so the creation fails there. The thread
  // is joined before the test thread initialises COM for itself.
  std::thread([&] {
    EXPECT_EQ(CoCreateInstance(CLSID_DirectSound8, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound8, &object),
              CO_E_NOTINITIALIZED);
  }).join();
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  // CoCreateInstance hands back an object that is not yet initialised; a device created through
  // DirectSoundCreate8 does not need this step.
  ASSERT_EQ(CoCreateInstance(CLSID_DirectSound8, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound8, &object), S_OK);
  auto* ds = static_cast<IDirectSound8*>(object);
  DSCAPS caps{};
  caps.dwSize = sizeof(caps);
  // Nothing works before Initialize.
  EXPECT_EQ(ds->GetCaps(&caps), DSERR_UNINITIALIZED);
  EXPECT_EQ(ds->SetCooperativeLevel(TestWindow(), DSSCL_PRIORITY), DSERR_UNINITIALIZED);
  const GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // An unknown device GUID fails with DSERR_NODRIVER and leaves the object uninitialised, so the
  // next Initialize can still succeed.
  EXPECT_EQ(ds->Initialize(&unknown), DSERR_NODRIVER);
  const GUID zero{};
  ASSERT_EQ(ds->Initialize(&zero), DS_OK);
  // After one successful Initialize, every further call answers DSERR_ALREADYINITIALIZED, even
  // with a null argument.
  EXPECT_EQ(ds->Initialize(nullptr), DSERR_ALREADYINITIALIZED);
  EXPECT_EQ(ds->GetCaps(&caps), DS_OK);
  // GetCaps checks dwSize, so a short size is refused even on a working device.
  caps.dwSize = 4;
  EXPECT_EQ(ds->GetCaps(&caps), DSERR_INVALIDPARAM);

  // Reference counts and interfaces.
  IDirectSound* plain = nullptr;
  ASSERT_EQ(ds->QueryInterface(IID_IDirectSound, reinterpret_cast<void**>(&plain)), S_OK);
  // Returning 1 shows IDirectSound and IDirectSound8 share a single count on one object.
  EXPECT_EQ(plain->Release(), 1u);
  IDirectSoundBuffer* wrong = nullptr;
  // The device object does not offer buffer interfaces.
  EXPECT_EQ(ds->QueryInterface(IID_IDirectSoundBuffer, reinterpret_cast<void**>(&wrong)), E_NOINTERFACE);
  ASSERT_EQ(ds->SetCooperativeLevel(TestWindow(), DSSCL_PRIORITY), DS_OK);
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DSBCAPS_CTRL3D | DSBCAPS_CTRLPOSITIONNOTIFY;
  desc.dwBufferBytes = 400;
  WAVEFORMATEX f = Pcm(22050, 1, 8);
  desc.lpwfxFormat = &f;
  IDirectSoundBuffer* b = nullptr;
  // The buffer starts with a count of 1. The four queries below raise it to 5: b8, b3d, notify and
  // unknownOf.
  ASSERT_EQ(ds->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
  IDirectSoundBuffer8* b8 = nullptr;
  IDirectSound3DBuffer* b3d = nullptr;
  IDirectSoundNotify* notify = nullptr;
  IUnknown* unknownOf = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&b8)), S_OK);
  ASSERT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3d)), S_OK);
  ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
  ASSERT_EQ(b3d->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknownOf)), S_OK);
  // Asking any interface for IUnknown yields the buffer's own pointer, which is the COM identity
  // rule.
  EXPECT_EQ(static_cast<void*>(unknownOf), static_cast<void*>(b));  // one identity
  // Each release drops the shared count by one: 5 to 4, then 3, 2 and 1. That leaves only b8
  // holding the buffer.
  EXPECT_EQ(unknownOf->Release(), 4u);
  EXPECT_EQ(notify->Release(), 3u);
  EXPECT_EQ(b3d->Release(), 2u);
  EXPECT_EQ(b->Release(), 1u);
  // The buffer's memory starts silent (0x80 for 8 bits).
  void* p = nullptr;
  DWORD n = 0;
  ASSERT_EQ(b8->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
  // 400 bytes of 8-bit mono are frames 0 to 399, so the first and last bytes cover both ends.
  EXPECT_EQ(static_cast<BYTE*>(p)[0], 0x80);
  EXPECT_EQ(static_cast<BYTE*>(p)[399], 0x80);
  b8->Unlock(p, n, nullptr, 0);
  EXPECT_EQ(b8->Release(), 0u);
  // Buffers are released before the device, so the device's count reaches 0.
  EXPECT_EQ(ds->Release(), 0u);
  // This pairs with the CoInitializeEx above on the same thread.
  CoUninitialize();
}

TEST(Caps, Profiles) {
  FaultReset reset;
  // reset is declared before the rig, so the rig is destroyed first and the profile is restored
  // only afterwards.
  Rig rig;
  DSCAPS caps{};
  caps.dwSize = sizeof(caps);
  ASSERT_EQ(rig.ds->GetCaps(&caps), DS_OK);
  // What a sound device needs for 16-bit stereo output and 16-bit mono and
  // stereo sounds, on a real (not emulated) driver.
  EXPECT_EQ(caps.dwFlags & 0xB0Au, 0xB0Au);
  EXPECT_EQ(caps.dwFlags & DSCAPS_EMULDRIVER, 0u);
  // Secondary rates span the full range that SetFrequency accepts.
  EXPECT_EQ(caps.dwMinSecondarySampleRate, static_cast<DWORD>(DSBFREQUENCY_MIN));
  EXPECT_EQ(caps.dwMaxSecondarySampleRate, static_cast<DWORD>(DSBFREQUENCY_MAX));

  const DWORD missing[] = {DSCAPS_PRIMARYSTEREO, DSCAPS_PRIMARY16BIT, DSCAPS_SECONDARYMONO, DSCAPS_SECONDARYSTEREO,
                           DSCAPS_SECONDARY16BIT};
  // Each pass starts from a default-constructed profile and clears only one flag, so each check
  // covers exactly one missing capability.
  for (DWORD flag : missing) {
    dsound::CapsProfile profile;
    profile.flags &= ~flag;
    dsound::SetCapsProfile(profile);
    ASSERT_EQ(rig.ds->GetCaps(&caps), DS_OK);
    EXPECT_EQ(caps.dwFlags & flag, 0u);
  }
  // A profile without secondary stereo refuses stereo buffers.
  dsound::CapsProfile noStereo;
  noStereo.flags &= ~static_cast<DWORD>(DSCAPS_SECONDARYSTEREO);
  dsound::SetCapsProfile(noStereo);
  HRESULT hr = S_OK;
  // The refusal comes from the profile, not the format: the same stereo format is accepted under
  // the default profile.
  EXPECT_EQ(rig.Make(0, 400, Pcm(22050, 2, 16), &hr), nullptr);
  EXPECT_EQ(hr, DSERR_BADFORMAT);
  dsound::CapsProfile emulated;
  emulated.flags |= DSCAPS_EMULDRIVER;
  // Clearing the certified flag makes VerifyCertification answer DS_UNCERTIFIED while still
  // returning DS_OK.
  emulated.flags &= ~static_cast<DWORD>(DSCAPS_CERTIFIED);
  dsound::SetCapsProfile(emulated);
  ASSERT_EQ(rig.ds->GetCaps(&caps), DS_OK);
  EXPECT_TRUE(caps.dwFlags & DSCAPS_EMULDRIVER);
  DWORD certified = 0;
  ASSERT_EQ(rig.ds->VerifyCertification(&certified), DS_OK);
  EXPECT_EQ(certified, static_cast<DWORD>(DS_UNCERTIFIED));
}

// The bool records whether a GUID pointer was passed, because the primary driver entry comes
// without one and gets a default GUID in its place. The strings are copied into std::string.
// Returning TRUE keeps the enumeration going.
BOOL CALLBACK Collect(LPGUID guid, LPCSTR description, LPCSTR module, LPVOID context) {
  auto* list = static_cast<std::vector<std::tuple<bool, GUID, std::string, std::string>>*>(context);
  list->emplace_back(guid != nullptr, guid ? *guid : GUID{}, description, module);
  return TRUE;
}

TEST(Library, EnumerationDescriptionAndLoading) {
  FaultReset reset;
  // "dsound.dll" is this library.
  HMODULE module = LoadLibraryA("dsound.dll");
  ASSERT_NE(module, nullptr);
  // Each GetProcAddress result is compared with the function linked into the test, which shows the
  // loaded module and the linked library are the same code.
  auto enumerate = reinterpret_cast<decltype(&DirectSoundEnumerateA)>(GetProcAddress(module, "DirectSoundEnumerateA"));
  auto create = reinterpret_cast<decltype(&DirectSoundCreate8)>(GetProcAddress(module, "DirectSoundCreate8"));
  auto classObject = reinterpret_cast<decltype(&DllGetClassObject)>(GetProcAddress(module, "DllGetClassObject"));
  EXPECT_EQ(enumerate, &DirectSoundEnumerateA);
  EXPECT_EQ(create, &DirectSoundCreate8);
  ASSERT_EQ(classObject, &DllGetClassObject);

  std::vector<std::tuple<bool, GUID, std::string, std::string>> first;
  std::vector<std::tuple<bool, GUID, std::string, std::string>> second;
  ASSERT_EQ(enumerate(&Collect, &first), DS_OK);
  ASSERT_EQ(enumerate(&Collect, &second), DS_OK);
  // At least two entries are needed: the primary driver plus one output.
  ASSERT_GE(first.size(), 2u);
  // The primary driver first, without a GUID; then outputs with stable GUIDs.
  EXPECT_FALSE(std::get<0>(first[0]));
  EXPECT_EQ(std::get<2>(first[0]), "Primary Sound Driver");
  ASSERT_EQ(first.size(), second.size());
  // Outputs are compared entry by entry across two enumerations, so their GUIDs must be stable and
  // in the same order.
  for (size_t i = 1; i < first.size(); ++i) {
    EXPECT_TRUE(std::get<0>(first[i]));
    EXPECT_EQ(std::get<1>(first[i]), std::get<1>(second[i]));
    EXPECT_FALSE(std::get<2>(first[i]).empty());
  }
  // A null callback is refused.
  EXPECT_EQ(enumerate(nullptr, nullptr), DSERR_INVALIDPARAM);

  // A listed device opens by its GUID.
  {
    dsound::ManualClock clock;
    IDirectSound8* ds = nullptr;
    // first[1] is the first real output. Its GUID must open a device that then releases to 0.
    const GUID guid = std::get<1>(first[1]);
    ASSERT_EQ(create(&guid, &ds, nullptr), DS_OK);
    EXPECT_EQ(ds->Release(), 0u);
  }

  // The description through the private property set: asked with the fixed
  // record, it answers the size the strings need; asked again, it fills them.
  IClassFactory* factory = nullptr;
  ASSERT_EQ(classObject(CLSID_DirectSoundPrivate, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IKsPropertySet* properties = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKsPropertySet, reinterpret_cast<void**>(&properties)), S_OK);
  factory->Release();
  using Record = DSPROPERTY_DIRECTSOUNDDEVICE_DESCRIPTION_A_DATA;
  // This is the two-step query. The first Get, with a bare record, must report a needed size
  // larger than the record and leave Description null. The second fills a buffer of that size.
  auto describe = [&](const GUID& id, std::string* description) {
    Record record{};
    record.DeviceId = id;
    record.DataFlow = DIRECTSOUNDDEVICE_DATAFLOW_RENDER;
    ULONG size = 0;
    HRESULT hr = properties->Get(DSPROPSETID_DirectSoundDevice, DSPROPERTY_DIRECTSOUNDDEVICE_DESCRIPTION_A, nullptr, 0,
                                 &record, sizeof(record), &size);
    if (FAILED(hr)) return hr;
    EXPECT_GT(size, sizeof(Record));
    EXPECT_EQ(record.Description, nullptr);
    // The room is counted in 8-byte words, rounded up, so the record lands on aligned storage. A
    // needed size of 90 gives (90 + 7) / 8 = 12 words, or 96 bytes.
    std::vector<uint64_t> room((size + 7) / 8);
    auto* full = reinterpret_cast<Record*>(room.data());
    full->DeviceId = id;
    hr = properties->Get(DSPROPSETID_DirectSoundDevice, DSPROPERTY_DIRECTSOUNDDEVICE_DESCRIPTION_A, nullptr, 0, full,
                         size, &size);
    // The description pointer points into the same storage, so it is copied out before room goes
    // away.
    if (SUCCEEDED(hr) && full->Description) *description = full->Description;
    return hr;
  };
  std::string text;
  ASSERT_EQ(describe(GUID{}, &text), S_OK);
  EXPECT_EQ(text, std::get<2>(first[1]));  // the default device is the first output
  ASSERT_EQ(describe(std::get<1>(first.back()), &text), S_OK);
  EXPECT_EQ(text, std::get<2>(first.back()));
  const GUID unknown = {9, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9}};
  // An unknown device fails on the first Get, so the lambda returns DSERR_NODRIVER before sizing
  // anything.
  EXPECT_EQ(describe(unknown, &text), DSERR_NODRIVER);
  Record small{};
  ULONG size = 0;
  // One byte short of the fixed record is refused, yet size still reports the record's full size.
  EXPECT_EQ(properties->Get(DSPROPSETID_DirectSoundDevice, DSPROPERTY_DIRECTSOUNDDEVICE_DESCRIPTION_A, nullptr, 0,
                            &small, sizeof(small) - 1, &size),
            E_INVALIDARG);
  EXPECT_EQ(size, sizeof(Record));
  dsound::Faults faults;
  // The scripted failure makes the first Get return E_OUTOFMEMORY.
  faults.failDescription = true;
  faults.descriptionResult = E_OUTOFMEMORY;
  dsound::SetFaults(faults);
  EXPECT_EQ(describe(GUID{}, &text), E_OUTOFMEMORY);
  properties->Release();
  void* none = nullptr;
  // Only the private class is served; any other class ID answers CLASS_E_CLASSNOTAVAILABLE.
  EXPECT_EQ(classObject(IID_IKsPropertySet, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
  // This balances the LoadLibraryA above.
  FreeLibrary(module);
}

TEST(Seams, LossAndRestore) {
  FaultReset reset;
  Rig rig;
  // 8820 bytes of 16-bit mono is 4410 frames.
  IDirectSoundBuffer8* b = rig.Make(DSBCAPS_CTRLVOLUME, 4410 * 2, Pcm(44100, 1, 16));
  IDirectSoundBuffer* copy = nullptr;
  ASSERT_EQ(rig.ds->DuplicateSoundBuffer(b, &copy), DS_OK);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  dsound::Faults faults;
  faults.restoreFailures = 2;
  dsound::SetFaults(faults);
  dsound::LoseAllBuffers();
  DWORD status = 0;
  b->GetStatus(&status);
  // Loss also stops playback, so only the lost bit remains set.
  EXPECT_EQ(status & (DSBSTATUS_BUFFERLOST | DSBSTATUS_PLAYING), static_cast<DWORD>(DSBSTATUS_BUFFERLOST));
  void* p = nullptr;
  DWORD n = 0;
  EXPECT_EQ(b->Lock(0, 4, &p, &n, nullptr, nullptr, 0), DSERR_BUFFERLOST);
  EXPECT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
  // The duplicate was lost along with the original.
  EXPECT_EQ(copy->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
  EXPECT_EQ(b->Restore(), DSERR_BUFFERLOST);
  EXPECT_EQ(b->Restore(), DSERR_BUFFERLOST);
  EXPECT_EQ(b->Restore(), DS_OK);
  b->GetStatus(&status);
  EXPECT_EQ(status & DSBSTATUS_BUFFERLOST, 0u);
  // A restored buffer holds no silence: a caller that does not refill it is
  // heard.
  ASSERT_EQ(b->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
  EXPECT_EQ(static_cast<BYTE*>(p)[0], dsound::kRestoredPattern);
  EXPECT_EQ(static_cast<BYTE*>(p)[n - 1], dsound::kRestoredPattern);
  b->Unlock(p, n, nullptr, 0);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  rig.clock.Advance(10);
  // Playing the restored pattern without refilling the buffer yields a loud mix, with a peak above
  // 10000.
  EXPECT_GT(Peak(Samples16(rig.clock.TakeCaptured())), 10000);
  copy->Release();
}

TEST(Seams, DuplicatesShareOnlyTheSamples) {
  Rig rig;
  IDirectSoundBuffer8* b = rig.Make(DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY, 4410 * 2, Pcm(44100, 1, 16));
  // 4410 samples become 8820 bytes, which is the whole buffer, so Fill's size check passes.
  Fill(b, Bytes16(std::vector<int>(4410, 1000)));
  ASSERT_EQ(b->SetVolume(-600), DS_OK);
  IDirectSoundBuffer* copy = nullptr;
  ASSERT_EQ(rig.ds->DuplicateSoundBuffer(b, &copy), DS_OK);
  // The same memory.
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n = 0;
  ASSERT_EQ(b->Lock(0, 0, &p1, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
  ASSERT_EQ(copy->Lock(0, 0, &p2, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
  // Both locks return the same address, so a write through either object is seen by the other.
  EXPECT_EQ(p1, p2);
  b->Unlock(p1, n, nullptr, 0);
  copy->Unlock(p2, n, nullptr, 0);
  // Its own volume, frequency, status and cursor.
  ASSERT_EQ(copy->SetVolume(0), DS_OK);
  ASSERT_EQ(copy->SetFrequency(22050), DS_OK);
  LONG volume = 0;
  b->GetVolume(&volume);
  // The copy's SetVolume(0) leaves the original at -600.
  EXPECT_EQ(volume, -600);
  DWORD hz = 0;
  b->GetFrequency(&hz);
  EXPECT_EQ(hz, 44100u);
  ASSERT_EQ(copy->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  rig.clock.Advance(10);
  DWORD status = 0;
  b->GetStatus(&status);
  EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
  // original starts at 1, so reading 0 proves the position was written and the unplayed original
  // never moved.
  DWORD original = 1;
  DWORD duplicate = 0;
  b->GetCurrentPosition(&original, nullptr);
  copy->GetCurrentPosition(&duplicate, nullptr);
  EXPECT_EQ(original, 0u);
  EXPECT_EQ(duplicate, 440u);  // half speed: 220 whole frames of 2 bytes
  // Only the copy played, at volume 0, so the stored 1000 comes through unattenuated; the
  // original's -600 does not apply to it.
  EXPECT_EQ(Peak(Channel(Samples16(rig.clock.TakeCaptured()), 0)), 1000);
  // The samples outlive the original.
  EXPECT_EQ(copy->Release(), 0u);
}

TEST(Seams, ScriptedFailuresAndTheCallLog) {
  FaultReset reset;
  Rig rig;
  dsound::Faults faults;
  // failCreates counts down: the first create fails with createResult, and later creates work.
  faults.failCreates = 1;
  faults.createResult = DSERR_ALLOCATED;
  dsound::SetFaults(faults);
  HRESULT hr = S_OK;
  EXPECT_EQ(rig.Make(0, 400, Pcm(22050, 1, 16), &hr), nullptr);
  EXPECT_EQ(hr, DSERR_ALLOCATED);
  IDirectSoundBuffer8* b = rig.Make(0, 400, Pcm(22050, 1, 16), &hr);  // consumed: the next one works
  ASSERT_NE(b, nullptr);
  // The scripts are rebuilt from scratch, so the exhausted create failure does not carry over.
  faults = {};
  faults.failGetCaps = true;
  dsound::SetFaults(faults);
  DSCAPS caps{};
  caps.dwSize = sizeof(caps);
  EXPECT_EQ(rig.ds->GetCaps(&caps), DSERR_NODRIVER);
  EXPECT_EQ(rig.ds->GetCaps(&caps), DSERR_NODRIVER);  // until cleared
  dsound::ResetFaults();
  // ResetFaults clears the GetCaps failure along with every other scripted fault.
  EXPECT_EQ(rig.ds->GetCaps(&caps), DS_OK);

  // Only calls made while the log is enabled are recorded, so the Stop after disabling adds
  // nothing and the log holds two records.
  dsound::EnableCallLog(true);
  b->Play(0, 0, DSBPLAY_LOOPING);
  b->SetVolume(-100);
  dsound::EnableCallLog(false);
  b->Stop();
  const std::vector<dsound::CallRecord> log = dsound::TakeCallLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].call, "Play");
  // Arguments are kept as text, with the flags in hex.
  EXPECT_EQ(log[0].arguments, "priority=0 flags=0x1");
  EXPECT_EQ(log[0].result, DS_OK);
  // rfind at position 0 tests that the object name begins with "buffer#".
  EXPECT_EQ(log[0].object.rfind("buffer#", 0), 0u);
  EXPECT_EQ(log[1].call, "SetVolume");
  // b was made with no controls, so SetVolume fails; failed calls are logged with their HRESULT
  // like successful ones.
  EXPECT_EQ(log[1].result, DSERR_CONTROLUNAVAIL);
}

}  // namespace
