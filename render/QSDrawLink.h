// The application's draw link: sixteen layers. A layer outside 0 to 15,
// negative ones included, counts as the last.
#pragma once

#include "render/DrawPrimitiveLink.h"

class CQSDrawLink : public CDrawPrimitiveLink {
 public:
  static constexpr int kLayerCount = 16;
  CQSDrawLink() : CDrawPrimitiveLink(kLayerCount) {}
  ~CQSDrawLink() override = default;

  void Insert(CDrawPrimitive* primitive, int layer) override {
    CDrawPrimitiveLink::Insert(primitive, layer < 0 || layer >= kLayerCount ? kLayerCount - 1 : layer);
  }
};
