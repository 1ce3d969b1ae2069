// CVwbSndMan: the wave-bank mixer. Plays the sounds of up to 15 loaded banks,
// one per channel, on a DirectSound device: a sound becomes a voice of one
// secondary buffer per layer, created from decoded sample data or duplicated
// from a voice that plays the same sound. It is driven by command packets
// that its owner writes into a ring and that are carried out once a frame
// (Process), after which the deferred 3-D settings are committed and the
// new voices start together (Commit). Every operation takes the mixer lock.
#pragma once

#include <functional>
#include <vector>

#include "platform/dsound/DSound.h"
#include "sound/VwbBank.h"
#include "sound/VwbPacketRing.h"

// The configuration at the start of the owner's memory block.
struct SVwbMixerConfig {
  DWORD totalBytes;
  DWORD channelCount;
  DWORD voiceCount;
  DWORD ringBytes;
};

struct SVwbChannel {
  BYTE id = 0;
  BYTE priorityOffset = 0;
  BYTE maxVoices = 0;  // 0: no limit
  BYTE activeVoices = 0;
  LONG volume = 0;       // hundredths of a dB, -10000..0
  LONG masterLevel = 0;  // -10000 when muted, else the master volume
  CVwbBankMan bank;
};

// One DirectSound buffer of a voice (a voice of n layers chains n records).
struct SVwbVoice {
  int next = -1;  // next record of the same voice
  IDirectSoundBuffer8* buffer = nullptr;
  IDirectSound3DBuffer* buffer3D = nullptr;
  DWORD creationFlags = 0;
  const SVwbLayer* layer = nullptr;
  const BYTE* samples = nullptr;  // the layer's stored data in the bank's wave data
  DWORD bytes = 0;                // the buffer's size
  DWORD playFlags = 0;            // the buffer's own play flags
  // The voice key, tag and settings (kept on the first record).
  BYTE channel = 0;
  BYTE subBank = 0;
  WORD sound = 0;
  WORD tag = 0;
  int state = 0;  // 0 idle, 1 created, 2 playing
  LONG volume = 0;
  LONG pan = 0;
  LONG frequencyRatio = 4096;
  WORD priority = 0;
  int records = 0;
  bool positional = false;
};

class CVwbSndMan {
 public:
  static constexpr int kIdle = 0;
  static constexpr int kCreated = 1;
  static constexpr int kPlaying = 2;

  CVwbSndMan();
  virtual ~CVwbSndMan();
  CVwbSndMan(const CVwbSndMan&) = delete;
  CVwbSndMan& operator=(const CVwbSndMan&) = delete;

  HRESULT Init(IDirectSound8* device, const SVwbMixerConfig* config, DWORD creationFlags);
  void Close();
  BOOL IsOpen() const { return m_device != nullptr; }

  BOOL Post(const BYTE* packet);
  HRESULT Process(BOOL repeat);
  HRESULT Commit();
  void ResetRing();
  void StopAll();

  HRESULT SetBank(DWORD channel, DWORD subBank, const SVwbBank* bank, std::vector<BYTE> waveData);
  HRESULT SetChannelVolume(DWORD channel, LONG volume);
  HRESULT SetChannelPriority(DWORD channel, BYTE value);
  HRESULT SetChannelMaxVoices(DWORD channel, DWORD value);
  HRESULT GetChannelVolume(DWORD channel, LONG* volume);
  HRESULT GetChannelPriority(DWORD channel, BYTE* value);
  HRESULT GetChannelMaxVoices(DWORD channel, DWORD* value);
  void SetMute(BOOL mute);
  // 1 when unchanged, else 0.
  int SetMasterVolume(LONG volume);
  DWORD SetPlayFlags(DWORD clearMask, DWORD setBits);
  void Set3DAlgorithm(const GUID& guid);
  DWORD CountVoices(DWORD channel, DWORD subBank);
  // Whether a voice of the channel's sound with this tag is created or
  // playing (a finished one-shot answers FALSE once it has been reaped).
  BOOL HasVoice(DWORD channel, DWORD sound, WORD tag);

  // The voices on the active list, oldest first (first records), for tests
  // and the player.
  std::vector<const SVwbVoice*> GetActiveVoices() const;

 private:
  HRESULT RunPacket(const BYTE* packet, DWORD size);
  HRESULT PlaySound(const BYTE* packet, DWORD size);
  HRESULT ChannelPacket(const BYTE* packet, DWORD size);
  HRESULT VoicePacket(const BYTE* packet, DWORD size);
  HRESULT ListenerPacket(const BYTE* packet, DWORD size);
  void Reap();
  void SetChannelVolumeLocked(DWORD channel, LONG volume);
  void ApplyLevels();
  template <typename F>
  void ForSelected(const BYTE* packet, F&& apply);
  bool RefreshVoice(int voice);
  HRESULT CreateBuffer(int record, const SVwbLayer& layer, const CVwbBankMan& bank, bool positional);
  HRESULT DuplicateBuffer(int record, const SVwbVoice& source);
  HRESULT FillBuffer(SVwbVoice& record);
  void ApplyVolume(int voice);
  void ApplyPan(int voice);
  void ApplyFrequency(int voice);
  void Apply3D(int voice, const std::function<void(IDirectSound3DBuffer*)>& set);
  void StopVoice(int voice);
  void ReleaseVoice(int voice);
  void ReleaseRecords(int voice);
  int TakeRecords(int count);
  bool ValidChannel(DWORD channel) const { return channel < m_channels.size(); }

  CRITICAL_SECTION m_lock;
  IDirectSound8* m_device = nullptr;
  IDirectSoundBuffer* m_primary = nullptr;
  IDirectSound3DListener* m_listener = nullptr;
  GUID m_algorithm{};
  DWORD m_creationFlags = 0;
  DWORD m_playFlags = 0;
  std::vector<SVwbChannel> m_channels;
  std::vector<SVwbVoice> m_records;
  std::vector<int> m_free;    // free records
  std::vector<int> m_active;  // first records of active voices, oldest first
  CVwbPacketRing m_ring;
  BOOL m_mute = FALSE;
  LONG m_masterVolume = 0;
};
