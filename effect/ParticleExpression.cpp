/*
 * Checks and evaluates expression trees stored as little-endian words behind a record header. A
 * node is an opcode word of its family followed by operands, some of them nested nodes;
 * CStreamChecker walks a node against its family's opcode table and operand letters, and the Eval
 * functions decode the same stream through a CExprCursor, so each case reads its operands in
 * written order. A read past the end yields zero and parks the cursor there, and a node the cursor
 * will not enter gives its neutral value. Store nodes fill vector registers 0..3 and matrix
 * registers 0..1, shared by all evaluations.
 */
#include "effect/ParticleExpression.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "core/ByteReader.h"
#include "core/MathUtil.h"
#include "core/Noise.h"
#include "core/Random.h"
#include "effect/EmitterShape.h"
#include "effect/ParticleBytes.h"

using psys::EExprFamily;

namespace {

using psys::Dot3;

// One register set for the whole program: a store made by one expression is seen by the next until
// ClearExpressionRegisters or another store.
SExprRegisters g_registers{};

// --- Checking -------------------------------------------------------------

// Index of the bracket closing the one at `open`.
std::size_t FindClose(std::string_view ops, std::size_t open) {
  // Braces and square brackets are counted alike, and an unbalanced string gives ops.size(); in
  // "{W[S]}" the bracket at 0 closes at 5.
  int depth = 0;
  for (std::size_t i = open; i < ops.size(); ++i) {
    if (ops[i] == '{' || ops[i] == '[') ++depth;
    if (ops[i] == '}' || ops[i] == ']') {
      if (--depth == 0) return i;
    }
  }
  return ops.size();
}

class CStreamChecker {
 public:
  CStreamChecker(const BYTE* code, DWORD size) : m_code(code), m_size(size) {}

  // Each node starts a fresh count for its n or p operand; nesting beyond kMaxDepth or an opcode
  // beyond the table refuses it.
  bool Node(DWORD& pos, EExprFamily family, DWORD depth) {
    if (depth > psys::expr::kMaxDepth) return false;
    DWORD op = 0;
    if (!Word(pos, op)) return false;
    const psys::SOpcodeTable table = psys::OpcodeTable(family);
    if (op >= table.count) return false;
    const psys::SOpcodeInfo& info = table.ops[op];
    DWORD count = 0;
    return Items(pos, info.operands, family, depth, info, count);
  }

 private:
  bool Word(DWORD& pos, DWORD& out) {
    // pos is compared with m_size first so the subtraction cannot wrap.
    if (pos > m_size || m_size - pos < 4) return false;
    out = LoadLeU32(m_code + pos);
    pos += 4;
    return true;
  }

  // Walks one operand string: F, W and O take one word; S, V, M, A, R and T a nested node of that
  // family, B one of the current family; c and C a self-relative offset to 16 or 64 bytes; n and p
  // a count; q and k an octave count; L a length word and then a bracketed list; a brace group
  // repeats count times.
  bool Items(DWORD& pos, std::string_view ops, EExprFamily family, DWORD depth, const psys::SOpcodeInfo& info,
             DWORD& count) {
    for (std::size_t i = 0; i < ops.size(); ++i) {
      const char c = ops[i];
      DWORD word = 0;
      switch (c) {
        case 'F':
        case 'W':
        case 'O':
          if (!Word(pos, word)) return false;
          break;
        case 'S':
        case 'V':
        case 'M':
        case 'A':
        case 'R':
        case 'T':
        case 'B': {
          const EExprFamily nested = c == 'S'   ? EExprFamily::Scalar
                                     : c == 'V' ? EExprFamily::Vector
                                     : c == 'M' ? EExprFamily::Matrix
                                     : c == 'A' ? EExprFamily::Angle
                                     : c == 'R' ? EExprFamily::Reference
                                     : c == 'T' ? EExprFamily::Store
                                                : family;
          if (!Node(pos, nested, depth + 1)) return false;
          break;
        }
        case 'c':
        case 'C': {
          const DWORD at = pos;
          if (!Word(pos, word)) return false;
          // Offsets count from the word itself: at 8 with word 32 the constant starts at 40, and c
          // needs bytes 40 to 55 inside the code, on a 4-byte boundary.
          const std::int64_t target = std::int64_t{at} + static_cast<std::int32_t>(word);
          const std::int64_t bytes = c == 'c' ? 16 : 64;
          if (target < 0 || target % 4 != 0 || target + bytes > m_size) return false;
          break;
        }
        case 'n':
        case 'p':
          if (!Word(pos, word)) return false;
          if (word < info.countMin || (info.countMax != 0 && word > info.countMax)) return false;
          // A p count of 0, where the opcode's range allows it, still walks its group once.
          count = c == 'p' ? std::max<DWORD>(word, 1) : word;
          break;
        case 'q':
        case 'k':
          if (!Word(pos, word)) return false;
          if (word > psys::expr::kMaxOctaves || (c == 'k' && word == 0)) return false;
          break;
        case 'L': {
          if (!Word(pos, word)) return false;
          // L must be followed by a square bracket.
          if (i + 1 >= ops.size() || ops[i + 1] != '[') return false;
          const std::size_t close = FindClose(ops, i + 1);
          const DWORD start = pos;
          DWORD innerCount = count;
          if (!Items(pos, ops.substr(i + 2, close - i - 2), family, depth, info, innerCount)) return false;
          // The stored length must equal the words the list used, so evaluation can jump over it:
          // length 3 means the bracketed items take exactly 12 bytes.
          if ((pos - start) / 4 != word) return false;
          // A count read inside the list stays in force for groups after it.
          count = innerCount;
          i = close;
          break;
        }
        case '{': {
          const std::size_t close = FindClose(ops, i);
          // Every group holds at least one word: a count beyond the words
          // left is refused before the walk.
          if (count > (m_size - pos) / 4) return false;
          const std::string_view group = ops.substr(i + 1, close - i - 1);
          for (DWORD k = 0; k < count; ++k) {
            DWORD unused = 0;
            // Counts read inside a group do not leak out of it.
            if (!Items(pos, group, family, depth, info, unused)) return false;
          }
          i = close;
          break;
        }
        default:
          return false;
      }
    }
    return true;
  }

