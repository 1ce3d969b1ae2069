/*
 * Builds and draws three-slice strips (two caps and a stretched middle) for the decoration lines
 * and the label back. MakeSlices asks each subclass for its first element, cap size and direction.
 * Render draws the slices with the first element's texture between BeginDraw and EndDraw.
 */
#include "ui/WindowLine.h"

#include <algorithm>

#include "render/DX3DDevice.h"
#include "render/DrawStates.h"

void CWindowLineBase::MakeSlices(const RECT& s, std::vector<SBrushSlice>& slices) {
  const float l = float(s.left), t = float(s.top), r = float(s.right), b = float(s.bottom);
  const float cap = float(CapSize(s));
  const DWORD first = FirstElement();
  // Across: caps at left and right, middle stretched along x; otherwise caps at top and bottom,
  // middle stretched along y. The elements are first, first + 1 and first + 2.
  if (JoinsAcross()) {
    slices.push_back(ElementSlice(first, l, t, l + cap, b));
    slices.push_back(ElementSlice(first + 1, l + cap, t, r - cap, b));
    slices.push_back(ElementSlice(first + 2, r - cap, t, r, b));
  } else {
    slices.push_back(ElementSlice(first, l, t, r, t + cap));
    slices.push_back(ElementSlice(first + 1, l, t + cap, r, b - cap));
    slices.push_back(ElementSlice(first + 2, l, b - cap, r, b));
  }
}

BOOL CWindowLineBase::Render(const RECT& linkRect, const RECT&) {
  CDX3DDevice* device = BeginDraw(linkRect);
  // Without a device nothing is drawn and 0 is returned, before any state is set.
  if (device == nullptr) return 0;
  SetDrawStates(device, false, 0);
  // Lines are drawn texel for texel.
  SetStage0Filter(device, 0);
  DrawSlices(device, GetElementTexture(FirstElement()), 0, m_sliceCount);
  EndDraw(device);
  return 1;
}

int CIndexBack::CapSize(const RECT& s) const {
  // Half the width bounds the cap so the two caps at most meet: width 20 gives caps of 10 and an
  // empty middle, width 100 gives 16.
  return std::min(16, int(s.right - s.left) / 2);
}

BOOL CIndexBack::Render(const RECT& linkRect, const RECT&) {
  CDX3DDevice* device = BeginDraw(linkRect);
  if (device == nullptr) return 0;
  SetDrawStates(device, false, 0);
  SetStage0Filter(device, 0);
  // The alpha-test reference is 4/255 for this draw only; it is set to 16/255 before EndDraw.
  device->SetAlphaFunc(D3DCMP_GREATEREQUAL, 4.0f / 255.0f);
  DrawSlices(device, GetElementTexture(FirstElement()), 0, m_sliceCount);
  device->SetAlphaFunc(D3DCMP_GREATEREQUAL, 16.0f / 255.0f);
  EndDraw(device);
  return 1;
}
