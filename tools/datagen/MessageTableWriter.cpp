/*
 * Encodes message definitions into the table content and into the container file. Each message
 * becomes a self-contained byte run from EncodeMessage, or its raw bytes. The runs are
 * concatenated with their start offsets recorded, and the whole block is scrambled in place before
 * the header, directory and block are laid out. BuildMessageTableFile, and so WriteMessageTable,
 * always use the default header text. DemoMessages supplies the demo set in insertion order, which
 * the directory keeps unsorted.
 */
#include "tools/datagen/MessageTableWriter.h"

#include <fstream>
#include <utility>

#include "core/FormatKeys.h"
#include "tools/datagen/ContainerWriter.h"

namespace datagen {

namespace {

// UTF-16 code units are written one u16 each with a 0 terminator. No length is stored, so the
// reader has to scan for the 0.
void AppendText(Bytes& out, const std::u16string& text) {
  for (char16_t c : text) AppendU16(out, static_cast<WORD>(c));
  AppendU16(out, 0);
}

Bytes EncodeMessage(const MessageDef& message) {
  // Raw bytes bypass the encoder entirely, segment table included, so they can hold any layout.
  if (!message.raw.empty()) return message.raw;
  Bytes out;
  AppendU16(out, 0);
  AppendU16(out, static_cast<WORD>(message.segments.size()));
  // table is where the first 6-byte segment entry goes. The entries are reserved as zeros now and
  // filled in as each segment's data is appended after them.
  const std::size_t table = out.size();
  out.resize(out.size() + 6 * message.segments.size());
  for (std::size_t i = 0; i < message.segments.size(); ++i) {
    const MessageSegment& s = message.segments[i];
    PutU16(out, table + 6 * i, s.placeholder ? 1 : 0);
    // Data offsets count from the message start because out holds only this message. For one
    // segment the data begins at 4 + 6 = 10. The offsets are u16, so a message must stay under
    // 65536 bytes.
    PutU16(out, table + 6 * i + 2, static_cast<WORD>(out.size()));
    PutU16(out, table + 6 * i + 4, 0);
    if (!s.placeholder) {
      AppendText(out, s.text);
      continue;
    }
    AppendU16(out, s.handler);
    AppendU16(out, s.number);
    AppendText(out, s.spec);
    // Only a spec ending in 's' carries the tail text. A Number segment's text is therefore never
    // written, and a text placeholder given a spec ending otherwise loses its tail.
    if (!s.spec.empty() && s.spec.back() == u's') AppendText(out, s.text);
  }
  return out;
}

}  // namespace

// Layout: u32 header length, header bytes with no terminator, u32 message count, u32 block
// position, one (id, offset) pair per message, u32 block size, then the block.
Bytes BuildMessageTableContent(const std::vector<MessageDef>& messages, const std::string& header) {
  Bytes block;
  std::vector<DWORD> offsets;
  for (const MessageDef& message : messages) {
    // Offsets are relative to the block start and are taken before scrambling. ScrambleTextBytes
    // works in place on the same size, so they remain the positions in the scrambled block.
    offsets.push_back(static_cast<DWORD>(block.size()));
    const Bytes encoded = EncodeMessage(message);
    block.insert(block.end(), encoded.begin(), encoded.end());
  }
  // Raw message bytes are scrambled here as well, which is why MessageDef::raw holds them
  // unscrambled.
  ScrambleTextBytes(block.data(), block.size());
  Bytes out;
  AppendU32(out, static_cast<DWORD>(header.size()));
  out.insert(out.end(), header.begin(), header.end());
  AppendU32(out, static_cast<DWORD>(messages.size()));
  // The block position skips this field and the 8-byte directory entries, landing on the
  // block-size word rather than the block bytes. With header "messages" (8 bytes) and 2 messages,
  // out.size() is 16, giving 16+4+16=36; the block bytes start at 40.
  const DWORD blockPosition = static_cast<DWORD>(out.size() + 4 + 8 * messages.size());
  AppendU32(out, blockPosition);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // Each directory entry is the message id then its offset within the block. Ids are written as
    // given, duplicates included.
    AppendU32(out, messages[i].id);
    AppendU32(out, offsets[i]);
  }
  AppendU32(out, static_cast<DWORD>(block.size()));
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

Bytes BuildMessageTableFile(const std::vector<MessageDef>& messages) {
  return BuildMwcContainer(BuildMessageTableContent(messages));
}

bool WriteMessageTable(const std::filesystem::path& path, const std::vector<MessageDef>& messages, std::string& error) {
  const Bytes bytes = BuildMessageTableFile(messages);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check makes a failed flush visible in the stream state.
  out.close();
  if (!out) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

std::vector<MessageDef> DemoMessages() {
  using S = MessageSegment;
  std::vector<MessageDef> messages;
  // add sets only the id and segments and leaves raw empty, so every demo message goes through the
  // encoder.
  auto add = [&](DWORD id, std::vector<MessageSegment> segments) {
    MessageDef m;
    m.id = id;
    m.segments = std::move(segments);
    messages.push_back(std::move(m));
  };
  // The benchmark's own messages.
  add(10002, {S::Literal(u"The file checker is running. Close it and start the benchmark again.")});
  add(23000,
      {S::Literal(u"Some scene objects could not be created. The tour cannot go on and returns to the start window.")});
  // Placeholders 1 and 2 take the two numbers in order. Number defaults to spec "%d", which has no
  // tail.
  add(20001, {S::Literal(u"Part "), S::Number(1), S::Literal(u": "), S::Number(2), S::Literal(u" frames")});
  add(20002, {S::Literal(u"Total score: "), S::Number(1)});
  add(20003, {S::Literal(u"Quit the benchmark?")});
  // A single text placeholder whose tail is stored inside the same segment, because its default
  // spec "%s" ends in 's'.
  add(20004, {S::Text(1, u" sets sail.")});
  // The game windows: on/off texts, the waiting text, the Esc question and
  // the start window's captions.
  add(203, {S::Literal(u"Off")});
  add(204, {S::Literal(u"On")});
  add(205, {S::Literal(u"Partly")});
  add(206, {S::Literal(u"Full")});
  add(816, {S::Literal(u"Please wait...")});
  add(2032, {S::Literal(u"Return to the title screen?")});
  add(29001, {S::Literal(u"Start")});
  add(29002, {S::Literal(u"Options")});
  add(29003, {S::Literal(u"Quit")});
  // The tour's lines: the harbour walk (27001-27010), the voyage
  // (27011-27013, 27015-27018) and the second town walk (27014).
  const std::pair<DWORD, const char16_t*> tourLines[] = {
      {27001, u"What a fine morning in the harbour!"},
      {27002, u"There you are! Coming to the market?"},
      {27003, u"Good to see you! Let's walk together."},
      {27004, u"Ahoy! Care to join us?"},
      {27005, u"Gladly. Lead the way!"},
      {27006, u"Wait for me, I'm coming too!"},
      {27007, u"The more the merrier. On to the quay!"},
      {27008, u"Captain! Is the ship ready?"},
      {27009, u"Aye, she's ready. Follow me to the pier!"},
      {27010, u"Farewell, town! The sea is calling."},
      {27011, u"Fair winds, friends! I'll sail my own course."},
      {27012, u"Set the sails. Full speed ahead!"},
      {27013, u"Land ho! The harbour is in sight."},
      {27014, u"Thank you all! What a day it has been."},
      {27015, u"Pirates! They're firing on us!"},
      {27016, u"We drove them off! Well fought, everyone."},
      {27017, u"Steady as she goes. The weather is turning."},
      {27018, u"We're hit! Fall back, fall back!"},
  };
  // Each tour line is one literal segment: 4 bytes of header, one 6-byte table entry, then the
  // text and its terminator.
  for (const auto& [id, text] : tourLines) add(id, {S::Literal(text)});
  // Warnings: the text of a coded warning, its caption, and the warning of a
  // tour interrupted by minimising or leaving the program.
  add(1141, {S::Literal(u"An error occurred (code "), S::Number(1), S::Literal(u", "), S::Number(2),
             S::Literal(u"). The benchmark returns to the start screen.")});
  add(1146, {S::Literal(u"Warning")});
  add(28000, {S::Literal(u"The benchmark was interrupted because its window was minimised or lost the focus. The tour "
                         u"returns to the start window.")});
  // The options dialog and its pages: section titles, the display-mode
  // labels, the option rows and their values, and the notice of the highest
  // settings on an adapter without the statistical ocean.
  add(65, {S::Number(1), S::Literal(u" x "), S::Number(2), S::Literal(u", "), S::Number(3),
           S::Literal(u"-bit full screen")});
  // The window form takes two numbers. The full-screen form above takes a third, placed before
  // "-bit full screen".
  add(66, {S::Number(1), S::Literal(u" x "), S::Number(2), S::Literal(u" window")});
  // Repeated words such as "Off" and "On" under different ids are separate messages. The table
  // never shares text between ids.
  const std::pair<DWORD, const char16_t*> optionTexts[] = {
      {63, u"Display"},
      {64, u"Display mode"},
      {67, u"Screen"},
      {68, u"Sound"},
      {69, u"Music"},
      {70, u"Sound effects"},
      {71, u"Mute"},
      {72, u"Graphics"},
      {73, u"Ocean"},
      {74, u"Low"},
      {75, u"Medium"},
      {76, u"High"},
      {77, u"Custom"},
      {78, u"Pixel fog"},
      {79, u"Off"},
      {80, u"On"},
      {81, u"Sea view angle"},
      {82, u"Narrow"},
      {83, u"Normal"},
      {84, u"Wide"},
      {85, u"Sea view distance"},
      {86, u"Near"},
      {87, u"Normal"},
      {88, u"Far"},
      {89, u"Shooting range"},
      {90, u"Short"},
      {91, u"Long"},
      {92, u"Textured models"},
      {93, u"Visible models"},
      {94, u"Music is not available."},
      {95, u"Sound effects are not available."},
      {96, u"Texture quality"},
      {97, u"Model texture quality"},
      {98, u"Mipmaps"},
      {99, u"Ocean surface"},
      {100, u"Shoals"},
      {101, u"Waves"},
      {102, u"Reflections"},
      {103, u"Refractions"},
      {104, u"Sun glitter"},
      {105, u"Land reflections"},
      {106, u"Land refractions"},
      {107, u"Shadows"},
      {108, u"Draw distance"},
      {109, u"Swaying plants"},
      {110, u"Flat"},
      {111, u"Simple waves"},
      {112, u"Statistical waves"},
      {113, u"Off"},
      {114, u"Simple"},
      {115, u"On"},
      {116, u"None"},
      {117, u"Low"},
      {118, u"Medium"},
      {119, u"High"},
      {120, u"None"},
      {121, u"Sky only"},
      {122, u"Sky and land"},
      {123, u"Everything"},
      {124, u"None"},
      {125, u"Low"},
      {126, u"Medium"},
      {127, u"High"},
      {128, u"None"},
      {129, u"Faint"},
      {130, u"Normal"},
      {131, u"Bright"},
      {132, u"Dazzling"},
      {133, u"Off"},
      {134, u"On"},
      {135, u"Off"},
      {136, u"On"},
      {137, u"Off"},
      {138, u"On"},
      {139, u"Off"},
      {140, u"On"},
      {175, u"Sound settings"},
      {176, u"Graphics settings"},
      {28002, u"Load the highest settings"},
      {28003, u"Load the recommended settings"},
      {29004, u"This adapter cannot show the statistical ocean; the ocean uses simple waves."},
  };
  for (const auto& [id, text] : optionTexts) add(id, {S::Literal(text)});
  // The option tips: a label that ends where the recommendation for this
  // computer follows directly.
  const std::pair<DWORD, const char16_t*> tipTexts[] = {
      {26000, u"Texture detail. Recommended: "},
      {26001, u"full."},
      {26002, u"half."},
      {26003, u"quarter."},
      {26004, u"Volume texture size. Recommended: "},
      {26005, u"large."},
      {26006, u"medium."},
      {26007, u"small."},
      {26008, u"Mipmaps smooth distant textures. Recommended: "},
      {26009, u"off."},
      {26010, u"on."},
      {26011, u"Compressed textures. Recommended: "},
      {26012, u"on."},
      {26013, u"off."},
      {26014, u"How finely the models are textured (10 to 100)."},
      {26015, u"How many models are drawn (10 to 100)."},
      {26016, u"The lens effects of bright light."},
      {26017, u"Fog computed per pixel."},
      {26018, u"The ocean preset sets every ocean detail at once. Recommended: "},
      {26019, u"low."},
      {26020, u"medium."},
      {26021, u"high."},
      {26022, u"How the ocean surface moves. Recommended: "},
      {26023, u"flat."},
      {26024, u"simple waves."},
      {26025, u"statistical waves."},
      {26026, u"Foam over shallow water. Recommended: "},
      {26027, u"off."},
      {26028, u"on."},
      {26029, u"The height of the waves. Recommended: "},
      {26030, u"none."},
      {26031, u"low."},
      {26032, u"medium."},
      {26033, u"high."},
      {26034, u"What the ocean reflects. Recommended: "},
      {26035, u"nothing."},
      {26036, u"the sky."},
      {26037, u"the sky and the land."},
      {26038, u"everything."},
      {26039, u"What shows through the water. Recommended: "},
      {26040, u"nothing."},
      {26041, u"little."},
      {26042, u"more."},
      {26043, u"everything."},
      {26044, u"The sun's glitter on the water. Recommended: "},
      {26045, u"none."},
      {26046, u"faint."},
      {26047, u"normal."},
      {26048, u"bright."},
      {26049, u"dazzling."},
      {26050, u"The ocean's texture. Recommended: "},
      {26051, u"plain."},
      {26052, u"detailed."},
      {26053, u"Reflections on the land's water. Recommended: "},
      {26054, u"on."},
      {26055, u"off."},
      {26056, u"Refractions in the land's water. Recommended: "},
      {26057, u"on."},
      {26058, u"off."},
      {26059, u"How far the scene is drawn."},
      {26060, u"Shadows of the characters. Recommended: "},
      {26061, u"off."},
      {26062, u"on."},
      {26063, u"Model detail levels. Recommended: "},
      {26064, u"lowest."},
      {26065, u"low."},
      {26066, u"medium."},
      {26067, u"high."},
      {26068, u"The field of view at sea."},
      {26069, u"How far the view reaches at sea."},
      {26070, u"The range of the cannons."},
      {26071, u"This adapter cannot show statistical waves."},
      {26072, u"Plants and sails sway in the wind."},
  };
  // The trailing space in each "Recommended: " label is part of the stored text, and the value
  // messages start without one.
  for (const auto& [id, text] : tipTexts) add(id, {S::Literal(text)});
  // The main scene's loading indicator.
  add(28001, {S::Literal(u"Loading the benchmark...")});
  // Messages come out in insertion order, so the directory follows the order of the add calls, not
  // the ids.
  return messages;
}

}  // namespace datagen
