/*
 * Builds the binary data of particle effects and reads it back as text. Expression trees made by
 * the builder functions are either encoded by CEncoder, which walks each opcode's operand letters
 * from psys::OpcodeTable, or evaluated on the host by CTreeEval with the same opcode numbers.
 * Tracks, shapes, sequences, operators, force fields, pools, spawners and emitters are appended to
 * a ParticleBlockWriter through AddRecord, and their pointer fields are patched afterwards with
 * Link, so a record must be added before any field in it is linked, while its target may be added
 * earlier or later. Build then appends the list tables and header values, and the Dump functions
 * decode code, tracks and blocks with bounds checks.
 */
#include "tools/datagen/EffectCompiler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string_view>

#include "core/ByteReader.h"

namespace datagen::fx {

using psys::EExprFamily;

namespace {

// Short names for the expression families, used as the Op template argument and as the results of
// FamilyOfLetter.
constexpr EExprFamily kS = EExprFamily::Scalar;
constexpr EExprFamily kV = EExprFamily::Vector;
constexpr EExprFamily kM = EExprFamily::Matrix;
constexpr EExprFamily kA = EExprFamily::Angle;
constexpr EExprFamily kR = EExprFamily::Reference;
constexpr EExprFamily kT = EExprFamily::Store;

// Appends zero bytes until the size is a multiple of 16; a size of 20 grows to 32, while 0 or 48
// stay as they are.
void PadTo16(Bytes& out) {
  while (out.size() % 16 != 0) out.push_back(0);
}

// Returns the index of the bracket closing the one at open, counting '{' and '[' as one kind of
// opener and '}' and ']' as one kind of closer; for "L[WF]" and open 1 it returns 4. With no
// closer it returns ops.size(), so the callers' substrings run to the end of the string.
std::size_t FindClose(std::string_view ops, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < ops.size(); ++i) {
    if (ops[i] == '{' || ops[i] == '[') ++depth;
    if ((ops[i] == '}' || ops[i] == ']') && --depth == 0) return i;
  }
  return ops.size();
}

// Maps an operand letter to the family the child node must have; any other letter, such as the 'B'
// that the dumper also treats as a node, yields own, the family of the node holding the operand.
EExprFamily FamilyOfLetter(char c, EExprFamily own) {
  switch (c) {
    case 'S':
      return kS;
    case 'V':
      return kV;
    case 'M':
      return kM;
    case 'A':
      return kA;
    case 'R':
      return kR;
    case 'T':
      return kT;
    default:
      return own;
  }
}

// Writes nodes by walking each opcode's operand letters against the node's
// operand list; constants are collected and placed behind the root node.
class CEncoder {
 public:
  // Encodes one node and, recursively, its children inline: the opcode word, then one entry per
  // letter of the opcode's operand string. count is this node's repeat counter, set by an 'n' or
  // 'p' operand and read by a later '{...}' group. On failure the bytes already written stay in
  // m_out, and EncodeNode returns without using them.
  bool Node(const ExprNode& node) {
    const psys::SOpcodeTable table = psys::OpcodeTable(node.family);
    // An opcode past the family's table is rejected before anything is written for this node.
    if (node.op >= table.count) return false;
    AppendU32(m_out, node.op);
    std::size_t next = 0;
    DWORD count = 0;
    // Success also needs every operand consumed: a node with more operands than its letters call
    // for fails here.
    return Items(node, table.ops[node.op].operands, next, count) && next == node.operands.size();
  }

  // Places the constants behind the code and patches their offsets.
  void Finish() {
    // Each constant's floats go at the current end, in the order the placeholders were written,
    // and the placeholder receives the byte distance from itself to the floats; a placeholder at
    // byte 8 with the code 24 bytes long gets 16. Because the distance is relative, a later prefix
    // such as the expression header leaves it valid. Call once, after Node.
    for (const auto& [wordAt, values] : m_constants) {
      const std::size_t target = m_out.size();
      for (float v : values) AppendF32(m_out, v);
      PutU32(m_out, wordAt, static_cast<DWORD>(target - wordAt));
    }
  }
  Bytes& Out() { return m_out; }

 private:
  // Walks one operand string, advancing next through node.operands; 'L[...]' and '{...}' recurse
  // on their bracketed contents with the same next, so operands are consumed strictly in letter
  // order.
  bool Items(const ExprNode& node, std::string_view ops, std::size_t& next, DWORD& count) {
    for (std::size_t i = 0; i < ops.size(); ++i) {
      const char c = ops[i];
      // 'L' must be followed by '[': a zero length word is written first and patched once the
      // bracketed contents are encoded.
      if (c == 'L') {
        const std::size_t close = FindClose(ops, i + 1);
        const std::size_t lengthAt = m_out.size();
        AppendU32(m_out, 0);
        if (!Items(node, ops.substr(i + 2, close - i - 2), next, count)) return false;
        // The length counts the words written after the length word itself: with the word at 4 and
        // m_out at 20 afterwards, (20 - 4 - 4) / 4 gives 3. Every entry written is four bytes, so
        // the division is exact.
        PutU32(m_out, lengthAt, static_cast<DWORD>((m_out.size() - lengthAt - 4) / 4));
        i = close;
        continue;
      }
      // Repeats the braced group count times, using the count most recently set by an 'n' or 'p'
      // at this level; a count of 0 writes nothing for the group. Each repetition gets its own
      // scratch counter, so an 'n' inside the group cannot change how many times it repeats.
      if (c == '{') {
        const std::size_t close = FindClose(ops, i);
        for (DWORD k = 0; k < count; ++k) {
          DWORD unused = 0;
          if (!Items(node, ops.substr(i + 1, close - i - 1), next, unused)) return false;
        }
        i = close;
        continue;
      }
      // Every other letter takes exactly one operand; running out of operands fails the whole
      // encode.
      if (next >= node.operands.size()) return false;
      const Operand& o = node.operands[next++];
      switch (c) {
        case 'F':
          if (o.kind != Operand::Kind::Float) return false;
          AppendF32(m_out, o.f);
          break;
        // All these letters write a plain word; only 'n' and 'p' also set the repeat count.
        case 'W':
        case 'O':
        case 'q':
        case 'k':
        case 'n':
        case 'p':
          if (o.kind != Operand::Kind::Word) return false;
          AppendU32(m_out, o.w);
          // 'p' repeats at least once, a word of 0 still giving a count of 1, while 'n' with 0
          // skips the group.
          if (c == 'n') count = o.w;
          if (c == 'p') count = std::max<DWORD>(o.w, 1);
          break;
        // 'c' needs exactly 4 floats and 'C' exactly 16; a zero word is left as the placeholder
        // and its position recorded for Finish.
        case 'c':
        case 'C':
          if (o.kind != Operand::Kind::Constant || o.constant.size() != (c == 'c' ? 4u : 16u)) return false;
          m_constants.emplace_back(m_out.size(), o.constant);
          AppendU32(m_out, 0);
          break;
        // Any letter not handled above is a child node whose family must match the letter, or the
        // holder's own family for unknown letters; the child is encoded inline at this point.
        default:
          if (o.kind != Operand::Kind::Node || !o.node || o.node->family != FamilyOfLetter(c, node.family))
            return false;
          if (!Node(*o.node)) return false;
          break;
      }
    }
    return true;
  }

  Bytes m_out;
  // Pairs of a placeholder's byte position in m_out and the floats Finish places for it, in
  // encoding order.
  std::vector<std::pair<std::size_t, std::vector<float>>> m_constants;
};

// Binds the family at compile time so each builder below states only its opcode and operands; the
// opcode numbers must match the positions in psys::OpcodeTable for that family and the cases of
// CTreeEval.
template <EExprFamily Fam>
Typed<Fam> Op(DWORD op, std::vector<Operand> operands) {
  return Make<Fam>(op, std::move(operands));
}

// Operand layout shared by the Select builders with constant thresholds: selector node, case count
// word, then a float threshold and a body node per case, then the fallback node. Two cases give 7
// operands.
template <typename Case, typename Body>
std::vector<Operand> ConstCases(Scalar x, const std::vector<Case>& cases, const Body& otherwise) {
  std::vector<Operand> ops = {N(x), W(static_cast<DWORD>(cases.size()))};
  for (const auto& c : cases) {
    ops.push_back(F(c.threshold));
    ops.push_back(N(c.body));
  }
  ops.push_back(N(otherwise));
  return ops;
}
// Same layout as ConstCases, but each threshold is itself a node evaluated at run time.
template <typename Case, typename Body>
std::vector<Operand> NodeCases(Scalar x, const std::vector<Case>& cases, const Body& otherwise) {
  std::vector<Operand> ops = {N(x), W(static_cast<DWORD>(cases.size()))};
  for (const auto& c : cases) {
    ops.push_back(N(c.threshold));
    ops.push_back(N(c.body));
  }
  ops.push_back(N(otherwise));
  return ops;
}
// A count word followed by one node per value; an empty list gives the single word 0.
template <typename T>
std::vector<Operand> CountedNodes(const std::vector<T>& values) {
  std::vector<Operand> ops = {W(static_cast<DWORD>(values.size()))};
  for (const auto& v : values) ops.push_back(N(v));
  return ops;
}

}  // namespace

// Leaf operands: F and W fill the float or word field of an Operand, Const the float list used by
// the 'c' and 'C' letters.
Operand F(float v) {
  Operand o;
  o.kind = Operand::Kind::Float;
  o.f = v;
  return o;
}
Operand W(DWORD v) {
  Operand o;
  o.kind = Operand::Kind::Word;
  o.w = v;
  return o;
}
Operand Const(std::vector<float> values) {
  Operand o;
  o.kind = Operand::Kind::Constant;
  o.constant = std::move(values);
  return o;
}

