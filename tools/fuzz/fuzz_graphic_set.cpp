// The UI graphic sets (data files 7 to 9), as the container holds them:
// element records and texture blocks, on the recording device, stored in
// the graphic manager's common slot and drawn as the UI draws its images:
// each element (of the first 64, the last, and the id past the last) is
// looked up by its image id (slot << 16 | element) for its texture,
// rectangle and size, and placed as a sprite at its own size and as a flat
// sprite stretched over a fixed rectangle in a draw link, whose vertices
// are built and drawn.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "render/FlatSprite.h"
#include "render/GraphicManager.h"
#include "render/QSDrawLink.h"
#include "render/QSGraphic.h"
#include "render/RenderDevice.h"
#include "render/Sprite.h"
#include "tools/fuzz/FuzzDevice.h"
#include "tools/fuzz/FuzzSupport.h"

namespace {

constexpr UINT kTextures = 7;  // the common set's
constexpr DWORD kDrawnElements = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  static CGraphicManager* graphics = [] {
    auto* made = new CGraphicManager;
    made->SetSize(3);
    return made;
  }();
  CScopedRenderDevice device(qsbfuzz::Device());
  auto* set = new CQSGraphic;
  set->AllocateTextures(kTextures);
  set->LoadSetData(qsbfuzz::Device(), data, static_cast<DWORD>(size), 0, kTextures);
  graphics->SetGraphicAt(0, set);
  {
    CQSDrawLink link;
    link.SetRect(RECT{0, 0, 800, 600});
    const DWORD count = set->GetElementCount();
    auto place = [&](DWORD element, int n) {
      const DWORD image = element;  // slot 0
      float rectangle[4];
      graphics->LookupElement(image, rectangle);
      graphics->GetElementSize(image);
      const int x = (n % 8) * 100, y = (n / 8) * 75;
      link.AddSprite(image, x, y, n % CQSDrawLink::kLayerCount, 0xFFFFFFFF);
      link.AddFlatSprite(image, x, y, 0, 0x80FFFFFF)->SetRect(x, y, 64, 32);
    };
    int n = 0;
    for (DWORD element = 0; element < std::min(count, kDrawnElements); ++element) place(element, n++);
    if (count > kDrawnElements) place(count - 1, n++);
    place(count, n++);
    link.UpdateAll(0);
    link.Draw();
    link.RemoveAll(1);
  }
  graphics->ClearGraphicAt(0);
  set->ReleaseAll();
  delete set;
  return 0;
}
