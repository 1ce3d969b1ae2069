#include "tools/datagen/CharacterClothContent.h"

#include "cloth/ClothFormat.h"
#include "tools/datagen/ClothWriter.h"
#include "tools/datagen/ModelWriter.h"
#include "tools/datagen/MotionWriter.h"

namespace datagen {

namespace {

// Shapes in a frame's own axes: an ellipsoid of half-axes `size` around
// `centre`.
ClothShapeDesc Ellipsoid(DWORD frame, float x, float y, float z, float sx, float sy, float sz, DWORD key) {
  ClothShapeDesc s;
  s.node = frame;
  s.kind = clothfmt::kShapeSphere;
  s.key = key;
  s.scale = {sx, sy, sz};
  s.matrix[12] = x, s.matrix[13] = y, s.matrix[14] = z;
  return s;
}

// The ground under the figure (the ground frame's y is the ground normal;
// unit z of the half-space, its outside, turned onto it). Group 1: the
// character attaches it on its ground frame.
ClothShapeDesc Ground() {
  ClothShapeDesc s;
  s.kind = clothfmt::kShapePlane;
  s.key = 1;
  s.matrix = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  return s;
}

// The torso and hips every piece keeps clear of (the skeleton's own
// shapes), the hips again for the body part's group 0, and the ground.
std::vector<ClothShapeDesc> BodyShapes() {
  return {Ellipsoid(kCharacterLeanFrame, 0, 9, 0, 16, 12, 11.5f, clothfmt::kKeyOwnAnchor),
          Ellipsoid(0, 0, 5, 0, 15, 13, 11, clothfmt::kKeyOwnAnchor),
          Ellipsoid(1, 0, -18, 0, 7, 18, 7, clothfmt::kKeyOwnAnchor),
          Ellipsoid(3, 0, -18, 0, 7, 18, 7, clothfmt::kKeyOwnAnchor),
          Ellipsoid(0, 0, 2, 0, 14, 12, 10.5f, 0),
          Ground()};
}

ClothGridDesc Piece(UINT columns, UINT rows, float spacing, WORD frame, float x, float y, float z) {
  ClothGridDesc g;
  g.columns = columns;
  g.rows = rows;
  g.spacing = spacing;
  g.origin = {x, y, z};
  g.anchorNode = frame;
  g.skeleton = CharacterSkeletonNames();
  g.boneNames = {CharacterSkeletonNames()[frame]};
  g.drawMesh = true;
  g.material.values = {0.45f, 0.45f, 0.45f, 0.85f, 0.85f, 0.85f, 1, 0, 0, 0, 0};
  g.shapes = BodyShapes();
  g.params.normalDrag = 0.15f;
  g.params.acrossStiffness = 0.2f;
  g.params.alongStiffness = 0.2f;
  return g;
}

// The capes keep a colour of their own, a red-violet in their vertices,
// whatever their wearer's dye: a cape stands out against the coat it hangs
// on (and the unattended run's screenshots find the capes by it).
ClothGridDesc Cape(ClothGridDesc g) {
  g.vertexColour = kCapeColour;
  g.material.kind = 0;
  return g;
}

PonytailDesc Tails(int count) {
  PonytailDesc d;
  d.anchorNode = kCharacterHeadFrame;
  // In the head's axes (+x the face, +y up): from the back of the head,
  // down and a little back.
  for (int i = 0; i < count; ++i) {
    PonytailChainDesc c;
    c.root = {-11, 9, count == 1 ? 0.0f : (i == 0 ? -3.0f : 3.0f)};
    c.direction = {-0.25f, -1, count == 1 ? 0.0f : (i == 0 ? -0.2f : 0.2f)};
    c.segments = 5;
    c.segmentLength = 5.0f;
    c.halfWidth = 1.5f;
    c.halfDepth = 1.5f;
    c.rootNode = c.endNode = kCharacterHeadFrame;
    d.chains.push_back(c);
  }
  d.ribbonHalfWidth = 1.6f;
  d.material.values = {0.35f, 0.3f, 0.25f, 0.7f, 0.6f, 0.5f, 1, 0, 0, 0, 0};
  d.shapes = {Ellipsoid(kCharacterHeadFrame, 0, 6, 0, 10, 11, 10, clothfmt::kKeyOwnAnchor),
              Ellipsoid(kCharacterLeanFrame, 0, 9, 0, 16, 12, 11.5f, clothfmt::kKeyOwnAnchor)};
  d.params.collisionMode = 2;
  return d;
}

}  // namespace

WORD CharaVariantCloth(int slot, int variant, WORD cloth[3]) {
  cloth[0] = cloth[1] = cloth[2] = 0xFFFF;
  WORD number = 0xFFFF;
  if (slot == 2) {
    // Bodies: 1 and 3 (the long coats) wear capes, 2 a shawl, 4 a skirt.
    static constexpr WORD kBody[5] = {0xFFFF, kClothShortCape, kClothShawl, kClothLongCape, kClothSkirt};
    if (variant >= 0 && variant < 5) number = kBody[variant];
  } else if (slot == 1) {
    // The long hair cuts 1 and 3 are tied back.
    if (variant == 1) number = kClothPonytail;
    if (variant == 3) number = kClothTwinTails;
  }
  if (number == 0xFFFF) return 0;
  cloth[0] = number;
  return 1;
}

Bytes CharaClothBlock(WORD number) {
  switch (number) {
    case kClothShortCape:
      return BuildClothBlock(Cape(Piece(8, 10, 4.0f, kCharacterLeanFrame, -14, 17, -13)));
    case kClothLongCape:
      return BuildClothBlock(Cape(Piece(8, 12, 5.0f, kCharacterLeanFrame, -17.5f, 17, -13.5f)));
    case kClothShawl:
      return BuildClothBlock(Piece(12, 6, 3.0f, kCharacterLeanFrame, -16.5f, 18, -13));
    case kClothSkirt:
      return BuildClothBlock(Piece(10, 7, 3.0f, 0, -13.5f, -4, 12.5f));
    case kClothPonytail:
      return BuildPonytailBlock(Tails(1));
    case kClothTwinTails:
      return BuildPonytailBlock(Tails(2));
    default:
      return {};
  }
}

std::vector<RenderResource> CharaClothResources() {
  std::vector<RenderResource> out;
  for (WORD n = 0; n < kCharaClothCount; ++n) out.push_back({kCharaClothResourceBase + n, CharaClothBlock(n)});
  return out;
}

}  // namespace datagen
