// The text the settings dialog shows for the option that has the focus:
// the option's description followed by the value recommended for this
// machine.
#pragma once

#include "platform/mfc/Mfc.h"

struct SRenderSettings;

// Builds the text of the option of control `option` (1001..1014) into
// `text`; `recommended` (null: none known) gives the recommendation. A
// control outside the options gives an empty text.
void GetOptionDescription(const SRenderSettings* recommended, CString& text, int option);
