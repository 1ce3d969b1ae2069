// The land's texture packs: a "PRES" pack whose entries are uncompressed
// texel images (12-byte header, stored mip levels). LoadPackTextures picks a
// device format for each image that suits the texture settings, reads the
// stored levels, box-filters the missing ones, drops the top level for the
// half-size setting and uploads the levels into managed textures.
//
// Every count, offset and size of the pack is checked against the pack's
// length; an entry that would need more than kPackTextureMaxLevels levels,
// reads past the pack, or cannot be created or uploaded fails.
#pragma once

#include <cstdint>
#include <vector>

#include "core/File.h"
#include "platform/d3d9/D3D9.h"

class CDX3DDeviceBase;

// Options bits (the land scene's texture load options).
inline constexpr DWORD kPackTextureMakeMips = 1;         // make mip levels
inline constexpr DWORD kPackTextureCompressed = 2;       // compressed textures allowed
inline constexpr DWORD kPackTextureLowMemory = 4;        // little video memory
inline constexpr int kPackTextureMaxLevels = 10;         // the level work area
inline constexpr DWORD kPackTextureMaxDimension = 4096;  // larger images fail
inline constexpr DWORD kPackTextureHeaderSize = 12;
inline constexpr DWORD kPackHeaderSize = 12;
// Source formats; any other value is one alpha byte a texel.
inline constexpr DWORD kPackSourceBGR = 20;
inline constexpr DWORD kPackSourceBGRA = 21;
inline constexpr DWORD kPackSourceAlpha = 8;

// The target formats; a chosen index names one of them.
inline constexpr int kPackTextureFormatCount = 6;
inline constexpr D3DFORMAT kPackTextureFormats[kPackTextureFormatCount] = {
    D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_DXT3};
inline constexpr int kPackFormatDXT3 = 5;

struct SPackTextureHeader {
  DWORD sourceFormat = 0;
  WORD width = 0;
  WORD height = 0;
  BYTE storedLevels = 0;  // byte 9
  BYTE wantedLevels = 0;  // byte 10
};

// Which levels are created, uploaded, read and produced for one image.
struct SPackTexturePlan {
  UINT createLevels = 0;   // C: 0 = a full chain (automatic generation)
  UINT uploadLevels = 0;   // U
  UINT firstStored = 0;    // a: the first stored level read
  UINT endStored = 0;      // b: the end of the stored levels read
  UINT produceLevels = 0;  // T: levels built in the work area
  DWORD usage = 0;         // 0 or D3DUSAGE_AUTOGENMIPMAP
  UINT skip = 0;           // d: 1 when the top level is dropped (size option 2)
};

// Bytes a texel of a source format (3, 4 or 1).
DWORD PackSourceTexelSize(DWORD sourceFormat);
// Levels of a chain down to 1 along one dimension: 1 + halvings.
UINT PackLevelCount(UINT size);
// The support mask: bit i when format i can be a texture, bit i + 8 when the
// device can generate its mip levels.
DWORD PackTextureSupportMask(CDX3DDeviceBase& device);
// The format index for an image (width and height already halved for the
// size option 2).
int ChoosePackTextureFormat(DWORD supportMask, DWORD options, int sizeOption, DWORD sourceFormat, UINT width,
                            UINT height);
// The level plan; false when the image cannot be produced in the work area
// (no level to read, more levels than it holds, more stored levels needed
// than the entry has).
bool PlanPackTexture(const SPackTextureHeader& header, DWORD options, int sizeOption, bool deviceGeneratesMips,
                     SPackTexturePlan& plan);
// Converts one stored texel run to A8R8G8B8.
void ConvertPackTexels(DWORD sourceFormat, const BYTE* source, DWORD count, DWORD* out);
// Level `level` (dimensions of the previous one halved, never below 1) as the
// truncated per-channel average of the 2 x 2, 2 x 1, 1 x 2 or 1 x 1 texels.
void BoxFilterPackLevel(const std::vector<DWORD>& previous, UINT previousWidth, UINT previousHeight,
                        std::vector<DWORD>& out);

// The texels of one image's work area as the plan produces them: levels
// [0, produceLevels), levels below firstStored empty.
struct SPackTextureLevels {
  std::vector<std::vector<DWORD>> texels;
  std::vector<UINT> widths, heights;
};
// Reads the header and the stored levels at the file's position and builds
// the levels; `available` is the number of bytes the entry may use from the
// position. False on any bad size or short read.
bool ReadPackTextureHeader(IFile& file, DWORD available, SPackTextureHeader& header);
bool BuildPackTextureLevels(IFile& file, DWORD available, const SPackTextureHeader& header,
                            const SPackTexturePlan& plan, SPackTextureLevels& out);

// Loads every entry of the pack over `file` (positioned anywhere; offsets are
// from the file's start) into `textures` (resized to the entry count; null
// for an entry that failed and those after it). TRUE when all loaded; an
// empty pack succeeds.
BOOL LoadPackTextures(CDX3DDeviceBase* device, IFile& file, std::vector<IDirect3DTexture9*>& textures, DWORD options,
                      int textureSize);
// The same with the device's support mask given (tests, and callers that
// already know it).
BOOL LoadPackTexturesWithMask(IDirect3DDevice9* device, DWORD supportMask, IFile& file,
                              std::vector<IDirect3DTexture9*>& textures, DWORD options, int textureSize);
