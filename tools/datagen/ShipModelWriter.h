// Ship models for the demo world and the tests: models made of boxes, one
// frame per part and one rigid draw list per drawn part. The hull has four
// colour records and a second frame that dips below the water line; the rig
// has "MASPnnnm" mast nodes carrying "SAILnn"/"SAILnns" and "FLAGnn" nodes; each
// sail has a "...move" frame; flags are thin boxes on a pole frame.
#pragma once

#include <string>
#include <vector>

#include "tools/datagen/ModelWriter.h"
#include "tools/datagen/MotionWriter.h"

namespace datagen {

struct ShipModelPart {
  std::string name;
  WORD parent = 0xFFFF;                          // index of an earlier part
  float translation[3] = {0, 0, 0};              // from the parent's frame
  bool drawn = true;                             // false: a node without geometry
  float min[3] = {0, 0, 0}, max[3] = {0, 0, 0};  // box in the part's frame
  WORD colour = 0;                               // colour record of its draw list
  bool translucent = false;
  WORD material = 0;  // index into the model's materials
  bool boxed = true;  // false: drawn, but left out of the model's bounding box
};

// The parts as a model with `colourCount` colour records (white, kind 2)
// and one material per entry of `images`: sampling that image of the
// instance's texture, or untextured for -1.
XvmdModel BuildShipPartModel(const std::vector<ShipModelPart>& parts, int colourCount,
                             const std::vector<int>& images = {0});

// A hull `length` long (along z), `beam` wide, reaching `draught` below the
// water line and `freeboard` above it; four colour records (planks, trim,
// stripes, deck), a second frame ("HULLfoam") whose local y is below 0.
// With `masts` > 0 it also carries the masts ("MASTn") from the deck up to
// `mastHeight` above the water line, where DemoShipRig places its "MASP"
// nodes: the ship draws its hull, sails and flags but never the rig, whose
// nodes only place them. The masts stay out of the bounding box, whose top
// is the deck.
XvmdModel DemoShipHull(float length, float beam, float draught, float freeboard, int masts = 0, float mastHeight = 0);
// The fore-and-aft position of mast m (0-based) of `masts` spaced along a
// hull `length` long.
float DemoMastZ(float length, int masts, int m);
// The water mask: the hull's plan at the water line, a flat box.
XvmdModel DemoShipWaterMask(float length, float beam);
// A rig of `masts` masts (1..7) spaced along the hull under one root frame
// "RIG": the listed sail nodes ("SAILnn", "SAILnns" for the alternate set)
// on their masts and `flags` flag nodes "FLAGnn" at the mast tops.
struct ShipRigSail {
  int mast;        // 1..7
  int number;      // sail data number
  bool alternate;  // the name ends in 's'
  float height;    // above the mast foot
};
XvmdModel DemoShipRig(float length, float mastHeight, int masts, const std::vector<ShipRigSail>& sails, int flags);
// A sail `width` by `height`, hanging below its frame, with a "SAILmove"
// frame at its top edge; `groups` opaque draw lists (1 or 2) and an optional
// translucent one;
// the cloth samples `image` (-1: untextured), the second group image 4,
// both with linear filtering between linearly filtered mip levels.
// A square sail spans x (across the ship) centred on its frame; a
// fore-and-aft sail spans z from its frame (the luff at the mast) aft.
XvmdModel DemoSailModel(float width, float height, int groups, bool translucent, int image, bool foreAft = false);
// The height of the demo data set's set sails (state 0).
inline constexpr float kDemoSailHeight = 380.0f;
// A flag: pole frame and a cloth box sampling `image`.
XvmdModel DemoFlagModel(float size, int image);

// Every model, texture, motion and effect-positions block the demo ship
// table names, by resource id (ship models 0x3000000 + n, textures
// 0x3010000 + n, motions 0x3020000 + n, effect positions 0x3030000 + n).
struct ShipResource {
  DWORD id;
  Bytes content;
};
std::vector<ShipResource> DemoShipResources();

// The largest demo ship's hull (the frigate's design, which the tour's
// carrack uses; the other designs are scaled down from it), and the radius
// of the circle round its plan, within which the hull and its rig lie.
inline constexpr float kDemoShipLength = 2400.0f, kDemoShipBeam = 650.0f;
inline constexpr float kDemoShipRadius = 1244.0f;  // hypot(length, beam) / 2, rounded up

// A looping sway of frame `frame` (angles about z and x), for the hull's
// rocking and the flags' flapping (larger amplitudes for stronger wind).
Tod2Motion DemoShipMotion(int frameCount, float amplitude, WORD frame = 0);

}  // namespace datagen
