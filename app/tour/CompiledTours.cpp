/*
 * Builds the compiled-in action lists of the three tours and installs them. ListBuilder wraps one
 * controller and turns each phrase into one scripted action appended to its list. The exceptions
 * are Radius, FacePreset and Loops, which change the controller directly at build time. For each
 * tour, functions write the own character's list, each NPC's list by number, and the camera's
 * list. The Build*Tour entry points dispatch on the tour index, and CompiledTourBuilders packs
 * them into STourBuilders. InstallCompiledTours hands these to the tour singleton and hands the
 * built-in record tables to the session.
 */
#include "app/tour/CompiledTours.h"

#include <string>

#include "app/RenderSettings.h"
#include "app/tour/BenchmarkSession.h"
#include "app/tour/TourTables.h"
#include "core/FormatMessageMap.h"

namespace {

// A bare point or direction for the camera phrases; the builder adds w itself (1 for an eye point,
// 0 for a direction).
struct V3 {
  float x, y, z;
};

// Appends actions to one controller's list in the tours' own phrases.
class ListBuilder {
 public:
  // Holds a reference, so the controller must outlive the builder; the Build* functions use the
  // builder only within their own call.
  explicit ListBuilder(CNPC_Controller& c) : m_c(c) {}

  void BreakPoint() { Add(new BENCHMARK_BREAK_POINT()); }
  void Wait(float t) { Add(new NPC_TIMED_ACTION(t)); }
  // The text is fetched when the list is built, and the action holds its own copy of the string.
  void Message(DWORD id) { Add(new NPC_MESSAGE(Text(id))); }
  void MessageBy(DWORD id, int k) { Add(new NPC_TARGET_MESSAGE(Text(id), k)); }
  void Emotion(int e) { Add(new NPC_EMOTION(e)); }
  void Behaviour(int b) { Add(new NPC_BEHAVIOUR(b)); }
  void LookAt(int k) { Add(new NPC_HEAD_TURN(k)); }
  // Stopping is a head turn to -1; LookAt passes the target number k through unchanged.
  void StopLooking() { Add(new NPC_HEAD_TURN(-1)); }
  void TurnTo(float x, float y, float z) { Add(new NPC_DIRECTION(D3DXVECTOR4(x, y, z, 0))); }
  // WalkSpline passes count, times, points. SailSpline passes the duration first, then count,
  // points, times. Keep each action's argument order when editing either one.
  void WalkSpline(ETourSpline s) {
    const STourSpline& k = kTourSplines[s];
    Add(new NPC_SPLINE_MOVEMENT(k.count, k.times, k.points));
  }
  void SailSpline(ETourSpline s, float t) {
    const STourSpline& k = kTourSplines[s];
    Add(new NPC_SEA_SPLINE_MOVEMENT(t, k.count, k.points, k.times));
  }
  // SailOn(v, t) and WalkOn(length, v) reorder their arguments into the actions' order: time
  // before speed, and speed before length.
  void SailOn(float v, float t) { Add(new NPC_SEA_AUTO_FORWARD(t, v)); }
  void WalkOn(float length, float v) { Add(new NPC_MOVE_FWD(v, length)); }
  void Near(float r) { Add(new NPC_NEAR_TRIGGER_EVENT(r)); }
  // The waypoint lies on the ground plane, with y 0 and w 1.
  void WalkTo(float x, float z, float v) { Add(new NPC_WAYPOINTS(D3DXVECTOR4(x, 0, z, 1), v)); }
  void Offset(float x, float y, float z) { Add(new SET_OFFSET(D3DXVECTOR4(x, y, z, 0))); }
  // Flag 0 is only ever switched on, by FollowOn. Flag 1 is set by FaceOn (1) and cleared by
  // FaceOff (0).
  void FollowOn() { Add(new TOGGLE_CONTROLLER_FLAG(0, 1)); }
  void FaceOn() { Add(new TOGGLE_CONTROLLER_FLAG(1, 1)); }
  void FaceOff() { Add(new TOGGLE_CONTROLLER_FLAG(1, 0)); }
  void ShipEffect(int e, float t = 0) { Add(new SHIP_SET_EFFECT(e, t)); }
  void Trouble(int n, float t) { Add(new SHIP_SET_TROUBLE(n, t)); }
  // Broadside takes the shooter before the target, but the action receives the target first.
  void Broadside(int r, int a, int b, int c, int shooter, int target, float t = 0) {
    Add(new SHIP_SET_SHOT_EFFECT(r, a, b, c, target, shooter, t));
  }
  void Hit(int a, int b, int c, int d, int e, int f, int g, int k, float t = 0) {
    Add(new SHIP_SET_HIT_EFFECT(a, b, c, d, e, f, g, k, t));
  }
  void FollowCam(int v) { Add(new CAMERA_TOGGLE_FOLLOW_CAM(v)); }
  void Aim(float x, float y, float z) { Add(new CAMERA_FIXED_ROTATION(D3DXVECTOR4(x, y, z, 0))); }
  void Distance(float d) { Add(new CAMERA_FIXED_DISTANCE(d)); }
  void Zoom(float a, float t) { Add(new CAMERA_ZOOM(a, t)); }
  void Rotate(float a1, float a2, float t) { Add(new CAMERA_ROTATION(a1, a2, t)); }
  // RotateAtOnce and RotateNow differ only in the time they pass: 0 and -1.
  void RotateAtOnce(float a1, float a2) { Add(new CAMERA_ROTATION(a1, a2, 0)); }
  void RotateNow(float a1, float a2) { Add(new CAMERA_ROTATION(a1, a2, -1)); }
  void ViewFrom(V3 e, V3 d, float t) {
    Add(new CAMERA_TARGET_VALUE(D3DXVECTOR4(e.x, e.y, e.z, 1), D3DXVECTOR4(d.x, d.y, d.z, 0), t));
  }
  void FixedCamera(V3 e, V3 d, float t) {
    Add(new CAMERA_FIXED_CAMERA(D3DXVECTOR4(e.x, e.y, e.z, 1), D3DXVECTOR4(d.x, d.y, d.z, 0), t));
  }
  void Reference(int k) { Add(new CAMERA_CHANGE_REFERENCE_ID(k, 0)); }
  void ReferenceNone() { Add(new CAMERA_CHANGE_REFERENCE_ID(-1, 0)); }
  void ReferenceMove(int k, int j, float t) { Add(new CAMERA_INTERPOLATE_REF_ID(k, j, t)); }
  void FinalWave() { Add(new ACTION_FINAL_WAVE_ACTION()); }
  void NextPart() { Add(new PC_WARP()); }