  const BYTE* m_code;
  DWORD m_size;
};

// --- Evaluation -----------------------------------------------------------

// A node's stay on the cursor (CExprCursor::EnterNode): the node runs only
// when Entered().
class CNodeScope {
 public:
  // LeaveNode runs on every exit, entered or not, so each EnterNode is paired with one LeaveNode
  // even when a node returns early.
  explicit CNodeScope(CExprCursor& cursor) : m_cursor(cursor), m_entered(cursor.EnterNode()) {}
  ~CNodeScope() { m_cursor.LeaveNode(); }
  CNodeScope(const CNodeScope&) = delete;
  CNodeScope& operator=(const CNodeScope&) = delete;
  bool Entered() const { return m_entered; }

 private:
  CExprCursor& m_cursor;
  bool m_entered;
};

// A self-relative constant of `count` floats: `word` is the byte distance
// from its own position to the floats. False (and the walk ended) when they
// do not lie inside the code.
bool ReadConstant(CExprCursor& cursor, DWORD wordPosition, DWORD word, float* out, DWORD count) {
  // A target before the code, or floats ending past it, ends the walk, so the enclosing nodes read
  // zeros from then on.
  const std::int64_t target = std::int64_t{wordPosition} + static_cast<std::int32_t>(word);
  if (target < 0 || target + 4 * std::int64_t{count} > cursor.Size()) {
    cursor.End();
    return false;
  }
  for (DWORD i = 0; i < count; ++i) out[i] = LoadLeF32(cursor.Code() + target + 4 * i);
  return true;
}

// Selections: x is evaluated, the cases' thresholds compared in order, the
// first one greater than x taken; the cursor ends behind the whole list.
// `computed`: thresholds are scalar nodes rather than constants. Cases need
// at least three words each (threshold, length, a body of one word or
// more). False when a length leads backwards or out of the code: the walk
// ended and the node gives its neutral value.
template <typename BodyFn>
bool Select(CExprCursor& cursor, const SExprContext& context, bool computed, BodyFn body) {
  // x is evaluated before the case count and list length are read, and the end lies behind the
  // length word. With thresholds 1 and 5, x 3 skips the first body by its length and runs the
  // second; x 7 matches neither, so the body placed after the last case runs. Either way the
  // cursor then moves to the end.
  const float x = EvalScalar(cursor, context);
  // At most one case per three remaining words, whatever the count word says.
  const DWORD n = cursor.Count(cursor.Word(), 3);
  const DWORD length = cursor.Word();
  const std::uint64_t end = std::uint64_t{cursor.Position()} + 4 * std::uint64_t{length};
  for (DWORD i = 0; i < n; ++i) {
    const float threshold = computed ? EvalScalar(cursor, context) : cursor.Float();
    const DWORD bodyLength = cursor.Word();
    if (threshold > x) {
      body(cursor);
      return cursor.MoveTo(end);
    }
    if (!cursor.MoveTo(std::uint64_t{cursor.Position()} + 4 * std::uint64_t{bodyLength})) return false;
  }
  body(cursor);
  return cursor.MoveTo(end);
}

const D3DXVECTOR4 kZeroVector(0, 0, 0, 0);

void SetIdentity(D3DXMATRIX* out) {
  D3DXMatrixIdentity(out);
}

void LoadVector(D3DXVECTOR4* out, const float* f) {
  *out = D3DXVECTOR4(f[0], f[1], f[2], f[3]);
}

}  // namespace

// --- Context and cursor ---------------------------------------------------

float SExprContext::ReadFloat(DWORD offset) const {
  // No record or a read outside it gives 0; the offset is tested first so size minus offset cannot
  // wrap.
  if (!record.data || offset > record.size || record.size - offset < 4) return 0.0f;
  return LoadLeF32(record.data + offset);
}

DWORD SExprContext::ReadWord(DWORD offset) const {
  if (!record.data || offset > record.size || record.size - offset < 4) return 0;
  return LoadLeU32(record.data + offset);
}

D3DXVECTOR4 SExprContext::ReadVector(DWORD offset) const {
  if (!record.data || offset > record.size || record.size - offset < 16) return D3DXVECTOR4(0, 0, 0, 0);
  return D3DXVECTOR4(LoadLeF32(record.data + offset), LoadLeF32(record.data + offset + 4),
                     LoadLeF32(record.data + offset + 8), LoadLeF32(record.data + offset + 12));
}

