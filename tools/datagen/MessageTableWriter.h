// Writer of the message table (data file 4, "1000\local\dt000002.bin"): a
// compressed container whose content is a header text, the message directory
// (id, offset) and the text block scrambled with the text key. Each message in
// the block: u16 reserved, u16 segment count, per segment (u16 kind, u16 data
// offset from the message start, u16 reserved); a literal's data is a UTF-16
// text ended by 0; a placeholder's data is u16 handler kind, u16 argument
// number, the specification ("%d", "%-5s", ...; UTF-16 ended by 0) and, for a
// text placeholder, its tail text (UTF-16 ended by 0).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/datagen/PackWriter.h"

namespace datagen {

struct MessageSegment {
  bool placeholder = false;
  std::u16string text;  // literal text, or a text placeholder's tail
  WORD handler = 0;
  WORD number = 0;
  std::u16string spec;

  static MessageSegment Literal(std::u16string text) {
    MessageSegment s;
    s.text = std::move(text);
    return s;
  }
  // A number placeholder ("%d" unless given).
  static MessageSegment Number(WORD number, std::u16string spec = u"%d", WORD handler = 0) {
    MessageSegment s;
    s.placeholder = true;
    s.number = number;
    s.spec = std::move(spec);
    s.handler = handler;
    return s;
  }
  // A text placeholder with its tail (handler 1: the tail is a Korean particle).
  static MessageSegment Text(WORD number, std::u16string tail = u"", std::u16string spec = u"%s", WORD handler = 0) {
    MessageSegment s;
    s.placeholder = true;
    s.number = number;
    s.text = std::move(tail);
    s.spec = std::move(spec);
    s.handler = handler;
    return s;
  }
};

struct MessageDef {
  DWORD id = 0;
  std::vector<MessageSegment> segments;
  // When not empty: the message's bytes in the block as they stand
  // (unscrambled), instead of the segments. For tests of damaged tables.
  Bytes raw;
};

// The decoded content of a message table (what the container holds).
Bytes BuildMessageTableContent(const std::vector<MessageDef>& messages, const std::string& header = "messages");
// The file as stored: the content in a compressed container.
Bytes BuildMessageTableFile(const std::vector<MessageDef>& messages);
bool WriteMessageTable(const std::filesystem::path& path, const std::vector<MessageDef>& messages, std::string& error);

// The messages of the demo data set.
std::vector<MessageDef> DemoMessages();

}  // namespace datagen
