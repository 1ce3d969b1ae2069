// Skinning of the fixed and attached nodes, the normals of the free nodes and
// the interpolated (render-only) nodes. All results are in the anchor frame.
#include "cloth/ClothSim.h"
#include "core/VectorOps.h"

using namespace vecops;

namespace {

// Adds the weighted xyz of the rest position and rest normal, both transformed by m, into *pos and
// *normal; the w of each target is left as it was.
void Accumulate(D3DXVECTOR4* pos, D3DXVECTOR4* normal, const SClothRestRecord& rest, float w, const D3DXMATRIX& m) {
  D3DXVECTOR4 p, n;
  D3DXVec4Transform(&p, &rest.Position, &m);
  D3DXVec4Transform(&n, &rest.Normal, &m);
  pos->x += w * p.x;
  pos->y += w * p.y;
  pos->z += w * p.z;
  normal->x += w * n.x;
  normal->y += w * n.y;
  normal->z += w * n.z;
}

}  // namespace

void SkinAccumulateSplit(UINT pairCount, D3DXVECTOR4* fixedPos, D3DXVECTOR4* fixedNormal, UINT fixedCount,
                         D3DXVECTOR4* attachedPos, D3DXVECTOR4* attachedNormal, const SClothRestRecord* rest,
                         const SClothSkinPair* pairs, const D3DXMATRIX& boneRelative, const D3DXMATRIX& offset) {
  D3DXMATRIX m;
  // One matrix per skin record: the record's Offset is applied before the bone-relative matrix, so
  // each pair costs two transforms.
  D3DXMatrixMultiply(&m, &offset, &boneRelative);
  for (UINT i = 0; i < pairCount; ++i) {
    const UINT f = pairs[i].Node;
    // Nodes below fixedCount go to the fixed arrays, the rest to the attached arrays shifted down
    // by fixedCount, while rest is indexed by the unshifted node (F + A records). With fixedCount
    // 10, node 12 lands in attached[2] and reads rest[12].
    if (f < fixedCount) {
      Accumulate(&fixedPos[f], &fixedNormal[f], rest[f], pairs[i].Weight, m);
    } else {
      Accumulate(&attachedPos[f - fixedCount], &attachedNormal[f - fixedCount], rest[f], pairs[i].Weight, m);
    }
  }
}

void SkinAccumulate(UINT pairCount, SClothRestRecord* out, const SClothRestRecord* rest, const SClothSkinPair* pairs,
                    const D3DXMATRIX& boneRelative, const D3DXMATRIX& offset) {
  D3DXMATRIX m;
  D3DXMatrixMultiply(&m, &offset, &boneRelative);
  for (UINT i = 0; i < pairCount; ++i) {
    const UINT f = pairs[i].Node;
    // Same sum without the split: out and rest are indexed by the same node number.
    Accumulate(&out[f].Position, &out[f].Normal, rest[f], pairs[i].Weight, m);
  }
}

void ClothSim_UpdateFixedTargets(const SClothSim& sim, D3DXVECTOR4* fixedPos, D3DXVECTOR4* fixedNormal,
                                 D3DXVECTOR4* attachedPos, D3DXVECTOR4* attachedNormal) {
  // Without skin records the targets are the rest records unchanged, with no normalisation.
  if (sim.SkinCount == 0) {
    for (UINT i = 0; i < sim.F; ++i) {
      fixedPos[i] = sim.RestRecords[i].Position;
      fixedNormal[i] = sim.RestRecords[i].Normal;
    }
    for (UINT k = 0; k < sim.A; ++k) {
      attachedPos[k] = sim.RestRecords[sim.F + k].Position;
      attachedNormal[k] = sim.RestRecords[sim.F + k].Normal;
    }
    return;
  }
  for (UINT i = 0; i < sim.F; ++i) {
    // Positions start at w = 1 and normals at w = 0, because the skinning sums only touch xyz.
    fixedPos[i] = D3DXVECTOR4(0, 0, 0, 1);
    fixedNormal[i] = D3DXVECTOR4(0, 0, 0, 0);
  }
  for (UINT k = 0; k < sim.A; ++k) {
    attachedPos[k] = D3DXVECTOR4(0, 0, 0, 1);
    attachedNormal[k] = D3DXVECTOR4(0, 0, 0, 0);
  }
  D3DXMATRIX b;
  // b is the anchor node's inverse; it is combined with each record's bone so that the results
  // come out in the anchor frame.
  sim.Anchor->GetInverseMatrix(sim.AnchorNode, &b);
  for (UINT s = 0; s < sim.SkinCount; ++s) {
    const SClothSkinRecord& rec = sim.Skins[s];
    D3DXMATRIX r;
    sim.Anchor->MulRight(static_cast<int>(rec.Bone), &r, b);
    SkinAccumulateSplit(rec.Count, fixedPos, fixedNormal, sim.F, attachedPos, attachedNormal, sim.RestRecords,
                        sim.SkinPairs + rec.First, r, rec.Offset);
  }
  // A weighted sum of unit normals is generally shorter than unit length, so each normal is
  // normalised again after all records have been added.
  for (UINT i = 0; i < sim.F; ++i) fixedNormal[i] = Normalize3(fixedNormal[i]);
  for (UINT k = 0; k < sim.A; ++k) attachedNormal[k] = Normalize3(attachedNormal[k]);
}