D3DXMATRIX SExprContext::ReadMatrix(DWORD offset) const {
  D3DXMATRIX m;
  std::memset(&m, 0, sizeof(m));
  // Out of range gives an all-zero matrix, not identity.
  if (!record.data || offset > record.size || record.size - offset < 64) return m;
  for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = LoadLeF32(record.data + offset + 4 * i);
  return m;
}

SExprContext SExprContext::Resolve(DWORD fieldOffset) const {
  const DWORD reference = ReadWord(fieldOffset);
  // A zero reference or no resolver gives an empty record, in which every read returns zero.
  if (reference == 0 || !resolver) return With({});
  return With(resolver->ResolveRecord(reference));
}

DWORD CExprCursor::Word() {
  // Past the end the cursor parks at m_size and returns 0, so every later read also gives 0.
  if (m_pos > m_size || m_size - m_pos < 4) {
    m_pos = m_size;
    return 0;
  }
  const DWORD w = LoadLeU32(m_code + m_pos);
  m_pos += 4;
  return w;
}

float CExprCursor::Float() {
  const DWORD w = Word();
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

float CExprCursor::FloatAt(std::uint64_t position) const {
  // Reads without moving; op 31 uses it to read segments in place.
  if (position > m_size || m_size - position < 4) return 0.0f;
  return LoadLeF32(m_code + position);
}

bool CExprCursor::MoveTo(std::uint64_t position) {
  // Moves only forward, or stays, inside the code: from 40 a move to 32 ends the walk and returns
  // false.
  if (position < m_pos || position > m_size) {
    End();
    return false;
  }
  m_pos = static_cast<DWORD>(position);
  return true;
}

DWORD CExprCursor::Count(DWORD count, DWORD itemWords, DWORD countMax) const {
  // Caps count by whole items in the words left: with 10 words and items of 3, at most 3; countMax
  // 0 adds no further cap.
  const DWORD words = m_pos < m_size ? (m_size - m_pos) / 4 : 0;
  DWORD n = std::min(count, words / itemWords);
  if (countMax != 0) n = std::min(n, countMax);
  return n;
}

const SExprRegisters& GetExpressionRegisters() {
  return g_registers;
}

void ClearExpressionRegisters() {
  std::memset(&g_registers, 0, sizeof(g_registers));
}

// --- Checking and preparation ---------------------------------------------

bool ValidateExpressionNode(const BYTE* code, DWORD size, DWORD position, EExprFamily family, DWORD depth, DWORD* end) {
  if (!code) return false;
  CStreamChecker checker(code, size);
  DWORD pos = position;
  if (!checker.Node(pos, family, depth)) return false;
  // end receives the position just behind the node.
  if (end) *end = pos;
  return true;
}

bool ValidateExpression(const BYTE* record, DWORD size, EExprFamily family, DWORD depth) {
  if (!record || size < psys::expr::kHeaderSize) return false;
  // The code starts behind the header, and positions count from there.
  return ValidateExpressionNode(record + psys::expr::kHeaderSize, size - psys::expr::kHeaderSize, 0, family, depth,
                                nullptr);
}

void PrepareExpression(BYTE* record, DWORD size) {
  if (!record || size < psys::expr::kHeaderSize) return;
  // Only the first prepare after a release builds the noise table; later calls stop at the flag.
  if (LoadLeU32(record + psys::expr::kPreparedOffset) != 0) return;
  InitNoiseTable1D();
  StoreU32(record + psys::expr::kPreparedOffset, 1);
}

void ReleaseExpression(BYTE* record, DWORD size) {
  if (!record || size < psys::expr::kHeaderSize) return;
  // Clearing the flag makes the next PrepareExpression run InitNoiseTable1D again.
  StoreU32(record + psys::expr::kPreparedOffset, 0);
}

// --- Scalars --------------------------------------------------------------

float EvalScalar(CExprCursor& c, const SExprContext& ctx) {
  const CNodeScope node(c);
  if (!node.Entered()) return 0.0f;
  const DWORD op = c.Word();
  switch (op) {
    case 0:
      return c.Float();
    case 1:
      return ctx.ReadFloat(c.Word());
    case 2: {
      const float a = c.Float();
      const float b = c.Float();
      return a + b * (2.0f * RandomFloat() - 1.0f);
    }
    case 3:
    case 4: {
      const float x = EvalScalar(c, ctx);
      const float k = c.Float();
      // Octave counts above kMaxOctaves are cut down to it.
      const int n = static_cast<int>(std::min(c.Word(), psys::expr::kMaxOctaves));
      return op == 3 ? FractalNoise1D(x * k, n) : SignedFractalNoise1D(x * k, n);
    }
    case 5: {
      BYTE local[4];
      StoreF32(local, EvalScalar(c, ctx));
      // The second node runs with a record of just this value: its op 1 with offset 0 reads it,
      // and any other offset reads 0.
      return EvalScalar(c, ctx.With({local, sizeof(local)}));
    }
    case 6: {
      // Zero-filled, so slots beyond the values given read 0; at most kMaxLocalValues values are
      // kept.
      BYTE local[4 * psys::expr::kMaxLocalValues] = {};
      const DWORD n = c.Count(c.Word(), 1, psys::expr::kMaxLocalValues);
      for (DWORD i = 0; i < n; ++i) StoreF32(local + 4 * i, EvalScalar(c, ctx));
      return EvalScalar(c, ctx.With({local, sizeof(local)}));
    }
    case 7:
      return -EvalScalar(c, ctx);
    case 8: {
      const float a = EvalScalar(c, ctx);
      return psys::WrapPositive(a, EvalScalar(c, ctx));
    }
    case 9: {
      const float a = EvalScalar(c, ctx);
      return psys::WrapPositive(a, c.Float());
    }
    case 10: {
      const float a = EvalScalar(c, ctx);
      return a + EvalScalar(c, ctx);
    }
    case 11: {
      const float a = EvalScalar(c, ctx);
      return a + c.Float();
    }
    case 12: {
      const float a = EvalScalar(c, ctx);
      return a - EvalScalar(c, ctx);
    }
    case 13: {
      const float a = EvalScalar(c, ctx);
      return a * EvalScalar(c, ctx);
    }
    case 14: {
      const float a = EvalScalar(c, ctx);
      return a * c.Float();
    }
    case 15: {
      const float a = EvalScalar(c, ctx);
      return a / EvalScalar(c, ctx);
    }
    case 16:
    case 17: {
      // At least one operand: the first is always evaluated, and count 3 sums or multiplies three.
      const DWORD n = std::max<DWORD>(c.Count(c.Word(), 1), 1);
      float value = EvalScalar(c, ctx);
      for (DWORD i = 1; i < n; ++i) value = op == 16 ? value + EvalScalar(c, ctx) : value * EvalScalar(c, ctx);
      return value;
    }
    case 18: {
      const float a = EvalScalar(c, ctx);
      return a * a;
    }
    case 19: {
      const float a = EvalScalar(c, ctx);
      return a * a * a;
    }
    case 20: {
      // Coefficients rise with the power of x: count 3, coefficients 1, 2, 3 and x 2 give 1 + 4 +
      // 12 = 17.
      const DWORD n = std::max<DWORD>(c.Count(c.Word(), 1), 1);
      const float x = EvalScalar(c, ctx);
      float value = 0.0f;
      float power = 1.0f;
      for (DWORD i = 0; i < n; ++i) {
        value += c.Float() * power;
        power *= x;
      }
      return value;
    }
    case 21:
      return std::sqrt(EvalScalar(c, ctx));
    case 22:
      return std::sin(EvalScalar(c, ctx));
    case 23:
      return std::cos(EvalScalar(c, ctx));
    case 24:
      return std::tan(EvalScalar(c, ctx));
    case 25:
      return std::exp(EvalScalar(c, ctx));
    case 26:
      return std::log(EvalScalar(c, ctx));
    case 27: {
      const float x = EvalScalar(c, ctx);
      // The length lets a negative x skip the body; a length leading backwards or out of the code
      // gives 0.
      const DWORD length = c.Word();
      const std::uint64_t end = std::uint64_t{c.Position()} + 4 * std::uint64_t{length};
      float value = 0.0f;
      if (x >= 0.0f) value = EvalScalar(c, ctx);
      return c.MoveTo(end) ? value : 0.0f;
    }
    case 28:
    case 29: {
      float value = 0.0f;
      if (!Select(c, ctx, op == 29, [&](CExprCursor& body) { value = EvalScalar(body, ctx); })) return 0.0f;
      return value;
    }
    case 30: {
      // The first key is always read; keys take two words.
      const float x = EvalScalar(c, ctx);
      const DWORD n = std::max<DWORD>(c.Count(c.Word(), 2), 1);
      // The end counts every key, so the cursor jumps past all of them wherever the search
      // stopped.
      const std::uint64_t end = std::uint64_t{c.Position()} + 8 * std::uint64_t{n};
      float prevT = c.Float();
      float prevY = c.Float();
      float value = prevY;
      // Keys (0,0), (2,10), (4,0): x 1 interpolates to 5, x 5 passes every key and gives the last
      // y, 0, and x -1 lies before the first key and gives its y, 0.
      if (!(prevT > x)) {
        for (DWORD i = 1; i < n; ++i) {
          const float t = c.Float();
          const float y = c.Float();
          if (x < t) {
            value = prevY + (y - prevY) * (x - prevT) / (t - prevT);
            break;
          }
          prevT = t;
          prevY = y;
          value = y;
        }
      }
      return c.MoveTo(end) ? value : 0.0f;
    }
    case 31: {
      // Segments of five words, read in place; the cursor then moves once,
      // behind y_end.
      const float x = EvalScalar(c, ctx);
      // Layout: count, start, count segments of end and four coefficients, then y_end. Start 0 and
      // one segment ending at 2 with c0 1 and c1 3: x 1 gives 4, x 3 gives y_end, x -1 gives 1.
      const DWORD n = c.Count(c.Word(), 5);
      float start = c.Float();
      const std::uint64_t segments = c.Position();
      const std::uint64_t end = segments + 20 * std::uint64_t{n} + 4;
      float value;
      if (x < start) {
        // Below the first segment: the first segment's value at its start.
        value = c.FloatAt(segments + 4);
      } else {
        value = c.FloatAt(end - 4);  // y_end, unless a segment holds x
        for (DWORD i = 0; i < n; ++i) {
          const std::uint64_t at = segments + 20 * std::uint64_t{i};
          const float tEnd = c.FloatAt(at);
          if (x < tEnd) {
            const float c0 = c.FloatAt(at + 4);
            const float c1 = c.FloatAt(at + 8);
            const float c2 = c.FloatAt(at + 12);
            const float c3 = c.FloatAt(at + 16);
            const float e = x - start;
            // Cubic in the distance from the segment's start, by Horner's rule.
            value = c0 + e * (c1 + e * (c2 + e * c3));
            break;
          }
          start = tEnd;
        }
      }
      return c.MoveTo(end) ? value : 0.0f;
    }
    case 32: {
      const float a = ctx.ReadFloat(c.Word());
      const float b = ctx.ReadFloat(c.Word());
      return a * b / ctx.ReadFloat(c.Word());
    }
    case 33: {
      float f[5];
      for (float& v : f) v = ctx.ReadFloat(c.Word());
      return f[0] * f[1] * f[2] / (f[3] * f[4]);
    }
    case 34: {
      float f[7];
      for (float& v : f) v = ctx.ReadFloat(c.Word());
      return f[0] * f[1] * f[2] * f[3] / (f[4] * f[5] * f[6]);
    }
    case 35: {
      const float a = EvalScalar(c, ctx);
      return std::max(a, EvalScalar(c, ctx));
    }
    case 36: {
      const float a = EvalScalar(c, ctx);
      return std::max(a, c.Float());
    }
    case 37: {
      const float a = EvalScalar(c, ctx);
      return std::min(a, EvalScalar(c, ctx));
    }
    case 38: {
      const float a = EvalScalar(c, ctx);
      return std::min(a, c.Float());
    }
    case 39:
    case 40: {
      D3DXVECTOR4 v;
      EvalVector(c, ctx, &v);
      const float sq = Dot3(v, v);
      // 39 gives the length of x, y, z and 40 its square; w is ignored.
      return op == 39 ? std::sqrt(sq) : sq;
    }
    case 41:
    case 42:
    case 43: {
      D3DXVECTOR4 a, b;
      EvalVector(c, ctx, &a);
      EvalVector(c, ctx, &b);
      // 41 is the dot product, 42 the distance and 43 its square.
      if (op == 41) return Dot3(a, b);
      const D3DXVECTOR4 d(a.x - b.x, a.y - b.y, a.z - b.z, 0);
      return op == 42 ? std::sqrt(Dot3(d, d)) : Dot3(d, d);
    }
    case 44:
      // The store runs before the value node, so that node can read the registers it just set.
      EvalStore(c, ctx);
      return EvalScalar(c, ctx);
    case 45: {
      // The operand node reads the resolved record instead of this one.
      const SExprContext inner = ctx.Resolve(c.Word());
      return EvalScalar(c, inner);
    }
    case 46: {
      // Sums n halving-weighted harmonics of y = x times k, doubling the frequency each step with
      // the double-angle formulas. n 2 gives dw cos y + cw sin y + 0.5 (dw cos 2y + cw sin 2y); n
      // 0 gives 0.
      const float y = EvalScalar(c, ctx) * c.Float();
      const DWORD n = std::min(c.Word(), psys::expr::kMaxOctaves);
      const float cw = c.Float();
      const float dw = c.Float();
      float cs = std::cos(y);
      float sn = std::sin(y);
      float weight = 1.0f;
      float value = 0.0f;
      for (DWORD i = 0; i < n; ++i) {
        value += weight * (dw * cs + cw * sn);
        const float c2 = cs * cs - sn * sn;
        sn = 2.0f * sn * cs;
        cs = c2;
        weight *= 0.5f;
      }
      return value;
    }
    default:
      // Unknown opcodes give 0 and read nothing more.
      return 0.0f;
  }
}

// --- Vectors --------------------------------------------------------------

void EvalVector(CExprCursor& c, const SExprContext& ctx, D3DXVECTOR4* out) {
  const CNodeScope node(c);
  if (!node.Entered()) {
    *out = kZeroVector;
    return;
  }
  const DWORD op = c.Word();
  switch (op) {
    case 0:
      EvalVector(c, ctx, out);
      return;
    case 1: {
      // The position is taken before the offset word is read, since the offset counts from that
      // word.
      const DWORD wordAt = c.Position();
      float f[4];
      if (ReadConstant(c, wordAt, c.Word(), f, 4))
        LoadVector(out, f);
      else
        *out = kZeroVector;
      return;
    }
    case 2:
      *out = ctx.ReadVector(c.Word());
      return;
    case 3: {
      D3DXVECTOR4 v;
      EvalVector(c, ctx, &v);
      // Only x, y and z count; w becomes 0 and a zero vector stays zero.
      const float len = std::sqrt(Dot3(v, v));
      *out = len > 0.0f ? D3DXVECTOR4(v.x / len, v.y / len, v.z / len, 0) : D3DXVECTOR4(0, 0, 0, 0);
      return;
    }
    case 4:
    case 5:
    case 16: {
      D3DXVECTOR4 a, b;
      EvalVector(c, ctx, &a);
      EvalVector(c, ctx, &b);
      if (op == 4) *out = D3DXVECTOR4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
      if (op == 5) *out = D3DXVECTOR4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
      // All four components, w included.
      if (op == 16) *out = D3DXVECTOR4(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w);
      return;
    }
    case 6:
    case 7: {
      const DWORD n = c.Count(c.Word(), 2);  // a vector node and a weight
      *out = D3DXVECTOR4(0, 0, 0, 0);
      // n 0 gives the zero vector; w comes from the first term alone, later terms adding only x, y
      // and z.
      for (DWORD i = 0; i < n; ++i) {
        D3DXVECTOR4 v;
        EvalVector(c, ctx, &v);
        const float w = op == 6 ? c.Float() : EvalScalar(c, ctx);
        if (i == 0) {
          *out = D3DXVECTOR4(v.x * w, v.y * w, v.z * w, v.w * w);
        } else {
          out->x += v.x * w;
          out->y += v.y * w;
          out->z += v.z * w;
        }
      }
      return;
    }
    case 8:
    case 9: {
      D3DXVECTOR4 v;
      EvalVector(c, ctx, &v);
      // Weight from a scalar node (8) or a constant (9); w is scaled too.
      const float s = op == 8 ? EvalScalar(c, ctx) : c.Float();
      *out = D3DXVECTOR4(v.x * s, v.y * s, v.z * s, v.w * s);
      return;
    }
    case 10: {
      D3DXVECTOR4 a, b;
      EvalVector(c, ctx, &a);
      EvalVector(c, ctx, &b);
      *out = D3DXVECTOR4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0);
      return;
    }
    case 11: {
      D3DXVECTOR4 v;
      D3DXMATRIX m;
      EvalVector(c, ctx, &v);
      EvalMatrix(c, ctx, &m);
      // Row vector times matrix, so the fourth row translates when w is 1.
      D3DXVec4Transform(out, &v, &m);
      return;
    }
    case 12:
    case 14: {
      D3DXVECTOR4 a, b;
      EvalVector(c, ctx, &a);
      EvalVector(c, ctx, &b);
      // 12 gives b(a·b) with b's w, 14 the rest a − b(a·b) with a's w; these are the projection
      // onto b and its remainder when b has unit length.
      const float d = Dot3(a, b);
      if (op == 12)
        *out = D3DXVECTOR4(b.x * d, b.y * d, b.z * d, b.w);
      else
        *out = D3DXVECTOR4(a.x - b.x * d, a.y - b.y * d, a.z - b.z * d, a.w);
      return;
    }
    case 13:
    case 15: {
      D3DXVECTOR4 a, b, p;
      EvalVector(c, ctx, &a);
      EvalVector(c, ctx, &b);
      EvalVector(c, ctx, &p);
      const D3DXVECTOR4 ac(a.x - p.x, a.y - p.y, a.z - p.z, 0);
      // 13 gives p + b((a − p)·b), the foot of a on the line through p along a unit b, with p's w;
      // 15 gives a − b((a − p)·b) with a's w.
      const float d = Dot3(ac, b);
      if (op == 13)
        *out = D3DXVECTOR4(p.x + b.x * d, p.y + b.y * d, p.z + b.z * d, p.w);
      else
        *out = D3DXVECTOR4(a.x - b.x * d, a.y - b.y * d, a.z - b.z * d, a.w);
      return;
    }
    case 17: {
      D3DXVECTOR4 a, axis;
      float cs, sn;
      EvalVector(c, ctx, &a);
      EvalVector(c, ctx, &axis);
      EvalAngle(c, ctx, &cs, &sn);
      RotateVectorAxisCosSin(out, axis, a, cs, sn);
      return;
    }
    case 18: {
      D3DXVECTOR4 a, axis, p;
      float cs, sn;
      EvalVector(c, ctx, &a);
      EvalVector(c, ctx, &axis);
      EvalVector(c, ctx, &p);
      EvalAngle(c, ctx, &cs, &sn);
      // Rotation about the line through p: shift by p, rotate, shift back; w from a.
      const D3DXVECTOR4 rel(a.x - p.x, a.y - p.y, a.z - p.z, a.w);
      D3DXVECTOR4 r;
      RotateVectorAxisCosSin(&r, axis, rel, cs, sn);
      *out = D3DXVECTOR4(r.x + p.x, r.y + p.y, r.z + p.z, a.w);
      return;
    }
    case 19: {
      // x, y and z come from three nodes in order, then w as a constant.
      const float x = EvalScalar(c, ctx);
      const float y = EvalScalar(c, ctx);
      const float z = EvalScalar(c, ctx);
      *out = D3DXVECTOR4(x, y, z, c.Float());
      return;
    }
    case 20: {
      float ca, sa, cb, sb;
      // Spherical: the first angle is the azimuth from +Z toward +X, the second the polar angle
      // from +Y; azimuth 0, polar 90° and r 2 give (0, 0, 2).
      EvalAngle(c, ctx, &ca, &sa);
      EvalAngle(c, ctx, &cb, &sb);
      const float r = EvalScalar(c, ctx);
      *out = D3DXVECTOR4(r * sa * sb, r * cb, r * ca * sb, c.Float());
      return;
    }
    case 21: {
      float ca, sa;
      // Cylindrical about Y: azimuth, height, radius; azimuth 90° with radius 1 gives x 1 and z 0.
      EvalAngle(c, ctx, &ca, &sa);
      const float y = EvalScalar(c, ctx);
      const float r = EvalScalar(c, ctx);
      *out = D3DXVECTOR4(r * sa, y, r * ca, c.Float());
      return;
    }
    case 22:
    case 23:
      // A selection that cannot finish gives the zero vector.
      if (!Select(c, ctx, op == 23, [&](CExprCursor& body) { EvalVector(body, ctx, out); })) *out = kZeroVector;
      return;
    // Ops 24 to 27 read vector registers 0 to 3.
    case 24:
    case 25:
    case 26:
    case 27:
      *out = g_registers.v[op - 24];
      return;
    case 28:
    case 29:
    case 30:
    case 31:
    case 32:
    case 33:
    case 34:
    case 35: {
      // Ops 28 to 31 read the rows of matrix register 0 and 32 to 35 those of register 1, so op 33
      // is row 1 of register 1.
      const D3DXMATRIX& m = g_registers.m[(op - 28) / 4];
      LoadVector(out, m.m[(op - 28) % 4]);
      return;
    }
    case 36:
      EvalStore(c, ctx);
      EvalVector(c, ctx, out);
      return;
    case 37: {
      const SExprContext inner = ctx.Resolve(c.Word());
      EvalVector(c, inner, out);
      return;
    }
    case 38: {
      const SRecordSpan shape = EvalReference(c, ctx);
      // A reference that holds no shape gives the zero vector.
      if (!SampleShapeRecord(shape.data, shape.size, out)) *out = D3DXVECTOR4(0, 0, 0, 0);
      return;
    }
    default:
      *out = kZeroVector;
      return;
  }
}