  // These three act on the controller while the list is built, not when it runs. On a camera
  // controller, SetFollowRadius and LoopActions are empty overrides, so Radius and Loops do
  // nothing there.
  void Radius(float r) { m_c.SetFollowRadius(r); }
  void FacePreset() { m_c.facePlayer = 1; }
  // Every use here is the last phrase of a list, so the loop spans the whole list.
  void Loops() { m_c.LoopActions(); }

 private:
  static std::u16string Text(DWORD id) {
    const LPCWSTR text = FormatMessageText(id);
    // An id with no text gives an empty message rather than an error.
    return text ? std::u16string(text) : std::u16string();
  }
  // The controller takes ownership of the action. The return value is ignored, since every phrase
  // passes a freshly created, non-null action.
  void Add(CScriptedActions* action) { m_c.AddAction(action); }

  CNPC_Controller& m_c;
};

float SeaDistance(const float (&choices)[3]) {
  // The distance is chosen when the list is built, so a later change of the sea field-of-view
  // setting shows only after the list is rebuilt.
  return choices[SeaFovIndex(GetRenderSettings().GetEffective().seaFov)];
}

// --- tour 0: the harbour town walk ----------------------------------------------------------

void Own0(ListBuilder& l) {
  // Own lists begin with break points (one here, two in tours 1 and 2). In this file only own
  // lists end with NextPart.
  l.BreakPoint();
  l.TurnTo(0.5554919f, 0, -0.8315126f);
  l.Wait(2);
  l.Emotion(17);
  l.Wait(3);
  l.Message(27001);
  l.Wait(3);
  l.LookAt(1);
  l.WalkSpline(kSplineP0_1);
  l.Message(27002);
  l.Wait(0.2f);
  l.Wait(1.2f);
  l.Emotion(21);
  l.StopLooking();
  l.Wait(3);
  l.LookAt(2);
  l.WalkSpline(kSplineP0_2);
  l.Message(27004);
  l.Wait(0.2f);
  l.Wait(1);
  l.Emotion(20);
  l.StopLooking();
  l.Wait(3);
  l.LookAt(3);
  l.WalkSpline(kSplineP0_3);
  l.Wait(1);
  l.Emotion(20);
  l.Message(27007);
  l.StopLooking();
  l.Wait(2);
  l.LookAt(4);
  l.WalkSpline(kSplineP0_4);
  l.Wait(3);
  l.StopLooking();
  l.WalkSpline(kSplineP0_5);
  // FinalWave, then a closing message, then NextPart ends the tour's own list.
  l.FinalWave();
  l.Wait(1);
  l.Message(27010);
  l.Wait(2);
  l.NextPart();
}

void Npc0(ListBuilder& l, int n) {
  // NPCs 1 to 4 have written scripts. Number 0 and any other number below 5 get an empty list.
  switch (n) {
    case 1:
      l.Radius(150);
      l.BreakPoint();
      l.LookAt(0);
      l.Wait(20.7f);
      l.Behaviour(0);
      l.Wait(2);
      l.Message(27003);
      l.Emotion(21);
      l.StopLooking();
      l.Wait(3.5f);
      l.Offset(50, 0, -100);
      l.FollowOn();
      l.Wait(2);
      l.Wait(8.5f);
      l.LookAt(2);
      l.Wait(10.5f);
      l.LookAt(3);
      l.Wait(10.5f);
      l.LookAt(4);
      l.Wait(20.5f);
      l.StopLooking();
      return;
    case 2:
      l.Radius(150);
      l.BreakPoint();
      l.LookAt(0);
      l.Behaviour(0);
      l.Wait(41.1f);
      l.Message(27005);
      l.Emotion(20);
      l.StopLooking();
      l.Wait(3);
      l.Offset(0, 0, 50);
      l.FollowOn();
      l.Wait(6.5f);
      l.LookAt(3);
      l.Wait(10.5f);
      l.LookAt(4);
      l.Wait(20.5f);
      l.StopLooking();
      return;
    case 3:
      l.Radius(350);
      l.BreakPoint();
      l.Behaviour(0);
      l.LookAt(0);
      l.Wait(50.5f);
      l.Message(27006);
      l.Emotion(17);
      l.Wait(3);
      l.Offset(50, 0, 50);
      l.FollowOn();
      l.Wait(10.5f);
      l.LookAt(4);
      l.Wait(20.5f);
      l.StopLooking();
      return;
    case 4:
      l.BreakPoint();
      l.FaceOn();
      l.Behaviour(0);
      l.Wait(68.8f);
      l.Emotion(32);
      l.Wait(1);
      l.MessageBy(27008, 0);
      l.Wait(2);
      l.Message(27009);
      l.Wait(2);
      l.FaceOff();
      l.Wait(1);
      l.Behaviour(2);
      l.WalkSpline(kSplineN0_4);
      l.BreakPoint();
      l.Behaviour(0);
      return;
    default:
      break;
  }
  // From number 5 on, an NPC uses row n - 5 of kNpcWaypoints: w[0] is the speed, w[1] the trigger
  // radius, and w[2] and w[4] the target x and z. For example, NPC 7 uses row 2, and a number past
  // the last row gets an empty list.
  const int row = n - 5;
  if (row < 0 || row >= kNpcWaypointRows) return;
  const float* w = kNpcWaypoints[row];
  l.BreakPoint();
  l.Near(w[1]);
  l.WalkTo(w[2], w[4], w[0]);
  l.LookAt(0);
}

void Camera0(ListBuilder& l) {
  // The follow flag, aim and distance are queued ahead of the break point; every later step comes
  // after it.
  l.FollowCam(0);
  l.Aim(0.5554919f, -0.003943154f, -0.8315126f);
  l.Distance(628.8326f);
  l.BreakPoint();
  l.Zoom(-25, 0.5f);
  l.Zoom(-75, 0.5f);
  l.Rotate(-0.01745329f, 0, 1);
  l.Rotate(-0.1570796f, 0, 3);
  l.FollowCam(1);
  l.Wait(16);
  l.FollowCam(0);
  l.Wait(3);
  l.Rotate(-0.01745329f, -0.1745329f, 1);
  l.Rotate(-0.1570796f, -1.22173f, 3);
  l.Rotate(0.08726646f, -0.5235988f, 2);
  l.Rotate(0.08726646f, -4.18879f, 8);
  l.Rotate(0.08726646f, -0.5235988f, 2);
  l.FollowCam(1);
  l.Wait(5);
  l.ReferenceMove(0, 2, 3);
  l.Wait(1);
  l.FollowCam(0);
  l.Reference(3);
  l.Aim(-0.9f, 0.1f, -0.1f);
  l.Distance(450);
  l.RotateNow(-0.08726646f, -1.22173f);
  l.FollowCam(1);
  l.Wait(9);
  l.FollowCam(0);
  l.Reference(1);
  l.RotateNow(0.08726646f, -2.268928f);
  l.Distance(1000);
  l.FollowCam(1);
  l.Zoom(-10, 1);
  l.Zoom(-150, 3);
  l.Rotate(0.05235988f, 0, 8);
  l.FollowCam(0);
  l.Rotate(-0.01745329f, 0.03490658f, 1);
  l.Rotate(-0.06981317f, 0.1745329f, 3);
  l.FollowCam(1);
  l.Rotate(0.05235988f, 0, 2);
  l.FollowCam(0);
  l.Rotate(0.1047198f, -1.047198f, 8);
  // The list ends on a view from an absolute eye point and direction over 5 s. Camera lists have
  // no loop, so the list stops there.
  l.ViewFrom({8451.1f, 801.93f, 35747.98f}, {-0.413447f, -0.088894f, -0.906179f}, 5);
}

// --- tour 1: the sea voyage -----------------------------------------------------------------

void Own1(ListBuilder& l) {
  l.BreakPoint();
  l.BreakPoint();
  l.SailSpline(kSplineSP, 2);
  l.ShipEffect(206);
  l.Wait(13);
  l.Wait(15);
  l.ShipEffect(1);
  l.Wait(3);
  l.Wait(17);
  l.Wait(13);
  l.Wait(11);
  l.Wait(11);
  l.Message(27016);
  l.Wait(40);
  l.Message(27017);
  l.Wait(20);
  l.Wait(15);
  l.Wait(15);
  l.Message(27013);
  l.Wait(4);
  l.NextPart();
}

// Speed per NPC number for the voyage ships that have no script of their own. For example, 9 gives
// 1444.333, 40 gives 2888.667, 70 gives 2166.5 and 12 gives 4333.
float VoyageSpeed(int n) {
  switch (n) {
    case 6:
    case 8:
    case 9:
    case 11:
      return 1444.333f;
    case 38:
      return 1969.545f;
    case 39:
      return 2280.526f;
    case 40:
    case 41:
      return 2888.667f;
    default:
      return n > 69 ? 2166.5f : 4333.0f;
  }
}

void Npc1(ListBuilder& l, int n) {
  // Number 0 belongs to the own character and gets no NPC list. Every other ship starts with two
  // break points.
  if (n < 1) return;
  l.BreakPoint();
  l.BreakPoint();
  switch (n) {
    case 1:
      l.SailSpline(kSplineS1, 1);
      l.ShipEffect(206, 27);
      l.ShipEffect(1, 2);
      l.Message(27011);
      return;
    case 2:
    case 3:
    case 4:
      // Relies on kSplineS2 to kSplineS4 being consecutive enum values; NPC 3 maps to kSplineS2 +
      // 1.
      l.SailSpline(static_cast<ETourSpline>(kSplineS2 + (n - 2)), 2);
      l.ShipEffect(206, 25.5f);
      l.ShipEffect(1);
      return;
    case 5:
      l.Wait(40.5f);
      l.SailOn(1000, 1);
      l.Wait(18.5f);
      l.Reference(5);
      // Each camera distance is picked from three choices by the sea field-of-view setting,
      // through SeaDistance.
      l.Distance(SeaDistance(kEnemyFirstDistance));
      l.Aim(0.6958761f, 0.4149823f, 0.3708816f);
      l.RotateNow(0.1745329f, -2.617994f);
      l.Wait(3);
      l.Broadside(2, 87, 59, 10, 5, 0, 1);
      l.MessageBy(27015, 3);
      l.ReferenceMove(5, 0, 2);
      l.ReferenceNone();
      l.Wait(0.5f);
      l.Hit(8, 89, 89, 86, 5, 0, 5, 0);
      l.Zoom(1000, 1);
      l.Zoom(8000, 4);
      l.Zoom(1000, 1);
      l.Broadside(3, 85, 59, 10, 0, 5);
      l.Broadside(3, 85, 59, 10, 2, 5, 0.5f);
      l.Broadside(3, 85, 59, 10, 3, 5);
      l.Broadside(3, 85, 59, 10, 4, 5, 0.5f);
      l.Wait(2);
      l.Aim(0.2958761f, 0.2149823f, -0.7708817f);
      l.Distance(SeaDistance(kEnemySecondDistance));
      l.RotateNow(0, -1.396263f);
      l.Reference(5);
      l.Wait(0.5f);
      l.Hit(6, 89, 89, 86, 5, 5, 0, 5, 1);
      l.Message(27018);
      l.Hit(5, 89, 89, 86, 5, 0, 0, 5, 0.8f);
      l.ShipEffect(56);
      l.Trouble(4, 2);
      l.Wait(2);
      l.ReferenceNone();
      l.Distance(SeaDistance(kEnemyThirdDistance));
      l.Aim(0.6958761f, 0.4149823f, 0.3708816f);
      l.RotateNow(0.1745329f, -2.617994f);
      return;
    default:
      // Every other ship waits for the near trigger at radius 200000, then sails on at its
      // VoyageSpeed for a time of 1.
      l.Near(200000);
      l.SailOn(VoyageSpeed(n), 1);
      return;
  }
}

void Camera1(ListBuilder& l) {
  l.BreakPoint();
  l.Aim(0.6958761f, 0.1149823f, 0.3708816f);
  // Both camera distances here also depend on the sea field-of-view setting at build time.
  l.Distance(SeaDistance(kVoyageCameraDistance[0]));
  l.BreakPoint();
  l.Rotate(0.08726646f, 0.8726646f, 23);
  l.ReferenceMove(0, 1, 2);
  l.Rotate(0, -0.08726646f, 2);
  l.Rotate(0, -0.4712389f, 6);
  l.MessageBy(27012, 0);
  l.Rotate(0, -0.3141593f, 4);
  l.ReferenceNone();
  l.Wait(2);
  l.Rotate(0.01745329f, 0.08726646f, 1);
  l.Rotate(0.08726646f, 0.9599311f, 15);
  l.Wait(32);
  l.Distance(SeaDistance(kVoyageCameraDistance[1]));
  l.Aim(0.6958761f, 0.2149823f, 0.3708816f);
  l.RotateNow(0.3490658f, 0.6981317f);
  l.Wait(15);
  l.Distance(SeaDistance(kVoyageCameraDistance[2]));
  l.RotateNow(-0.1745329f, 2.792527f);
  l.Wait(25);
  l.Zoom(500, 2);
  l.Zoom(7000, 10);
  l.Zoom(700, 2);
  l.Rotate(-0.1745329f, 0.6981317f, 15);
}

// --- tour 2: the second town walk -----------------------------------------------------------

void Own2(ListBuilder& l) {
  l.BreakPoint();
  l.BreakPoint();
  // The own character walks its spline, then the camera is switched to a fixed view from this list
  // before the final wave.
  l.WalkSpline(kSplineP2);
  l.FollowCam(0);
  l.ViewFrom({53006, 1000, 33214}, {0.04888481f, -0.2273712f, -0.9725804f}, 2);
  l.FinalWave();
  l.Wait(4);
  l.Emotion(17);
  l.Message(27014);
  l.Wait(4);
  l.NextPart();
}

// Types 0 and 5 to 8 end with Loops and repeat. Types 1 to 3 and 10 to 18 have no loop and run
// through once, starting with a Near trigger. Type 4, type 9 and any other unlisted value give an
// empty list.
void CrowdList(ListBuilder& l, int type) {
  switch (type) {
    case 0:
      l.Behaviour(0);
      l.Wait(10);
      l.Emotion(33);
      l.Wait(8);
      l.Behaviour(0);
      l.Wait(7);
      l.Loops();
      return;
    case 1:
      l.Near(3000);
      l.Emotion(32);
      l.Wait(5);
      l.Emotion(32);
      return;
    case 2:
      l.Near(3000);
      l.Emotion(16);
      l.Wait(8);
      l.Emotion(16);
      return;
    case 3:
      l.Near(2000);
      for (int i = 0; i < 3; ++i) {
        l.Emotion(11);
        l.Wait(3);
      }
      return;
    case 5:
      l.Emotion(16);
      l.Wait(8);
      l.Emotion(32);
      l.Wait(5);
      l.Behaviour(0);
      l.Wait(5);
      l.Emotion(32);
      l.Wait(5);
      l.Loops();
      return;
    case 6:
      l.Emotion(32);
      l.Wait(5);
      l.Behaviour(0);
      l.Wait(5);
      l.Emotion(32);
      l.Wait(5);
      l.Behaviour(0);
      l.Wait(5);
      l.Emotion(33);
      l.Wait(8);
      l.Loops();
      return;
    case 7:
      l.Behaviour(0);
      l.Wait(5);
      l.Emotion(32);
      l.Wait(5);
      l.Emotion(16);
      l.Wait(8);
      l.Emotion(32);
      l.Wait(10);
      l.Emotion(32);
      l.Wait(5);
      l.Loops();
      return;
    case 8:
      l.Behaviour(0);
      l.Wait(5);
      l.Emotion(32);
      l.Wait(5);
      l.Behaviour(0);
      l.Wait(5);
      l.Emotion(11);
      l.Wait(5);
      l.Emotion(32);
      l.Wait(5);
      l.Emotion(11);
      l.Wait(5);
      l.Loops();
      return;
    case 10:
      // FacePreset sets facePlayer at build time, so the NPC faces the player before any action
      // runs; type 18 later clears it with FaceOff.
      l.FacePreset();
      l.Near(800);
      l.Emotion(17);
      return;
    case 11:
      l.Near(5000);
      l.WalkOn(5000, 200);
      l.LookAt(0);
      return;
    case 12:
      l.Near(4000);
      l.WalkOn(4000, 200);
      l.LookAt(0);
      return;
    case 13:
      l.Near(1800);
      l.LookAt(0);
      l.Wait(0.5f);
      l.Emotion(17);
      l.FaceOn();
      l.Wait(8);
      l.Emotion(17);
      l.FaceOff();
      l.StopLooking();
      return;
    case 14:
      l.Near(2700);
      l.Wait(0.5f);
      l.Emotion(21);
      l.Wait(3);
      l.Emotion(20);
      l.Wait(3);
      l.Emotion(19);
      return;
    case 15:
      l.Near(2800);
      l.Emotion(21);
      l.Wait(3);
      l.Emotion(20);
      l.Wait(3);
      l.Emotion(19);
      return;
    case 16:
    case 17:
      l.Near(3000);
      // Type 16 waits a second and plays emotion 11, while type 17 plays 32 at once; everything
      // after that is shared.
      if (type == 16) {
        l.Wait(1);
        l.Emotion(11);
      } else {
        l.Emotion(32);
      }
      l.Near(2000);
      l.LookAt(0);
      l.Wait(1);
      l.FaceOn();
      l.Emotion(17);
      l.Wait(4);
      l.Emotion(17);
      l.FaceOff();
      l.StopLooking();
      return;
    case 18:
      l.FacePreset();
      l.Near(1000);
      l.Emotion(19);
      l.Wait(4);
      l.Emotion(19);
      l.FaceOff();
      return;
    default:
      return;
  }
}

void Npc2(ListBuilder& l, int n) {
  switch (n) {
    case 1:
      // The radius is set at build time, before the break points; the follow and offset take
      // effect only when the list reaches them.
      l.Radius(150);
      l.Behaviour(0);
      l.BreakPoint();
      l.BreakPoint();
      l.Offset(-50, 0, 50);
      l.FollowOn();
      return;
    case 2:
      l.Behaviour(0);
      l.BreakPoint();
      l.BreakPoint();
      l.WalkSpline(kSplineN2_2);
      return;
    case 3:
      l.Radius(430);
      l.Behaviour(0);
      l.BreakPoint();
      l.BreakPoint();
      l.FollowOn();
      l.Wait(3.5f);
      l.Offset(100, 0, -100);
      l.Wait(20);
      l.Offset(100, 0, 0);
      l.Wait(5);
      l.Offset(0, 0, 100);
      return;
    default:
      // Crowd NPCs get their list type from kPart2NpcTypes by number. Numbers at or past
      // kPart2NpcTypeCount get nothing.
      if (n >= 4 && n < kPart2NpcTypeCount) CrowdList(l, kPart2NpcTypes[n]);
      return;
  }
}

void Camera2(ListBuilder& l) {
  l.FollowCam(0);
  l.Aim(0.728368f, 0.222855f, 0.539141f);
  l.Distance(1200.833f);
  l.RotateNow(0.174603f, -2.095238f);
  l.BreakPoint();
  l.BreakPoint();
  l.Rotate(0, -0.174603f, 3);
  l.Rotate(0, -0.174603f, 3);
  l.Rotate(0, -0.174603f, 6);
  l.RotateNow(-0.174603f, 0);
  // Two fixed views in this list give the camera absolute eye points; between them it follows with
  // relative rotations.
  l.FixedCamera({39550, 800, 17543}, {-0.293554f, -0.136625f, 0.946129f}, 4);
  l.FollowCam(1);
  l.Zoom(-300, 4);
  l.Wait(5);
  l.FollowCam(0);
  l.Rotate(0.034921f, -0.174603f, 2);
  l.Rotate(0.209524f, -1.222222f, 4);
  l.Rotate(0.01746f, -0.174603f, 2);
  l.FollowCam(1);
  l.Rotate(-0.01746f, 0, 2);
  l.Rotate(-0.157143f, 0, 6);
  l.Wait(0.5f);
  l.FollowCam(0);
  l.FixedCamera({48740, 700, 24959}, {-0.989036f, -0.09359f, 0.114229f}, 4);
  l.Distance(600);
  l.FollowCam(1);
  l.Wait(1);
  l.Wait(6);
  l.FollowCam(0);
  l.ReferenceMove(0, -2, 0);
  l.Rotate(0, -1.047198f, 5);
  l.Wait(2.5f);
  l.ReferenceNone();
  l.RotateNow(-0.08726646f, 2.792527f);
}

}  // namespace

