#include "platform/d3d9/shader/ShaderContainer.h"

#include <cstring>

namespace shader {

namespace {

void Put(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool Word(uint32_t* v) {
    if (n_ - pos_ < 4 || pos_ > n_) return false;
    *v = uint32_t(p_[pos_]) | (uint32_t(p_[pos_ + 1]) << 8) | (uint32_t(p_[pos_ + 2]) << 16) |
         (uint32_t(p_[pos_ + 3]) << 24);
    pos_ += 4;
    return true;
  }
  bool Bytes(size_t count, const uint8_t** out) {
    if (count > n_ - pos_) return false;
    *out = p_ + pos_;
    pos_ += count;
    return true;
  }
  void Limit(size_t n) { n_ = n < n_ ? n : n_; }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

bool Fail(std::string* error, const char* message) {
  if (error) *error = message;
  return false;
}

}  // namespace

bool IsShaderContainer(const void* data, size_t size) {
  if (!data || size < 4) return false;
  uint32_t magic;
  std::memcpy(&magic, data, 4);
  return magic == kContainerMagic;
}

std::vector<uint8_t> WriteShaderContainer(const GlslShader& s) {
  std::vector<uint8_t> b;
  Put(&b, kContainerMagic);
  Put(&b, 1);
  Put(&b, s.pixel ? 1 : 0);
  Put(&b, 0);  // total size, patched below
  Put(&b, static_cast<uint32_t>(s.inputs.size()));
  for (const VertexInput& in : s.inputs) {
    Put(&b, in.location);
    Put(&b, in.usage);
    Put(&b, in.usageIndex);
  }
  Put(&b, s.samplerMask);
  for (int i = 0; i < 16; ++i) b.push_back(s.samplerTypes[i]);
  Put(&b, static_cast<uint32_t>(s.source.size()));
  b.insert(b.end(), s.source.begin(), s.source.end());
  while (b.size() % 4) b.push_back(0);
  uint32_t total = static_cast<uint32_t>(b.size());
  for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<uint8_t>(total >> (8 * i));
  return b;
}

bool ReadShaderContainer(const void* data, size_t maxBytes, GlslShader* out, std::string* error) {
  *out = GlslShader();
  if (!data) return Fail(error, "no container");
  Reader r(static_cast<const uint8_t*>(data), maxBytes);
  uint32_t magic, version, stage, total, inputs;
  if (!r.Word(&magic) || magic != kContainerMagic) return Fail(error, "not a shader container");
  if (!r.Word(&version) || version != 1) return Fail(error, "unknown container version");
  if (!r.Word(&stage) || stage > 1) return Fail(error, "bad container stage");
  if (!r.Word(&total) || total > maxBytes || total < 20) return Fail(error, "bad container size");
  r.Limit(total);
  if (!r.Word(&inputs) || inputs > 16) return Fail(error, "bad container input count");
  out->pixel = stage == 1;
  for (uint32_t i = 0; i < inputs; ++i) {
    uint32_t loc, usage, index;
    if (!r.Word(&loc) || !r.Word(&usage) || !r.Word(&index)) return Fail(error, "container truncated");
    if (loc > 15 || usage > 13 || index > 15) return Fail(error, "bad container input");
    out->inputs.push_back({loc, static_cast<uint8_t>(usage), static_cast<uint8_t>(index)});
  }
  const uint8_t* types;
  if (!r.Word(&out->samplerMask) || !r.Bytes(16, &types)) return Fail(error, "container truncated");
  std::memcpy(out->samplerTypes, types, 16);
  uint32_t length;
  const uint8_t* text;
  if (!r.Word(&length) || !r.Bytes(length, &text)) return Fail(error, "container text runs past its end");
  out->source.assign(reinterpret_cast<const char*>(text), length);
  if (out->source.find('\0') != std::string::npos) return Fail(error, "container text holds a zero byte");
  return true;
}

}  // namespace shader
