// The program's one random source: a Mersenne-Twister generator (MT19937, the
// 1998 form with its seeding routine). Nothing seeds it explicitly: the first
// draw seeds it with 4357, so a run draws the same sequence every time as long
// as the calls come in the same order. Main thread only, no locks.
#pragma once

#include "platform/win32/Win32Types.h"

// Seeds the generator with the 1998 seeding routine.
void SeedRandomMT(DWORD seed);
// The next tempered 32-bit word (seeding with 4357 first if never seeded).
DWORD NextRandomMT();
// The same as NextRandomMT.
DWORD RandomUInt();
// NextRandomMT() * 2^-32 rounded to the nearest float: [0, 1], where words
// above 1 - 2^-25 round up to 1.0.
float RandomFloat();
// Returns the generator to its never-seeded state: for tests.
void ResetRandomMT();

// Cube root with the sign of a: |a| is divided by 8 until it is at most 1, the
// root is iterated there (CubeRootIterate) and doubled back.
float SignedCubeRoot(float a, float tolerance);