// --- Matrices -------------------------------------------------------------

void EvalMatrix(CExprCursor& c, const SExprContext& ctx, D3DXMATRIX* out) {
  const CNodeScope node(c);
  if (!node.Entered()) {
    SetIdentity(out);
    return;
  }
  const DWORD op = c.Word();
  switch (op) {
    case 0:
      EvalMatrix(c, ctx, out);
      return;
    case 1: {
      const DWORD wordAt = c.Position();
      // The sixteen floats go straight into out by rows; identity when they do not lie inside the
      // code.
      if (!ReadConstant(c, wordAt, c.Word(), &out->m[0][0], 16)) SetIdentity(out);
      return;
    }
    case 2:
      *out = ctx.ReadMatrix(c.Word());
      return;
    case 3:
      D3DXMatrixIdentity(out);
      return;
    case 4: {
      D3DXMATRIX a, b;
      EvalMatrix(c, ctx, &a);
      EvalMatrix(c, ctx, &b);
      // For row vectors a applies first, then b.
      D3DXMatrixMultiply(out, &a, &b);
      return;
    }
    case 5: {
      D3DXMATRIX m;
      D3DXVECTOR4 s;
      EvalMatrix(c, ctx, &m);
      EvalVector(c, ctx, &s);
      MatrixScaleColumns(out, s, m);
      return;
    }
    case 6: {
      D3DXMATRIX m, r;
      D3DXVECTOR4 axis;
      float cs, sn;
      EvalMatrix(c, ctx, &m);
      EvalVector(c, ctx, &axis);
      EvalAngle(c, ctx, &cs, &sn);
      MatrixFromAxisCosSin(&r, axis, cs, sn);
      // The rotation applies after m.
      D3DXMatrixMultiply(out, &m, &r);
      return;
    }
    case 7: {
      D3DXMATRIX m, t;
      D3DXVECTOR4 v;
      EvalMatrix(c, ctx, &m);
      EvalVector(c, ctx, &v);
      // Translation by x, y, z applies after m.
      D3DXMatrixTranslation(&t, v.x, v.y, v.z);
      D3DXMatrixMultiply(out, &m, &t);
      return;
    }
    case 8: {
      D3DXVECTOR4 s;
      EvalVector(c, ctx, &s);
      D3DXMatrixIdentity(out);
      // Scale from x, y and z on the diagonal; w is ignored.
      out->_11 = s.x;
      out->_22 = s.y;
      out->_33 = s.z;
      return;
    }
    case 9: {
      D3DXVECTOR4 axis;
      float cs, sn;
      EvalVector(c, ctx, &axis);
      EvalAngle(c, ctx, &cs, &sn);
      MatrixFromAxisCosSin(out, axis, cs, sn);
      return;
    }
    case 10: {
      D3DXMATRIX m;
      EvalMatrix(c, ctx, &m);
      MatrixInverseAffine(out, m);
      return;
    }
    case 11: {
      D3DXMATRIX m;
      EvalMatrix(c, ctx, &m);
      D3DXMatrixTranspose(out, &m);
      return;
    }
    case 12:
      // Four vector nodes become the rows, in order.
      for (int row = 0; row < 4; ++row) {
        D3DXVECTOR4 v;
        EvalVector(c, ctx, &v);
        out->m[row][0] = v.x;
        out->m[row][1] = v.y;
        out->m[row][2] = v.z;
        out->m[row][3] = v.w;
      }
      return;
    case 13:
    case 14:
      // A selection that cannot finish gives identity.
      if (!Select(c, ctx, op == 14, [&](CExprCursor& body) { EvalMatrix(body, ctx, out); })) SetIdentity(out);
      return;
    // Ops 15 and 16 copy matrix registers 0 and 1.
    case 15:
    case 16:
      *out = g_registers.m[op - 15];
      return;
    case 17:
      // The store runs first, so the matrix node can read what it set.
      EvalStore(c, ctx);
      EvalMatrix(c, ctx, out);
      return;
    case 18: {
      const SExprContext inner = ctx.Resolve(c.Word());
      EvalMatrix(c, inner, out);
      return;
    }
    default:
      SetIdentity(out);
      return;
  }
}

