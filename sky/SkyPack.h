// The sky's files in the data folder: the sun and moon textures (data file
// 32), the cloud sheets and the cloud layer (33, 34), the plain texture of
// the snow flake (35), the star catalogue with its texture (36), the
// far-cloud sheets (37) and the rain splash ripples (38).
#pragma once

#include "core/DataFiles.h"
#include "core/ResPack.h"

#include <string>

class C3DResource;
class IResourceCreator;

inline constexpr DataFileId kDataFileColorTables = 25;
inline constexpr DataFileId kDataFileSunMoon = 32;
inline constexpr DataFileId kDataFileCloudSheets = 33;  // "PRES" pack of "CDPT" sheets
inline constexpr DataFileId kDataFileCloudLayer = 34;   // the cloud planes' texture
inline constexpr DataFileId kDataFileSnowFlake = 35;
inline constexpr DataFileId kDataFileStars = 36;
inline constexpr DataFileId kDataFileFarClouds = 37;  // "PRES" pack of the land sky's far-cloud sheets
inline constexpr DataFileId kDataFileRainSplash = 38;

// Entries of the sun and moon pack.
inline constexpr DWORD kSkyPackSun0 = 0;
inline constexpr DWORD kSkyPackSun1 = 1;
inline constexpr DWORD kSkyPackMoonDisc = 2;
inline constexpr DWORD kSkyPackMoonNormalMap = 3;
inline constexpr DWORD kSkyPackMoonHalo = 4;

// The folder holding "1000" that the sky's packs are read from: the program
// folder unless set (tests and tools point it at a data set they wrote).
void SetSkyDataFolder(const std::string& folder);
// The full path of data file `id` under that folder; FALSE for a bad id.
BOOL GetSkyDataFilePath(DataFileId id, std::string& path);

// Loads entry `index` of the pack in data file `id` through the creator into
// `*result` (null when the creator failed); a missing file, a bad pack or an
// index out of range leave `*result` as it was. The file is closed on every
// path.
BOOL LoadDataFilePackEntry(DataFileId id, IResourceCreator* creator, DWORD index, C3DResource** result);
// The whole data file `id` through the creator (a plain texture file): the
// new resource, or null for a bad id, a missing file or a refused file.
C3DResource* LoadDataFileResource(DataFileId id, IResourceCreator* creator);
// The same for the sun and moon pack.
BOOL LoadSkyPackEntry(IResourceCreator* creator, DWORD index, C3DResource** result);

// One line on standard error naming data file `id` under the sky's folder,
// what could not be done with it and its size (see DataFileReport.h).
void ReportSkyFileFailure(DataFileId id, const std::string& what);
