/*
 * Fills a DeviceState with Direct3D's default values and builds StateMask selections of all state,
 * of pixel-pipeline state, or of vertex-pipeline state. The masks flatten the two-dimensional
 * stage and sampler arrays into single bitsets, indexed as slot * per-slot count + state type.
 * SetVertexStates reads a DeviceState to decide which lights to mark, so the result depends on
 * which lights exist in that state when it is called. SamplerSlot maps Direct3D sampler numbers
 * onto the 21 slots that index the textures and samplerStates arrays.
 */
#include "platform/d3d9/DeviceState.h"

#include <cstring>

#include "platform/d3d9/Buffer.h"
#include "platform/d3d9/Shader.h"
#include "platform/d3d9/Texture.h"
#include "platform/d3d9/VertexDeclaration.h"

namespace d3d9 {
namespace {

// Float-valued render states such as fog end, point size and tessellation levels are stored as
// DWORDs. The float's four bytes are copied unchanged, and memcpy avoids the aliasing rules that a
// pointer cast would break.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// Value-initialisation zeroes all sixteen entries, so only the diagonal needs setting.
D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.f;
  return m;
}

// Render states of the pixel pipeline, as Direct3D's state-block
// documentation lists them.
const D3DRENDERSTATETYPE kPixelRenderStates[] = {
    D3DRS_ZENABLE,
    D3DRS_FILLMODE,
    D3DRS_SHADEMODE,
    D3DRS_ZWRITEENABLE,
    D3DRS_ALPHATESTENABLE,
    D3DRS_LASTPIXEL,
    D3DRS_SRCBLEND,
    D3DRS_DESTBLEND,
    D3DRS_ZFUNC,
    D3DRS_ALPHAREF,
    D3DRS_ALPHAFUNC,
    D3DRS_DITHERENABLE,
    D3DRS_FOGSTART,
    D3DRS_FOGEND,
    D3DRS_FOGDENSITY,
    D3DRS_ALPHABLENDENABLE,
    D3DRS_DEPTHBIAS,
    D3DRS_STENCILENABLE,
    D3DRS_STENCILFAIL,
    D3DRS_STENCILZFAIL,
    D3DRS_STENCILPASS,
    D3DRS_STENCILFUNC,
    D3DRS_STENCILREF,
    D3DRS_STENCILMASK,
    D3DRS_STENCILWRITEMASK,
    D3DRS_TEXTUREFACTOR,
    D3DRS_WRAP0,
    D3DRS_WRAP1,
    D3DRS_WRAP2,
    D3DRS_WRAP3,
    D3DRS_WRAP4,
    D3DRS_WRAP5,
    D3DRS_WRAP6,
    D3DRS_WRAP7,
    D3DRS_WRAP8,
    D3DRS_WRAP9,
    D3DRS_WRAP10,
    D3DRS_WRAP11,
    D3DRS_WRAP12,
    D3DRS_WRAP13,
    D3DRS_WRAP14,
    D3DRS_WRAP15,
    D3DRS_COLORWRITEENABLE,
    D3DRS_BLENDOP,
    D3DRS_SCISSORTESTENABLE,
    D3DRS_SLOPESCALEDEPTHBIAS,
    D3DRS_ANTIALIASEDLINEENABLE,
    D3DRS_TWOSIDEDSTENCILMODE,
    D3DRS_CCW_STENCILFAIL,
    D3DRS_CCW_STENCILZFAIL,
    D3DRS_CCW_STENCILPASS,
    D3DRS_CCW_STENCILFUNC,
    D3DRS_COLORWRITEENABLE1,
    D3DRS_COLORWRITEENABLE2,
    D3DRS_COLORWRITEENABLE3,
    D3DRS_BLENDFACTOR,
    D3DRS_SRGBWRITEENABLE,
    D3DRS_SEPARATEALPHABLENDENABLE,
    D3DRS_SRCBLENDALPHA,
    D3DRS_DESTBLENDALPHA,
    D3DRS_BLENDOPALPHA,
};

// Render states of the vertex pipeline.
const D3DRENDERSTATETYPE kVertexRenderStates[] = {
    D3DRS_CULLMODE,
    D3DRS_FOGENABLE,
    D3DRS_FOGCOLOR,
    D3DRS_FOGTABLEMODE,
    D3DRS_FOGSTART,
    D3DRS_FOGEND,
    D3DRS_FOGDENSITY,
    D3DRS_RANGEFOGENABLE,
    D3DRS_AMBIENT,
    D3DRS_COLORVERTEX,
    D3DRS_FOGVERTEXMODE,
    D3DRS_CLIPPING,
    D3DRS_LIGHTING,
    D3DRS_NORMALIZENORMALS,
    D3DRS_LOCALVIEWER,
    D3DRS_EMISSIVEMATERIALSOURCE,
    D3DRS_AMBIENTMATERIALSOURCE,
    D3DRS_DIFFUSEMATERIALSOURCE,
    D3DRS_SPECULARMATERIALSOURCE,
    D3DRS_VERTEXBLEND,
    D3DRS_CLIPPLANEENABLE,
    D3DRS_POINTSIZE,
    D3DRS_POINTSIZE_MIN,
    D3DRS_POINTSPRITEENABLE,
    D3DRS_POINTSCALEENABLE,
    D3DRS_POINTSCALE_A,
    D3DRS_POINTSCALE_B,
    D3DRS_POINTSCALE_C,
    D3DRS_MULTISAMPLEANTIALIAS,
    D3DRS_MULTISAMPLEMASK,
    D3DRS_PATCHEDGESTYLE,
    D3DRS_POINTSIZE_MAX,
    D3DRS_INDEXEDVERTEXBLENDENABLE,
    D3DRS_TWEENFACTOR,
    D3DRS_POSITIONDEGREE,
    D3DRS_NORMALDEGREE,
    D3DRS_MINTESSELLATIONLEVEL,
    D3DRS_MAXTESSELLATIONLEVEL,
    D3DRS_ADAPTIVETESS_X,
    D3DRS_ADAPTIVETESS_Y,
    D3DRS_ADAPTIVETESS_Z,
    D3DRS_ADAPTIVETESS_W,
    D3DRS_ENABLEADAPTIVETESSELLATION,
    D3DRS_NORMALIZENORMALS,
    D3DRS_SPECULARENABLE,
    D3DRS_SHADEMODE,
};

// These are the texture-stage state types a pixel selection marks for every stage. TEXCOORDINDEX
// and TEXTURETRANSFORMFLAGS also appear in kVertexStageStates, so both selections include them.
const D3DTEXTURESTAGESTATETYPE kPixelStageStates[] = {
    D3DTSS_COLOROP,      D3DTSS_COLORARG1,     D3DTSS_COLORARG2,
    D3DTSS_ALPHAOP,      D3DTSS_ALPHAARG1,     D3DTSS_ALPHAARG2,
    D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01,  D3DTSS_BUMPENVMAT10,
    D3DTSS_BUMPENVMAT11, D3DTSS_BUMPENVLSCALE, D3DTSS_BUMPENVLOFFSET,
    D3DTSS_COLORARG0,    D3DTSS_ALPHAARG0,     D3DTSS_RESULTARG,
    D3DTSS_CONSTANT,     D3DTSS_TEXCOORDINDEX, D3DTSS_TEXTURETRANSFORMFLAGS,
};

const D3DTEXTURESTAGESTATETYPE kVertexStageStates[] = {D3DTSS_TEXCOORDINDEX, D3DTSS_TEXTURETRANSFORMFLAGS};

}  // namespace

