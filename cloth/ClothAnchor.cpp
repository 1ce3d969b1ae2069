/*
 * Implements the three anchor kinds as constant operation tables. Each SClothAnchorSource points
 * at one table, and the Set functions rewrite table, subject and callback together, so a record
 * never mixes kinds. The identity table answers the identity for every matrix and hands m back for
 * every product. The bone table reads the model's frame records for the current pose and its bind
 * pose for the rest pose; the node table asks the callback for both. The queries at the end tell
 * kinds apart by the table pointer, and the attachment form by its callback address.
 */
#include "cloth/ClothAnchor.h"

#include "core/MathUtil.h"
#include "render/Attachment.h"
#include "render/ChildModelObject.h"

namespace {

// Every table uses this for both IsReady and IsAvailable, so no kind ever reports itself unready.
BOOL Always(const SClothAnchorSource&) {
  return TRUE;
}

// ---- identity kind ----

void IdentityMatrix(const SClothAnchorSource&, int, D3DXMATRIX* out) {
  D3DXMatrixIdentity(out);
}
// Identity times m is m in either order, so one function fills MulLeft, MulRight and both rest
// products.
void IdentityMul(const SClothAnchorSource&, int, D3DXMATRIX* out, const D3DXMATRIX& m) {
  *out = m;
}

// Entries follow the SClothAnchorOps order; the identity's inverse is the identity, so
// IdentityMatrix fills all four matrix slots.
const SClothAnchorOps kIdentityOps = {Always,      Always,         IdentityMatrix, IdentityMatrix, IdentityMul,
                                      IdentityMul, IdentityMatrix, IdentityMatrix, IdentityMul,    IdentityMul};

// ---- bone kind ----

const CChildModelObject* ModelOf(const SClothAnchorSource& s) {
  return static_cast<const CChildModelObject*>(s.subject);
}

// M(node): the frame record's world matrix; identity for a node outside the
// model's frames.
void BoneMatrix(const SClothAnchorSource& s, int node, D3DXMATRIX* out) {
  const CChildModelObject* model = ModelOf(s);
  // A null model, a negative node, or one at or past the frame count all fall back to the
  // identity.
  if (model && node >= 0 && static_cast<DWORD>(node) < model->GetFrames().Count()) {
    *out = model->GetFrames().frames[node].world;
  } else {
    D3DXMatrixIdentity(out);
  }
}
void BoneInverse(const SClothAnchorSource& s, int node, D3DXMATRIX* out) {
  D3DXMATRIX m;
  BoneMatrix(s, node, &m);
  MatrixInverseAffine(out, m);
}
void BoneMulLeft(const SClothAnchorSource& s, int node, D3DXMATRIX* out, const D3DXMATRIX& m) {
  // m is copied into a before the product, so a caller may pass the same matrix as out and m.
  D3DXMATRIX n, a = m;
  BoneMatrix(s, node, &n);
  // Row-vector order: a * n applies m first and the node's world matrix after, giving m * M(node).
  D3DXMatrixMultiply(out, &a, &n);
}
void BoneMulRight(const SClothAnchorSource& s, int node, D3DXMATRIX* out, const D3DXMATRIX& m) {
  D3DXMATRIX n, b = m;
  BoneMatrix(s, node, &n);
  // Here the node's matrix comes first: M(node) * m.
  D3DXMatrixMultiply(out, &n, &b);
}
// R(node): the bind pose, times the parent's bind pose at the parent frame
// when the model hangs under another model.
void BoneRest(const SClothAnchorSource& s, int node, D3DXMATRIX* out) {
  const CChildModelObject* model = ModelOf(s);
  const CDXModelDataXVM2* data = model ? model->GetModelData() : nullptr;
  // Without model data, or for a negative node, the rest pose is the identity.
  if (!data || node < 0) {
    D3DXMatrixIdentity(out);
    return;
  }
  data->GetBindPoseMatrix(out, static_cast<DWORD>(node));
  const CChildModelObject* parent = model->GetAttachParent();
  // A negative parent frame means the model hangs under no frame, so the bind pose stands alone.
  if (parent && parent->GetModelData() && model->GetParentFrame() >= 0) {
    D3DXMATRIX p, r = *out;
    parent->GetModelData()->GetBindPoseMatrix(&p, static_cast<DWORD>(model->GetParentFrame()));
    // r * p carries the model's bind pose into the parent's bind pose at that frame.
    D3DXMatrixMultiply(out, &r, &p);
  }
}
void BoneRestInverse(const SClothAnchorSource& s, int node, D3DXMATRIX* out) {
  D3DXMATRIX m;
  BoneRest(s, node, &m);
  MatrixInverseAffine(out, m);
}
void BoneMulRestLeft(const SClothAnchorSource& s, int node, D3DXMATRIX* out, const D3DXMATRIX& m) {
  D3DXMATRIX r, a = m;
  BoneRest(s, node, &r);
  D3DXMatrixMultiply(out, &a, &r);
}
void BoneMulRestRight(const SClothAnchorSource& s, int node, D3DXMATRIX* out, const D3DXMATRIX& m) {
  D3DXMATRIX r, b = m;
  BoneRest(s, node, &r);
  D3DXMatrixMultiply(out, &r, &b);
}

const SClothAnchorOps kBoneOps = {Always,       Always,   BoneMatrix,      BoneInverse,     BoneMulLeft,
                                  BoneMulRight, BoneRest, BoneRestInverse, BoneMulRestLeft, BoneMulRestRight};

// ---- node kind ----

void NodeMatrix(const SClothAnchorSource& s, int node, D3DXMATRIX* out) {
  if (s.callback) {
    s.callback(out, node, s.subject);
  } else {
    D3DXMatrixIdentity(out);
  }
}
void NodeInverse(const SClothAnchorSource& s, int node, D3DXMATRIX* out) {
  D3DXMATRIX m;
  NodeMatrix(s, node, &m);
  MatrixInverseAffine(out, m);
}
void NodeMulLeft(const SClothAnchorSource& s, int node, D3DXMATRIX* out, const D3DXMATRIX& m) {
  D3DXMATRIX n, a = m;
  NodeMatrix(s, node, &n);
  D3DXMatrixMultiply(out, &a, &n);
}
void NodeMulRight(const SClothAnchorSource& s, int node, D3DXMATRIX* out, const D3DXMATRIX& m) {
  D3DXMATRIX n, b = m;
  NodeMatrix(s, node, &n);
  D3DXMatrixMultiply(out, &n, &b);
}

// The node kind has no separate rest pose: its rest slots reuse the current-matrix functions, so
// rest and current answers both come from the callback.
const SClothAnchorOps kNodeOps = {Always,       Always,     NodeMatrix,  NodeInverse, NodeMulLeft,
                                  NodeMulRight, NodeMatrix, NodeInverse, NodeMulLeft, NodeMulRight};

// Adapts an IAttachment to the callback signature; its address also marks a node source as one
// made over an attachment.
void AttachmentMatrix(D3DXMATRIX* out, int node, void* user) {
  static_cast<IAttachment*>(user)->GetNodeMatrix(out, node);
}

}  // namespace