// --- Scalars ---
Scalar Constant(float v) {
  // Scalar opcodes run from 0 to 46; each builder's operand order is what the letter string of its
  // opcode expects, and CEncoder rejects any mismatch.
  return Op<kS>(0, {F(v)});
}
// offset is a byte offset into the evaluation record; CTreeEval reads a float there, or 0 when
// four bytes do not fit.
Scalar Field(DWORD offset) {
  return Op<kS>(1, {W(offset)});
}
Scalar Random(float a, float b) {
  return Op<kS>(2, {F(a), F(b)});
}
Scalar Noise(Scalar x, float k, DWORD octaves) {
  return Op<kS>(3, {N(x), F(k), W(octaves)});
}
Scalar SignedNoise(Scalar x, float k, DWORD octaves) {
  return Op<kS>(4, {N(x), F(k), W(octaves)});
}
// The tree evaluator evaluates a, then evaluates body against a 4-byte record holding only that
// value, so Field(0) inside body reads a and any other offset reads 0.
Scalar Compose(Scalar a, Scalar body) {
  return Op<kS>(5, {N(a), N(body)});
}
// Operands are the count, the values and then body; the tree evaluator stores value i at byte 4 *
// i of a fresh record of psys::expr::kMaxLocalValues floats, so inside body Field(4) reads the
// second value.
Scalar Local(const std::vector<Scalar>& values, Scalar body) {
  std::vector<Operand> ops = CountedNodes(values);
  ops.push_back(N(body));
  return Op<kS>(6, std::move(ops));
}
Scalar Neg(Scalar a) {
  return Op<kS>(7, {N(a)});
}
Scalar Wrap(Scalar a, Scalar b) {
  return Op<kS>(8, {N(a), N(b)});
}
Scalar Wrap(Scalar a, float c) {
  return Op<kS>(9, {N(a), F(c)});
}
Scalar Add(Scalar a, Scalar b) {
  return Op<kS>(10, {N(a), N(b)});
}
Scalar Add(Scalar a, float c) {
  return Op<kS>(11, {N(a), F(c)});
}
Scalar Sub(Scalar a, Scalar b) {
  return Op<kS>(12, {N(a), N(b)});
}
Scalar Mul(Scalar a, Scalar b) {
  return Op<kS>(13, {N(a), N(b)});
}
Scalar Mul(Scalar a, float c) {
  return Op<kS>(14, {N(a), F(c)});
}
Scalar Div(Scalar a, Scalar b) {
  return Op<kS>(15, {N(a), N(b)});
}
Scalar Sum(const std::vector<Scalar>& values) {
  return Op<kS>(16, CountedNodes(values));
}
Scalar Product(const std::vector<Scalar>& values) {
  return Op<kS>(17, CountedNodes(values));
}
Scalar Square(Scalar a) {
  return Op<kS>(18, {N(a)});
}
Scalar Cube(Scalar a) {
  return Op<kS>(19, {N(a)});
}
// The coefficient count comes before x here, unlike the other counted forms; coefficients run from
// the constant term upward, as CTreeEval shows.
Scalar Poly(Scalar x, const std::vector<float>& coefficients) {
  std::vector<Operand> ops = {W(static_cast<DWORD>(coefficients.size())), N(x)};
  for (float c : coefficients) ops.push_back(F(c));
  return Op<kS>(20, std::move(ops));
}
// The EFunc value is used directly as the opcode, so its enumerators have to be scalar opcode
// numbers; CTreeEval treats 21 to 26 as sqrt, sin, cos, tan, exp and log.
Scalar Func(EFunc f, Scalar a) {
  return Op<kS>(static_cast<DWORD>(f), {N(a)});
}
Scalar IfNonNegative(Scalar x, Scalar body) {
  return Op<kS>(27, {N(x), N(body)});
}
Scalar Select(Scalar x, const std::vector<ScalarCase>& cases, Scalar otherwise) {
  return Op<kS>(28, ConstCases(x, cases, otherwise));
}
Scalar Select(Scalar x, const std::vector<ScalarNodeCase>& cases, Scalar otherwise) {
  return Op<kS>(29, NodeCases(x, cases, otherwise));
}
// Keys are written in the given order, unlike ImpulseTrack, which sorts them; CTreeEval compares x
// with the first key before looking at the count, so at least one key is expected.
Scalar Linear(Scalar x, const std::vector<Key>& keys) {
  std::vector<Operand> ops = {N(x), W(static_cast<DWORD>(keys.size()))};
  for (const Key& k : keys) {
    ops.push_back(F(k.t));
    ops.push_back(F(k.y));
  }
  return Op<kS>(30, std::move(ops));
}
// Operands: x, segment count, start t0, then per segment its end and four polynomial coefficients,
// then yEnd; two segments give 3 + 10 + 1 = 14 operands.
Scalar Cubic(Scalar x, float t0, const std::vector<CubicSegment>& segments, float yEnd) {
  std::vector<Operand> ops = {N(x), W(static_cast<DWORD>(segments.size())), F(t0)};
  for (const CubicSegment& s : segments)
    for (float v : {s.tEnd, s.c0, s.c1, s.c2, s.c3}) ops.push_back(F(v));
  ops.push_back(F(yEnd));
  return Op<kS>(31, std::move(ops));
}
// The three overloads take byte offsets of record fields; CTreeEval gives a * b / c, f0 f1 f2 /
// (f3 f4) and f0 f1 f2 f3 / (f4 f5 f6).
Scalar Ratio(DWORD a, DWORD b, DWORD c) {
  return Op<kS>(32, {W(a), W(b), W(c)});
}
Scalar Ratio(const std::array<DWORD, 5>& f) {
  std::vector<Operand> ops;
  for (DWORD o : f) ops.push_back(W(o));
  return Op<kS>(33, std::move(ops));
}
Scalar Ratio(const std::array<DWORD, 7>& f) {
  std::vector<Operand> ops;
  for (DWORD o : f) ops.push_back(W(o));
  return Op<kS>(34, std::move(ops));
}
Scalar Max(Scalar a, Scalar b) {
  return Op<kS>(35, {N(a), N(b)});
}
Scalar Max(Scalar a, float c) {
  return Op<kS>(36, {N(a), F(c)});
}
Scalar Min(Scalar a, Scalar b) {
  return Op<kS>(37, {N(a), N(b)});
}
Scalar Min(Scalar a, float c) {
  return Op<kS>(38, {N(a), F(c)});
}
Scalar Length(Vector v) {
  return Op<kS>(39, {N(v)});
}
Scalar LengthSquared(Vector v) {
  return Op<kS>(40, {N(v)});
}
Scalar Dot(Vector a, Vector b) {
  return Op<kS>(41, {N(a), N(b)});
}
Scalar Distance(Vector a, Vector b) {
  return Op<kS>(42, {N(a), N(b)});
}
Scalar DistanceSquared(Vector a, Vector b) {
  return Op<kS>(43, {N(a), N(b)});
}
// Then and Via (44, 45) have no case in CTreeEval, which yields 0 for them, as it does for the
// Random and noise forms.
Scalar Then(Store s, Scalar body) {
  return Op<kS>(44, {N(s), N(body)});
}
Scalar Via(DWORD field, Scalar body) {
  return Op<kS>(45, {W(field), N(body)});
}
Scalar OctaveSines(Scalar x, float k, DWORD octaves, float c, float d) {
  return Op<kS>(46, {N(x), F(k), W(octaves), F(c), F(d)});
}

// --- Vectors ---
Vector Copy(Vector v) {
  // Vector opcodes run from 0 to 38, numbered to match psys::OpcodeTable for vectors and the cases
  // of CTreeEval::V.
  return Op<kV>(0, {N(v)});
}
// The four floats are a 'c' constant: the code holds an offset word, and Finish places the values
// after the root node.
Vector ConstVector(float x, float y, float z, float w) {
  return Op<kV>(1, {Const({x, y, z, w})});
}
Vector VectorField(DWORD offset) {
  return Op<kV>(2, {W(offset)});
}
Vector Normalize(Vector v) {
  return Op<kV>(3, {N(v)});
}
Vector Add(Vector a, Vector b) {
  return Op<kV>(4, {N(a), N(b)});
}
Vector Sub(Vector a, Vector b) {
  return Op<kV>(5, {N(a), N(b)});
}
// Operands: term count, then a vector and a float weight per term; the overload below differs only
// in taking the weight as a scalar node.
Vector WeightedSum(const std::vector<std::pair<Vector, float>>& terms) {
  std::vector<Operand> ops = {W(static_cast<DWORD>(terms.size()))};
  for (const auto& [v, w] : terms) {
    ops.push_back(N(v));
    ops.push_back(F(w));
  }
  return Op<kV>(6, std::move(ops));
}
Vector WeightedSum(const std::vector<std::pair<Vector, Scalar>>& terms) {
  std::vector<Operand> ops = {W(static_cast<DWORD>(terms.size()))};
  for (const auto& [v, w] : terms) {
    ops.push_back(N(v));
    ops.push_back(N(w));
  }
  return Op<kV>(7, std::move(ops));
}
Vector Scale(Vector v, Scalar s) {
  return Op<kV>(8, {N(v), N(s)});
}
Vector Scale(Vector v, float s) {
  return Op<kV>(9, {N(v), F(s)});
}
Vector Cross(Vector a, Vector b) {
  return Op<kV>(10, {N(a), N(b)});
}
// In CTreeEval v is a row vector multiplied by a row-major matrix, so translation comes from
// elements 12 to 14, the layout Translate builds.
Vector Transform(Vector v, Matrix m) {
  return Op<kV>(11, {N(v), N(m)});
}
// CTreeEval does not normalize unit; it scales unit by dot(a, unit), so a non-unit vector scales
// the result by its squared length.
Vector Project(Vector a, Vector unit) {
  return Op<kV>(12, {N(a), N(unit)});
}
Vector ClosestOnLine(Vector a, Vector d, Vector c) {
  return Op<kV>(13, {N(a), N(d), N(c)});
}
Vector Perpendicular(Vector a, Vector unit) {
  return Op<kV>(14, {N(a), N(unit)});
}
Vector OnPlane(Vector a, Vector n, Vector c) {
  return Op<kV>(15, {N(a), N(n), N(c)});
}
Vector Mul(Vector a, Vector b) {
  return Op<kV>(16, {N(a), N(b)});
}
// Rotate and RotateAbout (17, 18) have no case in CTreeEval, which returns the zero vector for
// them.
Vector Rotate(Vector a, Vector axis, Angle angle) {
  return Op<kV>(17, {N(a), N(axis), N(angle)});
}
Vector RotateAbout(Vector a, Vector axis, Vector c, Angle angle) {
  return Op<kV>(18, {N(a), N(axis), N(c), N(angle)});
}
Vector MakeVector(Scalar x, Scalar y, Scalar z, float w) {
  return Op<kV>(19, {N(x), N(y), N(z), F(w)});
}
Vector Spherical(Angle a, Angle b, Scalar r, float w) {
  return Op<kV>(20, {N(a), N(b), N(r), F(w)});
}
Vector Cylindrical(Angle a, Scalar y, Scalar r, float w) {
  return Op<kV>(21, {N(a), N(y), N(r), F(w)});
}
Vector Select(Scalar x, const std::vector<VectorCase>& cases, Vector otherwise) {
  return Op<kV>(22, ConstCases(x, cases, otherwise));
}
Vector Select(Scalar x, const std::vector<VectorNodeCase>& cases, Vector otherwise) {
  return Op<kV>(23, NodeCases(x, cases, otherwise));
}
// Registers take their number into the opcode: RegisterV covers 24 to 27, since 28 starts
// RegisterRow, which in turn fills 28 to 35 with four rows per matrix before Then at 36.
Vector RegisterV(DWORD index) {
  return Op<kV>(24 + index, {});
}
Vector RegisterRow(DWORD matrix, DWORD row) {
  return Op<kV>(28 + 4 * matrix + row, {});
}
Vector Then(Store s, Vector body) {
  return Op<kV>(36, {N(s), N(body)});
}
Vector Via(DWORD field, Vector body) {
  return Op<kV>(37, {W(field), N(body)});
}
// CTreeEval has no case for SampleShape, nor for the register and store forms, and returns the
// zero vector.
Vector SampleShape(Ref shape) {
  return Op<kV>(38, {N(shape)});
}

// --- Matrices ---
Matrix Copy(Matrix m) {
  // Matrix opcodes run from 0 to 18; CTreeEval::M handles only some and gives the identity for the
  // rest.
  return Op<kM>(0, {N(m)});
}
// Sixteen floats, so a 'C' constant placed after the root node by Finish.
Matrix ConstMatrix(const std::array<float, 16>& m) {
  return Op<kM>(1, {Const({m.begin(), m.end()})});
}
Matrix MatrixField(DWORD offset) {
  return Op<kM>(2, {W(offset)});
}
// Opcode 3 has no case of its own in CTreeEval; the default identity gives the same result.
Matrix Identity() {
  return Op<kM>(3, {});
}
Matrix Mul(Matrix a, Matrix b) {
  return Op<kM>(4, {N(a), N(b)});
}
Matrix ScaleColumns(Matrix m, Vector s) {
  return Op<kM>(5, {N(m), N(s)});
}
// Rotate (6), Rotation (9), InverseAffine (10), both Select forms, the registers, Then and Via
// fall to CTreeEval's default and evaluate to the identity there.
Matrix Rotate(Matrix m, Vector axis, Angle angle) {
  return Op<kM>(6, {N(m), N(axis), N(angle)});
}
Matrix Translate(Matrix m, Vector t) {
  return Op<kM>(7, {N(m), N(t)});
}
Matrix Diagonal(Vector s) {
  return Op<kM>(8, {N(s)});
}
Matrix Rotation(Vector axis, Angle angle) {
  return Op<kM>(9, {N(axis), N(angle)});
}
Matrix InverseAffine(Matrix m) {
  return Op<kM>(10, {N(m)});
}
Matrix Transpose(Matrix m) {
  return Op<kM>(11, {N(m)});
}
Matrix Rows(Vector r0, Vector r1, Vector r2, Vector r3) {
  return Op<kM>(12, {N(r0), N(r1), N(r2), N(r3)});
}
Matrix Select(Scalar x, const std::vector<MatrixCase>& cases, Matrix otherwise) {
  return Op<kM>(13, ConstCases(x, cases, otherwise));
}
Matrix Select(Scalar x, const std::vector<MatrixNodeCase>& cases, Matrix otherwise) {
  return Op<kM>(14, NodeCases(x, cases, otherwise));
}
// RegisterM covers 15 and 16, since Then is 17, so index is 0 or 1.
Matrix RegisterM(DWORD index) {
  return Op<kM>(15 + index, {});
}
Matrix Then(Store s, Matrix body) {
  return Op<kM>(17, {N(s), N(body)});
}
Matrix Via(DWORD field, Matrix body) {
  return Op<kM>(18, {W(field), N(body)});
}

// --- Angles, references, stores ---
Angle CosSin(float c, float s) {
  // Angles are handled as cosine and sine pairs: CosSin stores them as given, without normalizing,
  // and AngleOf has them computed from radians.
  return Op<kA>(0, {F(c), F(s)});
}
Angle AngleOf(Scalar radians) {
  return Op<kA>(1, {N(radians)});
}
// Between and BetweenUnit have no case in CTreeEval, which returns cos 1 and sin 0, a zero angle.
Angle Between(Vector a, Vector b) {
  return Op<kA>(2, {N(a), N(b)});
}
Angle BetweenUnit(Vector a, Vector b) {
  return Op<kA>(3, {N(a), N(b)});
}
Ref RefField(DWORD offset) {
  return Op<kR>(0, {W(offset)});
}
Ref RefEmbedded(DWORD offset) {
  return Op<kR>(1, {W(offset)});
}
// A chain is an offset word followed by the next reference node, so a chain ends in a RefField or
// RefEmbedded node.
Ref RefChain(DWORD offset, Ref next) {
  return Op<kR>(2, {W(offset), N(next)});
}
// Store opcodes carry their slot: StoreV uses index directly and StoreM starts at 4.
Store StoreV(DWORD index, Vector v) {
  return Op<kT>(index, {N(v)});
}
Store StoreM(DWORD index, Matrix m) {
  return Op<kT>(4 + index, {N(m)});
}

