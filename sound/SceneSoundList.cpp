/*
 * Holds a scene's voices, taken from a CSePlayer. PlaySe3D allocates a voice for each one-shot and
 * keeps it in m_kept until FreeAllSe. Each CQS2dLoopSE owns one voice, started silent with no
 * position. Its Update recomputes volume and pan every frame from the loop's emitter points
 * relative to the camera. The calls go in this order: SetLoopCount, then SetLoop and AddLoopPoint
 * for each loop, then StartLoops, then UpdateLoops once a frame. The destructor returns every
 * voice to the player. SceneSePlayer keeps one shared player pointer in a function-local static.
 */
#include "sound/SceneSoundList.h"

#include <algorithm>
#include <cmath>

#include "sound/SePlayer.h"

LONG CQS2dLoopSE::Level(float x, float scale) {
  // Written as !(x > 0) so that NaN is also mapped to silence.
  if (!(x > 0.0f)) return -10000;
  // For example x = 0.1 with scale 1000 gives -1000, and x = 1 gives 0.
  const double level = std::log10(static_cast<double>(x)) * scale;
  if (!(level > -10000.0)) return -10000;
  if (level > 0.0) return 0;
  return static_cast<LONG>(level);
}

void CQS2dLoopSE::Set(WORD id, float innerRadius, float referenceRadius, float volume, float d) {
  m_sound = id;
  m_inner2 = innerRadius * innerRadius;
  m_reference2 = referenceRadius * referenceRadius;
  m_volume = volume;
  // A zero d would divide by zero: the default scale stays.
  m_levelScale = d != 0.0f ? 10.0f / d : 1000.0f;
  m_points.clear();
}

void CQS2dLoopSE::Start(CSePlayer* player) {
  // A loop is started only once per voice; 0xFFFF means no sound has been set.
  if (m_sound == 0xFFFF || m_voice || !player) return;
  m_voice = player->AllocVoice();
  // The voice starts at -10000 (silent) until the first Update gives it a level.
  if (m_voice) m_voice->Play2D(m_sound, 0, -10000);
}

void CQS2dLoopSE::Stop(CSePlayer* player) {
  if (m_voice) {
    m_voice->Stop();
    if (player) player->FreeVoice(m_voice);
    m_voice = nullptr;
  }
  m_points.clear();
}

void CQS2dLoopSE::Update(const D3DXMATRIX& m) {
  // A zero reference radius is skipped because the distance gain divides by it.
  if (!m_voice || m_sound == 0xFFFF || m_points.empty() || m_reference2 == 0.0f) return;
  const D3DXVECTOR3 right(m._11, m._12, m._13);
  const D3DXVECTOR3 up(m._21, m._22, m._23);
  const D3DXVECTOR3 front(m._31, m._32, m._33);
  const D3DXVECTOR3 eye(m._41, m._42, m._43);
  auto dot = [](const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  float left = 0.0f, rightSum = 0.0f;
  for (const D3DXVECTOR4& q : m_points) {
    const D3DXVECTOR3 d(q.x - eye.x, q.y - eye.y, q.z - eye.z);
    const float d2 = dot(d, d);
    const float beyond = d2 - m_inner2;
    // The gain stays 1 until the squared distance past the inner radius exceeds the reference
    // radius squared. For example, with inner 0 and reference 10 (100), a point at distance 20
    // (400) gives g = 100 / 400 = 0.25.
    const float g = m_reference2 > beyond ? 1.0f : m_reference2 / beyond;
    const float du = dot(d, up);
    // This removes the camera-vertical part of d, leaving h in the camera's horizontal plane. h is
    // normalised only when it is not near zero, so a point straight above or below adds no pan.
    D3DXVECTOR3 h(d.x - up.x * du, d.y - up.y * du, d.z - up.z * du);
    if (std::fabs(h.x) >= 0.000001f || std::fabs(h.y) >= 0.000001f || std::fabs(h.z) >= 0.000001f) {
      const float length = std::sqrt(dot(h, h));
      if (length > 0.0f) h = D3DXVECTOR3(h.x / length, h.y / length, h.z / length);
    }
    const float total = m_inner2 + d2;
    // t nears 1 as the point comes inside the inner radius. For example, inner2 = 100 and d2 = 300
    // give sqrt(100/400) = 0.5. It shrinks the pan s by (1 - t) and pushes f forward.
    const float t = total > 0.0f ? std::sqrt(m_inner2 / total) : 1.0f;
    const float s = dot(h, right) * (1.0f - t);
    const float f = dot(h, front) + t;
    // A point in front (f > 0) is softened by f/2, e.g. f = 1 halves the gain; a point behind
    // keeps g.
    const float c = f > 0.0f ? g * (1.0f - f / 2.0f) : g;
    // s runs from -1 to 1: s = 1 (fully right) adds nothing to the left and 2c to the right.
    left += (1.0f - s) * c;
    rightSum += (1.0f + s) * c;
  }
  const LONG leftLevel = Level(m_volume * 0.5f * left, m_levelScale);
  const LONG rightLevel = Level(m_volume * 0.5f * rightSum, m_levelScale);
  // The louder side sets the volume and the difference sets the pan. For example, left -2000 and
  // right -500 give volume -500 and pan 1500.
  m_voice->SetVolume(std::max(leftLevel, rightLevel));
  m_voice->SetPan(rightLevel - leftLevel);
}

CSceneSoundList::~CSceneSoundList() {
  // Kept voices are freed before the loops are stopped; both use m_player, which this class does
  // not own.
  FreeAllSe();
  StopLoops();
}

void CSceneSoundList::FreeAllSe() {
  for (CQSSeObj* voice : m_kept)
    if (m_player) m_player->FreeVoice(voice);
  m_kept.clear();
}

void CSceneSoundList::PlaySe3D(WORD id, const D3DXVECTOR4& position) {
  if (!m_player) return;
  CQSSeObj* voice = m_player->AllocVoice();
  if (!voice) return;
  // The voice stays held until FreeAllSe; nothing here releases it when the sound ends.
  m_kept.push_back(voice);
  voice->Play(id, 0, position.x, position.y, position.z, 0);
}

void CSceneSoundList::SetLoopCount(int n) {
  n = std::max(n, 0);
  // Dropped loops give their voices back before resize destroys them; a negative n is clamped to 0
  // and clears every loop.
  for (int i = n; i < GetLoopCount(); ++i) m_loops[i].Stop(m_player);
  m_loops.resize(static_cast<size_t>(n));
}

BOOL CSceneSoundList::SetLoop(int index, WORD id, float innerRadius, float referenceRadius, float volume, float d) {
  if (index < 0 || index >= GetLoopCount()) return FALSE;
  m_loops[index].Set(id, innerRadius, referenceRadius, volume, d);
  return TRUE;
}

BOOL CSceneSoundList::AddLoopPoint(int index, const D3DXVECTOR4& point) {
  if (index < 0 || index >= GetLoopCount()) return FALSE;
  m_loops[index].AddPoint(point);
  return TRUE;
}

void CSceneSoundList::StartLoops() {
  for (CQS2dLoopSE& loop : m_loops) loop.Start(m_player);
}

void CSceneSoundList::StopLoops() {
  for (CQS2dLoopSE& loop : m_loops) loop.Stop(m_player);
}

void CSceneSoundList::UpdateLoops(const D3DXMATRIX& camera) {
  for (CQS2dLoopSE& loop : m_loops) loop.Update(camera);
}

CSePlayer*& SceneSePlayer() {
  static CSePlayer* player = nullptr;
  return player;
}
