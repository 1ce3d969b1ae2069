#include <gtest/gtest.h>

#include <vector>

#include "platform/d3d9/RecordingDevice.h"
#include "platform/d3d9/tests/TestDevice.h"

namespace {

using d3d9test::DeviceTest;

enum class BlockKind { All, Pixel, Vertex, RecordedZEnable };

struct BlockCase {
  BlockKind kind;
  D3DRENDERSTATETYPE state;
  DWORD before, after;  // value when the block is made, value when it is applied
  bool restored;        // whether Apply brings `before` back
};

class StateBlockTest : public DeviceTest {
 protected:
  IDirect3DStateBlock9* Make(BlockKind kind) {
    IDirect3DStateBlock9* block = nullptr;
    switch (kind) {
      case BlockKind::All:
        EXPECT_EQ(device->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);
        break;
      case BlockKind::Pixel:
        EXPECT_EQ(device->CreateStateBlock(D3DSBT_PIXELSTATE, &block), D3D_OK);
        break;
      case BlockKind::Vertex:
        EXPECT_EQ(device->CreateStateBlock(D3DSBT_VERTEXSTATE, &block), D3D_OK);
        break;
      case BlockKind::RecordedZEnable: {
        DWORD z = 0;
        device->GetRenderState(D3DRS_ZENABLE, &z);
        EXPECT_EQ(device->BeginStateBlock(), D3D_OK);
        EXPECT_EQ(device->SetRenderState(D3DRS_ZENABLE, z), D3D_OK);
        EXPECT_EQ(device->EndStateBlock(&block), D3D_OK);
        break;
      }
    }
    return block;
  }
  DWORD Get(D3DRENDERSTATETYPE state) {
    DWORD value = 0;
    EXPECT_EQ(device->GetRenderState(state, &value), D3D_OK);
    return value;
  }
};

TEST_F(StateBlockTest, ApplyRestoresExactlyTheStatesTheBlockHolds) {
  const BlockCase cases[] = {
      {BlockKind::All, D3DRS_ZENABLE, FALSE, TRUE, true},
      {BlockKind::All, D3DRS_CULLMODE, D3DCULL_NONE, D3DCULL_CW, true},
      {BlockKind::Pixel, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true},
      {BlockKind::Pixel, D3DRS_ZENABLE, FALSE, TRUE, true},
      {BlockKind::Pixel, D3DRS_CULLMODE, D3DCULL_NONE, D3DCULL_CW, false},
      {BlockKind::Pixel, D3DRS_LIGHTING, FALSE, TRUE, false},
      {BlockKind::Vertex, D3DRS_CULLMODE, D3DCULL_NONE, D3DCULL_CW, true},
      {BlockKind::Vertex, D3DRS_LIGHTING, FALSE, TRUE, true},
      {BlockKind::Vertex, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA, D3DBLEND_ONE, false},
      {BlockKind::RecordedZEnable, D3DRS_ZENABLE, FALSE, TRUE, true},
      {BlockKind::RecordedZEnable, D3DRS_CULLMODE, D3DCULL_NONE, D3DCULL_CW, false},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " state " << c.state);
    ASSERT_EQ(device->SetRenderState(c.state, c.before), D3D_OK);
    IDirect3DStateBlock9* block = Make(c.kind);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(device->SetRenderState(c.state, c.after), D3D_OK);
    ASSERT_EQ(block->Apply(), D3D_OK);
    EXPECT_EQ(Get(c.state), c.restored ? c.before : c.after);
    EXPECT_EQ(block->Release(), 0u);
  }
}