// --- Encoding ---
EncodedCode EncodeNode(const NodePtr& node) {
  // A null node or a failed encode returns the result as default-constructed; ok is set only after
  // success.
  EncodedCode result;
  if (!node) return result;
  CEncoder encoder;
  if (!encoder.Node(*node)) return result;
  // nodeSize is taken before Finish, so it covers the node code only and the constant floats lie
  // between nodeSize and the end of code.
  result.nodeSize = static_cast<DWORD>(encoder.Out().size());
  encoder.Finish();
  result.code = std::move(encoder.Out());
  result.ok = true;
  return result;
}

// Prefixes psys::expr::kHeaderSize zero bytes; constant offsets stay valid because Finish made
// them relative to their placeholders. An empty result means the encode failed, which
// ExpressionTrackNode relies on.
Bytes EncodeExpressionNode(const NodePtr& node) {
  const EncodedCode code = EncodeNode(node);
  if (!code.ok) return {};
  Bytes out(psys::expr::kHeaderSize, 0);
  out.insert(out.end(), code.code.begin(), code.code.end());
  return out;
}

// --- Tree evaluation ---
namespace {

using V4 = std::array<float, 4>;

// Reads the float at offset when four bytes fit in the record and returns 0 otherwise; the
// subtraction form avoids overflow. With an 8-byte record, offset 4 reads, while offsets 5 and 9
// give 0.
float ReadCtx(const TreeContext& ctx, DWORD offset) {
  if (offset > ctx.record.size() || ctx.record.size() - offset < 4) return 0.0f;
  return LoadLeF32(ctx.record.data() + offset);
}

// Uses only x, y and z; w never enters lengths, dots or distances.
float Dot3(const V4& a, const V4& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Evaluates a tree on the host with the encoder's opcode numbers, recursing through children;
// operand indices are taken as the builders lay them out, with no checks, so trees must have the
// builders' layouts. It keeps a reference to the context, which has to outlive it.
class CTreeEval {
 public:
  explicit CTreeEval(const TreeContext& ctx) : m_ctx(ctx) {}

  float S(const ExprNode& n) const {
    const auto& o = n.operands;
    // s(i) evaluates operand i as a scalar child node.
    auto s = [&](std::size_t i) { return S(*o[i].node); };
    switch (n.op) {
      case 0:
        return o[0].f;
      case 1:
        return ReadCtx(m_ctx, o[0].w);
      case 5: {
        TreeContext inner;
        inner.record.resize(4);
        StoreF32(inner.record.data(), s(0));
        return CTreeEval(inner).S(*o[1].node);
      }
      case 6: {
        TreeContext inner;
        inner.record.assign(4 * psys::expr::kMaxLocalValues, 0);
        for (DWORD i = 0; i < o[0].w; ++i) StoreF32(inner.record.data() + 4 * i, s(1 + i));
        return CTreeEval(inner).S(*o.back().node);
      }
      case 7:
        return -s(0);
      case 8:
        return psys::WrapPositive(s(0), s(1));
      case 9:
        return psys::WrapPositive(s(0), o[1].f);
      case 10:
        return s(0) + s(1);
      case 11:
        return s(0) + o[1].f;
      case 12:
        return s(0) - s(1);
      case 13:
        return s(0) * s(1);
      case 14:
        return s(0) * o[1].f;
      case 15:
        return s(0) / s(1);
      // o[0] is the count word, so Sum and Product start from the value at index 1 and fold in the
      // rest up to the end of the operand list.
      case 16:
      case 17: {
        float v = s(1);
        for (std::size_t i = 2; i < o.size(); ++i) v = n.op == 16 ? v + s(i) : v * s(i);
        return v;
      }
      case 18: {
        const float a = s(0);
        return a * a;
      }
      case 19: {
        const float a = s(0);
        return a * a * a;
      }
      // Operand 1 is x and coefficients start at index 2 from the constant term, so value = c0 +
      // c1 x + c2 x^2; coefficients {1, 2, 3} at x = 2 give 1 + 4 + 12 = 17.
      case 20: {
        const float x = s(1);
        float value = 0.0f, power = 1.0f;
        for (std::size_t i = 2; i < o.size(); ++i) {
          value += o[i].f * power;
          power *= x;
        }
        return value;
      }
      case 21:
        return std::sqrt(s(0));
      case 22:
        return std::sin(s(0));
      case 23:
        return std::cos(s(0));
      case 24:
        return std::tan(s(0));
      case 25:
        return std::exp(s(0));
      case 26:
        return std::log(s(0));
      case 27:
        // Negative x yields 0 without evaluating body.
        return s(0) >= 0.0f ? s(1) : 0.0f;
      case 28:
      case 29: {
        const float x = s(0);
        const DWORD cases = o[1].w;
        for (DWORD i = 0; i < cases; ++i) {
          // Thresholds are at even indices from 2, each body at the odd index after it; the first
          // threshold strictly above x wins. Thresholds 1 and 3 with x = 2 pick the second body,
          // and x = 3 falls through to the fallback.
          const float t = n.op == 28 ? o[2 + 2 * i].f : s(2 + 2 * i);
          if (t > x) return s(3 + 2 * i);
        }
        return S(*o.back().node);
      }
      // Below the first key gives its y, a point between keys i - 1 and i is interpolated, and
      // anything at or past the last key gives the last y; keys (0, 0) and (2, 10) at x = 1 give
      // 5. Keys are taken as ascending in t.
      case 30: {
        const float x = s(0);
        const DWORD keys = o[1].w;
        auto t = [&](DWORD i) { return o[2 + 2 * i].f; };
        auto y = [&](DWORD i) { return o[3 + 2 * i].f; };
        if (t(0) > x) return y(0);
        for (DWORD i = 1; i < keys; ++i)
          if (x < t(i)) return y(i - 1) + (y(i) - y(i - 1)) * (x - t(i - 1)) / (t(i) - t(i - 1));
        return y(keys - 1);
      }
      // Before t0 the first segment's constant term o[4] is returned; inside a segment e is
      // measured from the previous end (t0 for the first) and the cubic evaluated in Horner form;
      // past the last end yEnd is returned. With t0 = 0 and one segment ending at 1 with
      // coefficients 2, 1, 0, 0, x = 0.5 gives 2.5.
      case 31: {
        const float x = s(0);
        const DWORD segments = o[1].w;
        float start = o[2].f;
        if (x < start) return o[4].f;
        for (DWORD i = 0; i < segments; ++i) {
          const std::size_t b = 3 + 5 * i;
          if (x < o[b].f) {
            const float e = x - start;
            return o[b + 1].f + e * (o[b + 2].f + e * (o[b + 3].f + e * o[b + 4].f));
          }
          start = o[b].f;
        }
        return o.back().f;
      }
      // Fields are read by byte offset from the record, each one that does not fit as 0.
      case 32:
        return ReadCtx(m_ctx, o[0].w) * ReadCtx(m_ctx, o[1].w) / ReadCtx(m_ctx, o[2].w);
      case 33: {
        float f[5];
        for (int i = 0; i < 5; ++i) f[i] = ReadCtx(m_ctx, o[i].w);
        return f[0] * f[1] * f[2] / (f[3] * f[4]);
      }
      case 34: {
        float f[7];
        for (int i = 0; i < 7; ++i) f[i] = ReadCtx(m_ctx, o[i].w);
        return f[0] * f[1] * f[2] * f[3] / (f[4] * f[5] * f[6]);
      }
      case 35:
        return std::max(s(0), s(1));
      case 36:
        return std::max(s(0), o[1].f);
      case 37:
        return std::min(s(0), s(1));
      case 38:
        return std::min(s(0), o[1].f);
      case 39:
      case 40: {
        const V4 v = V(*o[0].node);
        return n.op == 39 ? std::sqrt(Dot3(v, v)) : Dot3(v, v);
      }
      case 41:
      case 42:
      case 43: {
        const V4 a = V(*o[0].node), b = V(*o[1].node);
        if (n.op == 41) return Dot3(a, b);
        const V4 d = {a[0] - b[0], a[1] - b[1], a[2] - b[2], 0};
        return n.op == 42 ? std::sqrt(Dot3(d, d)) : Dot3(d, d);
      }
      // y = x * k; each octave adds weight * (d cos + c sin) at the current angle, then doubles
      // the angle through the double-angle identities and halves the weight. Two octaves give d
      // cos y + c sin y + 0.5 (d cos 2y + c sin 2y).
      case 46: {
        const float y = s(0) * o[1].f;
        float cs = std::cos(y), sn = std::sin(y), weight = 1.0f, value = 0.0f;
        for (DWORD i = 0; i < o[2].w; ++i) {
          value += weight * (o[4].f * cs + o[3].f * sn);
          const float c2 = cs * cs - sn * sn;
          sn = 2.0f * sn * cs;
          cs = c2;
          weight *= 0.5f;
        }
        return value;
      }
      // Random, Noise, SignedNoise, Then and Via (2 to 4, 44, 45) land here and give 0.
      default:
        return 0.0f;
    }
  }

  V4 V(const ExprNode& n) const {
    const auto& o = n.operands;
    auto v = [&](std::size_t i) { return V(*o[i].node); };
    auto s = [&](std::size_t i) { return S(*o[i].node); };
    switch (n.op) {
      case 0:
        return v(0);
      case 1:
        return {o[0].constant[0], o[0].constant[1], o[0].constant[2], o[0].constant[3]};
      // All four components are read first, then replaced by zeros unless the whole 16 bytes fit,
      // so a vector that only partly fits reads as zero rather than half filled.
      case 2: {
        V4 r;
        for (int i = 0; i < 4; ++i) r[i] = ReadCtx(m_ctx, o[0].w + 4 * i);
        if (o[0].w > m_ctx.record.size() || m_ctx.record.size() - o[0].w < 16) r = {0, 0, 0, 0};
        return r;
      }
      // A zero or NaN length gives the zero vector; the result's w is 0 whatever the input's.
      case 3: {
        const V4 a = v(0);
        const float len = std::sqrt(Dot3(a, a));
        if (!(len > 0.0f)) return {0, 0, 0, 0};
        return {a[0] / len, a[1] / len, a[2] / len, 0};
      }
      case 4:
      // Add, Sub and Mul work on all four components, w included.
      case 5:
      case 16: {
        const V4 a = v(0), b = v(1);
        V4 r;
        for (int i = 0; i < 4; ++i) r[i] = n.op == 4 ? a[i] + b[i] : n.op == 5 ? a[i] - b[i] : a[i] * b[i];
        return r;
      }
      // The first term sets all four components, w included, as its vector times its weight; later
      // terms add only to x, y and z. With no terms the result is zero.
      case 6:
      case 7: {
        V4 r = {0, 0, 0, 0};
        for (DWORD i = 0; i < o[0].w; ++i) {
          const V4 a = v(1 + 2 * i);
          const float w = n.op == 6 ? o[2 + 2 * i].f : s(2 + 2 * i);
          if (i == 0)
            r = {a[0] * w, a[1] * w, a[2] * w, a[3] * w};
          else
            for (int k = 0; k < 3; ++k) r[k] += a[k] * w;
        }
        return r;
      }
      case 8:
      case 9: {
        const V4 a = v(0);
        const float k = n.op == 8 ? s(1) : o[1].f;
        return {a[0] * k, a[1] * k, a[2] * k, a[3] * k};
      }
      case 10: {
        const V4 a = v(0), b = v(1);
        return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0};
      }
      // Project keeps unit's w and Perpendicular keeps a's w.
      case 12: {
        const V4 a = v(0), b = v(1);
        const float d = Dot3(a, b);
        return {b[0] * d, b[1] * d, b[2] * d, b[3]};
      }
      case 14: {
        const V4 a = v(0), b = v(1);
        const float d = Dot3(a, b);
        return {a[0] - b[0] * d, a[1] - b[1] * d, a[2] - b[2] * d, a[3]};
      }
      // Both measure a - c along the direction b: ClosestOnLine returns c + b * dot(a - c, b) with
      // c's w, OnPlane returns a - b * dot(a - c, b) with a's w; b is used as given, not
      // normalized.
      case 13:
      case 15: {
        const V4 a = v(0), b = v(1), c = v(2);
        const V4 ac = {a[0] - c[0], a[1] - c[1], a[2] - c[2], 0};
        const float d = Dot3(ac, b);
        if (n.op == 13) return {c[0] + b[0] * d, c[1] + b[1] * d, c[2] + b[2] * d, c[3]};
        return {a[0] - b[0] * d, a[1] - b[1] * d, a[2] - b[2] * d, a[3]};
      }
      case 19: {
        const float x = s(0), y = s(1), z = s(2);
        return {x, y, z, o[3].f};
      }
      // Cylindrical gives (r sin a, y, r cos a, w) from the angle's (cos, sin) pair, so angle 0
      // points along z.
      case 21: {
        const auto [ca, sa] = A(*o[0].node);
        const float y = s(1), r = s(2);
        return {r * sa, y, r * ca, o[3].f};
      }
      // Spherical gives (r sin a sin b, r cos b, r cos a sin b, w); b is measured from the y axis,
      // so b = 0 gives (0, r, 0) whatever a is.
      case 20: {
        const auto [ca, sa] = A(*o[0].node);
        const auto [cb, sb] = A(*o[1].node);
        const float r = s(2);
        return {r * sa * sb, r * cb, r * ca * sb, o[3].f};
      }
      // Row vector times row-major matrix: component j is the dot of a with column j, so elements
      // 12 to 14 add translation when a's w is 1.
      case 11: {
        const V4 a = v(0);
        const M16 m = M(*o[1].node);
        V4 r;
        for (int j = 0; j < 4; ++j) r[j] = a[0] * m[j] + a[1] * m[4 + j] + a[2] * m[8 + j] + a[3] * m[12 + j];
        return r;
      }
      case 22:
      case 23: {
        const float x = s(0);
        for (DWORD i = 0; i < o[1].w; ++i) {
          const float t = n.op == 22 ? o[2 + 2 * i].f : s(2 + 2 * i);
          if (t > x) return v(3 + 2 * i);
        }
        return V(*o.back().node);
      }
      // Rotations, registers, Then, Via and SampleShape give the zero vector.
      default:
        return {0, 0, 0, 0};
    }
  }

  using M16 = std::array<float, 16>;
  // Row-major product a * b: element (i, j) is row i of a dotted with column j of b. With row
  // vectors, Transform(v, Product(a, b)) applies a first.
  static M16 Product(const M16& a, const M16& b) {
    M16 r{};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        r[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] + a[4 * i + 3] * b[12 + j];
    return r;
  }
  static M16 Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

  // Matrices: copies, constants, fields, products, column scales,
  // translations, diagonals, transposes and rows; the other opcodes give the
  // identity here.
  M16 M(const ExprNode& n) const {
    const auto& o = n.operands;
    switch (n.op) {
      case 0:
        return M(*o[0].node);
      case 1: {
        M16 r;
        std::copy(o[0].constant.begin(), o[0].constant.end(), r.begin());
        return r;
      }
      // Unlike the unhandled cases, a field that does not fit all 64 bytes gives the zero matrix,
      // not the identity.
      case 2: {
        M16 r{};
        if (o[0].w <= m_ctx.record.size() && m_ctx.record.size() - o[0].w >= 64)
          for (int i = 0; i < 16; ++i) r[i] = ReadCtx(m_ctx, o[0].w + 4 * i);
        return r;
      }
      case 4: {
        const M16 a = M(*o[0].node);
        return Product(a, M(*o[1].node));
      }
      // Element i is in column i % 4, so column j is scaled by k[j], the last column by k's w.
      case 5: {
        M16 m = M(*o[0].node);
        const V4 k = V(*o[1].node);
        for (int i = 0; i < 16; ++i) m[i] *= k[i % 4];
        return m;
      }
      // Product(m, translation) applies m first and then the translation, since the translation
      // sits in row 3; m = identity and t = (1, 2, 3) give a last row of 1, 2, 3, 1.
      case 7: {
        const M16 m = M(*o[0].node);
        const V4 t = V(*o[1].node);
        M16 translation = Identity();
        translation[12] = t[0];
        translation[13] = t[1];
        translation[14] = t[2];
        return Product(m, translation);
      }
      // k's w is ignored and element 15 stays 1.
      case 8: {
        const V4 k = V(*o[0].node);
        M16 r = Identity();
        r[0] = k[0];
        r[5] = k[1];
        r[10] = k[2];
        return r;
      }
      // r[i] takes the element with row and column swapped; r[1] reads m[4].
      case 11: {
        const M16 m = M(*o[0].node);
        M16 r;
        for (int i = 0; i < 16; ++i) r[i] = m[4 * (i % 4) + i / 4];
        return r;
      }
      // Each row is copied with all four components, so row 3's w becomes element 15.
      case 12: {
        M16 r;
        for (int row = 0; row < 4; ++row) {
          const V4 v = V(*o[static_cast<std::size_t>(row)].node);
          for (int c = 0; c < 4; ++c) r[4 * row + c] = v[c];
        }
        return r;
      }
      default:
        return Identity();
    }
  }

  // Returns (cos, sin): CosSin values are passed through, AngleOf is computed, and every other
  // angle is (1, 0).
  std::pair<float, float> A(const ExprNode& n) const {
    if (n.op == 0) return {n.operands[0].f, n.operands[1].f};
    if (n.op == 1) {
      const float a = S(*n.operands[0].node);
      return {std::cos(a), std::sin(a)};
    }
    return {1.0f, 0.0f};
  }

 private:
  const TreeContext& m_ctx;
};

}  // namespace