// --- Angles, references, stores -------------------------------------------

void EvalAngle(CExprCursor& c, const SExprContext& ctx, float* cosOut, float* sinOut) {
  const CNodeScope node(c);
  if (!node.Entered()) {
    *cosOut = 1.0f;
    *sinOut = 0.0f;
    return;
  }
  const DWORD op = c.Word();
  switch (op) {
    // A constant cosine and sine pair taken as given, not normalised.
    case 0:
      *cosOut = c.Float();
      *sinOut = c.Float();
      return;
    case 1: {
      const float a = EvalScalar(c, ctx);
      *cosOut = std::cos(a);
      *sinOut = std::sin(a);
      return;
    }
    case 2:
    case 3: {
      D3DXVECTOR4 a, b;
      EvalVector(c, ctx, &a);
      EvalVector(c, ctx, &b);
      float cs = Dot3(a, b);
      if (op == 2) {
        // Op 2 divides by both lengths, a zero length giving cosine 1; op 3 takes the dot as the
        // cosine, which matches the angle when both vectors have unit length.
        const float lengths = std::sqrt(Dot3(a, a) * Dot3(b, b));
        cs = lengths > 0.0f ? cs / lengths : 1.0f;
      }
      // Clamped so rounding cannot push the cosine outside -1..1; the sine taken from it is never
      // negative, so these angles lie in 0..π.
      cs = std::clamp(cs, -1.0f, 1.0f);
      *cosOut = cs;
      *sinOut = std::sqrt(1.0f - cs * cs);
      return;
    }
    default:
      *cosOut = 1.0f;
      *sinOut = 0.0f;
      return;
  }
}

