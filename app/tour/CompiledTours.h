// The benchmark's compiled-in tours: for each of the three parts the own
// character's list, the builder that gives each scripted NPC its list by its
// number, and the camera's list; and the installation of these builders and
// of the compiled-in record tables into the tour and the session.
#pragma once

#include "app/tour/BenchmarkNPC.h"

// Tour index = part index: 0 the harbour town walk, 1 the sea voyage, 2 the
// second town walk. Unknown tours or numbers leave the list empty.
void BuildOwnTour(int tour, CNPC_Controller& controller);
void BuildNpcTour(int tour, int number, CNPC_Controller& controller);
void BuildCameraTour(int tour, CCameraController& controller);

// The builders above as the tour's builder set.
STourBuilders CompiledTourBuilders();

// The index into the three-value distance tables that the sea field of view
// setting selects: the setting itself, or 2 for 2 and more (negative values
// count as large, the comparison being unsigned).
int SeaFovIndex(int seaFov);
// The sea distances of the voyage's lists, by the sea field of view index.
inline constexpr float kEnemyFirstDistance[3] = {20000, 15000, 10000};
inline constexpr float kEnemySecondDistance[3] = {24000, 19000, 14000};
inline constexpr float kEnemyThirdDistance[3] = {30000, 25000, 20000};
inline constexpr float kVoyageCameraDistance[3][3] = {
    {32000, 21000, 20000}, {22000, 17000, 12000}, {20000, 17000, 15000}};

// Installs the builders into GetBenchmarkNPC() and the compiled-in tables
// into GetBenchmarkSession().
void InstallCompiledTours();