// A null node evaluates to the identity matrix, 0 or the zero vector.
std::array<float, 16> EvalTree(const Matrix& m, const TreeContext& ctx) {
  return m.node ? CTreeEval(ctx).M(*m.node) : std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

float EvalTree(const Scalar& s, const TreeContext& ctx) {
  return s.node ? CTreeEval(ctx).S(*s.node) : 0.0f;
}

std::array<float, 4> EvalTree(const Vector& v, const TreeContext& ctx) {
  return v.node ? CTreeEval(ctx).V(*v.node) : std::array<float, 4>{0, 0, 0, 0};
}

// --- Records ---
Bytes EnvelopeRecord(const EnvelopeSpec& spec) {
  // A 16-byte header with the kind, then the values; kinds below 3 take two times and two values
  // (32 bytes in all), the others four times and three values (44 bytes). No length is written and
  // the record is not padded.
  Bytes out(16, 0);
  PutU32(out, psys::env::kKindOffset, spec.kind);
  if (spec.kind < 3) {
    for (float v : {spec.t0, spec.t1, spec.y0, spec.y1}) AppendF32(out, v);
  } else {
    for (float v : {spec.t0, spec.t1, spec.t2, spec.t3, spec.y0, spec.y1, spec.y2}) AppendF32(out, v);
  }
  return out;
}

namespace {

// The 16-byte head shared by all tracks; the length word is left for FinishTrack.
Bytes TrackHead(DWORD kind, DWORD target) {
  Bytes out(16, 0);
  PutU32(out, psys::track::kKindOffset, kind);
  PutU32(out, psys::track::kTargetOffset, target);
  return out;
}

// Pads to 16 and writes the padded total as the length, so a track's length is always a multiple
// of 16.
Bytes FinishTrack(Bytes out) {
  PadTo16(out);
  PutU32(out, psys::track::kLengthOffset, static_cast<DWORD>(out.size()));
  return out;
}

}  // namespace

// After the head come the input, life and scale words, the period and then the envelope record,
// which DumpTrackTo reads back from byte 16 up to the envelope values at 48.
Bytes EnvelopeTrack(DWORD kind, DWORD target, DWORD input, DWORD life, DWORD scale, float period,
                    const EnvelopeSpec& envelope) {
  Bytes out = TrackHead(kind, target);
  AppendU32(out, input);
  AppendU32(out, life);
  AppendU32(out, scale);
  AppendF32(out, period);
  const Bytes e = EnvelopeRecord(envelope);
  out.insert(out.end(), e.begin(), e.end());
  return FinishTrack(std::move(out));
}

// An expression that fails to encode gives an empty track rather than a head with no code.
Bytes ExpressionTrackNode(DWORD kind, DWORD target, const NodePtr& node) {
  const Bytes expression = EncodeExpressionNode(node);
  if (expression.empty()) return {};
  Bytes out = TrackHead(kind, target);
  out.insert(out.end(), expression.begin(), expression.end());
  return FinishTrack(std::move(out));
}

// Keys are stable-sorted by time, so keys with equal times keep their given order; the key count
// sits at byte 28 and the pairs from 32, the layout DumpTrackTo prints.
Bytes ImpulseTrack(DWORD kind, DWORD target, DWORD input, DWORD factorField, float period, std::vector<Key> keys) {
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.t < b.t; });
  Bytes out = TrackHead(kind, target);
  AppendU32(out, input);
  AppendU32(out, factorField);
  AppendF32(out, period);
  AppendU32(out, static_cast<DWORD>(keys.size()));
  for (const Key& k : keys) {
    AppendF32(out, k.t);
    AppendF32(out, k.y);
  }
  return FinishTrack(std::move(out));
}

// The nested track follows the head whole; DumpTrackTo dumps it from byte 16.
Bytes WrapperTrack(DWORD kind, DWORD target, const Bytes& nested) {
  Bytes out = TrackHead(kind, target);
  out.insert(out.end(), nested.begin(), nested.end());
  return FinishTrack(std::move(out));
}

// Only a head of kind 27, so the track is 16 bytes long.
Bytes PoolAlphaTrack(DWORD target) {
  return FinishTrack(TrackHead(27, target));
}

// A header, the 16 matrix floats and then as many floats as the larger of the kind's float count
// and params.size(), missing params as 0; a kind needing 3 floats with params {1} writes 1, 0, 0.
// An unknown kind writes params as given. The length is written after padding to 16.
Bytes ShapeRecord(DWORD kind, const std::vector<float>& params, const std::array<float, 16>& matrix) {
  Bytes out(16, 0);
  PutU32(out, psys::shape::kKindOffset, kind);
  for (float v : matrix) AppendF32(out, v);
  const DWORD floats = kind < psys::shape::kKindCount ? psys::shape::kKinds[kind].floatCount : 0;
  for (DWORD i = 0; i < std::max<DWORD>(floats, static_cast<DWORD>(params.size())); ++i)
    AppendF32(out, i < params.size() ? params[i] : 0.0f);
  PadTo16(out);
  PutU32(out, psys::shape::kLengthOffset, static_cast<DWORD>(out.size()));
  return out;
}

// The zero bytes up to kShapeOffset hold the kind, mask, placement and an identity to-shape
// matrix; the shape record follows from kShapeOffset, and nothing is padded here.
Bytes ShapeRegionRecord(DWORD kind, DWORD mask, const std::array<float, 16>& placement, const Bytes& shape) {
  Bytes out(psys::region::kShapeOffset, 0);
  PutU32(out, psys::region::kKindOffset, kind);
  PutU32(out, psys::region::kMaskOffset, mask);
  for (int i = 0; i < 16; ++i) {
    StoreF32(out.data() + psys::region::kPlacementOffset + 4 * i, placement[i]);
    StoreF32(out.data() + psys::region::kToShapeOffset + 4 * i, kIdentity[i]);
  }
  out.insert(out.end(), shape.begin(), shape.end());
  return out;
}

// A header with kind, rate and frame count, then each frame's floats in order, unpadded.
Bytes TextureSequenceRecord(DWORD kind, float rate, const std::vector<FrameEntry>& frames) {
  Bytes out(16, 0);
  PutU32(out, psys::seq::kKindOffset, kind);
  StoreF32(out.data() + psys::seq::kRateOffset, rate);
  PutU32(out, psys::seq::kCountOffset, static_cast<DWORD>(frames.size()));
  for (const FrameEntry& e : frames)
    for (float v : e) AppendF32(out, v);
  return out;
}

// The grid kind with column and row counts; the number of row entries is not written, only their
// floats.
Bytes GridSequenceRecord(DWORD columns, DWORD rows, const std::vector<FrameEntry>& rowEntries) {
  Bytes out(16, 0);
  PutU32(out, psys::seq::kKindOffset, psys::seq::kGridKind);
  PutU32(out, psys::seq::kColumnsOffset, columns);
  PutU32(out, psys::seq::kRowsOffset, rows);
  for (const FrameEntry& e : rowEntries)
    for (float v : e) AppendF32(out, v);
  return out;
}

// --- Particle-system blocks ---
DWORD ParticleBlockWriter::AddRecord(const Bytes& record) {
  // Pads before and after, so each record starts on a 16-byte boundary and so will the next one;
  // the returned offset is where the record starts in the block and is what Link and the list
  // tables take.
  PadTo16(m_records);
  const DWORD offset = static_cast<DWORD>(m_records.size());
  m_records.insert(m_records.end(), record.begin(), record.end());
  PadTo16(m_records);
  return offset;
}

// Also remembers the offset in the given list; Build later writes the list's table from these.
DWORD ParticleBlockWriter::AddToList(psys::block::EList list, const Bytes& record) {
  const DWORD offset = AddRecord(record);
  m_lists[static_cast<std::size_t>(list)].push_back(offset);
  return offset;
}