TEST_F(StateBlockTest, RecordingDoesNotChangeTheDeviceAndHoldsOnlyWhatWasSet) {
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
  EXPECT_EQ(device->BeginStateBlock(), D3DERR_INVALIDCALL);
  ASSERT_EQ(device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
  ASSERT_EQ(device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD), D3D_OK);
  D3DMATRIX scale{};
  scale._11 = scale._22 = scale._33 = 2.f;
  scale._44 = 1.f;
  ASSERT_EQ(device->SetTransform(D3DTS_VIEW, &scale), D3D_OK);
  // Recording leaves the device as it was.
  EXPECT_EQ(Get(D3DRS_ALPHABLENDENABLE), DWORD(FALSE));
  D3DMATRIX view;
  device->GetTransform(D3DTS_VIEW, &view);
  EXPECT_EQ(view._11, 1.f);
  IDirect3DStateBlock9* block = nullptr;
  ASSERT_EQ(device->EndStateBlock(&block), D3D_OK);
  IDirect3DStateBlock9* none = nullptr;
  EXPECT_EQ(device->EndStateBlock(&none), D3DERR_INVALIDCALL);

  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  ASSERT_EQ(block->Apply(), D3D_OK);
  EXPECT_EQ(Get(D3DRS_ALPHABLENDENABLE), DWORD(TRUE));
  EXPECT_EQ(Get(D3DRS_FOGENABLE), DWORD(TRUE));  // not recorded: untouched
  DWORD op = 0;
  device->GetTextureStageState(1, D3DTSS_COLOROP, &op);
  EXPECT_EQ(op, DWORD(D3DTOP_ADD));
  device->GetTransform(D3DTS_VIEW, &view);
  EXPECT_EQ(view._11, 2.f);
  block->Release();
}

TEST_F(StateBlockTest, CaptureRefreshesOnlyTheHeldStates) {
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  IDirect3DStateBlock9* block = nullptr;
  ASSERT_EQ(device->EndStateBlock(&block), D3D_OK);

  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
  ASSERT_EQ(block->Capture(), D3D_OK);  // now holds ZWRITEENABLE = TRUE, and still nothing else
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_DITHERENABLE, FALSE);
  ASSERT_EQ(block->Apply(), D3D_OK);
  EXPECT_EQ(Get(D3DRS_ZWRITEENABLE), DWORD(TRUE));
  EXPECT_EQ(Get(D3DRS_DITHERENABLE), DWORD(FALSE));
  block->Release();
}

TEST_F(StateBlockTest, AllStateBlockKeepsTexturesLightsAndTransforms) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  device->SetTexture(0, texture);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Direction = {0, -1, 0};
  light.Diffuse = {1, 0.5f, 0.25f, 1};
  device->SetLight(2, &light);
  device->LightEnable(2, TRUE);
  D3DMATRIX world{};
  world._11 = world._22 = world._33 = world._44 = 3.f;
  device->SetTransform(D3DTS_WORLD, &world);

  IDirect3DStateBlock9* block = nullptr;
  ASSERT_EQ(device->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);
  device->SetTexture(0, nullptr);
  // The block's binding keeps the texture alive after the last reference goes.
  EXPECT_EQ(texture->Release(), 0u);
  device->LightEnable(2, FALSE);
  D3DMATRIX identity{};
  identity._11 = identity._22 = identity._33 = identity._44 = 1.f;
  device->SetTransform(D3DTS_WORLD, &identity);

  ASSERT_EQ(block->Apply(), D3D_OK);
  IDirect3DBaseTexture9* bound = nullptr;
  ASSERT_EQ(device->GetTexture(0, &bound), D3D_OK);
  EXPECT_EQ(bound, static_cast<IDirect3DBaseTexture9*>(texture));
  if (bound) bound->Release();
  BOOL enabled = FALSE;
  ASSERT_EQ(device->GetLightEnable(2, &enabled), D3D_OK);
  EXPECT_TRUE(enabled);
  D3DLIGHT9 got{};
  ASSERT_EQ(device->GetLight(2, &got), D3D_OK);
  EXPECT_EQ(got.Diffuse.g, 0.5f);
  D3DMATRIX m;
  device->GetTransform(D3DTS_WORLD, &m);
  EXPECT_EQ(m._11, 3.f);
  device->SetTexture(0, nullptr);
  block->Release();
}

TEST_F(StateBlockTest, PureDeviceRefusesStateQueries) {
  device->Release();
  device = nullptr;
  pp = Parameters();
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE,
                              &pp, &device),
            D3D_OK);
  DWORD value;
  EXPECT_EQ(device->SetRenderState(D3DRS_ZENABLE, FALSE), D3D_OK);
  EXPECT_EQ(device->GetRenderState(D3DRS_ZENABLE, &value), D3DERR_INVALIDCALL);
  IDirect3DStateBlock9* block = nullptr;
  EXPECT_EQ(device->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);
  if (block) block->Release();
}