SRecordSpan EvalReference(CExprCursor& c, const SExprContext& ctx) {
  const CNodeScope node(c);
  if (!node.Entered()) return {};
  const DWORD op = c.Word();
  switch (op) {
    case 0:
      // Op 0: the record that a field's reference resolves to.
      return ctx.Resolve(c.Word()).record;
    case 1: {
      const DWORD offset = c.Word();
      // Op 1: the rest of this record from an offset; an offset at or past its end gives an empty
      // span.
      if (!ctx.record.data || offset >= ctx.record.size) return {};
      return {ctx.record.data + offset, ctx.record.size - offset};
    }
    case 2: {
      const SExprContext inner = ctx.Resolve(c.Word());
      // Op 2: a further reference node, evaluated in the resolved record.
      return EvalReference(c, inner);
    }
    default:
      return {};
  }
}

void EvalStore(CExprCursor& c, const SExprContext& ctx) {
  const CNodeScope node(c);
  if (!node.Entered()) return;
  const DWORD op = c.Word();
  // Ops 0 to 3 fill vector registers and 4 and 5 matrix registers; any other op stores nothing and
  // reads no operand.
  if (op < 4) {
    D3DXVECTOR4 v;
    EvalVector(c, ctx, &v);
    g_registers.v[op] = v;
  } else if (op < 6) {
    D3DXMATRIX m;
    EvalMatrix(c, ctx, &m);
    g_registers.m[op - 4] = m;
  }
}

float EvalScalarExpression(const BYTE* record, DWORD size, const SExprContext& context) {
  if (!record || size < psys::expr::kHeaderSize) return 0.0f;
  // Each call gets a fresh cursor on the code behind the header.
  CExprCursor cursor(record + psys::expr::kHeaderSize, size - psys::expr::kHeaderSize);
  return EvalScalar(cursor, context);
}

void EvalVectorExpression(const BYTE* record, DWORD size, const SExprContext& context, D3DXVECTOR4* out) {
  if (!record || size < psys::expr::kHeaderSize) {
    *out = D3DXVECTOR4(0, 0, 0, 0);
    return;
  }
  CExprCursor cursor(record + psys::expr::kHeaderSize, size - psys::expr::kHeaderSize);
  EvalVector(cursor, context, out);
}

void EvalMatrixExpression(const BYTE* record, DWORD size, const SExprContext& context, D3DXMATRIX* out) {
  if (!record || size < psys::expr::kHeaderSize) {
    D3DXMatrixIdentity(out);
    return;
  }
  CExprCursor cursor(record + psys::expr::kHeaderSize, size - psys::expr::kHeaderSize);
  EvalMatrix(cursor, context, out);
}
