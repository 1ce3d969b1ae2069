// Writer of the still-image families (data files 10, 11 and 12). File
// number 0 is the index, read with plain reads: u32 fix-item count N, u32
// (not 0), i32 cell width, i32 cell height, u32 image count M, u32 (not 0),
// N fix items of 20 bytes (u32 group key, image key, image id, width,
// height), M image records of 28 bytes (u32 image id, width, height, pack
// number, offset in the pack, stored size, compressed flag). File number
// p + 1 is pack p: the stored pictures back to back, each rows from the top,
// bytes blue, green, red, alpha, or such a picture in the compressed
// container when its flag is set.
#pragma once

#include <string>
#include <vector>

#include "tools/datagen/PackWriter.h"

namespace datagen {

struct StillFixItem {
  DWORD groupKey = 0, imageKey = 0, imageId = 0, width = 0, height = 0;
};

struct StillPicture {
  DWORD imageId = 0;
  DWORD width = 0, height = 0;
  std::vector<DWORD> pixels;  // width x height, A8R8G8B8
  DWORD pack = 0;             // the pack number the picture is stored in
  bool compressed = false;
};

struct StillImageRecord {
  DWORD imageId = 0, width = 0, height = 0, pack = 0, offset = 0, size = 0, compressed = 0;
};

struct StillFamily {
  int cellWidth = 0, cellHeight = 0;
  DWORD headerValue1 = 1, headerValue2 = 1;  // kept by the reader, never 0
  std::vector<StillFixItem> fixItems;
  std::vector<StillPicture> pictures;
};

// An index from its parts as they stand (tests build malformed ones).
Bytes BuildStillIndex(DWORD fixCount, DWORD value1, int cellWidth, int cellHeight, DWORD imageCount, DWORD value2,
                      const std::vector<StillFixItem>& fixItems, const std::vector<StillImageRecord>& images);

// The family's files by number: [0] the index, [p + 1] pack p. Pictures are
// stored in their packs in the order given; the image records follow them.
std::vector<Bytes> BuildStillFamily(const StillFamily& family);
// The image records BuildStillFamily writes into the index.
std::vector<StillImageRecord> StillFamilyRecords(const StillFamily& family);

// A picture of `width` x `height` filled with one colour.
StillPicture SolidStill(DWORD imageId, DWORD width, DWORD height, DWORD colour);

// Writes the family's files of data file `id` under the data set folder
// `outDir` ("1000/gt000000.bin" and on).
bool WriteStillFamily(const std::string& outDir, unsigned id, const StillFamily& family, std::string& error);

// The demo families: the scene stills (data file 10: a harbour picture cut
// into 4 x 3 tiles, image keys 0 to 11 of group 0), the UI stills (data
// file 11: button faces and panels of groups 0 and 1) and a small family
// (data file 12).
StillFamily DemoSceneStills();
StillFamily DemoUiStills();
StillFamily DemoSmallStills();

// The scene stills' picture at (x, y) of its 1024 x 768 canvas.
DWORD DemoHarbourPixel(int x, int y);

// The (group key, image key) names of the demo UI stills.
std::vector<std::pair<DWORD, DWORD>> DemoUiStillNames();

}  // namespace datagen