int SeaFovIndex(int seaFov) {
  // The unsigned cast sends negative values and anything from 2 up to index 2: -1 gives 2, 0 gives
  // 0, 1 gives 1 and 5 gives 2.
  return static_cast<unsigned>(seaFov) >= 2u ? 2 : seaFov;
}

void BuildOwnTour(int tour, CNPC_Controller& controller) {
  ListBuilder l(controller);
  // Separate checks on the tour index; an index outside 0 to 2 matches none and leaves the list
  // empty.
  if (tour == 0) Own0(l);
  if (tour == 1) Own1(l);
  if (tour == 2) Own2(l);
}

void BuildNpcTour(int tour, int number, CNPC_Controller& controller) {
  ListBuilder l(controller);
  if (tour == 0) Npc0(l, number);
  if (tour == 1) Npc1(l, number);
  if (tour == 2) Npc2(l, number);
}

void BuildCameraTour(int tour, CCameraController& controller) {
  ListBuilder l(controller);
  if (tour == 0) Camera0(l);
  if (tour == 1) Camera1(l);
  if (tour == 2) Camera2(l);
}

STourBuilders CompiledTourBuilders() {
  STourBuilders b;
  // Plain functions stored in std::function; SetBuilders copies the whole set into the tour.
  b.buildCamera = BuildCameraTour;
  b.buildOwn = BuildOwnTour;
  b.buildNpc = BuildNpcTour;
  return b;
}

void InstallCompiledTours() {
  // The builders apply from the next Reset or tour change. The session keeps only the pointer to
  // the built-in tables, not a copy.
  GetBenchmarkNPC().SetBuilders(CompiledTourBuilders());
  GetBenchmarkSession().SetTables(&BuiltinTourTables());
}
