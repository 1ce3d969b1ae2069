// The cloth resource (type 3): a "NUNO" cloth block, a hair (ponytail)
// block or a "COLL" collision shapes block, through the cloth creator with
// the buffers on the recording device; cloth and hair are then run as the
// characters run them: an object made on a fixed anchor, a few steps and a
// draw.
#include <cstddef>
#include <cstdint>

#include "cloth/ClothDeviceData.h"
#include "cloth/ClothObject.h"
#include "core/WinMemFile.h"
#include "render/Attachment.h"
#include "tools/fuzz/FuzzDevice.h"
#include "tools/fuzz/FuzzSupport.h"

namespace {

// An anchor standing still at a small offset from the origin.
class CFixedAnchor : public IAttachment {
 public:
  void GetNodeMatrix(D3DXMATRIX* out, int) override { D3DXMatrixTranslation(out, 0.5f, 1.0f, -0.25f); }
  void GetNodeLocalMatrix(D3DXMATRIX* out, int) override { D3DXMatrixIdentity(out); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  static CClothSimDataCreator* creator = [] {
    auto* made = new CClothSimDataCreator;
    made->SetDevice(qsbfuzz::Device());
    return made;
  }();
  static CFixedAnchor anchor;
  CWinMemFile file(data, static_cast<DWORD>(size));
  C3DResource* cloth = creator->LoadResource(&file);
  if (!cloth) return 0;
  {
    CClothManager manager;
    manager.SetNodeAnchor(0, &anchor);
    if (manager.AddObject(cloth, 0)) {
      for (int step = 0; step < 4; ++step) {
        manager.UpdateAnchors();
        manager.Update(1.0f / 60.0f);
      }
      manager.RenderOpaque(qsbfuzz::Device());
      manager.RenderTranslucent(qsbfuzz::Device());
    }
  }
  creator->DestroyResource(cloth);
  return 0;
}
