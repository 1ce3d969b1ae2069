// The effect compiler: type-checked C++ builders for the particle engine's
// small records. Expressions are trees of typed nodes (one handle type per
// node family) encoded into the engine's word stream by a walk over the
// opcode table of effect/ParticleFormat.h, which also drives the engine's
// checker; envelopes, tracks, emission shapes, shape regions and
// texture-frame sequences are written in the layouts of the same header.
// Records start and end on 16-byte boundaries; the compiler's tests run the
// engine's checkers over everything it writes.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "effect/ParticleFormat.h"
#include "tools/datagen/PackWriter.h"

namespace datagen::fx {

// One node: its family, opcode and operands in stream order (counts
// included; length words and constant offsets are the encoder's). Nodes are
// shared and never changed once built.
struct ExprNode;
using NodePtr = std::shared_ptr<const ExprNode>;
struct Operand {
  enum class Kind { Float, Word, Node, Constant } kind = Kind::Float;
  float f = 0.0f;
  DWORD w = 0;
  NodePtr node;
  std::vector<float> constant;  // 4 or 16 floats
};
struct ExprNode {
  psys::EExprFamily family;
  DWORD op;
  std::vector<Operand> operands;
};

// Typed handles: a Scalar holds a scalar node, and so on.
template <psys::EExprFamily F>
struct Typed {
  NodePtr node;
};
using Scalar = Typed<psys::EExprFamily::Scalar>;
using Vector = Typed<psys::EExprFamily::Vector>;
using Matrix = Typed<psys::EExprFamily::Matrix>;
using Angle = Typed<psys::EExprFamily::Angle>;
using Ref = Typed<psys::EExprFamily::Reference>;
using Store = Typed<psys::EExprFamily::Store>;

// Operand helpers for the generic builder.
Operand F(float v);
Operand W(DWORD v);
template <psys::EExprFamily Fam>
Operand N(const Typed<Fam>& t) {
  Operand o;
  o.kind = Operand::Kind::Node;
  o.node = t.node;
  return o;
}
Operand Const(std::vector<float> values);
// The generic builder behind the typed ones: any opcode with its operands.
template <psys::EExprFamily Fam>
Typed<Fam> Make(DWORD op, std::vector<Operand> operands) {
  return {std::make_shared<const ExprNode>(ExprNode{Fam, op, std::move(operands)})};
}

// --- Scalars ---
Scalar Constant(float v);
Scalar Field(DWORD offset);
Scalar Random(float a, float b);
Scalar Noise(Scalar x, float k, DWORD octaves);
Scalar SignedNoise(Scalar x, float k, DWORD octaves);
Scalar Compose(Scalar a, Scalar body);
Scalar Local(const std::vector<Scalar>& values, Scalar body);
Scalar Neg(Scalar a);
Scalar Wrap(Scalar a, Scalar b);
Scalar Wrap(Scalar a, float c);
Scalar Add(Scalar a, Scalar b);
Scalar Add(Scalar a, float c);
Scalar Sub(Scalar a, Scalar b);
Scalar Mul(Scalar a, Scalar b);
Scalar Mul(Scalar a, float c);
Scalar Div(Scalar a, Scalar b);
Scalar Sum(const std::vector<Scalar>& values);      // at least one value
Scalar Product(const std::vector<Scalar>& values);  // at least one value
Scalar Square(Scalar a);
Scalar Cube(Scalar a);
Scalar Poly(Scalar x, const std::vector<float>& coefficients);  // at least one
// Unary functions: opcodes 21..26.
enum class EFunc : DWORD { Sqrt = 21, Sin, Cos, Tan, Exp, Log };
Scalar Func(EFunc f, Scalar a);
Scalar IfNonNegative(Scalar x, Scalar body);
struct ScalarCase {
  float threshold;
  Scalar body;
};
struct ScalarNodeCase {
  Scalar threshold;
  Scalar body;
};
Scalar Select(Scalar x, const std::vector<ScalarCase>& cases, Scalar otherwise);
Scalar Select(Scalar x, const std::vector<ScalarNodeCase>& cases, Scalar otherwise);
struct Key {
  float t, y;
};
Scalar Linear(Scalar x, const std::vector<Key>& keys);  // at least one key
struct CubicSegment {
  float tEnd, c0, c1, c2, c3;
};
Scalar Cubic(Scalar x, float t0, const std::vector<CubicSegment>& segments, float yEnd);
Scalar Ratio(DWORD a, DWORD b, DWORD c);
Scalar Ratio(const std::array<DWORD, 5>& f);
Scalar Ratio(const std::array<DWORD, 7>& f);
Scalar Max(Scalar a, Scalar b);
Scalar Max(Scalar a, float c);
Scalar Min(Scalar a, Scalar b);
Scalar Min(Scalar a, float c);
Scalar Length(Vector v);
Scalar LengthSquared(Vector v);
Scalar Dot(Vector a, Vector b);
Scalar Distance(Vector a, Vector b);
Scalar DistanceSquared(Vector a, Vector b);
Scalar Then(Store s, Scalar body);
Scalar Via(DWORD field, Scalar body);
Scalar OctaveSines(Scalar x, float k, DWORD octaves, float c, float d);

// --- Vectors ---
Vector Copy(Vector v);
Vector ConstVector(float x, float y, float z, float w);
Vector VectorField(DWORD offset);
Vector Normalize(Vector v);
Vector Add(Vector a, Vector b);
Vector Sub(Vector a, Vector b);
Vector WeightedSum(const std::vector<std::pair<Vector, float>>& terms);
Vector WeightedSum(const std::vector<std::pair<Vector, Scalar>>& terms);
Vector Scale(Vector v, Scalar s);
Vector Scale(Vector v, float s);
Vector Cross(Vector a, Vector b);
Vector Transform(Vector v, Matrix m);
Vector Project(Vector a, Vector unit);
Vector ClosestOnLine(Vector a, Vector direction, Vector through);
Vector Perpendicular(Vector a, Vector unit);
Vector OnPlane(Vector a, Vector normal, Vector through);
Vector Mul(Vector a, Vector b);
Vector Rotate(Vector a, Vector axis, Angle angle);
Vector RotateAbout(Vector a, Vector axis, Vector through, Angle angle);
Vector MakeVector(Scalar x, Scalar y, Scalar z, float w);
Vector Spherical(Angle a, Angle b, Scalar r, float w);
Vector Cylindrical(Angle a, Scalar y, Scalar r, float w);
struct VectorCase {
  float threshold;
  Vector body;
};
struct VectorNodeCase {
  Scalar threshold;
  Vector body;
};
Vector Select(Scalar x, const std::vector<VectorCase>& cases, Vector otherwise);
Vector Select(Scalar x, const std::vector<VectorNodeCase>& cases, Vector otherwise);
Vector RegisterV(DWORD index);                // V0..V3
Vector RegisterRow(DWORD matrix, DWORD row);  // rows of M0, M1
Vector Then(Store s, Vector body);
Vector Via(DWORD field, Vector body);
Vector SampleShape(Ref shape);

// --- Matrices ---
Matrix Copy(Matrix m);
Matrix ConstMatrix(const std::array<float, 16>& m);
Matrix MatrixField(DWORD offset);
Matrix Identity();
Matrix Mul(Matrix a, Matrix b);
Matrix ScaleColumns(Matrix m, Vector s);
Matrix Rotate(Matrix m, Vector axis, Angle angle);
Matrix Translate(Matrix m, Vector t);
Matrix Diagonal(Vector s);
Matrix Rotation(Vector axis, Angle angle);
Matrix InverseAffine(Matrix m);
Matrix Transpose(Matrix m);
Matrix Rows(Vector r0, Vector r1, Vector r2, Vector r3);
struct MatrixCase {
  float threshold;
  Matrix body;
};
struct MatrixNodeCase {
  Scalar threshold;
  Matrix body;
};
Matrix Select(Scalar x, const std::vector<MatrixCase>& cases, Matrix otherwise);
Matrix Select(Scalar x, const std::vector<MatrixNodeCase>& cases, Matrix otherwise);
Matrix RegisterM(DWORD index);
Matrix Then(Store s, Matrix body);
Matrix Via(DWORD field, Matrix body);

// --- Angles, references, stores ---
Angle CosSin(float c, float s);
Angle AngleOf(Scalar radians);
Angle Between(Vector a, Vector b);
Angle BetweenUnit(Vector a, Vector b);
Ref RefField(DWORD offset);
Ref RefEmbedded(DWORD offset);
Ref RefChain(DWORD offset, Ref next);
Store StoreV(DWORD index, Vector v);
Store StoreM(DWORD index, Matrix m);

// --- Encoding ---
struct EncodedCode {
  Bytes code;          // the node's words, then its constants
  DWORD nodeSize = 0;  // bytes of the node itself (where the evaluator's cursor ends)
  bool ok = false;     // false when an operand list does not fit its opcode
};
EncodedCode EncodeNode(const NodePtr& node);
// A whole expression record: the 12-byte header (0, 0, not prepared) then
// the code. Empty when the tree does not encode.
template <psys::EExprFamily Fam>
Bytes EncodeExpression(const Typed<Fam>& t);
Bytes EncodeExpressionNode(const NodePtr& node);
template <psys::EExprFamily Fam>
Bytes EncodeExpression(const Typed<Fam>& t) {
  return EncodeExpressionNode(t.node);
}

// --- Evaluating the tree itself (for tests) ---
// The context is a record of floats read by byte offset (past its end reads
// 0). Random numbers, noise, registers, references and shape sampling are
// not evaluated here: such nodes give 0 (or zero vectors, identity).
struct TreeContext {
  std::vector<BYTE> record;
};
float EvalTree(const Scalar& s, const TreeContext& ctx);
std::array<float, 4> EvalTree(const Vector& v, const TreeContext& ctx);
std::array<float, 16> EvalTree(const Matrix& m, const TreeContext& ctx);

// --- Records ---
struct EnvelopeSpec {
  DWORD kind = 0;
  // Two-point kinds: t0, t1 (kind 1: the rate), y0, y1. Four-point kinds: t0,
  // t1 (or the attack rate), t2, t3 (or the release rate), y0, y1, y2.
  float t0 = 0, t1 = 1, t2 = 0, t3 = 0;
  float y0 = 0, y1 = 0, y2 = 0;
};
// The envelope's own bytes (32 or 44; embedded in tracks).
Bytes EnvelopeRecord(const EnvelopeSpec& spec);

// Tracks; `target` is the written field's byte offset in the destination.
Bytes EnvelopeTrack(DWORD kind, DWORD target, DWORD input, DWORD life, DWORD scale, float period,
                    const EnvelopeSpec& envelope);
template <psys::EExprFamily Fam>
Bytes ExpressionTrack(DWORD kind, DWORD target, const Typed<Fam>& expression);
Bytes ExpressionTrackNode(DWORD kind, DWORD target, const NodePtr& node);
template <psys::EExprFamily Fam>
Bytes ExpressionTrack(DWORD kind, DWORD target, const Typed<Fam>& expression) {
  return ExpressionTrackNode(kind, target, expression.node);
}
// Kinds 5 and 14 (factor field at the life offset), 15 and 16 (`period`
// looped, factor at 20); keys are sorted by time here.
Bytes ImpulseTrack(DWORD kind, DWORD target, DWORD input, DWORD factorField, float period, std::vector<Key> keys);
// Wrapper kinds (7, 8, 13, 21..25) around a whole nested track record.
Bytes WrapperTrack(DWORD kind, DWORD target, const Bytes& nested);
Bytes PoolAlphaTrack(DWORD target);

// Emission shapes: kind, the shape matrix (rows X, Y, Z, translation) and
// the kind's parameters; cached values are left for preparation.
inline constexpr std::array<float, 16> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
Bytes ShapeRecord(DWORD kind, const std::vector<float>& params, const std::array<float, 16>& matrix = kIdentity);
// A shape region of `kind` with its test mask, placement and shape record.
Bytes ShapeRegionRecord(DWORD kind, DWORD mask, const std::array<float, 16>& placement, const Bytes& shape);
// Texture-frame sequences: kinds 0..2 with a rate and one entry per frame;
// kind 3 (grid) with columns and rows and one entry per row.
using FrameEntry = std::array<float, 4>;
Bytes TextureSequenceRecord(DWORD kind, float rate, const std::vector<FrameEntry>& frames);
Bytes GridSequenceRecord(DWORD columns, DWORD rows, const std::vector<FrameEntry>& rowEntries);

// --- Particle-system blocks ---
// Places records 16-byte aligned behind the block header, keeps the four
// record lists, links offset fields between records (relative to the
// holding record's start) and writes the header and tables at the end.
class ParticleBlockWriter {
 public:
  // Places a record; returns its offset from the block's start.
  DWORD AddRecord(const Bytes& record);
  // Places a record and enters it in one of the four lists.
  DWORD AddToList(psys::block::EList list, const Bytes& record);
  // Writes at `field` of the record at `record` the distance from that
  // record's start to `target` (negative when the target lies before).
  void Link(DWORD record, DWORD field, DWORD target);
  void SetFade(WORD mode, float seconds);
  // Header, records, then the four tables; the header's length is the
  // block's size.
  Bytes Build() const;

