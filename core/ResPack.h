// The "PRES" resource pack: a 12-byte header (magic, total length, entry
// count), a table of entry start offsets from the pack's start and the
// entries back to back. Entry i runs from its offset up to the next one; the
// last ends at the total length. The pack has no names and no compression.
//
// ReadResPackTable checks the whole layout before anyone reads an entry: the
// table lies in the file, the offsets ascend from the table's end up to the
// total length, and the total length lies within the file. So no window an
// entry gives reaches past the file.
#pragma once

#include <vector>

#include "core/File.h"

inline constexpr DWORD kResPackMagic = 0x53455250;  // "PRES"
inline constexpr DWORD kResPackHeaderSize = 12;

struct SResPackTable {
  DWORD totalLength = 0;
  std::vector<DWORD> offsets;

  DWORD GetCount() const { return static_cast<DWORD>(offsets.size()); }
  // The window of entry `index` (start offset and length); FALSE for an index
  // not below the count.
  BOOL GetEntry(DWORD index, DWORD* start, DWORD* length) const;
};

// Reads and checks the header and the offset table from the start of `file`
// (positions are the file's own, so a window of another file works too).
// FALSE, with `table` emptied, for a short or wrong header, a table that does
// not fit the file, a total length beyond the file, or offsets outside
// [table end, total length] or out of order.
BOOL ReadResPackTable(IFile& file, SResPackTable& table);

class C3DResource;
class IResourceCreator;

// Loads entry `index` of the pack over `file` through the creator's
// LoadResource, which sees the entry as a file of its own (a CPartialFile
// window). `*result` receives what the creator returns (null when it
// failed); when the pack or the index is bad it keeps its value and the
// answer is FALSE. The file stays open.
BOOL LoadResPackEntry(IFile& file, IResourceCreator* creator, DWORD index, C3DResource** result);