// Starts as the identity kind; subject and callback take their null defaults from the declaration.
SClothAnchorSource::SClothAnchorSource() : ops(&kIdentityOps) {}

void SetIdentityAnchorSource(SClothAnchorSource* source) {
  source->ops = &kIdentityOps;
  source->subject = nullptr;
  source->callback = nullptr;
}

void SetBoneAnchorSource(SClothAnchorSource* source, CChildModelObject* model) {
  source->ops = &kBoneOps;
  source->subject = model;
  source->callback = nullptr;
}

void SetNodeAnchorSource(SClothAnchorSource* source, ClothNodeMatrixCallback callback, void* user) {
  source->ops = &kNodeOps;
  source->subject = user;
  source->callback = callback;
}

void SetAttachmentAnchorSource(SClothAnchorSource* source, IAttachment* attachment) {
  // Routing through AttachmentMatrix is what lets GetAnchorAttachment hand the attachment back
  // later.
  SetNodeAnchorSource(source, AttachmentMatrix, attachment);
}

bool IsBoneAnchorSource(const SClothAnchorSource& source) {
  return source.ops == &kBoneOps;
}

IAttachment* GetAnchorAttachment(const SClothAnchorSource& source) {
  if (source.ops == &kBoneOps) return static_cast<CChildModelObject*>(source.subject);
  // A node source over any other callback answers null, since its user value has no known type.
  if (source.ops == &kNodeOps && source.callback == &AttachmentMatrix) return static_cast<IAttachment*>(source.subject);
  return nullptr;
}

CChildModelObject* GetAnchorModel(const SClothAnchorSource& source) {
  return source.ops == &kBoneOps ? static_cast<CChildModelObject*>(source.subject) : nullptr;
}