// Writes target - record into the word at byte field of the record, so pointers are relative to
// the start of the record holding them; a target before the record wraps around as unsigned,
// record 64 and target 32 storing 0xFFFFFFE0. A field past the records written so far is ignored,
// so the record must be added first.
void ParticleBlockWriter::Link(DWORD record, DWORD field, DWORD target) {
  // Widening record to std::size_t keeps the sum from wrapping.
  if (std::size_t{record} + field + 4 > m_records.size()) return;
  PutU32(m_records, record + field, target - record);
}

void ParticleBlockWriter::SetFade(WORD mode, float seconds) {
  m_fadeMode = mode;
  m_fadeTime = seconds;
}

// Works on a copy, so Build can be called more than once. After the records, each non-empty list
// gets a table of its records' offsets and the header holds its count and the table's offset;
// unlike Link's values these are offsets from the start of the block, not relative ones.
Bytes ParticleBlockWriter::Build() const {
  namespace bk = psys::block;
  Bytes out = m_records;
  PadTo16(out);
  for (int list = 0; list < bk::kListCount; ++list) {
    const auto& entries = m_lists[static_cast<std::size_t>(list)];
    PutU32(out, bk::kCountsOffset + 4 * list, static_cast<DWORD>(entries.size()));
    if (entries.empty()) continue;
    PutU32(out, bk::kTablesOffset + 4 * list, static_cast<DWORD>(out.size()));
    for (DWORD offset : entries) AppendU32(out, offset);
    PadTo16(out);
  }
  PutU32(out, bk::kLengthOffset, static_cast<DWORD>(out.size()));
  // The fade mode is written low byte first; the fade factor is always 1.
  out[bk::kFadeModeOffset] = static_cast<BYTE>(m_fadeMode);
  out[bk::kFadeModeOffset + 1] = static_cast<BYTE>(m_fadeMode >> 8);
  StoreF32(out.data() + bk::kFadeTimeOffset, m_fadeTime);
  StoreF32(out.data() + bk::kFadeFactorOffset, 1.0f);
  return out;
}

// --- Particle operators ---
namespace {

// Writes a word at at, growing the buffer with zeros when needed.
void PutWord(Bytes& out, std::size_t at, DWORD v) {
  if (out.size() < at + 4) out.resize(at + 4, 0);
  PutU32(out, at, v);
}

// The record and its chain of embedded records as one run of bytes; `chain`
// receives each record of the chain with its position.
Bytes Flatten(const OpRecord& r, std::vector<std::pair<const OpRecord*, DWORD>>* chain, DWORD position) {
  // The header carries the kind and the body follows it; list table entries, field links and the
  // linked slot are zeroed placeholders for PlaceOperator to fill.
  Bytes out(16, 0);
  PutU32(out, psys::op::kKindOffset, r.kind);
  out.insert(out.end(), r.body.begin(), r.body.end());
  if (r.listCountAt) {
    PutWord(out, r.listCountAt, static_cast<DWORD>(r.listed.size()));
    for (std::size_t i = 0; i < r.listed.size(); ++i) PutWord(out, r.listTableAt + 4 * i, 0);
  }
  for (const auto& link : r.fieldLinks) PutWord(out, link.first, 0);
  if (r.linked) PutWord(out, r.linkAt, 0);
  chain->push_back({&r, position});
  // The buffer is cut or zero-extended to exactly embedAt, so body bytes from embedAt on are
  // dropped, and the embedded record is flattened there with its position offset by embedAt; chain
  // thus lists each record, outermost first, with its byte position in the run.
  if (r.embedded) {
    if (out.size() < r.embedAt) out.resize(r.embedAt, 0);
    out.resize(r.embedAt);
    const Bytes inner = Flatten(*r.embedded, chain, position + r.embedAt);
    out.insert(out.end(), inner.begin(), inner.end());
  }
  return out;
}

OpRecord Record(DWORD kind, Bytes body = {}) {
  OpRecord r;
  r.kind = kind;
  r.body = std::move(body);
  return r;
}
Bytes Floats(std::initializer_list<float> values) {
  Bytes out;
  for (float v : values) AppendF32(out, v);
  return out;
}
OpRecord Embedding(DWORD kind, Bytes body, DWORD at, OpRecord sub) {
  OpRecord r = Record(kind, std::move(body));
  r.embedAt = at;
  r.embedded = std::make_shared<const OpRecord>(std::move(sub));
  return r;
}
// The table of listed records starts right after the count word.
OpRecord Listing(DWORD kind, Bytes body, DWORD countAt, std::vector<OpRecord> listed) {
  OpRecord r = Record(kind, std::move(body));
  r.listCountAt = countAt;
  r.listTableAt = countAt + 4;
  r.listed = std::move(listed);
  return r;
}
Bytes ExpressionBody(const NodePtr& node) {
  return EncodeExpressionNode(node);
}

}  // namespace

// Adds the flattened run as one record, then for every record in the chain places its listed and
// linked records after it, recursively, and links them relative to that record's own start, not
// the outermost one; field links point at block offsets already known.
DWORD PlaceOperator(ParticleBlockWriter& writer, const OpRecord& record) {
  std::vector<std::pair<const OpRecord*, DWORD>> chain;
  const DWORD at = writer.AddRecord(Flatten(record, &chain, 0));
  for (const auto& [r, position] : chain) {
    const DWORD self = at + position;
    for (std::size_t i = 0; i < r->listed.size(); ++i)
      writer.Link(self, r->listTableAt + static_cast<DWORD>(4 * i), PlaceOperator(writer, r->listed[i]));
    for (const auto& [offset, field] : r->fieldLinks) writer.Link(self, offset, field);
    if (r->linked) writer.Link(self, r->linkAt, PlaceOperator(writer, *r->linked));
  }
  return at;
}

// Operator builders: the record kind is fixed except where it is passed in, bodies begin after the
// 16-byte header, and sub-records go either inline through Embedding or as separate records
// through a list or a link.
OpRecord Integrate(std::vector<OpRecord> forceTerms) {
  return Listing(0, {}, psys::op::kTermCountOffset, std::move(forceTerms));
}
OpRecord MoveBySource(OpRecord source) {
  return Embedding(1, {}, psys::op::kSubOffset, std::move(source));
}
// The body is the header-prefixed encoded expression; a failed encode leaves the body empty.
OpRecord MoveByExpression(DWORD kind, const Vector& expression) {
  return Record(kind, ExpressionBody(expression.node));
}
OpRecord StillUpdater() {
  return Record(3);
}
OpRecord WithWorldPosition(DWORD kind, OpRecord sub) {
  return Embedding(kind, {}, psys::op::kSubOffset, std::move(sub));
}
// The sub-record is embedded inline, while the orientation becomes a separate record reached
// through the link at kOrientationOffset.
OpRecord WithOrientation(OpRecord orientation, OpRecord sub) {
  OpRecord r = Embedding(9, {}, psys::op::kOrientedSubOffset, std::move(sub));
  r.linkAt = psys::op::kOrientationOffset;
  r.linked = std::make_shared<const OpRecord>(std::move(orientation));
  return r;
}

OpRecord Gravity(float x, float y, float z) {
  return Record(0, Floats({x, y, z}));
}
OpRecord ConstantForce(float x, float y, float z, float w) {
  return Record(1, Floats({x, y, z, w}));
}
OpRecord PlainDrag() {
  return Record(2);
}
OpRecord SourceForce(DWORD kind, OpRecord source) {
  return Embedding(kind, {}, psys::op::kTermSourceOffset, std::move(source));
}
OpRecord TurbulenceForce(float seed, float frequency, float amplitude) {
  return Record(9, Floats({seed, frequency, amplitude}));
}
OpRecord ImplicitDrag() {
  return Record(10);
}
OpRecord QuadraticDrag(float w) {
  return Record(12, Floats({w}));
}
OpRecord QuadraticDragToward(float w, OpRecord source) {
  return Embedding(13, Floats({w}), psys::op::kTermLateSourceOffset, std::move(source));
}
OpRecord AxisDrag(float a1, float a2, float a3) {
  return Record(14, Floats({a1, a2, a3}));
}
OpRecord ExpressionForce(const Vector& expression) {
  return Record(15, ExpressionBody(expression.node));
}
OpRecord AxisDragToward(float a1, float a2, float a3, OpRecord source) {
  return Embedding(16, Floats({a1, a2, a3}), psys::op::kTermLateSourceOffset, std::move(source));
}

// The four zero body bytes hold the slot that PlaceOperator patches with the offset of field,
// relative to this record.
OpRecord FieldSource(DWORD kind, DWORD field) {
  OpRecord r = Record(kind, Bytes(4, 0));
  r.fieldLinks.push_back({psys::op::kSourceFieldOffset, field});
  return r;
}
// Three words, then one link per field at kFieldTableOffset + 4 i; Flatten creates those table
// words as zeros.
OpRecord FieldListSource(DWORD kind, DWORD localCount, DWORD toldEnd, const std::vector<DWORD>& fields) {
  Bytes body;
  AppendU32(body, localCount);
  AppendU32(body, toldEnd);
  AppendU32(body, static_cast<DWORD>(fields.size()));
  OpRecord r = Record(kind, std::move(body));
  for (std::size_t i = 0; i < fields.size(); ++i)
    r.fieldLinks.push_back({psys::op::kFieldTableOffset + static_cast<DWORD>(4 * i), fields[i]});
  return r;
}
// The slot word is followed by a zero word; the second overload also embeds sub at
// kSubSourceOffset.
OpRecord ProviderSource(DWORD kind, DWORD slot) {
  Bytes body;
  AppendU32(body, slot);
  AppendU32(body, 0);
  return Record(kind, std::move(body));
}
OpRecord ProviderSource(DWORD kind, DWORD slot, OpRecord sub) {
  Bytes body;
  AppendU32(body, slot);
  AppendU32(body, 0);
  return Embedding(kind, std::move(body), psys::op::kSubSourceOffset, std::move(sub));
}

OpRecord SpinOrientation(DWORD kind, std::vector<OpRecord> torques) {
  return Listing(kind, {}, psys::op::kTorqueCountOffset, std::move(torques));
}
// scaleField is stored as its bits, so -1 becomes 0xFFFFFFFF.
OpRecord TurnBySource(DWORD kind, int scaleField, OpRecord source) {
  Bytes body;
  AppendU32(body, static_cast<DWORD>(scaleField));
  return Embedding(kind, std::move(body), psys::op::kOrientSourceOffset, std::move(source));
}
OpRecord AxisToward(DWORD kind, const std::array<float, 4>& axis, OpRecord source) {
  return Embedding(kind, Floats({axis[0], axis[1], axis[2], axis[3]}), psys::op::kOrientSourceOffset,
                   std::move(source));
}
OpRecord TurnByExpression(const Vector& expression) {
  return Record(4, ExpressionBody(expression.node));
}
OpRecord OrientationFromExpression(const Matrix& expression) {
  return Record(5, ExpressionBody(expression.node));
}
// Three bytes padded to a word with a zero.
OpRecord AlignRows(DWORD kind, BYTE a, BYTE b, BYTE c) {
  return Record(kind, Bytes{a, b, c, 0});
}
// Kind 0 takes no nested record, and inner is dropped.
OpRecord NestedOrientation(DWORD kind, OpRecord inner) {
  if (kind == 0) return Record(0);
  return Embedding(kind, {}, psys::op::kNestedOffset, std::move(inner));
}

OpRecord ConstantTorque(DWORD kind, const std::array<float, 4>& v) {
  return Record(kind, Floats({v[0], v[1], v[2], v[3]}));
}
OpRecord SourceTorque(DWORD kind, const std::array<float, 4>& v, OpRecord source) {
  return Embedding(kind, Floats({v[0], v[1], v[2], v[3]}), psys::op::kTorqueSourceOffset, std::move(source));
}
OpRecord TurbulenceTorque(float seed, float frequency, float amplitude) {
  return Record(7, Floats({seed, frequency, amplitude}));
}
OpRecord ExpressionTorque(const Vector& expression) {
  return Record(8, ExpressionBody(expression.node));
}
OpRecord LeverTorque(const std::array<float, 3>& lever, std::vector<OpRecord> forceTerms) {
  return Listing(9, Floats({lever[0], lever[1], lever[2], 0.0f}), psys::op::kTorqueTermCountOffset,
                 std::move(forceTerms));
}
// particleFloat is stored as its bits, like scaleField in TurnBySource.
OpRecord ScaledTorque(int particleFloat, OpRecord inner) {
  Bytes body;
  AppendU32(body, static_cast<DWORD>(particleFloat));
  return Embedding(10, std::move(body), psys::op::kTorqueNestedOffset, std::move(inner));
}