// Streams with their offsets, vertex declarations and transforms through
// recorded and captured blocks.
TEST_F(StateBlockTest, StreamOffsetsDeclarationsAndTransformsGoThroughBlocks) {
  IDirect3DVertexBuffer9* buffer = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(256, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);

  // Recorded: the stream with its offset and the declaration.
  ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
  ASSERT_EQ(device->SetStreamSource(1, buffer, 48, 16), D3D_OK);
  ASSERT_EQ(device->SetVertexDeclaration(declaration), D3D_OK);
  IDirect3DStateBlock9* recorded = nullptr;
  ASSERT_EQ(device->EndStateBlock(&recorded), D3D_OK);
  ASSERT_NE(recorded, nullptr);
  IDirect3DVertexBuffer9* bound = nullptr;
  UINT offset = 1, stride = 1;
  ASSERT_EQ(device->GetStreamSource(1, &bound, &offset, &stride), D3D_OK);
  EXPECT_EQ(bound, nullptr);  // recording left the device alone
  ASSERT_EQ(recorded->Apply(), D3D_OK);
  ASSERT_EQ(device->GetStreamSource(1, &bound, &offset, &stride), D3D_OK);
  EXPECT_EQ(bound, buffer);
  EXPECT_EQ(offset, 48u);
  EXPECT_EQ(stride, 16u);
  if (bound) bound->Release();
  IDirect3DVertexDeclaration9* got = nullptr;
  ASSERT_EQ(device->GetVertexDeclaration(&got), D3D_OK);
  EXPECT_EQ(got, declaration);
  if (got) got->Release();

  // Captured: a later offset replaces the recorded one, and Apply brings it back.
  ASSERT_EQ(device->SetStreamSource(1, buffer, 32, 16), D3D_OK);
  ASSERT_EQ(recorded->Capture(), D3D_OK);
  ASSERT_EQ(device->SetStreamSource(1, buffer, 0, 12), D3D_OK);
  ASSERT_EQ(recorded->Apply(), D3D_OK);
  ASSERT_EQ(device->GetStreamSource(1, &bound, &offset, &stride), D3D_OK);
  EXPECT_EQ(offset, 32u);
  EXPECT_EQ(stride, 16u);
  if (bound) bound->Release();
  device->SetStreamSource(1, nullptr, 0, 0);
  recorded->Release();

  // MultiplyTransform while recording changes the device, not the block.
  D3DMATRIX identity{}, scale{};
  identity._11 = identity._22 = identity._33 = identity._44 = 1.f;
  scale = identity;
  scale._11 = 2.f;
  ASSERT_EQ(device->SetTransform(D3DTS_WORLD, &identity), D3D_OK);
  ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
  ASSERT_EQ(device->MultiplyTransform(D3DTS_WORLD, &scale), D3D_OK);
  IDirect3DStateBlock9* multiplied = nullptr;
  ASSERT_EQ(device->EndStateBlock(&multiplied), D3D_OK);
  D3DMATRIX world{};
  ASSERT_EQ(device->GetTransform(D3DTS_WORLD, &world), D3D_OK);
  EXPECT_EQ(world._11, 2.f);
  ASSERT_EQ(device->SetTransform(D3DTS_WORLD, &identity), D3D_OK);
  ASSERT_EQ(multiplied->Apply(), D3D_OK);
  ASSERT_EQ(device->GetTransform(D3DTS_WORLD, &world), D3D_OK);
  EXPECT_EQ(world._11, 1.f);
  multiplied->Release();

  // A block with nothing recorded is a block, and applying it changes nothing.
  ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
  IDirect3DStateBlock9* empty = nullptr;
  ASSERT_EQ(device->EndStateBlock(&empty), D3D_OK);
  ASSERT_NE(empty, nullptr);
  ASSERT_EQ(device->SetRenderState(D3DRS_FOGENABLE, TRUE), D3D_OK);
  ASSERT_EQ(empty->Apply(), D3D_OK);
  EXPECT_EQ(Get(D3DRS_FOGENABLE), DWORD(TRUE));
  empty->Release();

  device->SetVertexDeclaration(nullptr);
  declaration->Release();
  buffer->Release();
}

