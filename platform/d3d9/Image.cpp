#include "platform/d3d9/Image.h"

#include "platform/d3d9/Device.h"
#include "platform/d3d9/GlApi.h"

namespace d3d9 {

Image::Image(Device* device, const FormatInfo* format, UINT width, UINT height, UINT levels, ImageRole role,
             D3DMULTISAMPLE_TYPE multiSample, bool autoGenMipmaps)
    : m_device(device),
      m_format(format),
      m_width(width),
      m_height(height),
      m_levels(levels),
      m_glLevels(autoGenMipmaps ? FullMipCount(width, height) : levels),
      m_role(role),
      m_multiSample(multiSample),
      m_autoGen(autoGenMipmaps),
      m_data(levels),
      m_cpuCurrent(levels, role == ImageRole::Plain),
      m_gpuCurrent(levels, role != ImageRole::Plain) {}

Image::~Image() {
  m_device->DeleteGlObject(GlObjectKind::Texture, m_texture);
  m_device->DeleteGlObject(GlObjectKind::Renderbuffer, m_renderbuffer);
}

uint8_t* Image::Data(UINT level) {
  if (m_data[level].empty()) m_data[level].assign(Size(level), 0);
  return m_data[level].data();
}

void Image::MarkCpuWritten(UINT level) {
  m_cpuCurrent[level] = true;
  m_gpuCurrent[level] = false;
}

void Image::MarkGpuWritten(UINT level) {
  m_gpuCurrent[level] = true;
  m_cpuCurrent[level] = false;
  if (m_autoGen && level == 0) m_mipsStale = true;
}

void Image::CreateGl() {
  const FormatInfo& f = *m_format;
  if (IsRenderbuffer()) {
    glCreateRenderbuffers(1, &m_renderbuffer);
    glNamedRenderbufferStorageMultisample(m_renderbuffer, GLsizei(m_multiSample), f.internalFormat, GLsizei(m_width),
                                          GLsizei(m_height));
    return;
  }
  glCreateTextures(GL_TEXTURE_2D, 1, &m_texture);
  glTextureStorage2D(m_texture, GLsizei(m_glLevels), f.internalFormat, GLsizei(m_width), GLsizei(m_height));
  if (f.kind != FormatKind::Depth) glTextureParameteriv(m_texture, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
  glTextureParameteri(m_texture, GL_TEXTURE_MAX_LEVEL, GLint(m_glLevels - 1));
}

void Image::Upload(UINT level, const PALETTEENTRY* palette) {
  const FormatInfo& f = *m_format;
  UINT w = Width(level), h = Height(level);
  const uint8_t* data = Data(level);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (f.kind == FormatKind::Block) {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glCompressedTextureSubImage2D(m_texture, GLint(level), 0, 0, GLsizei(w), GLsizei(h), f.internalFormat,
                                  GLsizei(Size(level)), data);
  } else if (f.kind == FormatKind::Palette || f.kind == FormatKind::Converted) {
    std::vector<uint8_t> rgba;
    if (f.kind == FormatKind::Palette) {
      static const PALETTEENTRY kBlack[256] = {};
      ExpandPalette(data, Pitch(level), w, h, palette ? palette : kBlack, rgba);
    } else {
      ConvertToRgba8(f, data, Pitch(level), w, h, rgba);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTextureSubImage2D(m_texture, GLint(level), 0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  } else {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(Pitch(level) / (f.bitsPerPixel / 8)));
    glTextureSubImage2D(m_texture, GLint(level), 0, 0, GLsizei(w), GLsizei(h), f.uploadFormat, f.uploadType, data);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }
  m_gpuCurrent[level] = true;
  if (m_autoGen && level == 0) m_mipsStale = true;
}

unsigned Image::GlTexture(const PALETTEENTRY* palette, uint64_t paletteKey) {
  if (!m_texture && !m_renderbuffer) CreateGl();
  if (IsRenderbuffer()) return 0;
  bool paletteChanged = m_format->kind == FormatKind::Palette && paletteKey != m_paletteKey;
  for (UINT level = 0; level < m_levels; ++level) {
    if ((!m_gpuCurrent[level] || paletteChanged) && m_cpuCurrent[level]) Upload(level, palette);
  }
  if (m_format->kind == FormatKind::Palette) m_paletteKey = paletteKey;
  RegenerateMipmapsIfNeeded();
  return m_texture;
}

void Image::RegenerateMipmapsIfNeeded() {
  if (m_mipsStale && m_texture && m_format->kind != FormatKind::Block) {
    glGenerateTextureMipmap(m_texture);
  }
  m_mipsStale = false;
}

unsigned Image::GlRenderbuffer() {
  if (!m_texture && !m_renderbuffer) CreateGl();
  return m_renderbuffer;
}

bool Image::ReadBack(UINT level) {
  if (m_cpuCurrent[level]) return true;
  const FormatInfo& f = *m_format;
  if (f.kind == FormatKind::Block || f.kind == FormatKind::Palette || f.kind == FormatKind::Converted) return false;
  uint8_t* data = Data(level);
  UINT w = Width(level), h = Height(level);
  GLuint source = GlTexture();
  GLuint resolved = 0;
  if (IsRenderbuffer()) {
    // Resolve the samples into a plain texture first.
    glCreateTextures(GL_TEXTURE_2D, 1, &resolved);
    glTextureStorage2D(resolved, 1, f.internalFormat, GLsizei(w), GLsizei(h));
    m_device->BlitImage(*this, 0, resolved, 0, 0, 0, int(w), int(h), 0, 0, int(w), int(h), false);
    source = resolved;
  }
  // The read waits until every command queued before it is done. GL promises
  // as much for a read of an image, but Mesa's software rasteriser decides
  // whether to wait by asking its queued batches whether they use the image,
  // and takes the first batch that does as the answer: when that one only
  // samples the image (a Present, a StretchRect drawn from it) while a later
  // one writes it (a clear), the read goes ahead at once and returns what the
  // image held before, or part of it, depending on how far the rasteriser's
  // threads got. A read-back stops the program until its pixels are there
  // anyway, as it does on Direct3D.
  glFinish();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, GLint(Pitch(level) / (f.bitsPerPixel / 8)));
  glGetTextureSubImage(source, resolved ? 0 : GLint(level), 0, 0, 0, GLsizei(w), GLsizei(h), 1, f.uploadFormat,
                       f.uploadType, GLsizei(Size(level)), data);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  if (resolved) glDeleteTextures(1, &resolved);
  // Formats without alpha read back with the unused bits set, as the
  // display would show them.
  if (f.swizzle[3] == GL_ONE && f.bitsPerPixel == 32 && f.kind == FormatKind::Color) {
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x) data[y * Pitch(level) + x * 4 + 3] = 0xFF;
  }
  m_cpuCurrent[level] = true;
  return true;
}

bool Image::Evict() {
  if (m_role != ImageRole::Plain) return false;
  for (UINT level = 0; level < m_levels; ++level)
    if (!m_cpuCurrent[level]) return false;
  m_device->DeleteGlObject(GlObjectKind::Texture, m_texture);
  m_texture = 0;
  for (UINT level = 0; level < m_levels; ++level) m_gpuCurrent[level] = false;
  m_paletteKey = 0;
  return true;
}

}  // namespace d3d9
