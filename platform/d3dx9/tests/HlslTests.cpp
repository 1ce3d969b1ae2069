/*
 * Tests D3DXCompileShader's HLSL path: its output is a shader container whose GLSL and metadata
 * are read back with ReadShaderContainer, searched for expected declarations and passed to glslang
 * through CompileGlsl. The Compile helper does the compile, decode and buffer release for every
 * test. Cases cover constant and sampler bindings, varying locations by semantic, linking compiled
 * and assembled stages together, error text with line numbers, refused calls, hostile or unusual
 * source, and the container's round trip and rejection of truncated or corrupted bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/d3d9/shader/GlslTranslator.h"
#include "platform/d3d9/shader/ShaderContainer.h"
#include "platform/d3d9/shader/ShaderProgram.h"
#include "platform/d3dx9/tests/GlslCheck.h"
#include "platform/d3dx9/tests/ShaderTestUtil.h"

namespace {

// hr starts as E_FAIL and is always overwritten by Compile; glsl stays empty when no code buffer
// comes back.
struct CompileResult {
  HRESULT hr = E_FAIL;
  shader::GlslShader glsl;
  std::string errors;
};

// Always sets D3DXSHADER_PARTIALPRECISION, checks that any returned code buffer is a readable
// shader container and decodes it into r.glsl, and copies any error text. Both buffers are
// released here, so callers own nothing.
CompileResult Compile(const std::string& text, const char* profile, const D3DXMACRO* macros = nullptr,
                      const char* entry = "main") {
  CompileResult r;
  LPD3DXBUFFER code = nullptr, errors = nullptr;
  r.hr = D3DXCompileShader(text.data(), static_cast<UINT>(text.size()), macros, nullptr, entry, profile,
                           D3DXSHADER_PARTIALPRECISION, &code, &errors, nullptr);
  if (code) {
    std::string error;
    EXPECT_TRUE(shader::IsShaderContainer(code->GetBufferPointer(), code->GetBufferSize()));
    EXPECT_TRUE(shader::ReadShaderContainer(code->GetBufferPointer(), code->GetBufferSize(), &r.glsl, &error)) << error;
    code->Release();
  }
  if (errors) {
    r.errors = static_cast<const char*>(errors->GetBufferPointer());
    errors->Release();
  }
  return r;
}

const char kPixel[] =
    "float4 tint : register(c5);\n"
    "float4 other : register(c2);\n"
    "sampler2D tex : register(s3);\n"
    "#if SHOAL\n"
    "float4 extra : register(c7);\n"
    "#define EXTRA + extra\n"
    "#else\n"
    "#define EXTRA\n"
    "#endif\n"
    "struct PSIn { float4 uv : TEXCOORD1; float4 col : COLOR0; };\n"
    "float4 main(PSIn i) : COLOR0 {\n"
    "  half4 t = tex2D(tex, i.uv.xy) + tex2Dproj(tex, i.uv);\n"
    "  return t * tint * i.col + other EXTRA;\n"
    "}\n";

const char kVertex[] =
    "float4x4 viewProj : register(c0);\n"
    "float4 offset : register(c4);\n"
    "struct VSOut { float4 pos : POSITION; float4 uv : TEXCOORD1; float4 col : COLOR0; float fog : FOG; };\n"
    "VSOut main(float4 p : POSITION, float2 uv : TEXCOORD0, float4 c : COLOR0) {\n"
    "  VSOut o;\n"
    "  o.pos = mul(p + offset, viewProj);\n"
    "  o.uv = float4(uv, 0, 1);\n"
    "  o.col = c;\n"
    "  o.fog = 1;\n"
    "  return o;\n"
    "}\n";

TEST(HlslCompile, PixelShaderWithMacrosRegistersAndSamplers) {
  D3DXMACRO on[] = {{"SHOAL", "1"}, {nullptr, nullptr}};
  D3DXMACRO off[] = {{"SHOAL", "0"}, {nullptr, nullptr}};
  for (const D3DXMACRO* macros : {on, off}) {
    CompileResult r = Compile(kPixel, "ps_2_0", macros);
    ASSERT_EQ(r.hr, S_OK) << r.errors;
    const std::string& s = r.glsl.source;
    EXPECT_TRUE(r.glsl.pixel);
    // Constants sit at 16 bytes a register in the pixel register file's binding.
    EXPECT_NE(s.find("binding = 3, std140) uniform QsbPSGlobals"), std::string::npos) << s;
    EXPECT_NE(s.find("layout(offset = 80) vec4 tint"), std::string::npos) << s;
    EXPECT_NE(s.find("layout(offset = 32) vec4 other"), std::string::npos) << s;
    // extra is declared only under SHOAL, so its member must appear exactly when the on macros are
    // used.
    EXPECT_EQ(s.find("layout(offset = 112) vec4 extra") != std::string::npos, macros == on) << s;
    // The sampler at its stage, the inputs at their semantic's location.
    EXPECT_NE(s.find("layout(binding = 3) uniform sampler2D"), std::string::npos) << s;
    // s3 sets bit 3, value 8, and no other bit.
    EXPECT_EQ(r.glsl.samplerMask, 1u << 3);
    // TEXCOORD1 is read at location 1 and COLOR0 at location 8.
    EXPECT_NE(s.find("layout(location = 1) in vec4"), std::string::npos) << s;
    EXPECT_NE(s.find("layout(location = 8) in vec4"), std::string::npos) << s;
    EXPECT_NE(s.find("textureProj"), std::string::npos) << s;
    EXPECT_NE(s.find("qsb_FinishColor(qsb_oC0)"), std::string::npos) << s;
    std::string log;
    // An empty vertex source makes CompileGlsl check the fragment stage alone.
    EXPECT_TRUE(CompileGlsl("", s, &log)) << log;
  }
  // ps_2_a is accepted as well, here with no macros passed.
  EXPECT_EQ(Compile(kPixel, "ps_2_a").hr, S_OK);
}

TEST(HlslCompile, VertexShaderMeetsPixelShadersBySemantic) {
  CompileResult vs = Compile(kVertex, "vs_1_1");
  ASSERT_EQ(vs.hr, S_OK) << vs.errors;
  // POSITION, TEXCOORD0 and COLOR0 give exactly three inputs; the loop expects 0, 7 and 5, every
  // usage other than position and texcoord falling to the 5 branch.
  ASSERT_EQ(vs.glsl.inputs.size(), 3u);
  for (const shader::VertexInput& in : vs.glsl.inputs) {
    uint32_t expect = in.usage == shader::USAGE_POSITION ? 0u : in.usage == shader::USAGE_TEXCOORD ? 7u : 5u;
    EXPECT_EQ(in.location, expect) << int(in.usage);
  }
  CompileResult ps = Compile(kPixel, "ps_2_0");
  ASSERT_EQ(ps.hr, S_OK) << ps.errors;
  std::string log;
  // Linking both stages in one glslang program checks the compiled pair together.
  EXPECT_TRUE(CompileGlsl(vs.glsl.source, ps.glsl.source, &log)) << log;

  // An assembled pixel shader reads the same varyings.
  AssembleResult a = Assemble("ps_2_0\ndcl t1\ndcl v0\nmul r0, t1, v0\nmov oC0, r0\n");
  ASSERT_EQ(a.hr, S_OK) << a.errors;
  shader::ShaderProgram p;
  std::string error;
  ASSERT_TRUE(shader::DecodeShader(a.tokens.data(), a.tokens.size(), &p, &error));
  shader::GlslShader translated;
  ASSERT_TRUE(shader::TranslateToGlsl(p, {}, &translated, &error)) << error;
  EXPECT_TRUE(CompileGlsl(vs.glsl.source, translated.source, &log)) << log;
}

TEST(HlslCompile, ErrorsAreReportedWithLineNumbers) {
  struct {
    const char* name;
    std::string text;
    const char* profile;
    const char* entry;
    const char* expect;
  } cases[] = {
      {"undeclared name", "float4 main() : COLOR0 {\n  return 1;\n}\nfloat4 f() : COLOR0 { return zz; }\n", "ps_2_0",
       "f", "(4): error"},
      {"syntax", "float4 main() : COLOR0 {\n\n  return float4(1,1,1,1)\n}\n", "ps_2_0", "main", "(4): error"},
      {"missing entry", "float4 main() : COLOR0 { return 1; }\n", "ps_2_0", "other", "error"},
      {"bad profile", "float4 main() : COLOR0 { return 1; }\n", "ps_4_0", "main", "profile"},
      {"unsupported semantic", "float4 main(float4 b : BINORMAL5) : POSITION { return b; }\n", "vs_2_0", "main",
       "BINORMAL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CompileResult r = Compile(c.text, c.profile, nullptr, c.entry);
    EXPECT_EQ(r.hr, D3DXERR_INVALIDDATA);
    EXPECT_NE(r.errors.find(c.expect), std::string::npos) << r.errors;
  }
  // Null arguments and a constant table request are refused, not crashed on.
  LPD3DXBUFFER code = nullptr;
  // A null source is refused with D3DERR_INVALIDCALL, and so is any non-null constant-table out
  // pointer, even with valid source.
  EXPECT_EQ(D3DXCompileShader(nullptr, 0, nullptr, nullptr, "main", "ps_2_0", 0, &code, nullptr, nullptr),
            D3DERR_INVALIDCALL);
  LPD3DXCONSTANTTABLE table = nullptr;
  EXPECT_EQ(
      D3DXCompileShader(kPixel, sizeof(kPixel) - 1, nullptr, nullptr, "main", "ps_2_0", 0, &code, nullptr, &table),
      D3DERR_INVALIDCALL);
}

// Text the HLSL front end cannot survive fails with an error: a fragment
// that names no entry point, and nesting far deeper than a shader has.
TEST(HlslCompile, HostileTextFailsWithAnError) {
  // 5000 levels of parentheses, and 3000 of braces below; both errors must mention nesting.
  const std::string deep =
      "float4 main() : COLOR0 { return " + std::string(5000, '(') + "1" + std::string(5000, ')') + "; }\n";
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"the two bytes 'in'", "in", "entry point"},
      {"deep parentheses", deep, "nesting"},
      {"deep braces", "float4 main() : COLOR0 " + std::string(3000, '{') + std::string(3000, '}'), "nesting"},
      {"an array size left open in a parameter", "float4 main(float4 c[2 : COLOR0) : COLOR0 { return c[0]; }\n",
       "closes"},
      {"a bracket closed by a brace", "float4 main() : COLOR0 { return float4(1, 0, 0, 1}; }\n", "closes"},
  };
  // Only a failing result and the message fragment are checked, not a particular HRESULT.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CompileResult r = Compile(c.text, "ps_2_0");
    EXPECT_NE(r.hr, S_OK);
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
  }
  // Nesting a shader has, and an entry point named through a macro, compile.
  D3DXMACRO entry[] = {{"ENTRY", "main"}, {nullptr, nullptr}};
  // ENTRY expands to main, so the entry point "main" is found only after macro expansion; four
  // extra parentheses stay within the nesting limit.
  CompileResult ok = Compile("float4 ENTRY() : COLOR0 { return ((((float4(1, 0, 0, 1))))); }\n", "ps_2_0", entry);
  EXPECT_EQ(ok.hr, S_OK) << ok.errors;

  // Parameters without a name are valid HLSL (the front end would crash on
  // them): they compile, also where a macro gives the type.
  D3DXMACRO type[] = {{"COLOUR_TYPE", "float4"}, {nullptr, nullptr}};
  const struct {
    const char* name;
    const char* text;
    const char* profile;
  } unnamed[] = {
      {"an entry point's input", "float4 main(float4 : COLOR0) : COLOR0 { return 1; }\n", "ps_2_0"},
      {"with a modifier", "float4 main(in float4 : COLOR0) : COLOR0 { return 1; }\n", "ps_2_0"},
      {"an array", "float4 main(float4 [2] : TEXCOORD0, float4 c : COLOR0) : COLOR0 { return c; }\n", "ps_2_0"},
      {"a helper's",
       "float scaled(float, float b) { return b * 0.5; }\n"
       "float4 main(float4 c : COLOR0) : COLOR0 { return scaled(1, c.x); }\n",
       "ps_2_0"},
      {"a vertex shader's", "float4 main(float4 p : POSITION, float3 : NORMAL) : POSITION { return p; }\n", "vs_2_0"},
      {"a type from a macro", "float4 main(COLOUR_TYPE : COLOR0) : COLOR0 { return 1; }\n", "ps_2_0"},
  };
  for (const auto& u : unnamed) {
    SCOPED_TRACE(u.name);
    // The COLOUR_TYPE macro set is passed to every case; only the last one uses it.
    CompileResult r = Compile(u.text, u.profile, type);
    EXPECT_EQ(r.hr, S_OK) << r.errors;
  }
  // (void) and named parameters stay as they are.
  CompileResult plain = Compile("float4 main(void) : COLOR0 { return 1; }\n", "ps_2_0");
  EXPECT_EQ(plain.hr, S_OK) << plain.errors;
}

// Writes a container, reads it back, then feeds the reader padded, truncated, corrupted and
// foreign bytes.
TEST(ShaderContainer, RoundTripAndMalformedInput) {
  shader::GlslShader s;
  s.pixel = false;
  s.source = "#version 450 core\nvoid main() {}\n";
  s.inputs = {{0, shader::USAGE_POSITION, 0}, {7, shader::USAGE_TEXCOORD, 0}};
  // Mask 5 sets sampler bits 0 and 2; stage 2 gets a cube type, which must survive the round trip.
  s.samplerMask = 5;
  s.samplerTypes[2] = shader::TEXTURE_CUBE;
  std::vector<uint8_t> bytes = shader::WriteShaderContainer(s);
  EXPECT_EQ(bytes.size() % 4, 0u);
  shader::GlslShader back;
  std::string error;
  ASSERT_TRUE(shader::ReadShaderContainer(bytes.data(), bytes.size(), &back, &error)) << error;
  EXPECT_EQ(back.source, s.source);
  EXPECT_EQ(back.inputs.size(), 2u);
  EXPECT_EQ(back.inputs[1].location, 7u);
  EXPECT_EQ(back.samplerTypes[2], shader::TEXTURE_CUBE);
  // A larger bound still reads only the container's own size.
  std::vector<uint8_t> padded = bytes;
  // 64 bytes of 0xEE after the container must be ignored.
  padded.resize(bytes.size() + 64, 0xEE);
  ASSERT_TRUE(shader::ReadShaderContainer(padded.data(), padded.size(), &back, &error));
  EXPECT_EQ(back.source, s.source);
  // Every truncation fails cleanly.
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(shader::ReadShaderContainer(bytes.data(), n, &back, &error)) << n;
  // A text length past the end.
  std::vector<uint8_t> bad = bytes;
  // Offset of the 4-byte word just before the text, taking the text to end the container padded to
  // a multiple of 4: the 33-byte source pads to 36, so lenAt = size − 36 − 4; writing 0x7F into
  // byte 3 of that word makes the stored length reach past the buffer.
  size_t lenAt = bytes.size() - ((s.source.size() + 3) / 4 * 4) - 4;
  bad[lenAt + 3] = 0x7F;
  EXPECT_FALSE(shader::ReadShaderContainer(bad.data(), bad.size(), &back, &error));
  // A token stream is not a container.
  uint32_t tokens[] = {0xFFFF0200, 0x0000FFFF};
  // Two raw shader tokens must not be taken for a container.
  EXPECT_FALSE(shader::IsShaderContainer(tokens, sizeof(tokens)));
}

}  // namespace