// SetFVF and SetVertexDeclaration describe one vertex format: after SetFVF
// the device answers a declaration of the FVF's elements, and after a
// declaration that an FVF describes exactly, that FVF (else 0).
TEST_F(StateBlockTest, FvfsAndDeclarationsConvertIntoEachOther) {
  struct Case {
    DWORD fvf;
  };
  const DWORD fvfs[] = {D3DFVF_XYZ,
                        D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1,
                        D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2,
                        D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_DIFFUSE,
                        D3DFVF_XYZB2 | D3DFVF_NORMAL | D3DFVF_TEX1,
                        D3DFVF_XYZB3 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL,
                        D3DFVF_XYZB5 | D3DFVF_TEX1,
                        D3DFVF_XYZB2 | D3DFVF_LASTBETA_D3DCOLOR,
                        D3DFVF_XYZW | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE1(0) | D3DFVF_TEXCOORDSIZE4(2)};
  for (DWORD fvf : fvfs) {
    SCOPED_TRACE(fvf);
    ASSERT_EQ(device->SetFVF(fvf), D3D_OK);
    IDirect3DVertexDeclaration9* made = nullptr;
    ASSERT_EQ(device->GetVertexDeclaration(&made), D3D_OK);
    ASSERT_NE(made, nullptr);
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
    UINT count = 0;
    ASSERT_EQ(made->GetDeclaration(elements, &count), D3D_OK);
    made->Release();
    // The declaration made from the FVF, set as a declaration of its own,
    // answers the FVF again.
    IDirect3DVertexDeclaration9* copy = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &copy), D3D_OK);
    ASSERT_EQ(device->SetVertexDeclaration(copy), D3D_OK);
    DWORD back = 1;
    ASSERT_EQ(device->GetFVF(&back), D3D_OK);
    EXPECT_EQ(back, fvf);
    device->SetVertexDeclaration(nullptr);
    copy->Release();
  }
  // Declarations no FVF describes: another stream, a gap, a short colour, a tangent.
  const D3DVERTEXELEMENT9 others[][3] = {
      {{1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()},
      {{0, 4, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()},
      {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
       {0, 12, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
       D3DDECL_END()},
      {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
       {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0},
       D3DDECL_END()},
  };
  for (const auto& e : others) {
    IDirect3DVertexDeclaration9* d = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(e, &d), D3D_OK);
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZ), D3D_OK);
    ASSERT_EQ(device->SetVertexDeclaration(d), D3D_OK);
    DWORD fvf = 1;
    ASSERT_EQ(device->GetFVF(&fvf), D3D_OK);
    EXPECT_EQ(fvf, 0u);
    IDirect3DVertexDeclaration9* got = nullptr;
    ASSERT_EQ(device->GetVertexDeclaration(&got), D3D_OK);
    EXPECT_EQ(got, d);
    if (got) got->Release();
    device->SetVertexDeclaration(nullptr);
    d->Release();
  }
}

// The elements Direct3D makes of the blended FVFs: XYZB5 carries its fifth
// beta as FLOAT1 blend indices, and XYZB2 with LASTBETA_D3DCOLOR a D3DCOLOR
// weight and UBYTE4 indices. Each converts back into its FVF.
TEST_F(StateBlockTest, BlendedFvfsGiveDirect3DsElements) {
  struct Element {
    WORD offset;
    BYTE type, usage;
  };
  struct Row {
    DWORD fvf;
    std::vector<Element> elements;
  };
  const Row rows[] = {
      {D3DFVF_XYZB5,
       {{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION},
        {12, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_BLENDWEIGHT},
        {28, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_BLENDINDICES}}},
      {D3DFVF_XYZB2 | D3DFVF_LASTBETA_D3DCOLOR,
       {{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION},
        {12, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDWEIGHT},
        {16, D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES}}},
      {D3DFVF_XYZB3 | D3DFVF_LASTBETA_D3DCOLOR | D3DFVF_NORMAL,
       {{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION},
        {12, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_BLENDWEIGHT},
        {20, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES},
        {24, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL}}},
      {D3DFVF_XYZB5 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_DIFFUSE,
       {{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION},
        {12, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_BLENDWEIGHT},
        {28, D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES},
        {32, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.fvf);
    ASSERT_EQ(device->SetFVF(row.fvf), D3D_OK);
    IDirect3DVertexDeclaration9* made = nullptr;
    ASSERT_EQ(device->GetVertexDeclaration(&made), D3D_OK);
    ASSERT_NE(made, nullptr);
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
    UINT count = 0;
    ASSERT_EQ(made->GetDeclaration(elements, &count), D3D_OK);
    made->Release();
    ASSERT_EQ(count, row.elements.size() + 1);
    for (size_t i = 0; i < row.elements.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(elements[i].Stream, 0);
      EXPECT_EQ(elements[i].Offset, row.elements[i].offset);
      EXPECT_EQ(elements[i].Type, row.elements[i].type);
      EXPECT_EQ(elements[i].Usage, row.elements[i].usage);
      EXPECT_EQ(elements[i].UsageIndex, 0);
    }
    IDirect3DVertexDeclaration9* copy = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &copy), D3D_OK);
    ASSERT_EQ(device->SetVertexDeclaration(copy), D3D_OK);
    DWORD back = 0;
    ASSERT_EQ(device->GetFVF(&back), D3D_OK);
    EXPECT_EQ(back, row.fvf);
    device->SetVertexDeclaration(nullptr);
    copy->Release();
  }
}

