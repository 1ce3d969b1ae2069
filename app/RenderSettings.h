// The graphics settings: one record shared with the settings program through
// the profile sections "render_s" (texture options, written by the settings
// program) and "render_d" (detail options, written by the options pages), the
// values recommended for a device and the highest it can take, and the
// effective record that the renderers read (what the device can do of the
// user's choice).
#pragma once

#include <string>

#include "platform/d3d9/D3D9.h"
#include "platform/win32/Win32.h"

class CDX3DDevice;

// The settings record. Fields keep their order and sizes: the byte offsets
// of the device-derived flags are part of what other code reads.
struct SRenderSettings {
  int softwareCursor;    // 1 when the device has no colour hardware cursor
  int multiStage;        // more than one texture blend stage
  int tex2D;             // "2dtex": UI texture quality 0 high, 1 normal, 2 low
  int aspect;            // camera aspect value (0: from the back buffer)
  int tex3DSize;         // "3dtexsize": model texture quality 0..2
  int mipmap;            // "mipmap"
  int dxt;               // "dxt": 1 = no compressed textures
  int texModel;          // "tex_model": textured models 10..100
  int visibleModel;      // "visible_model": visible models 10..100
  int particles;         // "particles": particle limit
  int antialias;         // "antialias": multisample type
  int pixelFog;          // "pixelfog"
  int reflectFormat;     // render-target format for reflections (0: none)
  int oceanSet;          // "ocean_set": preset 0..2, 3 custom
  int oceanType;         // "ocean_type": 0 flat, 1 simple waves, 2 statistical
  int oceanShoal;        // "ocean_shoal"
  int oceanWave;         // "ocean_wave"
  int oceanReflect;      // "ocean_reflect"
  int oceanRefract;      // "ocean_refract"
  int oceanSun;          // "ocean_sun"
  int oceanTex;          // "ocean_tex": 0 high (512), 1 low (256)
  int detailedReflect;   // the pixel-shader 1.1 ocean path uses the reflection target
  int partialPrecision;  // pixel shaders compiled from source use partial precision
  int lens;              // "lens"
  int landReflect;       // "landreflect"
  int landRefract;       // "landrefract"
  int farClip;           // "farclip": draw-distance level 0..5
  int shadow;            // "shadow"
  int sway;              // "sway"
  BYTE maxLod;           // "maxlod": terrain level-of-detail limit 0..3
  int vertexShader;      // vertex-shader effects (offset 120)
  int vertexShaderB;     // second vertex-shader effect flag (offset 124)
  int multiTexture;      // multi-texture effects: dot-3 with three stages or multiply-add (offset 128)
  int dot3Modulate;      // dot-3 blending with two stages and modulate 2x (offset 132)
  int seaFov;            // "seafov" 0..2
  int seaFar;            // "seafar" 0..2
  int shootRange;        // "shootrange" 0..2
  char name[260];        // the application name

  // The draw distance of this record's "farclip" level.
  float GetFarDistance() const;
};

// The six ocean detail values of a preset or a custom choice.
struct SOceanDetail {
  int type;
  int shoal;
  int wave;
  int reflect;
  int refract;
  int sun;
};

// Draw distance of a far-clip level: 25000 at 0 and below, 5000 (level + 5)
// for 1..4, 50000 from 5 on (world units).
float FarClipToDistance(int level);
// The distance the options page shows for a level: distance / 100.
int FarClipToDisplayDistance(int level);

// Texture formats for image caches: the first that the device accepts as a
// texture of A8R8G8B8 and A4R4G4B4 (16First: the other way round), else
// A1R5G5B5.
D3DFORMAT ChooseTextureFormat32First(CDX3DDevice* device);
D3DFORMAT ChooseTextureFormat16First(CDX3DDevice* device);

// Adapters whose version 2 pixel shaders are too slow to be used: vendor
// 0x10DE with a device id of the excluded families.
BOOL IsListedGpu(DWORD vendorId, DWORD deviceId);
// Pixel shader 2.0, whatever the adapter.
BOOL SupportsPixelShader20(CDX3DDevice* device);
// Pixel shader major.minor; from version 2 on, only on adapters that are not
// on the excluded list. 0 without a device.
BOOL SupportsPixelShaderVersion(CDX3DDevice* device, DWORD major, DWORD minor);

class CRenderSettings {
 public:
  static constexpr int kDefaultVideoMemoryMB = 64;
  static constexpr int kLowVideoMemoryMB = 32;

  CRenderSettings();

  // Before the device exists: "antialias" of "render_s" into the profile
  // record, the video-memory estimate (64 MB when it fails), and the profile
  // record copied into the effective record.
  void Load();
  // With the device: its recommended values, then "render_s" and "render_d"
  // read over them, then the effective record.
  void LoadAll(CDX3DDevice* device);
  // As LoadAll without "render_d".
  void LoadTextureSection(CDX3DDevice* device);
  // Re-estimates the video memory, resets the profile record to the device's
  // recommended values and derives the effective record.
  void ResetToDefaults(CDX3DDevice* device);

  // Profile sections. Every value read is clamped to its valid range: the
  // profile is outside input.
  void LoadAntialias(LPCSTR section);
  void LoadTextureOptions(LPCSTR section);
  void LoadDetailOptions(LPCSTR section);
  // Write through the application's profile; FALSE when a write failed.
  BOOL SaveTextureOptions(LPCSTR section);
  BOOL SaveDetailOptions(LPCSTR section);

  // The recommended and the highest settings for the device.
  void GetDefaultSettings(SRenderSettings* record, CDX3DDevice* device);
  void GetHighestSettings(SRenderSettings* record, CDX3DDevice* device);

  // Derives the effective record from the profile record for the device.
  void ApplyToDevice(CDX3DDevice* device);

  // The profile record's six ocean values.
  void GetOceanDetail(SOceanDetail* detail) const;
  // Preset `index` 0..2 into `detail`; other indices leave it unchanged.
  static void GetOceanPreset(SOceanDetail* detail, int index);
  // ocean_set = index, and the six ocean values from the preset (0..2) or
  // from `custom` (any other index; null leaves them).
  void SetOceanPreset(int index, const SOceanDetail* custom);

  int GetVideoMemoryMB() const { return m_videoMemoryMB; }
  BOOL IsLowVideoMemory() const { return m_videoMemoryMB <= kLowVideoMemoryMB; }
  // Local video memory plus the primary surface, in MB (summed in 64 bits
  // and kept within the int range); -1 when DirectDraw or the display
  // context fails.
  static int EstimateVideoMemoryMB();

  // Tip text of option n (0..25) for the device's recommended values, built
  // from the message texts; emptied first, left empty for other n.
  void GetOptionText(CDX3DDevice* device, std::u16string& text, int n);

  SRenderSettings& GetEffective() { return m_effective; }
  const SRenderSettings& GetEffective() const { return m_effective; }
  SRenderSettings& GetProfile() { return m_profile; }
  const SRenderSettings& GetProfile() const { return m_profile; }

 private:
  int m_videoMemoryMB;
  SRenderSettings m_effective;
  SRenderSettings m_profile;
};

// The process-wide instance, zero-filled on first use.
CRenderSettings& GetRenderSettings();