// Examples: sampler 3 maps to slot 3, D3DDMAPSAMPLER maps to 16, and D3DVERTEXTEXTURESAMPLER3 maps
// to 16 + 4 = 20. Numbers from 16 up to D3DDMAPSAMPLER - 1, and any above the last vertex sampler,
// give -1.
int SamplerSlot(DWORD sampler) {
  if (sampler < 16) return int(sampler);
  if (sampler >= D3DDMAPSAMPLER && sampler <= D3DVERTEXTEXTURESAMPLER3) return int(16 + sampler - D3DDMAPSAMPLER);
  return -1;
}

// Each array is zeroed first, so any state not assigned below defaults to 0 or FALSE. Only the
// nonzero defaults are then written.
void DeviceState::SetDefaults(bool autoDepthStencil) {
  DWORD* rs = renderStates;
  std::memset(rs, 0, sizeof renderStates);
  // This is the only default that depends on the caller.
  rs[D3DRS_ZENABLE] = autoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_FOGEND] = FloatBits(1.f);
  rs[D3DRS_FOGDENSITY] = FloatBits(1.f);
  rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_CLIPPING] = TRUE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_LOCALVIEWER] = TRUE;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_POINTSIZE] = FloatBits(1.f);
  rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.f);
  rs[D3DRS_POINTSCALE_A] = FloatBits(1.f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
  rs[D3DRS_DEBUGMONITORTOKEN] = 0xbaadcafe;
  rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.f);
  // The value 0xF sets the red, green, blue and alpha write bits for all four render targets.
  rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] = rs[D3DRS_COLORWRITEENABLE3] =
      0xF;
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  rs[D3DRS_POSITIONDEGREE] = 3;  // D3DDEGREE_CUBIC
  rs[D3DRS_NORMALDEGREE] = 1;    // D3DDEGREE_LINEAR
  rs[D3DRS_MINTESSELLATIONLEVEL] = FloatBits(1.f);
  rs[D3DRS_MAXTESSELLATIONLEVEL] = FloatBits(1.f);
  rs[D3DRS_ADAPTIVETESS_Z] = FloatBits(1.f);
  rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;

  // By default, stage 0 modulates the texture with the current colour and takes the texture's
  // alpha, while stages 1 to 7 are disabled. TEXCOORDINDEX = s gives each stage its own coordinate
  // set; for example, stage 2 reads set 2.
  for (UINT s = 0; s < kStageCount; ++s) {
    DWORD* t = stageStates[s];
    std::memset(t, 0, sizeof stageStates[s]);
    t[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    t[D3DTSS_TEXCOORDINDEX] = s;
    t[D3DTSS_COLORARG0] = t[D3DTSS_ALPHAARG0] = t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
  // The loop covers all 21 slots, including the displacement-map and vertex samplers. It unbinds
  // the texture that shares each slot index.
  for (UINT s = 0; s < kSamplerCount; ++s) {
    DWORD* p = samplerStates[s];
    std::memset(p, 0, sizeof samplerStates[s]);
    p[D3DSAMP_ADDRESSU] = p[D3DSAMP_ADDRESSV] = p[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    p[D3DSAMP_MAGFILTER] = p[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    p[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    p[D3DSAMP_MAXANISOTROPY] = 1;
    textures[s].Reset(nullptr);
  }
  // All 512 slots are reset, including indices that name no transform.
  for (D3DMATRIX& m : transforms) m = Identity();
  material = {};
  lights.clear();
  std::memset(clipPlanes, 0, sizeof clipPlanes);
  viewport = {};
  scissor = {};
  // Each stream is left unbound with zero offset and stride, and its frequency is set to 1.
  for (UINT i = 0; i < kStreamCount; ++i) {
    streams[i] = StreamBinding{};
    streamFrequency[i] = 1;
  }
  indices.Reset(nullptr);
  declaration.Reset(nullptr);
  fvf = 0;
  vertexShader.Reset(nullptr);
  pixelShader.Reset(nullptr);
  std::memset(vsFloat, 0, sizeof vsFloat);
  std::memset(vsInt, 0, sizeof vsInt);
  std::memset(vsBool, 0, sizeof vsBool);
  std::memset(psFloat, 0, sizeof psFloat);
  std::memset(psInt, 0, sizeof psInt);
  std::memset(psBool, 0, sizeof psBool);
  nPatchSegments = 0.f;
  currentPalette = 0xFFFF;
}

// Every bitset and flag is set, but the lights map is left as it is. This mask therefore holds
// only the light entries it already had.
void StateMask::SetAll() {
  renderStates.set();
  stageStates.set();
  samplerStates.set();
  textures.set();
  transforms.set();
  clipPlanes.set();
  streams.set();
  streamFrequency.set();
  vsFloat.set();
  vsInt.set();
  vsBool.set();
  psFloat.set();
  psInt.set();
  psBool.set();
  material = viewport = scissor = indices = vertexFormat = vertexShader = pixelShader = nPatch = palette = true;
}

// Stage bits sit at stage * 33 + type; for example, stage 2 with D3DTSS_COLOROP (1) is bit 67.
// Sampler states start at 1, so index 0 is never marked. D3DSAMP_DMAPOFFSET is skipped because
// SetVertexStates claims it. For example, sampler 1 with D3DSAMP_ADDRESSU (1) is bit 15. Textures,
// transforms and streams are not marked.
void StateMask::SetPixelStates() {
  for (D3DRENDERSTATETYPE s : kPixelRenderStates) renderStates.set(s);
  for (UINT stage = 0; stage < kStageCount; ++stage)
    for (D3DTEXTURESTAGESTATETYPE t : kPixelStageStates) stageStates.set(stage * kStageStateCount + t);
  for (UINT s = 0; s < kSamplerCount; ++s)
    for (UINT t = 1; t < kSamplerStateCount; ++t)
      if (t != D3DSAMP_DMAPOFFSET) samplerStates.set(s * kSamplerStateCount + t);
  psFloat.set();
  psInt.set();
  psBool.set();
  pixelShader = true;
}

// Only lights present in `current` at the time of the call are marked, each with both flags. For
// example, if lights 0 and 5 exist, then lights[0] and lights[5] both become 3. Lights added later
// are not covered.
void StateMask::SetVertexStates(const DeviceState& current) {
  for (D3DRENDERSTATETYPE s : kVertexRenderStates) renderStates.set(s);
  for (UINT stage = 0; stage < kStageCount; ++stage)
    for (D3DTEXTURESTAGESTATETYPE t : kVertexStageStates) stageStates.set(stage * kStageStateCount + t);
  // Sampler s uses bit s * 14 + 13; sampler 20 gives 293, the last bit of the 294-bit set.
  for (UINT s = 0; s < kSamplerCount; ++s) samplerStates.set(s * kSamplerStateCount + D3DSAMP_DMAPOFFSET);
  for (const auto& light : current.lights) lights[light.first] = kLightParameters | kLightEnable;
  vsFloat.set();
  vsInt.set();
  vsBool.set();
  vertexShader = true;
  vertexFormat = true;
  nPatch = true;
  // Stream frequencies are included in the vertex selection, but the stream bindings are not.
  streamFrequency.set();
}

}  // namespace d3d9