// --- Force fields ---
namespace {

// Body bytes from offset 32 to the kind's size, initial values written in
// both the current and the initial places.
Bytes FieldBody(DWORD base, const std::vector<float>& initial) {
  namespace fd = psys::field;
  // Initial values are consumed in order across the kind's copy entries, each written at both its
  // from and to places; surplus values are ignored and missing ones stay zero.
  Bytes out(fd::kBaseSize[base], 0);
  std::size_t next = 0;
  for (const fd::SCopy& copy : fd::kInitialCopies[base]) {
    for (DWORD i = 0; i < copy.bytes / 4 && next < initial.size(); ++i, ++next) {
      StoreF32(out.data() + copy.from + 4 * i, initial[next]);
      StoreF32(out.data() + copy.to + 4 * i, initial[next]);
    }
  }
  return out;
}

// Expression falloffs keep the bytes before kExpressionOffset and append the expression after
// them, dropping the fixed-size rest; other kinds store inner and width.
Bytes FalloffRecord(const FalloffSpec& f) {
  Bytes out(psys::falloff::kSize, 0);
  PutU32(out, psys::falloff::kKindOffset, f.kind);
  if (f.kind == psys::falloff::kExpressionKind) {
    out.resize(psys::falloff::kExpressionOffset);
    out.insert(out.end(), f.expression.begin(), f.expression.end());
    return out;
  }
  StoreF32(out.data() + psys::falloff::kInnerOffset, f.inner);
  StoreF32(out.data() + psys::falloff::kWidthOffset, f.width);
  return out;
}

DWORD PlaceWeight(ParticleBlockWriter& writer, const WeightSpec& w) {
  namespace wt = psys::weight;
  // An unknown kind is treated as kind 4. Kinds 0 to 3 combine children, and their record is grown
  // when the child table runs past the kind's size.
  const DWORD kind = w.kind < wt::kKindCount ? w.kind : 4;
  Bytes out(std::max<DWORD>(wt::kSize[kind],
                            kind <= 3 ? wt::kChildTableOffset + 4 * static_cast<DWORD>(w.children.size()) : 0),
            0);
  PutU32(out, wt::kKindOffset, kind);
  if (kind <= 3) {
    PutU32(out, wt::kChildCountOffset, static_cast<DWORD>(w.children.size()));
  } else {
    // Kind 4 has an owner field, kinds 4 to 6 a centre, and kinds 5 and 6 an axis, a matrix and
    // the matrix flag.
    if (kind == 4) PutU32(out, wt::kOwnerFieldOffset, static_cast<DWORD>(w.ownerField));
    if (kind == 5 || kind == 6) PutU32(out, wt::kMatrixFlagOffset, w.transformed ? 1u : 0u);
    if (kind >= 4 && kind <= 6) {
      for (int i = 0; i < 4; ++i) StoreF32(out.data() + wt::kCentreOffset + 4 * i, w.centre[i]);
    }
    if (kind == 5 || kind == 6) {
      for (int i = 0; i < 4; ++i) StoreF32(out.data() + wt::kAxisOffset + 4 * i, w.axis[i]);
      for (int i = 0; i < 16; ++i) StoreF32(out.data() + wt::kMatrixOffset + 4 * i, w.matrix[i]);
    }
  }
  const DWORD at = writer.AddRecord(out);
  // Children are placed after the parent and linked into its table, recursively; every
  // non-combining kind gets a falloff record instead.
  if (kind <= 3) {
    for (std::size_t i = 0; i < w.children.size(); ++i)
      writer.Link(at, wt::kChildTableOffset + static_cast<DWORD>(4 * i), PlaceWeight(writer, w.children[i]));
  } else {
    writer.Link(at, wt::kFalloffOffset, writer.AddRecord(FalloffRecord(w.falloff)));
  }
  return at;
}

}  // namespace

// Field builders store values in the order FieldBody copies them; the kind is fixed except in
// AxisField and NoiseField.
FieldSpec ConstantField(float x, float y, float z, float w) {
  FieldSpec f;
  f.kind = 1;
  f.values = {x, y, z, w};
  return f;
}
FieldSpec PointField(const std::array<float, 4>& c, float R, float s) {
  FieldSpec f;
  f.kind = 2;
  f.values = {c[0], c[1], c[2], c[3], R, s};
  return f;
}
FieldSpec AxisField(DWORD kind, const std::array<float, 4>& c, const std::array<float, 4>& a, float R, float s) {
  FieldSpec f;
  f.kind = kind;
  f.values = {c[0], c[1], c[2], c[3], a[0], a[1], a[2], a[3], R, s};
  return f;
}
FieldSpec LineDipoleField(const std::array<float, 4>& c, const std::array<float, 4>& a, const std::array<float, 4>& b,
                          float R, float s) {
  FieldSpec f;
  f.kind = 5;
  f.values = {c[0], c[1], c[2], c[3], a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3], R, s};
  return f;
}
FieldSpec NoiseField(DWORD kind, float amplitude, float rate, float scale, DWORD octaves, DWORD inputs) {
  FieldSpec f;
  f.kind = kind;
  f.values = {amplitude, rate, scale};
  f.octaves = octaves;
  f.inputs = inputs;
  return f;
}
FieldSpec SwirlField(const std::array<float, 4>& c, const std::array<float, 4>& a, float R, float s1, float s2,
                     float s3) {
  FieldSpec f;
  f.kind = 9;
  f.values = {c[0], c[1], c[2], c[3], a[0], a[1], a[2], a[3], R, s1, s2, s3};
  return f;
}
// subFields are block offsets of fields already added, linked into the composite by AddForceField.
FieldSpec CompositeField(std::vector<DWORD> subFields) {
  FieldSpec f;
  f.kind = 0;
  f.subFields = std::move(subFields);
  return f;
}

DWORD AddForceField(ParticleBlockWriter& writer, const FieldSpec& spec, bool listed) {
  namespace fd = psys::field;
  // Kinds fold into the base range modulo kWeightedKinds, and the weighted flag adds
  // kWeightedKinds back when the kind is written.
  const DWORD base = spec.kind % fd::kWeightedKinds;
  Bytes out = FieldBody(base, spec.values);
  PutU32(out, fd::kKindOffset, base + (spec.weighted ? fd::kWeightedKinds : 0));
  PutU32(out, fd::kTrackCountOffset, static_cast<DWORD>(spec.tracks.size()));
  if (base == 0) {
    PutU32(out, fd::kSubCountOffset, static_cast<DWORD>(spec.subFields.size()));
    PutU32(out, fd::kFrameLockOffset, spec.frameLock);
    // The composite record is resized to end right after one sub-field slot per entry.
    out.resize(fd::kSubTableOffset + 4 * spec.subFields.size(), 0);
  }
  if (base == 7 || base == 8) {
    PutU32(out, fd::kNoiseOctaves, spec.octaves);
    if (base == 7) PutU32(out, fd::kNoiseInputs, spec.inputs);
  }
  const DWORD at = listed ? writer.AddToList(psys::block::EList::ForceFields, out) : writer.AddRecord(out);
  for (std::size_t i = 0; i < spec.subFields.size(); ++i)
    writer.Link(at, fd::kSubTableOffset + static_cast<DWORD>(4 * i), spec.subFields[i]);
  // The weight is placed after the field and linked relative to it.
  if (spec.weighted) writer.Link(at, fd::kWeightOffset, PlaceWeight(writer, spec.weight));
  // A composite with its own frame gets a frame record with identity matrices and the four
  // selectors written low byte first.
  if (base == 0 && spec.ownFrame) {
    namespace fs = psys::frame;
    Bytes frame(fs::kSize, 0);
    PutU32(frame, fs::kKindOffset, spec.frameKind);
    for (int i = 0; i < 16; ++i) {
      StoreF32(frame.data() + fs::kMatrixOffset + 4 * i, kIdentity[i]);
      StoreF32(frame.data() + fs::kInverseOffset + 4 * i, kIdentity[i]);
    }
    for (int i = 0; i < 4; ++i) {
      frame[fs::kSelectorAOffset + 2 * i] = static_cast<BYTE>(spec.frameSelectors[i]);
      frame[fs::kSelectorAOffset + 2 * i + 1] = static_cast<BYTE>(static_cast<WORD>(spec.frameSelectors[i]) >> 8);
    }
    writer.Link(at, fd::kFrameSourceOffset, writer.AddRecord(frame));
  }
  // The track table is added first, then each track after it, and the entries are relative to the
  // table.
  if (!spec.tracks.empty()) {
    const DWORD tableAt = writer.AddRecord(Bytes(4 * spec.tracks.size(), 0));
    writer.Link(at, fd::kTrackTableOffset, tableAt);
    for (std::size_t i = 0; i < spec.tracks.size(); ++i)
      writer.Link(tableAt, static_cast<DWORD>(4 * i), writer.AddRecord(spec.tracks[i]));
  }
  return at;
}

// --- Particle pools ---
std::array<int, psys::attr::kCount> PoolAttributeTable(const PoolSpec& spec, DWORD* recordSize) {
  namespace pl = psys::pool;
  // -1 marks an attribute as absent; fixed attributes of the kind come first, then aliases, then
  // requested attributes appended after the kind's fixed size, trail points and sub-system slots.
  std::array<int, psys::attr::kCount> table;
  table.fill(-1);
  const DWORD kind = spec.kind < pl::kKindCount ? spec.kind : 0;
  for (const pl::SFixedAttribute& f : pl::kFixedAttributes[kind]) table[f.index] = static_cast<int>(f.offset);
  // An alias copies the offset of an attribute already present; since only fixed ones exist at
  // this point, aliasing a requested attribute has no effect, and out-of-range indices are
  // skipped.
  for (const auto& [index, same] : spec.aliases)
    if (index >= 0 && index < psys::attr::kCount && same >= 0 && same < psys::attr::kCount && table[same] >= 0)
      table[index] = table[same];
  DWORD end = pl::kKinds[kind].fixedSize;
  if (pl::IsTrailKind(kind)) end += spec.trail.pointCount * psys::trail::PointSize(kind);
  if (kind == pl::kSubSystemKind) end += static_cast<DWORD>(spec.sub.slotRates.size()) * psys::sub::kSlotSize;
  // Requested attributes take the next free offset in request order, skipping any already placed,
  // and sizes of 16 or more are first aligned to 16. With end at 40, a 4-byte attribute goes at 40
  // and a 16-byte one then at 48, leaving end at 64 and a record size of 64.
  for (int index : spec.attributes) {
    if (index < 0 || index >= psys::attr::kCount || table[index] >= 0) continue;
    const DWORD size = psys::attr::SizeOf(index);
    if (size >= 16) end = (end + 15) & ~15u;
    table[index] = static_cast<int>(end);
    end += size;
  }
  if (recordSize) *recordSize = (end + 15) & ~15u;
  return table;
}

