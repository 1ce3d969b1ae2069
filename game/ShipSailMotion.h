// The motion rules of sails and flags: the wind angle from the owner's wind
// sector, swing targets by animation kind, the boom sail's gybe, the billow
// and sway oscillators, the bend limit, the cross-fade opacities and the
// flags' motion blend by wind speed.
#pragma once

#include <functional>

#include "platform/d3dx9/D3DX9Math.h"

// Animation kinds of the sail data.
enum ESailKind : int {
  kSailSquare = 0,
  kSailBoom = 1,
  kSailForeAftWide = 2,
  kSailForeAftNarrow = 3,
  kSailFixed = 4,
  kSailSquareTurned = 5,
};

// The wind angle of wind sector 0..7: (e * 45 + 22.5) degrees, brought into
// -pi..pi, negated.
float GetSailWindAngle(int sector);
// The swing target of a kind at wind angle `a` (0 for the fixed kind).
float GetSailSwingTarget(int kind, float a);
// The boom sail's target: a / 3 -+ pi/3, its size kept within 15..45 degrees.
float GetBoomSailTarget(float a);
// Whether a kind bends about the fore-and-aft axis (else as a square sail).
bool IsForeAftSail(int kind);

// The billow and sway oscillators.
struct CSailOscillators {
  static constexpr float kBillowPeriod = 4.0f;
  static constexpr float kSwayPeriod = 10.1f;
  float billowTime = 0, billowAmplitude = 0, billowOffset = 0;
  float swayTime = 0, swayAngle = 0;
  void Update(float dt, float swingScale);
};

// Sine and cosine of half the bend angle, limited so that a sail `width`
// wide bends no further than |target bend|; |s| stays at most 1 and a width
// below 1e-6 sets no limit.
void LimitSailBend(float angle, float width, float targetBend, float& s, float& c);

// Opacity of the drawn model's later materials and of the fade partner's
// during a cross-fade from state `from` to `to` at `weight`.
struct SSailFadeAlpha {
  float model = 1;
  float partner = 0;
};
SSailFadeAlpha GetSailFadeAlpha(bool hasPartner, int from, int to, float weight);

// Which flag motions play at wind speed w: `first` blended towards `second`
// by `weight` (second 0: the first alone). Motions are 1 weak, 2 medium,
// 3 strong.
struct SFlagBlend {
  int first = 1;
  int second = 0;
  float weight = 0;
};
SFlagBlend GetFlagBlend(int windSpeed);

// The weather's wind (direction times speed) turned into the ship's space
// by the transposed rotation of its world matrix; w 0.
D3DXVECTOR4 GetShipSpaceWind(const D3DXMATRIX& shipWorld);
// How a flag turns to point downwind: the wind projected onto the plane
// across the attachment node's up row, normalised, gives the cosine (with
// its forward row) and sine (of the rotation about the up row). FALSE, and
// no turn, when the projection vanishes.
BOOL GetFlagTurn(const D3DXVECTOR4& wind, const D3DXMATRIX& node, float& sine, float& cosine);

// The boom sail's swing and gybe. Step answers the orientation about the
// mast, the mirroring and the offset along the boom.
class CSailGybe {
 public:
  struct SPose {
    D3DXQUATERNION rotation{0, 0, 0, 1};
    bool mirrored = false;
    float offset = 0;
    bool holdFurled = false;  // keep the sail in state 1 (no fade running)
  };
  // `fading` tells whether the sail's cross-fade runs; `furl` starts the
  // one-second fade to state 1 when a gybe begins.
  SPose Step(float target, float& swing, float dt, const std::function<bool()>& fading,
             const std::function<void()>& furl);
  bool IsGybing() const { return m_gybing; }
  float GetParameter() const { return m_t; }

 private:
  bool m_gybing = false;
  float m_t = 0;
  D3DXQUATERNION m_start{0, 0, 0, 1}, m_middle{0, 0, 0, 1}, m_end{0, 0, 0, 1};
};
