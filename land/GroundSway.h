// The motion of ground objects: the wind state of the shared sway clock, the
// four sway controllers (plants, laundry, tents, hanged flags: one damped
// two-axis spring offsetting node 2) and the ship controller (a periodic
// pitch and roll of node 0). Controllers work on an object through
// IGroundNodeHost: its node matrices, its animated mark and its clock.
#pragma once

#include "platform/d3dx9/D3DX9.h"

// Seven floats: the field's wind direction, the gust strength (25 at start),
// the current gust and the wobble, each on z and x.
struct SSwayWind {
  float windZ = 0.0f, windX = 0.0f;
  float gustStrength = 25.0f;
  float gustZ = 0.0f, gustX = 0.0f;
  float wobbleZ = 0.0f, wobbleX = 0.0f;

  void Init();
  // Advances gusts and wobble to the total time t (seconds). Makes sure the
  // noise table exists.
  void Update(float t);
};
static_assert(sizeof(SSwayWind) == 28);

// The clock shared by every ground object of a field.
struct SSwayClock {
  float totalTime = 0.0f;  // seconds since the field was loaded
  float frameTime = 0.0f;  // dt of the last update
  SSwayWind wind;
  float swayAmount = 0.0f;  // from the land field file
};
static_assert(sizeof(SSwayClock) == 40);

// 2 Noise1D(x) - 1.
float SignedNoise1D(float x);

// What a controller needs of its object.
class IGroundNodeHost {
 public:
  virtual int GetNodeCount() const = 0;
  virtual void GetNodeMatrix(D3DXMATRIX* out, int node) = 0;
  // The node's local matrix, writable; null for a node the object lacks.
  virtual D3DXMATRIX* GetLocalMatrix(int node) = 0;
  virtual void UpdateNodeMatrices(int firstNode) = 0;
  virtual bool IsAnimated() const = 0;
  virtual const SSwayClock* GetSwayClock() const = 0;

 protected:
  ~IGroundNodeHost() = default;
};

class IQSGroundObjectController {
 public:
  virtual ~IQSGroundObjectController() = default;
  virtual void Update(IGroundNodeHost*, float) {}
  // dist: eye to the centre of the object's world box.
  virtual void Animate(IGroundNodeHost*, float) {}
};

class CGroundSwayController : public IQSGroundObjectController {
 public:
  // Takes the wind matrix from node 1's world matrix (node 0's when the
  // object has a single node).
  explicit CGroundSwayController(IGroundNodeHost* object);
  // Clears the animated mark, or puts the spring to rest when no Animate
  // came since the last Update.
  void Update(IGroundNodeHost* object, float dt) override;
  void Animate(IGroundNodeHost* object, float dist) override;

  float velZ = 0, velX = 0, accZ = 0, accX = 0, posZ = 0, posX = 0;
  float windMatrix[4] = {0, 0, 0, 0};
  int animated = 0;

 protected:
  virtual float Stiffness() const = 0;
  // Node 2's offset (x, y, z) from the spring position.
  virtual D3DXVECTOR3 Offset(const SSwayClock& clock) const = 0;
};

class CQSGroundPlantModelController final : public CGroundSwayController {
 public:
  using CGroundSwayController::CGroundSwayController;

 protected:
  float Stiffness() const override { return 7.4022036f; }
  D3DXVECTOR3 Offset(const SSwayClock& clock) const override;
};

class CQSGroundLaundryModelController final : public CGroundSwayController {
 public:
  explicit CQSGroundLaundryModelController(IGroundNodeHost* object);

 protected:
  float Stiffness() const override { return 4.9348025f; }
  D3DXVECTOR3 Offset(const SSwayClock& clock) const override;
};

class CQSGroundTentModelController final : public CGroundSwayController {
 public:
  explicit CQSGroundTentModelController(IGroundNodeHost* object);

 protected:
  float Stiffness() const override { return 4.9348025f; }
  D3DXVECTOR3 Offset(const SSwayClock& clock) const override;
};

class CQSGroundHangedFlagModelController final : public CGroundSwayController {
 public:
  CQSGroundHangedFlagModelController(IGroundNodeHost* object, int variant)
      : CGroundSwayController(object), m_variant(variant) {}

 protected:
  float Stiffness() const override { return 4.9348025f; }
  D3DXVECTOR3 Offset(const SSwayClock& clock) const override;

 private:
  int m_variant;
};

// Ships in port: types 1 and 2 rock with a period of 3 s (pitch 0.1 deg,
// roll 4 deg), type 3 with 7 s (0.05 deg, 1 deg); each period is lengthened by
// up to 5 % with rand(). Type 2 turns about the point 200 up its own y axis.
class CQSGroundShipModelController final : public IQSGroundObjectController {
 public:
  explicit CQSGroundShipModelController(int type);
  void Animate(IGroundNodeHost* object, float dist) override;

  float period = 3.0f;
  float pitchAmplitude = 0.0f;
  float rollAmplitude = 0.0f;
  int shipType = 1;
};

// The controller for a kind byte (0 plant, 1..3 ship, 4 laundry, 5 tent, 6
// and 7 hanged flag); null above 7.
IQSGroundObjectController* CreateGroundObjectController(int kind, IGroundNodeHost* object);