namespace {

// A table of block offsets stored relative to the record at `base`.
void LinkTable(ParticleBlockWriter& writer, DWORD record, DWORD field, DWORD base, const std::vector<DWORD>& targets) {
  // Link stores target + table - base - table, so each entry holds target - base: with base 128
  // and target 256 the entry is 128. An empty list adds no table and leaves the field as it was.
  if (targets.empty()) return;
  const DWORD table = writer.AddRecord(Bytes(4 * targets.size(), 0));
  writer.Link(record, field, table);
  for (std::size_t i = 0; i < targets.size(); ++i)
    writer.Link(table, static_cast<DWORD>(4 * i), targets[i] + table - base);
}

// The particle template is built first, then the pool record, which is added before the template,
// program, tracks, region, motion, sub-emitters and list tables it links to.
DWORD AddSubSystemPool(ParticleBlockWriter& writer, const PoolSpec& spec) {
  namespace pl = psys::pool;
  namespace sb = psys::sub;
  DWORD recordSize = 0;
  const std::array<int, psys::attr::kCount> table = PoolAttributeTable(spec, &recordSize);
  Bytes particle(recordSize, 0);
  PutU32(particle, pl::kParticleSizeOffset, recordSize);
  for (int i = 0; i < 16; ++i) {
    StoreF32(particle.data() + sb::kMatrixOffset + 4 * i, kIdentity[i]);
    StoreF32(particle.data() + sb::kFrameOffset + psys::frame::kMatrixOffset + 4 * i, kIdentity[i]);
    StoreF32(particle.data() + sb::kFrameOffset + psys::frame::kInverseOffset + 4 * i, kIdentity[i]);
  }
  // The template's frame gets kind 4 and identity matrices.
  PutU32(particle, sb::kFrameOffset + psys::frame::kKindOffset, 4);
  StoreF32(particle.data() + sb::kLifeOffset, spec.particle.life);
  PutU32(particle, sb::kSlotCountOffset, static_cast<DWORD>(spec.sub.slotRates.size()));
  // Each slot's rate is stored at the slot's start and again at kSlotRate within it.
  for (std::size_t k = 0; k < spec.sub.slotRates.size(); ++k) {
    StoreF32(particle.data() + sb::kSlotsOffset + sb::kSlotSize * k, spec.sub.slotRates[k]);
    StoreF32(particle.data() + sb::kSlotsOffset + sb::kSlotSize * k + sb::kSlotRate, spec.sub.slotRates[k]);
  }
  // Explicit values go only where the attribute exists and its float fits in the template; others
  // are dropped.
  for (const auto& [index, value] : spec.values)
    if (index >= 0 && index < psys::attr::kCount && table[index] >= 0 &&
        static_cast<std::size_t>(table[index]) + 4 <= particle.size())
      StoreF32(particle.data() + table[index], value);

  Bytes pool(sb::kPoolSize, 0);
  PutU32(pool, pl::kKindOffset, pl::kSubSystemKind);
  PutU32(pool, pl::kSpawnOptionsOffset, spec.spawnOptions);
  PutU32(pool, pl::kPageFactorAOffset, spec.pageFactorA);
  PutU32(pool, pl::kPageFactorBOffset, spec.pageFactorB);
  for (int i = 0; i < psys::attr::kCount; ++i)
    PutU32(pool, pl::kAttributesOffset + 4 * i, static_cast<DWORD>(table[i]));
  PutU32(pool, sb::kFlagsOffset, spec.flags);
  PutU32(pool, sb::kTrackCountOffset, static_cast<DWORD>(spec.tracks.size()));
  // lists[0] is null because index 0 stands for the sub-emitters, counted from spec.sub.emitters;
  // this needs kSubEmitters to be 0, as the loop starting at 1 below also assumes.
  const std::vector<DWORD>* lists[sb::kListCount] = {nullptr, &spec.sub.spawners, &spec.sub.pools, &spec.sub.fields};
  for (int l = 0; l < sb::kListCount; ++l)
    PutU32(pool, sb::kCountsOffset + 4 * l,
           static_cast<DWORD>(l == sb::kSubEmitters ? spec.sub.emitters.size() : lists[l]->size()));
  const DWORD at = spec.listed ? writer.AddToList(psys::block::EList::Pools, pool) : writer.AddRecord(pool);
  writer.Link(at, pl::kTemplateOffset, writer.AddRecord(particle));
  if (!spec.program.empty()) {
    Bytes program;
    // The program starts with the instruction count, and each instruction packs the opcode in the
    // low 16 bits and the argument in the high 16.
    AppendU32(program, static_cast<DWORD>(spec.program.size()));
    for (const PoolInstruction& i : spec.program)
      AppendU32(program, static_cast<DWORD>(static_cast<WORD>(i.opcode)) |
                             (static_cast<DWORD>(static_cast<WORD>(i.argument)) << 16));
    writer.Link(at, pl::kProgramOffset, writer.AddRecord(program));
  }
  if (!spec.tracks.empty()) {
    const DWORD tableAt = writer.AddRecord(Bytes(4 * spec.tracks.size(), 0));
    writer.Link(at, sb::kTrackTableOffset, tableAt);
    for (std::size_t i = 0; i < spec.tracks.size(); ++i)
      writer.Link(tableAt, static_cast<DWORD>(4 * i), writer.AddRecord(spec.tracks[i]));
  }
  if (!spec.region.empty()) writer.Link(at, sb::kRegionOffset, writer.AddRecord(spec.region));
  if (spec.motion) writer.Link(at, sb::kUpdaterOffset, PlaceOperator(writer, *spec.motion));
  std::vector<DWORD> emitters;
  for (const SubEmitterSpec& e : spec.sub.emitters) {
    Bytes record(sb::kSubEmitterSize, 0);
    record[sb::kRateModeOffset] = e.rateMode;
    record[sb::kFollowsFadeOffset] = e.followsFade ? 1 : 0;
    record[sb::kInterpolateOffset] = e.interpolate ? 1 : 0;
    record[sb::kShapeFrameOffset] = e.shapeFrame ? 1 : 0;
    PutU32(record, sb::kSpawnerCountOffset, static_cast<DWORD>(e.spawners.size()));
    PutU32(record, sb::kSlotOffset, e.slot);
    const DWORD sub = writer.AddRecord(record);
    if (!e.shape.empty()) writer.Link(sub, sb::kShapeOffset, writer.AddRecord(e.shape));
    // Each sub-emitter links back to its pool, and its spawner table is relative to the
    // sub-emitter record.
    writer.Link(sub, sb::kOwnerOffset, at);
    LinkTable(writer, sub, sb::kSpawnerTableOffset, sub, e.spawners);
    emitters.push_back(sub);
  }
  // The four lists' entries are relative to the pool record.
  LinkTable(writer, at, sb::kListsOffset + 4 * sb::kSubEmitters, at, emitters);
  for (int l = 1; l < sb::kListCount; ++l) LinkTable(writer, at, sb::kListsOffset + 4 * l, at, *lists[l]);
  return at;
}

}  // namespace

DWORD AddPool(ParticleBlockWriter& writer, const PoolSpec& spec) {
  namespace pl = psys::pool;
  // Sub-system pools have their own layout.
  if (spec.kind == pl::kSubSystemKind) return AddSubSystemPool(writer, spec);
  DWORD recordSize = 0;
  const std::array<int, psys::attr::kCount> table = PoolAttributeTable(spec, &recordSize);
  // An unknown kind falls back to kind 0, as in PoolAttributeTable.
  const DWORD kind = spec.kind < pl::kKindCount ? spec.kind : 0;
  const pl::SKindLayout& layout = pl::kKinds[kind];

  Bytes particle(recordSize, 0);
  PutU32(particle, pl::kParticleSizeOffset, recordSize);
  const DWORD item = pl::kParticleItemOffset;
  const bool trail = pl::IsTrailKind(kind);
  // Trail particles draw through a callback item (the pool fills its words).
  PutU32(particle, item, trail ? 6u : kind);
  // Blend mode and texture index are 16-bit values written low byte first.
  particle[item + 4] = static_cast<BYTE>(spec.particle.blendMode);
  particle[item + 5] = static_cast<BYTE>(spec.particle.blendMode >> 8);
  particle[item + 8] = static_cast<BYTE>(spec.particle.textureIndex);
  particle[item + 9] = static_cast<BYTE>(spec.particle.textureIndex >> 8);
  particle[item + 10] = spec.particle.frame;
  PutU32(particle, layout.colour, spec.particle.colour);
  // Kind 6 has its own fade offset, a cap width and 1.0 at four places 20 bytes apart; the other
  // trails get a single 1.0 at kHeadOffset + 12.
  if (trail) {
    namespace tr = psys::trail;
    StoreF32(particle.data() + tr::kWidthOffset, spec.trail.width);
    StoreF32(particle.data() + (kind == 6 ? tr::kRibbonFade0Offset : tr::kFade0Offset), spec.trail.fade0);
    if (kind == 6) {
      StoreF32(particle.data() + tr::kCapWidthOffset, spec.trail.capWidth);
      for (int i = 0; i < 4; ++i) StoreF32(particle.data() + tr::kHeadOffset + 20 * i, 1.0f);
    } else {
      StoreF32(particle.data() + tr::kHeadOffset + 12, 1.0f);
    }
  } else {
    StoreF32(particle.data() + layout.colour + 4, spec.particle.width);
    StoreF32(particle.data() + layout.colour + 8, spec.particle.height);
    StoreF32(particle.data() + layout.colour + 12, spec.particle.angle);
    for (int i = 0; i < 4; ++i) StoreF32(particle.data() + layout.rect + 4 * i, spec.particle.rect[i]);
  }
  // Trails write no placement; kind 2 gets 1.0 at floats 0, 5, 10 and 15 from layout.placement,
  // other kinds 1.0 as its fourth float.
  if (trail) {
  } else if (kind == 2) {
    for (int i = 0; i < 4; ++i) StoreF32(particle.data() + layout.placement + 20 * i, 1.0f);
  } else {
    StoreF32(particle.data() + layout.placement + 12, 1.0f);
  }
  StoreF32(particle.data() + layout.frameState + pl::kLifeInState, spec.particle.life);
  // Values are written after the defaults above, so they override them.
  for (const auto& [index, value] : spec.values)
    if (index >= 0 && index < psys::attr::kCount && table[index] >= 0 &&
        static_cast<std::size_t>(table[index]) + 4 <= particle.size())
      StoreF32(particle.data() + table[index], value);

  Bytes pool(pl::kSize, 0);
  PutU32(pool, pl::kKindOffset, kind);
  PutU32(pool, pl::kSpawnOptionsOffset, spec.spawnOptions);
  PutU32(pool, pl::kPageFactorAOffset, spec.pageFactorA);
  PutU32(pool, pl::kPageFactorBOffset, spec.pageFactorB);
  for (int i = 0; i < psys::attr::kCount; ++i)
    PutU32(pool, pl::kAttributesOffset + 4 * i, static_cast<DWORD>(table[i]));
  PutU32(pool, pl::kFlagsOffset, spec.flags);
  if (trail) {
    pool[pl::kCapsOffset] = spec.trail.caps ? 1 : 0;
    // The point count is written as 16 bits, low byte first.
    pool[pl::kPointCountOffset] = static_cast<BYTE>(spec.trail.pointCount);
    pool[pl::kPointCountOffset + 1] = static_cast<BYTE>(spec.trail.pointCount >> 8);
    StoreF32(pool.data() + pl::kSpacingOffset, spec.trail.spacing);
    StoreF32(pool.data() + pl::kFadeRateOffset, spec.trail.fadeRate);
  }
  PutU32(pool, pl::kTrackCountOffset, static_cast<DWORD>(spec.tracks.size()));
  const DWORD at = spec.listed ? writer.AddToList(psys::block::EList::Pools, pool) : writer.AddRecord(pool);
  writer.Link(at, pl::kTemplateOffset, writer.AddRecord(particle));
  if (!spec.program.empty()) {
    Bytes program;
    // Same program layout as in AddSubSystemPool.
    AppendU32(program, static_cast<DWORD>(spec.program.size()));
    for (const PoolInstruction& i : spec.program)
      AppendU32(program, static_cast<DWORD>(static_cast<WORD>(i.opcode)) |
                             (static_cast<DWORD>(static_cast<WORD>(i.argument)) << 16));
    writer.Link(at, pl::kProgramOffset, writer.AddRecord(program));
  }
  if (!spec.sequence.empty()) writer.Link(at, pl::kSequenceOffset, writer.AddRecord(spec.sequence));
  if (!spec.secondSequence.empty()) writer.Link(at, pl::kSecondSequenceOffset, writer.AddRecord(spec.secondSequence));
  if (!spec.tracks.empty()) {
    const DWORD tableAt = writer.AddRecord(Bytes(4 * spec.tracks.size(), 0));
    writer.Link(at, pl::kTrackTableOffset, tableAt);
    for (std::size_t i = 0; i < spec.tracks.size(); ++i)
      writer.Link(tableAt, static_cast<DWORD>(4 * i), writer.AddRecord(spec.tracks[i]));
  }
  if (!spec.region.empty()) writer.Link(at, pl::kRegionOffset, writer.AddRecord(spec.region));
  if (spec.motion) writer.Link(at, pl::kMotionOffset, PlaceOperator(writer, *spec.motion));
  return at;
}

// --- Spawners and emitters ---
DWORD AddSpawner(ParticleBlockWriter& writer, const SpawnerSpec& spec, DWORD pool, bool listed) {
  namespace sp = psys::spawner;
  // Range bases are stored as their bits, and the velocity scale starts at 1. The pool and each
  // non-empty sub-record are linked relative to the spawner.
  Bytes record(sp::kSize, 0);
  PutU32(record, sp::kOrientationOffset, spec.orientation);
  PutU32(record, sp::kInheritOffset, spec.inherit ? 1 : 0);
  for (int i = 0; i < 3; ++i) {
    PutU32(record, sp::kRangesOffset + 8 * i, static_cast<DWORD>(spec.rangeBase[i]));
    PutU32(record, sp::kRangesOffset + 8 * i + 4, spec.rangeWidth[i]);
  }
  StoreF32(record.data() + sp::kVelocityScaleOffset, 1.0f);
  const DWORD at = listed ? writer.AddToList(psys::block::EList::Spawners, record) : writer.AddRecord(record);
  writer.Link(at, sp::kPoolOffset, pool);
  const std::pair<DWORD, const Bytes*> fields[] = {
      {sp::kCountOffset, &spec.count},
      {sp::kSubFrameOffset, &spec.subFrame},
      {sp::kVelocityShapeOffset, &spec.velocityShape},
      {sp::kAxisShapeOffset, &spec.axisShape},
      {sp::kAngleOffset, &spec.angle},
      {sp::kSpinShapeOffset, &spec.spinShape},
      {sp::kSpinMagnitudeOffset, &spec.spinMagnitude},
  };
  // Empty byte strings leave their fields untouched.
  for (const auto& [field, bytes] : fields)
    if (!bytes->empty()) writer.Link(at, field, writer.AddRecord(*bytes));
  for (DWORD i = 0; i < sp::kValueCount; ++i)
    if (!spec.values[i].empty()) writer.Link(at, sp::kValuesOffset + 4 * i, writer.AddRecord(spec.values[i]));
  return at;
}

