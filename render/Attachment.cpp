#include "render/Attachment.h"

#include "core/MathUtil.h"
#include "core/VectorOps.h"

void IAttachment::LocalFromNode(D3DXMATRIX* out, const D3DXMATRIX& n) {
  D3DXMATRIX l = n;
  Matrix34LookDirection(&l, vecops::Row(n, 2), vecops::Row(n, 1));
  vecops::SetRow(&l, 3, vecops::Row(n, 3));
  *out = l;
}

void IAttachment::GetNodeInverseMatrix(D3DXMATRIX* out, int node) {
  D3DXMATRIX n;
  GetNodeMatrix(&n, node);
  MatrixInverseAffine(out, n);
}

void IAttachment::GetNodeLocalInverseMatrix(D3DXMATRIX* out, int node) {
  D3DXMATRIX l;
  GetNodeLocalMatrix(&l, node);
  MatrixInverseRigid(out, l);
}

void IAttachment::MulNodeLocal(D3DXMATRIX* out, const D3DXMATRIX& m, int node) {
  D3DXMATRIX l, a = m;
  GetNodeLocalMatrix(&l, node);
  D3DXMatrixMultiply(out, &a, &l);
}

void IAttachment::MulNode(D3DXMATRIX* out, const D3DXMATRIX& m, int node) {
  D3DXMATRIX n, a = m;
  GetNodeMatrix(&n, node);
  D3DXMatrixMultiply(out, &a, &n);
}

void IAttachment::TransformNormalByNode(D3DXVECTOR4* out, const D3DXVECTOR4& v, int node) {
  D3DXMATRIX n;
  GetNodeMatrix(&n, node);
  *out = vecops::TransformNormal(v, n, v.w);
}

void IAttachment::TransformByNode(D3DXVECTOR4* out, const D3DXVECTOR4& v, int node) {
  D3DXMATRIX n;
  GetNodeMatrix(&n, node);
  const D3DXVECTOR4 in = v;
  D3DXVec4Transform(out, &in, &n);
}

void IAttachment::TransformRowsByNodeLocal(D3DXMATRIX* out, const D3DXMATRIX& m, int node) {
  D3DXMATRIX l, a = m;
  GetNodeLocalMatrix(&l, node);
  MatrixTransformRows(out, a, l);
}

void IAttachment::NodeMul(D3DXMATRIX* out, const D3DXMATRIX& m, int node) {
  D3DXMATRIX n, a = m;
  GetNodeMatrix(&n, node);
  D3DXMatrixMultiply(out, &n, &a);
}

void IAttachment::MulNodeLocalInverse(D3DXMATRIX* out, const D3DXMATRIX& m, int node) {
  D3DXMATRIX li, a = m;
  GetNodeLocalInverseMatrix(&li, node);
  D3DXMatrixMultiply(out, &a, &li);
}

void IAttachment::MulNodeInverse(D3DXMATRIX* out, const D3DXMATRIX& m, int node) {
  D3DXMATRIX ni, a = m;
  GetNodeInverseMatrix(&ni, node);
  D3DXMatrixMultiply(out, &a, &ni);
}

void IAttachment::TransformNormalByNodeInverse(D3DXVECTOR4* out, const D3DXVECTOR4& v, int node) {
  D3DXMATRIX ni;
  GetNodeInverseMatrix(&ni, node);
  *out = vecops::TransformNormal(v, ni, v.w);
}

void IAttachment::TransformByNodeInverse(D3DXVECTOR4* out, const D3DXVECTOR4& v, int node) {
  D3DXMATRIX ni;
  GetNodeInverseMatrix(&ni, node);
  const D3DXVECTOR4 in = v;
  D3DXVec4Transform(out, &in, &ni);
}

void IAttachment::NodeLocalInverseMul(D3DXMATRIX* out, const D3DXMATRIX& m, int node) {
  D3DXMATRIX li, a = m;
  GetNodeLocalInverseMatrix(&li, node);
  D3DXMatrixMultiply(out, &li, &a);
}

void IAttachment::NodeInverseMul(D3DXMATRIX* out, const D3DXMATRIX& m, int node) {
  D3DXMATRIX ni, a = m;
  GetNodeInverseMatrix(&ni, node);
  D3DXMatrixMultiply(out, &ni, &a);
}
