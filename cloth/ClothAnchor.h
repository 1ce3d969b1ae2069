// SClothAnchorSource: what the world matrix of node n is now (and was in the
// rest pose) for the owner of a cloth: the bones of a model, the nodes of
// some other attachment through a callback, or a fixed identity matrix. The
// record selects one of three fixed operation tables by its kind.
//
// Products follow the row-vector convention: MulLeft gives m * M(node),
// MulRight M(node) * m. A bone-kind node outside the model's frames answers
// the identity.
#pragma once

#include "platform/d3dx9/D3DX9.h"

class CChildModelObject;
class IAttachment;

// Writes the world matrix of `node` for the user value.
using ClothNodeMatrixCallback = void (*)(D3DXMATRIX* out, int node, void* user);

struct SClothAnchorSource;

// The ten operations, in table order.
struct SClothAnchorOps {
  BOOL (*IsReady)(const SClothAnchorSource& s);
  BOOL (*IsAvailable)(const SClothAnchorSource& s);
  void (*GetMatrix)(const SClothAnchorSource& s, int node, D3DXMATRIX* out);
  void (*GetInverseMatrix)(const SClothAnchorSource& s, int node, D3DXMATRIX* out);
  void (*MulLeft)(const SClothAnchorSource& s, int node, D3DXMATRIX* out, const D3DXMATRIX& m);
  void (*MulRight)(const SClothAnchorSource& s, int node, D3DXMATRIX* out, const D3DXMATRIX& m);
  void (*GetRestMatrix)(const SClothAnchorSource& s, int node, D3DXMATRIX* out);
  void (*GetRestInverseMatrix)(const SClothAnchorSource& s, int node, D3DXMATRIX* out);
  void (*MulRestLeft)(const SClothAnchorSource& s, int node, D3DXMATRIX* out, const D3DXMATRIX& m);
  void (*MulRestRight)(const SClothAnchorSource& s, int node, D3DXMATRIX* out, const D3DXMATRIX& m);
};

struct SClothAnchorSource {
  const SClothAnchorOps* ops;
  // Bone kind: the model; node kind: the callback's user value.
  void* subject = nullptr;
  ClothNodeMatrixCallback callback = nullptr;

  SClothAnchorSource();

  BOOL IsReady() const { return ops->IsReady(*this); }
  BOOL IsAvailable() const { return ops->IsAvailable(*this); }
  void GetMatrix(int node, D3DXMATRIX* out) const { ops->GetMatrix(*this, node, out); }
  void GetInverseMatrix(int node, D3DXMATRIX* out) const { ops->GetInverseMatrix(*this, node, out); }
  void MulLeft(int node, D3DXMATRIX* out, const D3DXMATRIX& m) const { ops->MulLeft(*this, node, out, m); }
  void MulRight(int node, D3DXMATRIX* out, const D3DXMATRIX& m) const { ops->MulRight(*this, node, out, m); }
  void GetRestMatrix(int node, D3DXMATRIX* out) const { ops->GetRestMatrix(*this, node, out); }
  void GetRestInverseMatrix(int node, D3DXMATRIX* out) const { ops->GetRestInverseMatrix(*this, node, out); }
  void MulRestLeft(int node, D3DXMATRIX* out, const D3DXMATRIX& m) const { ops->MulRestLeft(*this, node, out, m); }
  void MulRestRight(int node, D3DXMATRIX* out, const D3DXMATRIX& m) const { ops->MulRestRight(*this, node, out, m); }
};

// The identity kind (what a new record is).
void SetIdentityAnchorSource(SClothAnchorSource* source);
// The bone kind on a model instance (its frames now, its model data's bind
// pose at rest, times the parent's bind pose when it hangs under one).
void SetBoneAnchorSource(SClothAnchorSource* source, CChildModelObject* model);
// The node kind with a callback and its user value.
void SetNodeAnchorSource(SClothAnchorSource* source, ClothNodeMatrixCallback callback, void* user);
// The node kind over an attachment's GetNodeMatrix.
void SetAttachmentAnchorSource(SClothAnchorSource* source, IAttachment* attachment);

bool IsBoneAnchorSource(const SClothAnchorSource& source);
// The attachment an anchor source hangs on: the model for the bone kind,
// the attachment of the node kind made over one; null otherwise (the
// identity kind, a node kind over some other callback).
IAttachment* GetAnchorAttachment(const SClothAnchorSource& source);
// The model of the bone kind; null for the other kinds.
CChildModelObject* GetAnchorModel(const SClothAnchorSource& source);
