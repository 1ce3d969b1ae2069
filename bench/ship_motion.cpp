// One frame of the voyage's 75 ships: in the draw range each floats on a
// scripted sea (five height samples, heave, pitch and roll) and moves its
// twelve sails (oscillators, swing, the boom sails' gybe, bend limit) and
// three flags (motion blend); out of the range the same ships only follow
// their owners rigidly.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "game/ShipSailMotion.h"
#include "game/ShipWaveMotion.h"

namespace {

constexpr int kShips = 75;
constexpr int kSails = 12;
constexpr int kFlags = 3;

struct BenchShip {
  CShipWaveMotion motion;
  D3DXMATRIX world;
  CSailOscillators oscillators[kSails];
  CSailGybe gybes[kSails];
  float swings[kSails] = {};
  float bends[kSails] = {};
  SShipWaveInput owner;
};

std::vector<BenchShip> MakeShips() {
  std::vector<BenchShip> ships(kShips);
  for (int i = 0; i < kShips; ++i) {
    BenchShip& s = ships[i];
    s.motion.SetHullBox(D3DXVECTOR3(-300, -150, -900), D3DXVECTOR3(300, 900, 900));
    s.owner.ownerPosition = D3DXVECTOR4(i * 3000.0f, 0, (i % 9) * 2500.0f, 1);
    s.owner.ownerHeading = D3DXVECTOR4(std::sin(i * 0.3f), 0, std::cos(i * 0.3f), 0);
    s.world = CShipWaveMotion::Upright(s.owner.ownerPosition, s.owner.ownerHeading);
  }
  return ships;
}

float Sea(const D3DXVECTOR4& p) {
  return 40.0f * std::sin(p.x * 0.001f) + 25.0f * std::sin(p.z * 0.0017f + p.x * 0.0004f);
}

void MoveOwners(std::vector<BenchShip>& ships, float dt) {
  for (BenchShip& s : ships) {
    s.owner.ownerPosition.x += s.owner.ownerHeading.x * 1500.0f * dt;
    s.owner.ownerPosition.z += s.owner.ownerHeading.z * 1500.0f * dt;
  }
}

void BM_ShipsInRange(benchmark::State& state) {
  std::vector<BenchShip> ships = MakeShips();
  const SeaHeightFunction sea = Sea;
  const float dt = 1.0f / 30;
  int frame = 0;
  for (auto _ : state) {
    MoveOwners(ships, dt);
    const float wind = GetSailWindAngle(frame++ / 90 % 8);
    for (BenchShip& s : ships) {
      s.motion.Step(s.owner, sea, dt, s.world);
      for (int k = 0; k < kSails; ++k) {
        s.oscillators[k].Update(dt, 1.0f + 0.1f * k);
        const int kind = k % 6;
        const float target = GetSailSwingTarget(kind, wind);
        if (kind == kSailBoom) {
          const CSailGybe::SPose pose = s.gybes[k].Step(target, s.swings[k], dt, nullptr, nullptr);
          benchmark::DoNotOptimize(pose);
        } else {
          s.swings[k] += (target - s.swings[k]) * 0.5f * dt;
        }
        const float bendTarget = std::min(1.0f * 0.5f + s.oscillators[k].billowOffset, 1.0f);
        s.bends[k] += (bendTarget - s.bends[k]) * dt;
        float sn, cs;
        LimitSailBend(-s.swings[k], 400.0f, bendTarget, sn, cs);
        benchmark::DoNotOptimize(sn);
      }
      for (int f = 0; f < kFlags; ++f) benchmark::DoNotOptimize(GetFlagBlend((frame + f) % 20));
    }
    benchmark::DoNotOptimize(ships.data());
  }
  state.SetItemsProcessed(state.iterations() * kShips);
}
BENCHMARK(BM_ShipsInRange);

void BM_ShipsOutOfRange(benchmark::State& state) {
  std::vector<BenchShip> ships = MakeShips();
  const float dt = 1.0f / 30;
  for (auto _ : state) {
    MoveOwners(ships, dt);
    for (BenchShip& s : ships) {
      CShipWaveMotion::Follow(s.owner.ownerPosition, s.owner.ownerHeading, s.world);
      benchmark::DoNotOptimize(s.motion.GetMotionRate(dt, FALSE));
    }
    benchmark::DoNotOptimize(ships.data());
  }
  state.SetItemsProcessed(state.iterations() * kShips);
}
BENCHMARK(BM_ShipsOutOfRange);

}  // namespace
