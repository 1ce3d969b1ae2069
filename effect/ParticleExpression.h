// The particle engine's expressions: a tree of nodes flattened into 32-bit
// words, evaluated by recursive descent against a context record whose
// fields the nodes read by byte offset. Nodes produce scalars, vectors,
// matrices, cosine/sine pairs, record spans, or fill the global registers.
//
// Streams are checked once at load (ValidateExpressionNode): every operand
// inside the code, selection lengths equal to what they skip, self-relative
// constants inside the code, nesting at most psys::expr::kMaxDepth. Code
// that passed the check evaluates as the tree it encodes.
//
// The code lives in blocks that the engine rewrites in place, so the words
// the evaluator meets may differ from the ones that were checked. Whatever
// they are, one evaluation stays bounded in time and stack and never reads
// outside the code span (see CExprCursor): where the words cannot be walked
// as checked code would be, the node gives its neutral value (0, the zero
// vector, the identity matrix, the angle 0, an empty span, no store) and the
// walk ends. Context fields are read through the context's span (an offset
// past the record reads 0) and references are followed only when they
// resolve.
#pragma once

#include <cstdint>

#include "effect/ParticleFormat.h"
#include "platform/d3dx9/D3DX9.h"

// A record the engine works on: its bytes and their number. An empty span
// (null, 0) stands for a reference that did not resolve.
struct SRecordSpan {
  BYTE* data = nullptr;
  DWORD size = 0;
};

// The owner of the frame sources of composites that carry one of their own
// (the particle element): a field's update hands it the composite, which
// it re-binds through its container and, when nothing changed, advances by
// dt, as it does its emitters' frames.
class IFieldFrameHost {
 public:
  virtual void AdvanceFieldFrame(DWORD field, float dt) = 0;

 protected:
  ~IFieldFrameHost() = default;
};

// Resolves the 32-bit references that records hold in place of addresses
// (block or heap offsets); the particle element implements it.
class IRecordResolver {
 public:
  virtual ~IRecordResolver() = default;
  // The record a reference names, or an empty span for 0 or a reference
  // that does not resolve.
  virtual SRecordSpan ResolveRecord(DWORD reference) const = 0;
  // Runs the first operation of the record a reference names (the record's
  // update); nothing for a reference that does not resolve.
  virtual void RunRecordUpdate(DWORD reference) const = 0;
};

// What a node reads: the context record and the resolver for references in
// it (null: no reference resolves).
struct SExprContext {
  SRecordSpan record;
  const IRecordResolver* resolver = nullptr;

  float ReadFloat(DWORD offset) const;
  DWORD ReadWord(DWORD offset) const;
  // 4 or 16 floats; zeros where the field does not lie inside the record.
  D3DXVECTOR4 ReadVector(DWORD offset) const;
  D3DXMATRIX ReadMatrix(DWORD offset) const;
  SExprContext With(SRecordSpan other) const { return {other, resolver}; }
  SExprContext Resolve(DWORD fieldOffset) const;
};

// The evaluator's position in a code span and the bounds of one walk over
// it. Reads past the end give 0 and leave the cursor at the end. The walk:
// - nests nodes at most psys::expr::kMaxDepth deep, a root being at depth 1
//   as the check counts: a deeper node does not run;
// - spends one step per node from a budget of one step per word of code,
//   plus one (checked code runs each node at most once, and every node holds
//   at least its opcode word): once spent, no node runs;
// - moves only forward and stays inside the code: a jump elsewhere (a
//   selection length, a skipped body) ends the walk, as does a
//   self-relative constant outside the code;
// - cuts the counts it loops over to what the rest of the code can hold.
// A node that does not run gives its neutral value; ending the walk puts
// the cursor at the end of the code and spends the budget, so that every
// node after it gives its neutral value at once.
class CExprCursor {
 public:
  CExprCursor(const BYTE* code, DWORD size, DWORD position = 0)
      : m_code(code), m_size(size), m_pos(position), m_steps(size / 4 + 1) {}
  DWORD Position() const { return m_pos; }
  DWORD Word();
  float Float();
  // The float at a byte position of the code, without moving; 0 outside it.
  float FloatAt(std::uint64_t position) const;
  const BYTE* Code() const { return m_code; }
  DWORD Size() const { return m_size; }

  // Moves forward to `position`, which must lie between the cursor and the
  // end of the code; otherwise ends the walk and returns false.
  bool MoveTo(std::uint64_t position);
  // `count` items of at least `itemWords` words each, cut to what the code
  // behind the cursor can hold and, when `countMax` is not 0, to it.
  DWORD Count(DWORD count, DWORD itemWords, DWORD countMax = 0) const;
  // Ends the walk: the cursor at the end of the code, no steps left.
  void End() {
    m_pos = m_size;
    m_steps = 0;
  }

  // One node's stay: EnterNode goes one level deeper and spends a step;
  // false (and the walk ended) beyond the depth or without steps, and the
  // node must not run. Every EnterNode is paired with a LeaveNode.
  bool EnterNode() {
    if (++m_depth > psys::expr::kMaxDepth || m_steps == 0) {
      End();
      return false;
    }
    --m_steps;
    return true;
  }
  void LeaveNode() { --m_depth; }

 private:
  const BYTE* m_code;
  DWORD m_size;
  DWORD m_pos;
  DWORD m_steps;
  DWORD m_depth = 0;
};

// The global registers: matrices M0, M1 and vectors V0..V3, one set for the
// whole engine, written only by store nodes.
struct SExprRegisters {
  D3DXMATRIX m[2];
  D3DXVECTOR4 v[4];
};
const SExprRegisters& GetExpressionRegisters();
// Zeroes the registers: for tests.
void ClearExpressionRegisters();

// Checks one node of `family` at `position` of the code span, and the nodes
// inside it, `depth` being the nesting depth of that node (1 for a root that
// nothing wraps). On success `end` is the byte position behind the node.
bool ValidateExpressionNode(const BYTE* code, DWORD size, DWORD position, psys::EExprFamily family, DWORD depth,
                            DWORD* end);
// An expression record: the 12-byte header and a node of `family` whose code
// runs to the end of the span (constants may follow the node).
bool ValidateExpression(const BYTE* record, DWORD size, psys::EExprFamily family, DWORD depth);

// Preparation: fills the noise tables once per process and sets the
// expression's prepared flag; release clears it.
void PrepareExpression(BYTE* record, DWORD size);
void ReleaseExpression(BYTE* record, DWORD size);

// Evaluation of one node at the cursor, which ends behind it (at the end of
// the code when the walk ended).
float EvalScalar(CExprCursor& cursor, const SExprContext& context);
void EvalVector(CExprCursor& cursor, const SExprContext& context, D3DXVECTOR4* out);
void EvalMatrix(CExprCursor& cursor, const SExprContext& context, D3DXMATRIX* out);
void EvalAngle(CExprCursor& cursor, const SExprContext& context, float* cosOut, float* sinOut);
SRecordSpan EvalReference(CExprCursor& cursor, const SExprContext& context);
void EvalStore(CExprCursor& cursor, const SExprContext& context);

// Convenience for whole expression records (header + code).
float EvalScalarExpression(const BYTE* record, DWORD size, const SExprContext& context);
void EvalVectorExpression(const BYTE* record, DWORD size, const SExprContext& context, D3DXVECTOR4* out);
void EvalMatrixExpression(const BYTE* record, DWORD size, const SExprContext& context, D3DXMATRIX* out);
