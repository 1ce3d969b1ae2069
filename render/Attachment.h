// IAttachment: the node matrices of an object that others can hang on. N is
// the world matrix of node i (GetNodeMatrix), L the same matrix with its axes
// renormalised (GetNodeLocalMatrix: position and orientation without scale).
// Products follow the row-vector convention (v' = v x M). Everything but the
// two node queries is built on them here; objects may re-implement any of
// them with the same results. The first operation doubles as the connector
// interface's matrix query.
#pragma once

#include "platform/d3dx9/D3DX9.h"

namespace vsg {
class IConnector {
 public:
  virtual void GetMatrix(D3DXMATRIX* out, int node) = 0;

 protected:
  ~IConnector() = default;
};
}  // namespace vsg

class IAttachment : public vsg::IConnector {
 public:
  void GetMatrix(D3DXMATRIX* out, int node) override { GetNodeMatrix(out, node); }
  virtual void GetInverseMatrix(D3DXMATRIX* out, int node) { GetNodeInverseMatrix(out, node); }
  virtual void TransformPoint(D3DXVECTOR4* out, const D3DXVECTOR4& v, int node) { TransformByNode(out, v, node); }
  virtual void MultiplyMatrix(D3DXMATRIX* out, const D3DXMATRIX& m, int node) { MulNode(out, m, node); }
  virtual void GetNodeMatrix(D3DXMATRIX* out, int node) = 0;
  virtual void GetNodeLocalMatrix(D3DXMATRIX* out, int node) = 0;
  virtual void GetNodeInverseMatrix(D3DXMATRIX* out, int node);
  virtual void GetNodeLocalInverseMatrix(D3DXMATRIX* out, int node);
  virtual void MulNodeLocal(D3DXMATRIX* out, const D3DXMATRIX& m, int node);
  virtual void MulNode(D3DXMATRIX* out, const D3DXMATRIX& m, int node);
  virtual void TransformNormalByNode(D3DXVECTOR4* out, const D3DXVECTOR4& v, int node);
  virtual void TransformByNode(D3DXVECTOR4* out, const D3DXVECTOR4& v, int node);
  virtual void TransformRowsByNodeLocal(D3DXMATRIX* out, const D3DXMATRIX& m, int node);
  virtual void NodeMul(D3DXMATRIX* out, const D3DXMATRIX& m, int node);
  virtual void MulNodeLocalInverse(D3DXMATRIX* out, const D3DXMATRIX& m, int node);
  virtual void MulNodeInverse(D3DXMATRIX* out, const D3DXMATRIX& m, int node);
  virtual void TransformNormalByNodeInverse(D3DXVECTOR4* out, const D3DXVECTOR4& v, int node);
  virtual void TransformByNodeInverse(D3DXVECTOR4* out, const D3DXVECTOR4& v, int node);
  virtual void NodeLocalInverseMul(D3DXMATRIX* out, const D3DXMATRIX& m, int node);
  virtual void NodeInverseMul(D3DXMATRIX* out, const D3DXMATRIX& m, int node);

  // L from N: rows 0..2 rebuilt looking along N's row 2 with N's row 1 up.
  static void LocalFromNode(D3DXMATRIX* out, const D3DXMATRIX& n);

 protected:
  ~IAttachment() = default;
};