// The current declaration stays through SetFVF(0) and through a block that
// holds no declaration; an EndStateBlock without its BeginStateBlock is
// refused and leaves the out pointer alone, on the device and on the
// stand-alone recording device.
TEST_F(StateBlockTest, DeclarationsStayThroughFvfZeroAndBlocksWithoutOne) {
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
  auto current = [&] {
    IDirect3DVertexDeclaration9* got = nullptr;
    EXPECT_EQ(device->GetVertexDeclaration(&got), D3D_OK);
    if (got) got->Release();
    return got;
  };

  ASSERT_EQ(device->SetVertexDeclaration(declaration), D3D_OK);
  EXPECT_EQ(device->SetFVF(0), D3D_OK);
  EXPECT_EQ(current(), declaration);

  // Recorded with the declaration null; applied over a declaration.
  ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
  ASSERT_EQ(device->SetVertexDeclaration(nullptr), D3D_OK);
  IDirect3DStateBlock9* nullBlock = nullptr;
  ASSERT_EQ(device->EndStateBlock(&nullBlock), D3D_OK);
  ASSERT_NE(nullBlock, nullptr);
  EXPECT_EQ(current(), declaration);
  ASSERT_EQ(nullBlock->Apply(), D3D_OK);
  EXPECT_EQ(current(), declaration);
  // The same block captured with an FVF set sets that FVF.
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZ), D3D_OK);
  ASSERT_EQ(nullBlock->Capture(), D3D_OK);
  ASSERT_EQ(device->SetVertexDeclaration(declaration), D3D_OK);
  ASSERT_EQ(nullBlock->Apply(), D3D_OK);
  DWORD fvf = 0;
  ASSERT_EQ(device->GetFVF(&fvf), D3D_OK);
  EXPECT_EQ(fvf, DWORD(D3DFVF_XYZ));
  nullBlock->Release();

  // A second EndStateBlock.
  ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
  IDirect3DStateBlock9* first = nullptr;
  ASSERT_EQ(device->EndStateBlock(&first), D3D_OK);
  IDirect3DStateBlock9* second = first;
  EXPECT_EQ(device->EndStateBlock(&second), D3DERR_INVALIDCALL);
  EXPECT_EQ(second, first);
  first->Release();

  D3DCAPS9 caps{};
  ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
  auto* recording = new d3d9::RecordingDevice(caps, pp);
  IDirect3DStateBlock9* kept = reinterpret_cast<IDirect3DStateBlock9*>(1);
  EXPECT_EQ(recording->EndStateBlock(&kept), D3DERR_INVALIDCALL);
  EXPECT_EQ(kept, reinterpret_cast<IDirect3DStateBlock9*>(1));
  ASSERT_EQ(recording->BeginStateBlock(), D3D_OK);
  EXPECT_EQ(recording->BeginStateBlock(), D3DERR_INVALIDCALL);
  IDirect3DStateBlock9* recorded = nullptr;
  ASSERT_EQ(recording->EndStateBlock(&recorded), D3D_OK);
  ASSERT_NE(recorded, nullptr);
  kept = recorded;
  EXPECT_EQ(recording->EndStateBlock(&kept), D3DERR_INVALIDCALL);
  EXPECT_EQ(kept, recorded);
  recorded->Release();
  EXPECT_EQ(recording->CallsOf("EndStateBlock").size(), 3u);
  recording->Release();

  device->SetVertexDeclaration(nullptr);
  declaration->Release();
}

}  // namespace