// Emitters are always listed; params and rate are written to both their current and initial
// places, and the frame gets identity matrices with the selectors low byte first.
DWORD AddEmitter(ParticleBlockWriter& writer, const EmitterSpec& spec, const std::vector<DWORD>& spawners) {
  namespace em = psys::emitter;
  namespace fs = psys::frame;
  Bytes record(em::kSize, 0);
  PutU32(record, em::kLengthOffset, em::kSize);
  for (DWORD i = 0; i < em::kParamCount; ++i) {
    StoreF32(record.data() + em::kParamsOffset + 4 * i, spec.params[i]);
    StoreF32(record.data() + em::kInitialParamsOffset + 4 * i, spec.params[i]);
  }
  StoreF32(record.data() + em::kRateOffset, spec.rate);
  StoreF32(record.data() + em::kInitialRateOffset, spec.rate);
  record[em::kRateModeOffset] = spec.rateMode;
  record[em::kFollowsFadeOffset] = spec.followsFade ? 1 : 0;
  record[em::kInterpolateOffset] = spec.interpolate ? 1 : 0;
  record[em::kShapeFrameOffset] = spec.shapeFrame ? 1 : 0;
  PutU32(record, em::kSpawnerCountOffset, static_cast<DWORD>(spawners.size()));
  PutU32(record, em::kTrackCountOffset, static_cast<DWORD>(spec.tracks.size()));
  PutU32(record, em::kEnabledOffset, spec.enabled ? 1 : 0);
  const DWORD frame = em::kFrameOffset;
  PutU32(record, frame + fs::kKindOffset, spec.frameKind);
  for (int i = 0; i < 16; ++i) {
    StoreF32(record.data() + frame + fs::kMatrixOffset + 4 * i, kIdentity[i]);
    StoreF32(record.data() + frame + fs::kInverseOffset + 4 * i, kIdentity[i]);
  }
  for (int i = 0; i < 4; ++i) {
    record[frame + fs::kSelectorAOffset + 2 * i] = static_cast<BYTE>(spec.frameSelectors[i]);
    record[frame + fs::kSelectorAOffset + 2 * i + 1] =
        static_cast<BYTE>(static_cast<WORD>(spec.frameSelectors[i]) >> 8);
  }
  const DWORD at = writer.AddToList(psys::block::EList::Emitters, record);
  if (!spec.shape.empty()) writer.Link(at, em::kShapeOffset, writer.AddRecord(spec.shape));
  if (!spec.shapeTemplate.empty()) writer.Link(at, em::kShapeTemplateOffset, writer.AddRecord(spec.shapeTemplate));
  // Table entries are relative to the emitter.
  if (!spawners.empty()) {
    const DWORD table = writer.AddRecord(Bytes(4 * spawners.size(), 0));
    writer.Link(at, em::kSpawnerTableOffset, table);
    for (std::size_t i = 0; i < spawners.size(); ++i)
      writer.Link(table, static_cast<DWORD>(4 * i), spawners[i] + table - at);
  }
  if (!spec.tracks.empty()) {
    std::vector<DWORD> tracks;
    // Unlike the other track tables, the tracks are added before their table, and the entries are
    // relative to the emitter.
    for (const Bytes& t : spec.tracks) tracks.push_back(writer.AddRecord(t));
    const DWORD table = writer.AddRecord(Bytes(4 * tracks.size(), 0));
    writer.Link(at, em::kTrackTableOffset, table);
    for (std::size_t i = 0; i < tracks.size(); ++i)
      writer.Link(table, static_cast<DWORD>(4 * i), tracks[i] + table - at);
  }
  return at;
}

// --- Dumps ---
namespace {

// Prints encoded expression code as indented lines by walking the same operand strings as
// CEncoder; m_line is true while a line is open, so a node's words go on its line and each child
// starts a new one.
class CDumper {
 public:
  CDumper(const BYTE* code, DWORD size, std::ostringstream& out) : m_code(code), m_size(size), m_out(out) {}

  // Reads and prints one node at pos with its children; false means a marker was printed and the
  // dump stopped there.
  bool Node(DWORD& pos, EExprFamily family, int indent) {
    DWORD op;
    if (!Word(pos, op)) return Bad(indent, "truncated");
    const psys::SOpcodeTable table = psys::OpcodeTable(family);
    if (op >= table.count) return Bad(indent, "bad opcode " + std::to_string(op));
    m_out << std::string(2 * indent, ' ') << psys::kExprFamilyNames[static_cast<int>(family)] << ' ' << op << ' '
          << table.ops[op].name;
    m_line = true;
    DWORD count = 0;
    const bool ok = Items(pos, table.ops[op].operands, family, indent, count);
    if (m_line) m_out << '\n';
    m_line = false;
    return ok;
  }

 private:
  // Bounds check written to avoid overflow; on failure pos is not advanced.
  bool Word(DWORD& pos, DWORD& out) {
    if (pos > m_size || m_size - pos < 4) return false;
    out = LoadLeU32(m_code + pos);
    pos += 4;
    return true;
  }
  // Closes any open line, prints the marker and returns false so callers can return it directly.
  bool Bad(int indent, const std::string& what) {
    if (m_line) m_out << '\n';
    m_out << std::string(2 * indent, ' ') << "<" << what << ">\n";
    m_line = false;
    return false;
  }
  bool Items(DWORD& pos, std::string_view ops, EExprFamily family, int indent, DWORD& count) {
    for (std::size_t i = 0; i < ops.size(); ++i) {
      const char c = ops[i];
      DWORD w = 0;
      // The length word is printed and the contents then read item by item, not skipped by that
      // length.
      if (c == 'L') {
        if (!Word(pos, w)) return Bad(indent + 1, "truncated");
        if (m_line) m_out << " [" << w << " words]";
        const std::size_t close = FindClose(ops, i + 1);
        if (!Items(pos, ops.substr(i + 2, close - i - 2), family, indent, count)) return false;
        i = close;
        continue;
      }
      if (c == '{') {
        const std::size_t close = FindClose(ops, i);
        // A repeat count above the words left is rejected before the loop, which bounds the work a
        // corrupt count can cause.
        if (count > (m_size - std::min(pos, m_size)) / 4) return Bad(indent + 1, "count past the end");
        for (DWORD k = 0; k < count; ++k) {
          DWORD unused = 0;
          if (!Items(pos, ops.substr(i + 1, close - i - 1), family, indent, unused)) return false;
        }
        i = close;
        continue;
      }
      // Only these seven letters are read as child nodes; 'B' maps to the holder's family through
      // FamilyOfLetter.
      if (std::string_view("SVMARTB").find(c) != std::string_view::npos) {
        if (m_line) m_out << '\n';
        m_line = false;
        if (!Node(pos, FamilyOfLetter(c, family), indent + 1)) return false;
        continue;
      }
      // Any other letter is one word, printed as a float for 'F', an '@' offset for 'O', a signed
      // offset for constants, whose floats are not followed, and unsigned otherwise.
      if (!Word(pos, w)) return Bad(indent + 1, "truncated");
      if (!m_line) {
        m_out << std::string(2 * indent + 2, ' ') << '-';
        m_line = true;
      }
      float f;
      std::memcpy(&f, &w, 4);
      if (c == 'F')
        m_out << ' ' << f;
      else if (c == 'O')
        m_out << " @" << w;
      else if (c == 'c' || c == 'C')
        m_out << " const+" << static_cast<std::int32_t>(w);
      else
        m_out << ' ' << w;
      if (c == 'n') count = w;
      if (c == 'p') count = std::max<DWORD>(w, 1);
    }
    return true;
  }

  const BYTE* m_code;
  DWORD m_size;
  std::ostringstream& m_out;
  bool m_line = false;
};

// Stops after the header line when the kind is unknown or the stored length exceeds size or is
// below the minimum; each layout then reads only what length covers.
void DumpTrackTo(const BYTE* r, DWORD size, int indent, std::ostringstream& out) {
  const std::string pad(2 * indent, ' ');
  if (size < psys::track::kMinSize) {
    out << pad << "<short track>\n";
    return;
  }
  const DWORD length = LoadLeU32(r), kind = LoadLeU32(r + 4);
  out << pad << "track kind " << kind << " length " << length << " target @" << LoadLeU32(r + 8) << '\n';
  if (kind >= psys::track::kKindCount || length > size || length < psys::track::kMinSize) return;
  switch (psys::track::kKinds[kind].layout) {
    case psys::track::EKind::Envelope:
      if (length >= psys::track::kEnvelope + psys::env::kTwoPointSize) {
        out << pad << "  input @" << LoadLeU32(r + 16) << " life @" << LoadLeU32(r + 20) << " scale @"
            << LoadLeU32(r + 24) << " period " << LoadLeF32(r + 28) << '\n';
        out << pad << "  envelope kind " << LoadLeU32(r + 36) << " values";
        // At most seven envelope values, bytes 48 to 72, are printed, fewer when length ends
        // earlier.
        for (DWORD o = 48; o + 4 <= length && o < 76; o += 4) out << ' ' << LoadLeF32(r + o);
        out << '\n';
      }
      break;
    case psys::track::EKind::Impulse:
    case psys::track::EKind::LoopedImpulse: {
      if (length < psys::track::kKeys) break;
      const DWORD count = LoadLeU32(r + 28);
      out << pad << "  input @" << LoadLeU32(r + 16) << " factor @" << LoadLeU32(r + 20) << " period "
          << LoadLeF32(r + 24) << " keys " << count << ':';
      // The key count comes from the data, so the loop also stops at the first pair past length.
      for (DWORD i = 0; i < count && 32 + 8 * i + 8 <= length; ++i)
        out << " (" << LoadLeF32(r + 32 + 8 * i) << ", " << LoadLeF32(r + 36 + 8 * i) << ')';
      out << '\n';
      break;
    }
    case psys::track::EKind::Expression:
      if (length > psys::track::kExpressionCode)
        out << DumpExpressionCode(r + psys::track::kExpressionCode, length - psys::track::kExpressionCode,
                                  psys::track::kKinds[kind].family);
      break;
    case psys::track::EKind::Wrapper:
      // The nested track is dumped from byte 16 with one more level of indent.
      DumpTrackTo(r + 16, length - 16, indent + 1, out);
      break;
    case psys::track::EKind::PoolAlpha:
      break;
  }
}

}  // namespace

// Decodes the root node at offset 0 of code; on failure the text ends with a marker.
std::string DumpExpressionCode(const BYTE* code, DWORD size, EExprFamily family) {
  std::ostringstream out;
  CDumper dumper(code, size, out);
  DWORD pos = 0;
  dumper.Node(pos, family, 0);
  return out.str();
}

std::string DumpTrack(const BYTE* record, DWORD size) {
  std::ostringstream out;
  DumpTrackTo(record, size, 0, out);
  return out.str();
}

// Only the header is checked against size up front; each list table entry is checked before
// reading, and a list stops at the first entry past the block. Entries are printed as block
// offsets with the first word of the record each points to.
std::string DumpParticleBlock(const BYTE* block, DWORD size) {
  namespace bk = psys::block;
  std::ostringstream out;
  if (!block || size < bk::kHeaderSize) return "<short block>\n";
  const DWORD length = LoadLeU32(block + bk::kLengthOffset);
  out << "block length " << length << " fade mode "
      << (block[bk::kFadeModeOffset] | block[bk::kFadeModeOffset + 1] << 8) << " fade time "
      << LoadLeF32(block + bk::kFadeTimeOffset) << '\n';
  static const char* const kNames[bk::kListCount] = {"emitters", "spawners", "pools", "force fields"};
  for (int list = 0; list < bk::kListCount; ++list) {
    const DWORD count = LoadLeU32(block + bk::kCountsOffset + 4 * list);
    const DWORD table = LoadLeU32(block + bk::kTablesOffset + 4 * list);
    out << "  " << kNames[list] << ' ' << count << " (table @" << table << ")\n";
    for (DWORD i = 0; i < count; ++i) {
      if (table > size || (size - table) / 4 <= i) {
        out << "    <table past the block>\n";
        break;
      }
      const DWORD offset = LoadLeU32(block + table + 4 * i);
      out << "    @" << offset;
      if (offset <= size && size - offset >= 4)
        out << " length " << LoadLeU32(block + offset);
      else
        out << " <past the block>";
      out << '\n';
    }
  }
  return out.str();
}

}  // namespace datagen::fx
