/*
 * Builds the explanation shown for the focused settings control. Each control maps to one
 * description string, and most also get a recommendation string. That string is picked from the
 * value in the recommended settings, often by indexing into a run of consecutive string IDs. The
 * recommendation is appended only when a recommended record is given and its value selects one.
 */
#include "benchset/OptionDescription.h"

#include <algorithm>

#include "app/RenderSettings.h"
#include "benchset/Resource.h"

namespace {

// The string of a run of recommendations (first .. first + count - 1) for
// a value; values outside the run take its nearest end.
UINT InRun(UINT first, int count, int value) {
  // The value is clamped to 0 .. count - 1 before it is added, so with count 3, a value of 5 gives
  // first + 2 and a value of -1 gives first.
  return first + static_cast<UINT>(std::clamp(value, 0, count - 1));
}

}  // namespace

void GetOptionDescription(const SRenderSettings* recommended, CString& text, int option) {
  // An unknown control returns from the switch before any string is loaded, so the text is left
  // empty.
  text.Empty();
  UINT description = 0, recommendation = 0;
  const SRenderSettings* r = recommended;
  switch (option) {
    case IDC_2DTEX:
      description = IDS_DESC_2DTEX;
      if (r) recommendation = InRun(IDS_RECOMMEND_2DTEX, 3, r->tex2D);
      break;
    case IDC_3DTEX:
      // The recommendation follows the model textures' own setting.
      description = IDS_DESC_3DTEX;
      if (r) recommendation = InRun(IDS_RECOMMEND_3DTEX, 3, r->tex3DSize);
      break;
    // Antialias and lens have a description but never a recommendation.
    case IDC_ANTIALIAS:
      description = IDS_DESC_ANTIALIAS;
      break;
    case IDC_OCEANTEX:
      description = IDS_DESC_OCEANTEX;
      // Only ocean texture values 0 and 1 choose a recommendation; any other value leaves none.
      if (r && r->oceanTex == 0) recommendation = IDS_RECOMMEND_OCEANTEX_HIGH;
      if (r && r->oceanTex == 1) recommendation = IDS_RECOMMEND_OCEANTEX_LOW;
      break;
    case IDC_MAXLOD:
      description = IDS_DESC_MAXLOD;
      if (r) recommendation = InRun(IDS_RECOMMEND_MAXLOD, 4, r->maxLod);
      break;
    case IDC_MIPMAP:
      description = IDS_DESC_MIPMAP;
      if (r) recommendation = r->mipmap ? IDS_RECOMMEND_MIPMAP : IDS_RECOMMEND_NO_MIPMAP;
      break;
    case IDC_LENS:
      description = IDS_DESC_LENS;
      break;
    case IDC_NODXT:
      description = IDS_DESC_DXT;
      // The control is IDC_NODXT, but a nonzero r->dxt picks the no-DXT recommendation and a zero
      // value picks the DXT one.
      if (r) recommendation = r->dxt ? IDS_RECOMMEND_NO_DXT : IDS_RECOMMEND_DXT;
      break;
    default:
      return;
  }
  text.LoadString(description);
  // A zero recommendation means there is none; otherwise its string is appended directly after the
  // description, with no separator added here.
  if (recommendation) {
    CString more;
    more.LoadString(recommendation);
    text += more;
  }
}