void ClothSim_UpdateNormals(SClothSim* sim) {
  const D3DXVECTOR4* P = sim->Positions.Data;
  // Only free nodes get normals here; fixed and attached normals come from skinning.
  for (UINT i = sim->F; i < sim->N; ++i) {
    const SClothLinks& l = sim->Links[i];
    // The difference across a node; a missing neighbour is the node itself.
    auto span = [&](int prev, int next, D3DXVECTOR4* out) {
      // A missing neighbour on one side takes the node itself as that end. With no neighbours on
      // either side the lambda returns false, and the node keeps its previous normal.
      if (prev < 0) {
        if (next < 0) return false;
        *out = Sub3(P[next], P[i]);
        return true;
      }
      *out = Sub3(P[next >= 0 ? next : static_cast<int>(i)], P[prev]);
      return true;
    };
    D3DXVECTOR4 across, along;
    if (!span(l.PrevAcross, l.NextAcross, &across) || !span(l.PrevAlong, l.NextAlong, &along)) continue;
    sim->Normals[i] = Normalize3(Cross3(along, across));
  }
}

void ClothSim_UpdateInterpolated(SClothSim* sim) {
  // E equal to A means there are no interpolated nodes.
  if (sim->E == sim->A) return;
  const D3DXVECTOR4* P = sim->Positions.Data;
  const D3DXVECTOR4* n = sim->Normals.Data;
  for (UINT k = 0; k < sim->E - sim->A; ++k) {
    const SClothInterpNode& r = sim->Interp[k];
    // Interpolated outputs follow the attached nodes, so entry k writes slot N + A + k.
    const UINT out = sim->N + sim->A + k;
    D3DXVECTOR4 pos(0, 0, 0, 0), t1(0, 0, 0, 0), t2(0, 0, 0, 0);
    // Form A is a 4×4 tensor product with Nodes in rows of v. Each control point is pushed out
    // along its normal by Offset before being weighted, while the tangents use the unpushed
    // points.
    if (sim->InterpFormA) {
      for (int v = 0; v < 4; ++v)
        for (int u = 0; u < 4; ++u) {
          const int j = r.Nodes[4 * v + u];
          const float w = r.W0[u] * r.W1[v];
          pos += Scale3(Add3(P[j], Scale3(n[j], r.Offset)), w);
          t1 += Scale3(P[j], r.W0[u] * r.W3[v]);
          t2 += Scale3(P[j], r.W2[u] * r.W1[v]);
        }
      sim->Normals[out] = Normalize3(Cross3(t1, t2));
    } else {
      for (int m = 0; m < 16; ++m) {
        const int j = r.Nodes[m];
        pos += Scale3(Add3(P[j], Scale3(n[j], r.Offset)), r.W0[m]);
        t1 += Scale3(P[j], r.W1[m]);
        t2 += Scale3(P[j], r.W2[m]);
      }
      // Form B crosses its tangents in the opposite order from form A.
      sim->Normals[out] = Normalize3(Cross3(t2, t1));
    }
    pos.w = 0.0f;
    sim->Positions[out] = pos;
  }
}