 private:
  Bytes m_records = Bytes(kHeaderSpace, 0);  // header space, then records
  std::array<std::vector<DWORD>, psys::block::kListCount> m_lists;
  WORD m_fadeMode = 0;
  float m_fadeTime = 0.0f;
  static constexpr DWORD kHeaderSpace = 64;
};

// --- Particle operators, orientation operators and torque terms ---
// One operator record: its kind and the bytes of its own fields from offset
// 16; an embedded sub-record at `embedAt` (the record's last field); a
// listed table of sub-records (count at `listCountAt`, offsets from
// `listTableAt`); force fields of the block named at given offsets; one
// separately placed record linked at `linkAt` (the orientation operator of
// updater 9). Records are placed with PlaceOperator.
struct OpRecord {
  DWORD kind = 0;
  Bytes body;
  std::shared_ptr<const OpRecord> embedded;
  DWORD embedAt = 0;
  DWORD listCountAt = 0, listTableAt = 0;
  std::vector<OpRecord> listed;
  std::vector<std::pair<DWORD, DWORD>> fieldLinks;  // {offset in the record, block offset of a force field}
  DWORD linkAt = 0;
  std::shared_ptr<const OpRecord> linked;
};
// Places the record (with everything it embeds, lists and links) into the
// block; returns its offset.
DWORD PlaceOperator(ParticleBlockWriter& writer, const OpRecord& record);

// Updaters.
OpRecord Integrate(std::vector<OpRecord> forceTerms);             // 0: forces, then velocity and position
OpRecord MoveBySource(OpRecord source);                           // 1: x += source dt
OpRecord MoveByExpression(DWORD kind, const Vector& expression);  // 2: x = e; 4: x += e dt
OpRecord StillUpdater();                                          // 3
OpRecord WithWorldPosition(DWORD kind, OpRecord sub);             // 5..8, 10
OpRecord WithOrientation(OpRecord orientation, OpRecord sub);     // 9
// Force terms.
OpRecord Gravity(float x, float y, float z);                             // 0: w m
OpRecord ConstantForce(float x, float y, float z, float w);              // 1
OpRecord PlainDrag();                                                    // 2: -c v
OpRecord SourceForce(DWORD kind, OpRecord source);                       // 3..8, 11
OpRecord TurbulenceForce(float seed, float frequency, float amplitude);  // 9
OpRecord ImplicitDrag();                                                 // 10
OpRecord QuadraticDrag(float w);                                         // 12
OpRecord QuadraticDragToward(float w, OpRecord source);                  // 13
OpRecord AxisDrag(float a1, float a2, float a3);                         // 14
OpRecord ExpressionForce(const Vector& expression);                      // 15
OpRecord AxisDragToward(float a1, float a2, float a3, OpRecord source);  // 16
// Vector sources.
OpRecord FieldSource(DWORD kind, DWORD field);  // 0..3, 7..9
OpRecord FieldListSource(DWORD kind, DWORD localCount, DWORD toldEnd,
                         const std::vector<DWORD>& fields);     // 4..6, 10..12
OpRecord ProviderSource(DWORD kind, DWORD slot);                // 13..16
OpRecord ProviderSource(DWORD kind, DWORD slot, OpRecord sub);  // 17..20
// Orientation operators.
OpRecord SpinOrientation(DWORD kind, std::vector<OpRecord> torques);                 // 1, 13
OpRecord TurnBySource(DWORD kind, int scaleField, OpRecord source);                  // 2, 14
OpRecord AxisToward(DWORD kind, const std::array<float, 4>& axis, OpRecord source);  // 3, 15
OpRecord TurnByExpression(const Vector& expression);                                 // 4
OpRecord OrientationFromExpression(const Matrix& expression);                        // 5
OpRecord AlignRows(DWORD kind, BYTE a, BYTE b, BYTE c);                              // 6, 7
OpRecord NestedOrientation(DWORD kind, OpRecord inner);                              // 0 (none), 8..12
// Torque terms.
OpRecord ConstantTorque(DWORD kind, const std::array<float, 4>& v);                         // 0, 1, 2
OpRecord SourceTorque(DWORD kind, const std::array<float, 4>& v, OpRecord source);          // 3..6, 11
OpRecord TurbulenceTorque(float seed, float frequency, float amplitude);                    // 7
OpRecord ExpressionTorque(const Vector& expression);                                        // 8
OpRecord LeverTorque(const std::array<float, 3>& lever, std::vector<OpRecord> forceTerms);  // 9
OpRecord ScaledTorque(int particleFloat, OpRecord inner);                                   // 10

// --- Force fields, weights and falloffs ---
struct FalloffSpec {
  DWORD kind = 1;
  float inner = 0, width = 1;
  Bytes expression;  // kind 5: a scalar expression record
};
struct WeightSpec {
  DWORD kind = 4;
  std::vector<WeightSpec> children;  // kinds 0..3
  FalloffSpec falloff;               // kinds 4..7
  int ownerField = 0;                // kind 4: a vector of the owning field added to the centre (0 none)
  std::array<float, 4> centre = {0, 0, 0, 1};
  std::array<float, 4> axis = {0, 1, 0, 0};
  bool transformed = false;  // kinds 5, 6: point and axis times `matrix`
  std::array<float, 16> matrix = kIdentity;
};
struct FieldSpec {
  DWORD kind = 1;                // 0..9; a weight makes it 10..19
  std::vector<float> values;     // the kind's initial parameters (see the helpers)
  DWORD octaves = 1;             // noise kinds
  DWORD inputs = 15;             // kind 7's input bits
  std::vector<DWORD> subFields;  // composites: block offsets of placed fields
  bool weighted = false;
  WeightSpec weight;
  std::vector<Bytes> tracks;  // tracks on the field's current parameters
  // Composites: a frame source of their own (kind and selectors as an
  // emitter's), and the word that locks it against commands.
  bool ownFrame = false;
  DWORD frameKind = 0;
  std::array<short, 4> frameSelectors = {-1, 0, -1, 0};
  DWORD frameLock = 0;
};
FieldSpec ConstantField(float x, float y, float z, float w = 0);
FieldSpec PointField(const std::array<float, 4>& centre, float R, float s);
// Kinds 3 (dipole), 4 (line attractor), 6 (vortex).
FieldSpec AxisField(DWORD kind, const std::array<float, 4>& centre, const std::array<float, 4>& axis, float R, float s);
FieldSpec LineDipoleField(const std::array<float, 4>& centre, const std::array<float, 4>& axis,
                          const std::array<float, 4>& moment, float R, float s);
// Kind 7 (inputs by bit) or 8 (4-D): amplitude, rate, scale, octaves.
FieldSpec NoiseField(DWORD kind, float amplitude, float rate, float scale, DWORD octaves, DWORD inputs = 15);
FieldSpec SwirlField(const std::array<float, 4>& centre, const std::array<float, 4>& axis, float R, float s1, float s2,
                     float s3);
FieldSpec CompositeField(std::vector<DWORD> subFields);
// Places a field; `listed` enters it in the block's field list (fields a
// vector source names must be listed; a composite's sub-fields need not).
DWORD AddForceField(ParticleBlockWriter& writer, const FieldSpec& spec, bool listed = true);

// --- Particle pools (kinds 0..6) ---
// The template particle's draw item and lifetime.
struct ParticleTemplateSpec {
  DWORD colour = 0xFFFFFFFF;  // ARGB
  float width = 1, height = 1, angle = 0;
  WORD blendMode = 0;
  WORD textureIndex = 0;
  BYTE frame = 0;
  float life = 1;
  std::array<float, 4> rect = {0, 0, 1, 1};
};
struct PoolInstruction {
  short opcode;
  short argument;
};
// Trail pools (kinds 4..6): the ring's size, the spacing and fade rate of
// its points, the trail's width, the fade new points start with, the caps
// (kind 6: the cap quad's width).
struct TrailSpec {
  WORD pointCount = 16;
  float spacing = 0.1f;
  float fadeRate = 0.0f;
  float width = 1.0f;
  float fade0 = 1.0f;
  bool caps = false;
  float capWidth = 1.0f;
};
// Sub-system pools (kind 3): the initial rate of each of a carrier's
// emitter slots, the sub-emitters and the block offsets of the spawners,
// nested pools and force fields of its lists (placed unlisted before it:
// AddPool and AddSpawner with `listed` false, AddForceField likewise).
struct SubEmitterSpec {
  Bytes shape;        // shape record, or empty (the carrier's origin)
  BYTE rateMode = 1;  // 1 per second, 2 per second per unit of measure, else per update
  bool followsFade = true;
  bool interpolate = true;
  bool shapeFrame = false;
  DWORD slot = 0;               // the carrier's slot giving rate and carry
  std::vector<DWORD> spawners;  // spawners of the sub-system's list
};
struct SubSystemSpec {
  std::vector<float> slotRates;
  std::vector<SubEmitterSpec> emitters;
  std::vector<DWORD> spawners, pools, fields;
};
struct PoolSpec {
  DWORD kind = 0;
  TrailSpec trail;
  SubSystemSpec sub;   // kind 3
  bool listed = true;  // entered in the block's pool list (false: a nested pool)
  DWORD spawnOptions = 0;
  DWORD pageFactorA = 4, pageFactorB = 4;
  DWORD flags = psys::pool::kDieAtLifetime;
  ParticleTemplateSpec particle;
  // Attributes beyond the kind's fixed ones, laid out after the fixed part
  // (vectors and matrices 16-byte aligned) in this order.
  std::vector<int> attributes;
  // Attributes kept at the place of another ({index, the index whose place
  // it shares}; e.g. the simulated position on the drawn one).
  std::vector<std::pair<int, int>> aliases;
  // Float attributes' values in the template particle ({index, value}).
  std::vector<std::pair<int, float>> values;
  std::vector<PoolInstruction> program;
  Bytes sequence;        // a texture-frame sequence record, or empty
  Bytes secondSequence;  // the same
  std::vector<Bytes> tracks;
  Bytes region;                            // a shape region record, or empty
  std::shared_ptr<const OpRecord> motion;  // the motion integrator (kind 3: the updater), or none
};
// The attribute table of a pool of `spec`: the kind's fixed attributes,
// then the extra ones; `recordSize` receives the particle record's size.
std::array<int, psys::attr::kCount> PoolAttributeTable(const PoolSpec& spec, DWORD* recordSize);
// Places a pool with its template particle, program, sequences, tracks and
// region into the block and enters it in the pool list; returns its offset.
DWORD AddPool(ParticleBlockWriter& writer, const PoolSpec& spec);

// --- Spawners and emitters ---
struct SpawnerSpec {
  DWORD orientation = 0;  // 0, 1 or 2
  Bytes count;            // scalar expression record; empty: one particle a point
  Bytes subFrame;         // matrix expression record, or empty
  Bytes velocityShape;    // shape record, or empty (no initial velocity)
  bool inherit = false;
  Bytes axisShape, angle, spinShape, spinMagnitude;
  std::array<Bytes, psys::spawner::kValueCount> values;  // V0..V8 scalar expressions
  std::array<int, 3> rangeBase = {0, 0, 0};
  std::array<DWORD, 3> rangeWidth = {0, 0, 0};
};
// Places a spawner that feeds the pool at `pool`; returns its offset.
// `listed` enters it in the block's spawner list (false: a sub-system's).
DWORD AddSpawner(ParticleBlockWriter& writer, const SpawnerSpec& spec, DWORD pool, bool listed = true);

struct EmitterSpec {
  Bytes shape;          // shape record, or empty
  Bytes shapeTemplate;  // copied over the shape at every reset, or empty
  float rate = 0;
  BYTE rateMode = 1;  // 1 per second, 2 per second per unit of measure, else per update
  bool followsFade = true;
  bool interpolate = true;
  bool shapeFrame = false;
  bool enabled = true;
  std::array<float, psys::emitter::kParamCount> params = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  std::vector<Bytes> tracks;  // tracks on the emitter's own fields
  DWORD frameKind = 0;
  std::array<short, 4> frameSelectors = {-1, 0, -1, 0};  // selector A, node A, selector B, node B
};
// Places an emitter feeding the spawners at `spawners`; returns its offset.
DWORD AddEmitter(ParticleBlockWriter& writer, const EmitterSpec& spec, const std::vector<DWORD>& spawners);

// --- Dumps (for failing tests) ---
// The node stream at `code` as an indented tree, one node a line.
std::string DumpExpressionCode(const BYTE* code, DWORD size, psys::EExprFamily family);
// A track record with its envelope, keys, expression or nested track.
std::string DumpTrack(const BYTE* record, DWORD size);
// A particle-system block: header fields, then each list's records (offset
// and length), indented under their list.
std::string DumpParticleBlock(const BYTE* block, DWORD size);

}  // namespace datagen::fx
