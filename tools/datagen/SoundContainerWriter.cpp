/*
 * Encodes interleaved 16-bit PCM as an Ogg Vorbis stream with libvorbis, then wraps that stream in
 * the stream library's container. EncodeOggVorbis sets up a VBR encoder, puts the three header
 * packets on pages of their own, and feeds the samples in chunks of up to 4096 frames, draining
 * blocks into packets and packets into pages after each write. A final zero-length write ends the
 * input. BuildSoundContainer takes the encoder's output and fills in the header fields before
 * masking the payload in place.
 */
#include "tools/datagen/SoundContainerWriter.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstring>

#include "sndstr/SndStrContainer.h"

namespace datagen {
namespace {

void AppendPage(std::vector<uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

// Little-endian: 0x11223344 is written as 44 33 22 11.
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> EncodeOggVorbis(const PcmTrack& track, float quality, int serial) {
  std::vector<uint8_t> out;
  // A track with no channels or no rate gives an empty result and never reaches the encoder.
  if (track.channels <= 0 || track.rate <= 0) return out;
  vorbis_info info;
  vorbis_info_init(&info);
  // A refused VBR setup returns empty; only `info` exists yet, so only it is cleared.
  if (vorbis_encode_init_vbr(&info, track.channels, track.rate, quality) != 0) {
    vorbis_info_clear(&info);
    return out;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, serial);

  ogg_packet header, headerComment, headerCode;
  vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &headerComment);
  ogg_stream_packetin(&stream, &headerCode);
  // Flushing, rather than paging out, forces the header packets onto their own pages before any
  // audio packet goes in.
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) != 0) AppendPage(out, page);

  // A trailing partial frame is dropped: 5 samples over 2 channels make 2 frames.
  const size_t frames = track.samples.size() / size_t(track.channels);
  constexpr size_t kChunk = 4096;
  bool ended = false;
  for (size_t at = 0; !ended;) {
    // `at` never passes `frames`, so this never underflows; n becomes 0 once every frame has been
    // fed, and that pass signals the end.
    const size_t n = std::min(kChunk, frames - at);
    if (n == 0) {
      vorbis_analysis_wrote(&dsp, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < track.channels; ++c)
          buffer[c][i] = track.samples[(at + i) * size_t(track.channels) + size_t(c)] / 32768.0f;
      vorbis_analysis_wrote(&dsp, static_cast<int>(n));
      at += n;
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) {
          AppendPage(out, page);
          // The encoder marks the last page end-of-stream after the zero-length write; seeing it
          // ends the loop.
          if (ogg_page_eos(&page)) ended = true;
        }
      }
    }
    // Ends the loop even when no end-of-stream page showed up in the zero-write pass, after
    // flushing what the stream still holds.
    if (n == 0 && !ended) {
      while (ogg_stream_flush(&stream, &page) != 0) AppendPage(out, page);
      ended = true;
    }
  }
  // Torn down in the reverse order of setup.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

std::vector<uint8_t> BuildSoundContainer(const std::vector<uint8_t>& ogg, uint32_t loopStartFrame) {
  // Sized once for the header and the payload, then filled in place.
  std::vector<uint8_t> out(sndstr::kContainerHeaderBytes + ogg.size(), 0);
  std::memcpy(out.data(), sndstr::kContainerMagic, sizeof sndstr::kContainerMagic);
  PutLe32(out.data() + sndstr::kContainerPayloadSizeOffset, static_cast<uint32_t>(ogg.size()));
  PutLe32(out.data() + sndstr::kContainerLoopStartOffset, loopStartFrame);
  std::copy(ogg.begin(), ogg.end(), out.begin() + sndstr::kContainerHeaderBytes);
  // Only the payload is masked, after the copy; the header fields above stay readable.
  sndstr::ApplyPayloadMask(out.data() + sndstr::kContainerHeaderBytes, ogg.size(), 0);
  return out;
}

}  // namespace datagen
