// The score display drawn on the Direct3D stand-in: a small image set whose
// elements are one texel column each, in a colour of their own, so that each
// digit cell's centre tells which image was drawn there.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/WindowPlacement.h"
#include "app/tour/BenchmarkSession.h"
#include "app/tour/MainScene.h"
#include "platform/d3d9/tests/RequireGl.h"
#include "render/GraphicManager.h"
#include "render/QSDrawLink.h"
#include "render/Sprite.h"
#include "render/tests/StandInDevice.h"

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 80;
constexpr int kElements = 225;

// The colour of element e: distinct for every element, fully opaque.
DWORD ElementColor(int e) {
  return 0xFF000000u | (static_cast<DWORD>(40 + (e * 37) % 216) << 16) |
         (static_cast<DWORD>(40 + (e * 11) % 216) << 8) | static_cast<DWORD>(e);
}

class HudDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!d3d9::HeadlessGlAvailable()) QSB_MISSING("no headless OpenGL 4.5 here");
    WNDCLASSA wc{};
    wc.lpfnWndProc = rtest::StandInWindowProc;
    wc.lpszClassName = "MainSceneHudDevice";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "MainSceneHudDevice", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    d3d9::SetAdapterProfiles({d3d9::MakeAdapterProfile("default")});
    direct3D = new rtest::RecordingDirect3D(Direct3DCreate9(D3D_SDK_VERSION));
    device = new rtest::StandInDevice(direct3D);
    DWORD error = 0;
    ASSERT_TRUE(device->Create(window, window, nullptr, &error)) << std::hex << error;
    SetRenderDevice(device);
    BuildImageSet();
    SetMainWindowPlacement(0, kWidth, kHeight);
    GetBenchmarkSession().SetTables(nullptr);
    GetBenchmarkSession().Reset();
  }
  void TearDown() override {
    GetBenchmarkSession().Reset();
    graphics.DestroyAll();
    SetRenderDevice(nullptr);
    if (device != nullptr) {
      device->Close();
      delete device;
    }
    delete direct3D;
    d3d9::SetAdapterProfiles({});
    if (window != nullptr) DestroyWindow(window);
    UnregisterClassA("MainSceneHudDevice", nullptr);
  }

  // The common set: one 256 x 1 texture, element e its column e, drawn at
  // 12 x 14 pixels.
  void BuildImageSet() {
    graphics.SetSize(1);
    auto* set = new CTextureElementArray;
    ASSERT_TRUE(set->AllocateTextures(1));
    auto* element = new CTextureElement;
    element->width = 256;
    element->height = 1;
    element->texture = device->CreateTexture(256, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    ASSERT_NE(element->texture, nullptr);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(element->texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int x = 0; x < 256; ++x) static_cast<DWORD*>(locked.pBits)[x] = x < kElements ? ElementColor(x) : 0;
    element->texture->UnlockRect(0);
    ASSERT_TRUE(set->SetAt(0, element));
    std::vector<STextureElementRecord> records;
    for (int e = 0; e < kElements; ++e)
      records.push_back(STextureElementRecord{0, {e / 256.0f, 0.0f, (e + 1) / 256.0f, 1.0f}, 12, 14});
    set->SetElements(records);
    ASSERT_TRUE(graphics.SetGraphicAt(0, set));
  }

  std::vector<DWORD> ReadBack() {
    IDirect3DDevice9* d = device->GetD3DDevice();
    IDirect3DSurface9* back = nullptr;
    std::vector<DWORD> pixels(size_t(kWidth) * kHeight);
    if (d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK) return pixels;
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    D3DLOCKED_RECT locked;
    if (copy && d->GetRenderTargetData(back, copy) == D3D_OK &&
        copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      for (int y = 0; y < kHeight && y < int(desc.Height); ++y)
        for (int x = 0; x < kWidth && x < int(desc.Width); ++x)
          pixels[size_t(y) * kWidth + x] =
              *reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch + x * 4);
      copy->UnlockRect();
    }
    if (copy) copy->Release();
    back->Release();
    return pixels;
  }

  HWND window = nullptr;
  rtest::RecordingDirect3D* direct3D = nullptr;
  rtest::StandInDevice* device = nullptr;
  CGraphicManager graphics;
};

TEST_F(HudDevice, DigitCellsShowTheSessionsScores) {
  CBenchmarkSession& session = GetBenchmarkSession();
  session.StartScoring();
  for (int i = 0; i < 2000; ++i) session.UpdateScore(0.1f);
  session.ArchiveScores();  // the previous run: part 0's points
  for (int i = 0; i < 700; ++i) session.UpdateScore(0.1f);

  auto scene = std::make_unique<CMainScene>();
  scene->Start(0);
  scene->RefreshHud();
  device->GetD3DDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  scene->GetSceneLink()->UpdateAll(0);
  scene->GetSceneLink()->Draw();
  const std::vector<DWORD> pixels = ReadBack();

  int checked = 0;
  for (int group = 0; group < CMainScene::kHudGroups; ++group) {
    for (int place = 0; place < 5; ++place) {
      CSprite* sprite = scene->GetHudSprite(group, place);
      ASSERT_NE(sprite, nullptr);
      if (!sprite->TestFlags(DPF_VISIBLE)) continue;
      const RECT& r = sprite->GetRect();
      const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
      ASSERT_LT(x, kWidth);
      ASSERT_LT(y, kHeight);
      const DWORD image = sprite->GetImageID();
      EXPECT_TRUE(rtest::ColorNear(pixels[size_t(y) * kWidth + x], ElementColor(static_cast<int>(image)), 2))
          << "group " << group << " place " << place << " image " << image;
      ++checked;
    }
  }
  // Both totals with four digits, part 0 of both runs with three, and the
  // dashes of the parts that did not run.
  EXPECT_GE(checked, 4 + 4 + 3 + 3 + 2);
  const SHudGroupView total = CMainScene::ComputeHudGroup(session.GetTotal(), true, CMainScene::kDigitsCurrentTotal);
  for (int place = 0; place < 4; ++place) EXPECT_EQ(scene->GetHudSprite(7, place)->GetImageID(), total.images[place]);
  scene->Stop();
}

}  // namespace
