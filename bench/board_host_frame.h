/*
 * Copies a guest board once into plain structs and then steps that copy frame by frame without
 * going back to guest memory. The constructor turns guest addresses into indices, so pieces,
 * models and definitions refer to one another by position in their vectors, with -1 for none, and
 * those vectors must keep their order. Frame stores the blend vector, runs Update and then
 * ApplyTransforms. Update leaves behind the paths, segment matrices, effect records and active
 * flags that ApplyTransforms lays models out from, so the two cannot be swapped. A copied Board is
 * independent except for the triangle lists, which it borrows and which must outlive it.
 */
#pragma once

// The board's frame written over host structs, the yardstick of the board
// benchmark: the same pieces, models and steps as Board::Update plus
// Board::ApplyTransforms, with plain C++ in place of guest records and
// dispatch tables. The pre-update resets, the pieces' updates in their
// kind order (turns, links, switch cycles, markers), each beam traced cell
// by cell (the three candidate cells, the closest point on the probe
// segment, the fixed-point cell test, the gates beside the path told, the
// piece in the cell asked: its model's triangles under the inverse of its
// instance's root matrix, the mirror faces from the node matrices carried
// into the piece's rotation, the controller's catch and re-emission, the
// switch's press window, the field's edge), the segment frames at the turns
// (a segment whose player lacks the idle clip stays idle), the end effect's
// frame and records, the own lists' and the board list's animator steps,
// and the transform pass: unused glow models hidden (their instance's parts
// walked and taken out of the views), the used ones laid out by angle and
// quaternion and shown (parts walked, node matrices and inverses rebuilt),
// every list model visited (a shown one's world matrix, its player's step,
// instance node matrices, its pose, the inverses of its mesh batch and its
// emitters' step; then the cameras of its instance given the vector), the live
// segments and effects advanced, the kind models placed. Taken from the
// guest board once, after the first frames. A frame may begin with a
// player's turn of a piece (QueueTurn), which the pieces' updates then
// carry out step by step as the guest's do; the blend vector the frame
// hands its models may change from frame to frame.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "port/game/core/frame_state/tick_words.h"
#include "port/game/core/maths/cpu_clones.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/instance/pose_targets.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/render/resources/render_resource.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/board/animated_model_list.h"
#include "port/game/world/board/beam_constants.h"
#include "port/game/world/board/beam_piece.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/board/field_constants.h"
#include "port/game/world/objects/model_object.h"

namespace host_board {

// The constructor looks this clip up for each model with a player, and Align stores it as a
// segment's animation. ShowEndEffect writes the same value as a literal for reason 1, so a change
// here does not reach it.
inline constexpr u32 kSegmentIdle = 0x8836A4BD;

using V4 = std::array<f32, 4>;
using M4 = std::array<f32, 16>;

inline V4 Read(const GuestVector4& v) { return {v.x, v.y, v.z, v.w}; }
// Element i lies at byte 4 * i, so row r starts at byte 16 * r and the translation in row 3 at
// byte 48.
inline M4 ReadMatrix(u32 address) {
  M4 m;
  for (u32 i = 0; i < 16; ++i) m[i] = Load<f32>(address + 4 * i);
  return m;
}
inline V4 Sub(const V4& a, const V4& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]}; }
inline V4 Add(const V4& a, const V4& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}; }
inline V4 Scale(const V4& v, f32 s) { return {v[0] * s, v[1] * s, v[2] * s, v[3] * s}; }
// Leaves w out, so points with w = 1 and directions with w = 0 can be passed alike. LayOut has to
// add the fourth product itself for a quaternion.
inline f32 Dot3(const V4& a, const V4& b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }
inline V4 Cross(const V4& a, const V4& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0f};
}
inline f32 Rsqrt(f32 q) {
  const f32 s = 1.0f / std::sqrt(q);
  return s * (1.5f - (0.5f * q) * (s * s));
}
// v and out may be the same vector, since the length is taken before out is written. A false
// return from the first test leaves out untouched, while one from the last test has already
// overwritten it.
inline bool Normalise3(const V4& v, V4* out) {
  const f32 q = Dot3(v, v);
  // Written as a negated comparison so that a NaN length is refused along with zero.
  if (!(q > 0.0f) || !std::isfinite(q)) return false;
  const f32 r = Rsqrt(q);
  *out = {v[0] * r, v[1] * r, v[2] * r, 0.0f};
  return std::isfinite((*out)[0]) && std::isfinite((*out)[1]) && std::isfinite((*out)[2]);
}
// Compares one value with four lanes and needs all of them to agree. A value equal to a lane fails
// both this and AboveAll, as does NaN, so neither is the other's opposite.
inline bool BelowAll(f32 v, const V4& t) { return v < t[0] && v < t[1] && v < t[2] && v < t[3]; }
inline bool AboveAll(f32 v, const V4& t) { return v > t[0] && v > t[1] && v > t[2] && v > t[3]; }
// The plain product: the board's values hold no denormals, so the vector
// unit's flush the guest product applies changes nothing here.
inline M4 Multiply(const M4& a, const M4& b) {
  M4 r;
  // Points are row vectors here, so in Multiply(a, b) the transform a acts first and b second.
  // Swapping the arguments would turn a node about the wrong origin.
  for (u32 i = 0; i < 4; ++i) {
    for (u32 j = 0; j < 4; ++j) {
      // The products are added strictly in the order of k. Float addition depends on grouping, so
      // rearranging it can change the low bits of every matrix built from this.
      f32 sum = a[4 * i] * b[j];
      for (u32 k = 1; k < 4; ++k) sum = sum + a[4 * i + k] * b[4 * k + j];
      r[4 * i + j] = sum;
    }
  }
  return r;
}
// Expects a unit quaternion and does not normalise. Each row is where an axis goes: for a quarter
// turn about z, z and w are about 0.7071, row 0 becomes (0, 1, 0) and row 1 becomes (-1, 0, 0).
inline M4 FromQuaternion(const V4& q) {
  const f32 x = q[0], y = q[1], z = q[2], w = q[3];
  return {1.0f - 2.0f * (y * y + z * z),
          2.0f * (x * y + w * z),
          2.0f * (x * z - w * y),
          0.0f,
          2.0f * (x * y - w * z),
          1.0f - 2.0f * (x * x + z * z),
          2.0f * (y * z + w * x),
          0.0f,
          2.0f * (x * z + w * y),
          2.0f * (y * z - w * x),
          1.0f - 2.0f * (x * x + y * y),
          0.0f,
          0.0f,
          0.0f,
          0.0f,
          1.0f};
}
inline V4 Row(const M4& m, u32 r) { return {m[4 * r], m[4 * r + 1], m[4 * r + 2], m[4 * r + 3]}; }

// Corners are in the model's own space. Their order sets which way the normal points, because
// TestModel takes the cross product of v1 - v0 and v2 - v0, but a ray can hit from either side.
struct Triangle {
  std::array<f32, 3> v0, v1, v2;
};

// What instances of one definition share: the node hierarchy and the
// counts of parts, cameras and emitters.
struct Definition {
  std::vector<u16> parents;  // node i's parent, below i; node 0 is the root
  u32 parts = 0, cameras = 0, emitters = 0;
};

// UpdateAndShow sets shown alone, while Hide clears both flags.
struct Part {
  bool shown = false, visible = false;
};

struct Camera {
  V4 vector{};
  void Receive(const V4& v) { vector = v; }
};

// A model's drawn instance: per-node local, world and inverse matrices,
// node states, and the parts, cameras and emitter steps its definition
// counts.
struct Instance {
  // -1 marks an instance that had no definition. Its vectors stay empty, and TestModel and
  // UpdateNodes pass over it for that reason.
  s32 definition = -1;
  bool hasParent = false;  // the model's world matrix is its root's parent
  bool inViews = false;
  // Decided once in AddInstance. When true, inverse holds one matrix per node. When false it is
  // empty, and Inverses must return before indexing it.
  bool hasInverses = false;
  std::vector<M4> local, world, inverse;
  // A node whose state is 0 hands that 0 down to its descendants in MultiplyNodes, and nothing
  // here raises a state again.
  std::vector<u8> states;
  std::vector<Part> parts;
  std::vector<Camera> cameras;
  std::vector<V4> emitterSteps;
};

// A model's animation player: its playing layers, newest first. The board
// in play starts no clip, so its players hold none and have no pose to
// evaluate.
struct Player {
  struct Layer {
    f32 time = 0, speed = 0, weight = 0;
  };
  std::vector<Layer> layers;
  bool posePending = false;

  void Update(f32 step) {
    // The index moves on only when a layer is kept, since erasing shifts the next layer into the
    // same place. The time is advanced before the weight is looked at, so a layer of weight 0 goes
    // in the same call.
    for (size_t i = 0; i < layers.size();) {
      layers[i].time += layers[i].speed * step;
      if (layers[i].weight == 0.0f) {
        layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    posePending = true;
  }
  bool Evaluate() const { return !layers.empty(); }
};

struct Model {
  // animatorRuns gates the animator step in both passes. animatorInFrame is asked for in addition
  // by UpdateFrame, so a model without it is stepped from Update alone.
  bool hasPlayer = false, animatorRuns = false, animatorInFrame = false;
  Player player;
  // Hide sets snapPending so that the next SetTransform forgets the old place instead of blending
  // away from it. transformWritten is the condition for RebuildWorld to do anything, so a model
  // never placed keeps the world matrix it has.
  bool shown = false, snapPending = false, transformWritten = false;
  bool alternateTransforms = false, meshBatch = false;
  bool playsSegmentIdle = false;  // its player holds the segments' idle clip
  // The frame number of the last SetTransform, which tells a first write in a frame from a later
  // one.
  u32 frameStamp = 0;
  V4 position{}, previousPosition{}, rotation{0, 0, 0, 1}, previousRotation{0, 0, 0, 1}, scale{1, 1, 1, 1}, pivot{};
  M4 world{};
  f32 partLength = 0.0f;
  // Borrowed from the caller of the constructor. Null means the model cannot be hit, which
  // TestModel reports as a miss.
  const std::vector<Triangle>* mesh = nullptr;
  std::vector<Instance> instances;  // the chain, first to last
};

// State 0 is left alone by Align, 1 is idle without an animation, and from 2 on ApplyBeam advances
// the model.
struct Segment {
  s32 state = 0;
  u32 animationId = 0;
  M4 matrix{};
  s32 model = -1;
};

// The pair of slot and endReason identifies a record: slot is the variant of the beam that ended,
// and ShowEndEffect looks records up by both. mode is a countdown of updates that UpdateEffects
// runs down before a record may be dropped.
struct Effect {
  u32 slot = 0, endReason = 0;
  M4 frame{};
  s32 state = 0;
  u32 animationId = 0;
  u8 mode = 0;
  s32 model = -1;
};

struct Beam {
  M4 frame{};
  u32 variant = 0;
  bool drawEnabled = true;
  // The starting point followed by one point per trace step, so at most 21 points for 20 steps. It
  // is empty for a beam that was inactive at its last update.
  std::vector<std::array<f32, 2>> path;
  std::vector<s32> glow;  // the glow models in list order
  // With 21 or more segments they are divided into blocks of 20, one for each variant. UpdateBeam
  // picks the block.
  std::vector<Segment> segments;
  std::vector<Effect> effects;  // the list's records, the pending one apart
  // Meaningful only while hasPending is true. waiting says that ShowEndEffect asked for it since
  // the last UpdateEffects.
  Effect pending;
  bool hasPending = false, waiting = false;
};

enum class Class { kBeam, kTurning, kController, kGate, kSwitch, kOther };

// One flat struct for all kinds of piece. The constructor fills the fields belonging to type and
// leaves the others at their defaults. type chooses how a piece updates and answers a beam, while
// kind decides its turn in Update and a few special cases.
struct Piece {
  Class type = Class::kOther;
  u32 kind = 0;
  u32 column = 0, row = 0;
  V4 position{}, rotation{0, 0, 0, 1};
  bool active = false, turning = false;
  f32 heading = 0, targetHeading = 0;
  s32 model = -1, secondModel = -1;
  s32 owner = -1;
  // Markers of the controller and the turning piece.
  std::array<u8, 3> markerState{};
  // Set to 30 by a frame with a hit and lowered by one in a frame without. The marker returns once
  // it falls below zero.
  s32 markerCountdown = 0;
  // Turning piece.
  M4 firstNode{}, secondNode{};
  // Controller.
  std::array<s32, 4> linked{-1, -1, -1, -1};
  // For each linked slot, the index of the last beam caught on that side. It is not cleared
  // between frames.
  std::array<s32, 4> sources{-1, -1, -1, -1};
  // caughtSides collects one bit per side hit during a frame. linkResetValue starts each frame at
  // 4, meaning no variant seen yet.
  u32 caughtSides = 0, linkResetValue = 4;
  // linkFlag records a catch since the controller's last UpdatePiece and keeps its linked beams
  // alive through the next one.
  bool linkFlag = false, byte173 = false;
  // Gate.
  bool requested = false, finished = false, pushActive = false;
  // contact is the sum for the current frame. The other two are the amounts added for a beam in
  // the gate's own cell and for a notification.
  f32 contact = 0, ownCellContact = 0, neighbourContact = 0;
  // Switch.
  bool pressed = false, fullyPressed = false, pressUnderWay = false;
  u32 switchVariant = 0;
  M4 nodeMatrix{};
  // The controller's, the switch's and the turning piece's own models.
  std::vector<s32> own;
  // Beam piece.
  Beam beam;
};

// Carried through all the steps of one beam. A piece sets stopped to end the beam. An endReason of
// 0 with stopped set means it ended without an end effect.
struct TraceState {
  bool stopped = false;
  s32 beam = -1;  // the beam piece, -1 for a notification
  // False for notifications. TestPieceModel then skips the triangles, so a gate is told of the
  // beam without being tested for a hit.
  bool hasField = true;
  V4 endVector{};
  u32 endReason = 0;
  bool endedOnModel = false;
};

class Board {
 public:
  Board() = default;
  // The guest board after its first frames, and the triangles the
  // scenario gave the kinds' definitions.
  Board(u32 board, const std::vector<Triangle>* switch_wall, const std::vector<Triangle>* gate_wall) {
    // These values are read once, so a later change to the guest's field or constants does not
    // reach this board.
    const BoardField* f = BoardField::At(::Board::At(board).field);
    columns_ = f->columns;
    rows_ = f->rows;
    origin_ = Read(f->origin);
    farCorner_ = Read(f->farCorner);
    cellWidth_ = f->cellWidth;
    cellHeight_ = f->cellHeight;
    reach_ = f->reach;
    const FieldImageConstants& fi = FieldImage();
    probe_ = Read(fi.probe);
    directionThreshold_ = Read(fi.directionThreshold);
    fixedScale_ = fi.fixedPointScale;
    reverse_ = fi.reverseRate;
    const BeamImageConstants& bi = BeamImage();
    facing_ = Read(bi.facingThreshold);
    side_ = Read(bi.sideThreshold);
    faceVector_ = Read(bi.faceVector);
    catchRadiusSquared_ = bi.catchRadiusSquared;
    nearLimit_ = bi.nearLimit;
    catchHeight_ = bi.catchHeight;
    turningHeight_ = bi.turningHeight;
    angleLimit_ = bi.segmentAngleLimit;
    half_ = board_constants::CellCentreOffset();
    closedLoopRate_ = board_constants::ClosedLoopRate();
    // Frozen at construction: the turn rate follows the frame value of that moment, whatever the
    // guest's step does later.
    turnRate_ = GetFrameStep().frameValue * board_constants::TrackValueDivisor();
    snapTolerance_ = board_constants::SnapTolerance();
    turnStep_ = board_constants::TurnStep();
    gateMarginFactor_ = bi.gateMarginFactor;
    particleStep_ = Read(ParticleTimeStep());
    tickStep_ = Load<f32>(kTickStepVector);

    // All addresses are collected before any piece is converted, because a cell or a controller's
    // link may name a piece that comes later in the list.
    std::vector<u32> piece_addresses;
    for (u32 at = ::Board::At(board).piecesBegin; at != ::Board::At(board).piecesEnd; at += 4) {
      piece_addresses.push_back(Load<u32>(at));
    }
    // The index found here is valid for pieces_ because the loop below adds pieces in this same
    // order. An address that is not in the list, zero included, gives -1 when no piece has it.
    auto index_of = [&](u32 address) -> s32 {
      for (size_t i = 0; i < piece_addresses.size(); ++i) {
        if (piece_addresses[i] == address) return static_cast<s32>(i);
      }
      return -1;
    };
    cells_.fill(-1);
    for (u32 c = 0; c < kBoardColumns; ++c) {
      for (u32 r = 0; r < kBoardRows; ++r) {
        // Stored column by column: cell (c, r) is at c * kBoardRows + r, the same formula PieceAt
        // reads with.
        cells_[c * kBoardRows + r] = index_of(Load<u32>(board + ::Board::CellOffset(c, r)));
      }
    }
    for (u32 address : piece_addresses) {
      const BoardPiece& b = BoardPiece::At(address);
      Piece p;
      p.kind = b.kind;
      p.column = b.column;
      p.row = b.row;
      p.position = Read(b.position);
      p.rotation = Read(b.rotation);
      p.active = b.active != 0;
      p.turning = b.turning != 0;
      p.heading = b.heading;
      p.targetHeading = b.targetHeading;
      p.owner = b.owner;
      const u32 cls = b.classTable;
      const std::vector<Triangle>* mesh = nullptr;
      if (cls == piece_class::Beam()) {
        p.type = Class::kBeam;
        const BeamPiece& q = BeamPiece::At(address);
        p.beam.frame = ReadMatrix(address + offsetof(BeamPiece, frame));
        p.beam.variant = q.variant;
        p.beam.drawEnabled = q.drawEnabled != 0;
        p.beam.path.reserve(21);
        // List order matters, since ApplyBeam gives the first stretch of the path to the first
        // glow model it does not skip.
        for (u32 m = q.ownModels.models; m != 0; m = ModelObject::At(m).next)
          p.beam.glow.push_back(AddModel(m, nullptr));
        for (u32 i = 0; i < q.segmentCount; ++i) {
          const BeamSegmentRecord& s = BeamSegmentRecord::At(q.segments + sizeof(BeamSegmentRecord) * i);
          p.beam.segments.push_back({s.state, s.animationId, ReadMatrix(q.segmentMatrices + 64 * i),
                                     s.model != 0u ? AddModel(s.model, nullptr) : -1});
        }
        p.beam.effects.reserve(21);
        auto effect = [this](u32 record) {
          AnimatedModelRecord& r = AnimatedModelRecord::At(record);
          return Effect{r.slot,
                        r.endReason,
                        ReadMatrix(record + offsetof(AnimatedModelRecord, frame)),
                        r.animated.state,
                        r.animated.animationId,
                        r.mode,
                        r.animated.model != 0u ? AddModel(r.animated.model, nullptr) : -1};
        };
        if (q.effects.pending != 0u) {
          p.beam.pending = effect(q.effects.pending);
          p.beam.hasPending = true;
        }
        p.beam.waiting = q.effects.waiting != 0;
        for (u32 r = q.effects.head; r != 0; r = AnimatedModelRecord::At(r).next()) p.beam.effects.push_back(effect(r));
      } else if (cls == piece_class::Turning()) {
        p.type = Class::kTurning;
        const TurningPiece& t = TurningPiece::At(address);
        p.firstNode = ReadMatrix(address + offsetof(TurningPiece, firstNode));
        p.secondNode = ReadMatrix(address + offsetof(TurningPiece, secondNode));
        p.markerState = {t.markerState[0], t.markerState[1], t.markerState[2]};
        // The stored bits are read as signed, so a countdown that had already gone below zero
        // stays negative and the marker test still holds.
        p.markerCountdown = static_cast<s32>(static_cast<u32>(t.markerCountdown));
        if (t.markerModel != 0u) p.secondModel = AddModel(t.markerModel, nullptr);
        for (u32 m = t.ownModels.models; m != 0; m = ModelObject::At(m).next) p.own.push_back(AddModel(m, nullptr));
      } else if (cls == piece_class::Controller()) {
        p.type = Class::kController;
        const ControllerPiece& c = ControllerPiece::At(address);
        p.markerState = {c.markerState[0], c.markerState[1], c.markerState[2]};
        p.markerCountdown = static_cast<s32>(static_cast<u32>(c.markerCountdown));
        for (u32 i = 0; i < 4; ++i) p.linked[i] = index_of(c.linkedPieces[i]);
        p.caughtSides = c.caughtSides;
        p.linkResetValue = c.linkResetValue;
        if (c.markerModel != 0u) p.secondModel = AddModel(c.markerModel, nullptr);
        for (u32 m = c.ownModels.models; m != 0; m = ModelObject::At(m).next) p.own.push_back(AddModel(m, nullptr));
      } else if (cls == piece_class::Gate()) {
        p.type = Class::kGate;
        const GatePiece& g = GatePiece::At(address);
        p.requested = g.requested != 0;
        p.finished = g.finished != 0;
        p.pushActive = g.pushActive != 0;
        p.contact = g.contact;
        p.ownCellContact = g.ownCellContact;
        p.neighbourContact = g.neighbourContact;
        // Only gates and switches hand triangles to their model. The model of any other piece has
        // a null mesh and is reported as a miss.
        mesh = gate_wall;
      } else if (cls == piece_class::Switch()) {
        p.type = Class::kSwitch;
        const SwitchPiece& s = SwitchPiece::At(address);
        p.switchVariant = s.variant;
        p.pressed = s.pressed != 0;
        p.pressUnderWay = s.pressUnderWay != 0;
        p.nodeMatrix = ReadMatrix(address + offsetof(SwitchPiece, nodeMatrix));
        if (s.switchModel != 0u) p.secondModel = AddModel(s.switchModel, nullptr);
        for (u32 m = s.ownModels.models; m != 0; m = ModelObject::At(m).next) p.own.push_back(AddModel(m, nullptr));
        mesh = switch_wall;
      }
      // AddModel attaches the mesh when it first meets an address. If the model had been added
      // earlier through a list, the mesh given here would be ignored.
      if (b.model != 0u) p.model = AddModel(b.model, mesh);
      pieces_.push_back(p);
    }
    for (u32 m = ::Board::At(board).models.models; m != 0; m = ModelObject::At(m).next) {
      boardModels_.push_back(AddModel(m, nullptr));
    }
  }

  const std::vector<Piece>& pieces() const { return pieces_; }

  // The player's turn of the piece, as BoardPiece::QueueTurnStep queues it:
  // a quarter more than the turn under way, or than where it stands.
  void QueueTurn(size_t piece) {
    Piece& p = pieces_[piece];
    // Further calls during a turn add up: two calls from rest at heading 0 give a target of twice
    // turnStep_, since the second starts from the first one's target and not from the heading
    // reached so far.
    p.targetHeading = (p.turning ? p.targetHeading : p.heading) + turnStep_;
    p.turning = true;
  }

  // A frame with the blend vector its models take (the step's fraction).
  void Frame(const V4& vector) {
    // Raised before anything else so that each SetTransform in this frame stamps its model with
    // the same new number.
    ++frameCounter_;
    vector_ = vector;
    // The traces must be complete before any model is placed, because ApplyBeam reads the paths
    // they leave.
    Update();
    ApplyTransforms();
  }

 private:
  s32 AddModel(u32 address, const std::vector<Triangle>* mesh) {
    // A model can be reached from a piece and from a list, so it is looked up by address first and
    // both get the same index.
    for (size_t i = 0; i < modelAddresses_.size(); ++i) {
      if (modelAddresses_[i] == address) return static_cast<s32>(i);
    }
    const ModelObject& m = ModelObject::At(address);
    Model h;
    h.shown = (m.flags & model_flag::kShown) != 0;
    h.snapPending = (m.flags & model_flag::kSnapPending) != 0;
    h.transformWritten = (m.flags & model_flag::kTransformWritten) != 0;
    h.position = Read(m.position);
    h.previousPosition = Read(m.previousPosition);
    h.rotation = Read(m.rotation);
    h.previousRotation = Read(m.previousRotation);
    h.scale = Read(m.scale);
    h.pivot = Read(m.pivot);
    h.alternateTransforms = (m.flags & model_flag::kAlternateTransforms) != 0;
    h.meshBatch = (m.flags & model_flag::kNoMeshBatch) == 0;
    h.mesh = mesh;
    h.animatorRuns = (m.flags & model_flag::kAnimatorRuns) != 0;
    h.animatorInFrame = (m.flags & model_flag::kAnimatorInFrame) != 0;
    if (const u32 player = m.component; player != 0) {
      h.hasPlayer = true;
      // Layers are linked at +60.
      for (u32 layer = InstanceGroup::At(player).activeLayers; layer != 0; layer = Load<u32>(layer + 60)) {
        h.player.layers.push_back({});
      }
      const u32 instance = InstanceGroup::At(player).renderInstance;
      const u32 definition = instance != 0 ? pose_fields::Definition(instance) : 0u;
      // Three things must hold at construction: the player has an instance with a definition, the
      // definition has the clip, and the player has a free layer to play it on. Align reads the
      // answer instead of asking again.
      h.playsSegmentIdle = definition != 0 && pose_fields::FindClip(definition, kSegmentIdle) != 0 &&
                           InstanceGroup::At(player).freeLayers != 0u;
    }
    for (u32 instance = m.firstInstance; instance != 0; instance = RenderInstance::At(instance).next) {
      h.instances.push_back(AddInstance(instance, address));
    }
    // The address and the model are pushed together, so the same index fits both vectors. A push
    // can move the models, so hold indices and not references while adding.
    modelAddresses_.push_back(address);
    models_.push_back(h);
    return static_cast<s32>(models_.size() - 1);
  }

  s32 AddDefinition(u32 address) {
    for (size_t i = 0; i < definitionAddresses_.size(); ++i) {
      if (definitionAddresses_[i] == address) return static_cast<s32>(i);
    }
    const RenderResource& r = *Translate<RenderResource>(address);
    Definition d;
    for (u32 i = 0; i < r.nodeCount; ++i) {
      // Node 0 is given itself as parent. MultiplyNodes starts its loop at 1 and so never reads
      // that entry.
      d.parents.push_back(i == 0 ? 0
                                 : static_cast<u16>(Translate<HierarchyNode>(Load<u32>(r.nodeTable + 4 * i))->owner));
    }
    d.parts = Load<u32>(address + kDefinitionPartCountOffset);
    d.cameras = r.cameraCount;
    d.emitters = r.emitterCount;
    definitionAddresses_.push_back(address);
    definitions_.push_back(d);
    return static_cast<s32>(definitions_.size() - 1);
  }

  Instance AddInstance(u32 address, u32 model) {
    const RenderInstance& r = RenderInstance::At(address);
    Instance h;
    if (r.definition == 0u) return h;
    h.definition = AddDefinition(r.definition);
    // This reference must be taken after AddDefinition, which may grow definitions_ and move its
    // elements.
    const Definition& d = definitions_[h.definition];
    const u32 nodes = static_cast<u32>(d.parents.size());
    // The root follows the model only if the instance's parent pointer is this model's own world
    // matrix and the flag against a parent is clear.
    h.hasParent = r.parent == model + offsetof(ModelObject, world) && (r.flags & kRenderInstanceNoParentFlag) == 0;
    h.inViews = (r.flags & kRenderInstanceLightsFlag) != 0;
    h.hasInverses = Load<u32>(MeshBatchPart(address) + 8) != 0;
    for (u32 i = 0; i < nodes; ++i) {
      h.local.push_back(ReadMatrix(r.localMatrices + 64 * i));
      h.world.push_back(ReadMatrix(r.worldMatrices + 64 * i));
      h.states.push_back(Load<u8>(r.nodeStates + i));
    }
    h.inverse.resize(h.hasInverses ? nodes : 0);
    if (r.parts != 0u) h.parts.resize(d.parts);
    if (r.cameras != 0u) h.cameras.resize(d.cameras);
    if (r.parts != 0u) h.emitterSteps.resize(d.emitters);
    return h;
  }

  // --- The frame pass.

  void Update() {
    // All per-frame results of beams are cleared before the first beam runs. Clearing them piece
    // by piece during the updates would wipe what an earlier beam had already recorded.
    for (Piece& p : pieces_) {
      if (p.type == Class::kSwitch) p.pressed = p.fullyPressed = false;
    }
    for (Piece& p : pieces_) {
      if (p.type == Class::kController) {
        p.caughtSides = 0;
        p.linkResetValue = 4;
        p.byte173 = false;
        p.markerState[0] = 0;
      } else if (p.type == Class::kGate) {
        p.active = false;
        p.contact = 0.0f;
      } else if (p.type == Class::kTurning) {
        p.markerState[0] = 0;
      }
    }
    // Kinds 7, 8 and 9 are left out of the first loop. Kind 8 follows in a second loop and kind 7
    // in a third, and kind 9 gets no UpdatePiece call. The order shows in the result, since a beam
    // meets pieces with the headings and active flags left by those updated before it.
    for (size_t i = 0; i < pieces_.size(); ++i) {
      if (pieces_[i].kind != 7 && pieces_[i].kind != 8 && pieces_[i].kind != 9) UpdatePiece(i);
    }
    for (size_t i = 0; i < pieces_.size(); ++i) {
      if (pieces_[i].kind == 8) UpdatePiece(i);
    }
    for (size_t i = 0; i < pieces_.size(); ++i) {
      if (pieces_[i].kind == 7) UpdatePiece(i);
    }
    // The gates' updates and cancels: the board in play has its gate
    // finished, which does nothing more.
    for (Piece& p : pieces_) {
      if (p.type == Class::kGate && !p.finished && p.requested) {
        p.pushActive = true;
      }
    }
    // Markers and switches wait until the last beam has been traced, since any beam may still set
    // markerState[0] or pressed.
    for (Piece& p : pieces_) {
      if (p.type == Class::kTurning || p.type == Class::kController) {
        UpdateMarker(p);
      } else if (p.type == Class::kSwitch) {
        UpdateCycle(p);
      }
    }
    for (Piece& p : pieces_) UpdateEnabled(p.own);
    UpdateEnabled(boardModels_);
  }

  // A list's shown models take their animator's step.
  void UpdateEnabled(const std::vector<s32>& list) {
    for (s32 m : list) {
      if (models_[m].shown) RunAnimator(models_[m]);
    }
  }

  // The rotation about z by the heading.
  static V4 HeadingRotation(f32 heading) {
    // A quaternion takes half the angle. For a heading of pi / 2 the half is about 0.785 and z and
    // w both come to about 0.7071. The sine and cosine are taken in double and rounded once.
    const f64 half = 0.5 * static_cast<f64>(heading);
    return {0.0f, 0.0f, static_cast<f32>(std::sin(half)), static_cast<f32>(std::cos(half))};
  }
  // A turn's step: the frame's share of what is left, until the piece is
  // close enough to snap to its target.
  void UpdateTurn(Piece& p) {
    if (!p.turning) return;
    // Takes a fixed share of the remainder, so steps shrink as the piece nears its target. With a
    // rate of 0.3 and a quarter turn to go, 1.571 leaves about 1.100, then 0.770.
    p.heading = p.heading + turnRate_ * (p.targetHeading - p.heading);
    // Steps that take a share of what is left do not land on the target by themselves, so the
    // remainder is dropped once it is under the tolerance. The rotation is built afterwards and so
    // uses the exact target.
    if (std::fabs(p.heading - p.targetHeading) < snapTolerance_) {
      p.turning = false;
      p.heading = p.targetHeading;
    }
    p.rotation = HeadingRotation(p.heading);
  }

  void UpdatePiece(size_t i) {
    Piece& p = pieces_[i];
    switch (p.type) {
      case Class::kBeam:
        // The turn comes before the trace, so the beam leaves in this frame's direction.
        UpdateTurn(p);
        UpdateBeam(i);
        break;
      case Class::kController:
        UpdateTurn(p);
        // No beam was caught since the last update, so the linked beams go dark. A catch sets the
        // flag and spares them for one update, after which it has to be set again.
        if (!p.linkFlag) {
          for (s32 l : p.linked) {
            if (l >= 0) pieces_[l].active = false;
          }
        }
        p.linkFlag = false;
        break;
      case Class::kTurning:
      case Class::kSwitch:
        UpdateTurn(p);
        break;
      default:
        break;
    }
  }

  void UpdateMarker(Piece& p) {
    // After a last hit the count goes 30, 29 and on to 0 over thirty more frames, and reaches -1
    // on the thirty-first, when the marker comes back. Each new hit starts it over at 30.
    const s32 count = p.markerState[0] != 0 ? 30 : p.markerCountdown - 1;
    p.markerCountdown = count;
    // markerState[1] means shown, so the model is shown once and not on every frame below zero.
    if (count < 0 && p.secondModel >= 0 && p.markerState[1] == 0) {
      UpdateAndShow(p.secondModel);
      p.markerState[1] = 1;
      p.markerState[2] = 0;
    }
    // Stands after the block above, which clears markerState[2], so a marker that has just
    // returned is not hidden again in the same frame.
    if (p.markerState[2] != 0 && p.secondModel >= 0) Hide(p.secondModel);
  }

  void UpdateCycle(Piece& p) {
    // Together the two lines make pressUnderWay follow pressed with nothing changed when they
    // already agree.
    if (p.pressed && !p.pressUnderWay) p.pressUnderWay = true;
    if (!p.pressed && p.pressUnderWay) p.pressUnderWay = false;
  }

  // --- The beam's trace.

  s32 PieceAt(u32 column, u32 row) const {
    // The arguments are unsigned, so a neighbour left of column 0 arrives as 255 and is refused
    // here instead of indexing before the array.
    if (column >= kBoardColumns || row >= kBoardRows) return -1;
    return cells_[column * kBoardRows + row];
  }

  s32 Fixed(f32 v) const {
    // Converting a float outside the range of s32 is undefined in C++, hence the tests before the
    // cast. The cast drops the fraction: with a scale of 1000, 1.2345 becomes 1234.
    const f32 s = v * fixedScale_;
    // As the guest truncation: not a number and the low end saturate low.
    return std::isnan(s) || s <= -2147483648.0f ? INT32_MIN : s >= 2147483648.0f ? INT32_MAX : static_cast<s32>(s);
  }
  bool PointInCell(const V4& p, s32 column, s32 row) const {
    // Rows run downwards, which needs a negative cellHeight_: with origin y 0 and height -2, row 1
    // reaches from -2 down to -4. All four edges count as inside, so a point on a shared edge is
    // in both cells and the order of the candidates in StepCell decides.
    const s32 px = Fixed(p[0]), py = Fixed(p[1]);
    return px >= Fixed(origin_[0] + static_cast<f32>(column) * cellWidth_) &&
           py <= Fixed(origin_[1] + static_cast<f32>(row) * cellHeight_) &&
           px <= Fixed(origin_[0] + static_cast<f32>(column + 1) * cellWidth_) &&
           py >= Fixed(origin_[1] + static_cast<f32>(row + 1) * cellHeight_);
  }
  V4 ClosestPoint(const V4& a, const V4& d, const V4& p) const {
    // The segment runs from a along d, stretched by probe_ in each component, and the result is
    // its point nearest to p.
    const V4 k{probe_[0] * d[0], probe_[1] * d[1], probe_[2] * d[2], probe_[3] * d[3]};
    const V4 end = Add(k, a);
    const V4 span = Sub(end, a);
    const f32 q = Dot3(span, span);
    const f32 r0 = 1.0f / q;
    // One Newton step on the reciprocal of the squared length.
    const f32 r = r0 - r0 * (q * r0 - 1.0f);
    // The fraction along the segment: for a = (0, 0), a span of (4, 0) and p = (1, 3), t is 4 / 16
    // = 0.25 and the nearest point is (1, 0).
    f32 t = Dot3(Sub(p, a), span) * r;
    // The negated test also catches the NaN that a zero direction produces, and answers with the
    // start point.
    if (!(t >= 0.0f)) return a;
    if (t > 1.0f) t = 1.0f;
    return {t * span[0] + a[0], t * span[1] + a[1], t * span[2] + a[2], t * span[3] + a[3]};
  }
  bool BeamCell(const V4& start, const V4& d, s32 column, s32 row) const {
    // Uses the field's own size. PieceAt checks the fixed size of the cell table separately.
    if (column < 0 || row < 0 || column >= columns_ || row >= rows_) return false;
    // x is computed fused and rounds once, while y rounds at each step. Near a cell edge the two
    // forms can fall on different sides, so they are not interchangeable.
    const V4 centre{origin_[0] + std::fmaf(static_cast<f32>(column), cellWidth_, half_ * cellWidth_),
                    origin_[1] + (static_cast<f32>(row) + half_) * cellHeight_, origin_[2] + 0.0f, origin_[3]};
    V4 moved = start;
    // The start is moved to the z of the cell centre, so the beam's height above the field does
    // not enter the distance.
    moved[2] = origin_[2];
    return PointInCell(ClosestPoint(moved, d, centre), column, row);
  }
  // The guest's cell step has a fused multiply-add copy, and so has this one.
  ORV_FMA_CLONES [[gnu::flatten]] bool StepCell(const V4& start, const V4& d, s32* column, s32* row) const {
    // A direction that is not clearly up counts as down, and one not clearly right counts as left,
    // so a level beam still gets a vertical candidate.
    const bool up = AboveAll(d[1], directionThreshold_);
    const bool right = AboveAll(d[0], directionThreshold_);
    const s32 dr = up ? -1 : 1, dc = right ? 1 : -1;
    const s32 c = *column, r = *row;
    // The first cell that passes wins: vertical neighbour, horizontal neighbour, then diagonal.
    // For a level beam to the right from the middle of (2, 3), cell (2, 4) fails because the
    // nearest point stays in row 3, and (3, 3) is taken if the probe reaches it.
    const s32 candidates[3][2] = {{c, r + dr}, {c + dc, r}, {c + dc, r + dr}};
    for (const auto& cell : candidates) {
      if (BeamCell(start, d, cell[0], cell[1])) {
        *column = cell[0];
        *row = cell[1];
        return true;
      }
    }
    // column and row keep their old values when no candidate passes.
    return false;
  }
  bool IntersectPlane(V4* out, const V4& o, const V4& d, const V4& p, const V4& n) const {
    const f32 q = Dot3(d, n);
    // Only an exactly parallel ray is refused, and then out is not written. A negative t is
    // accepted, so a plane behind the origin counts too.
    if (q == 0.0f) return false;
    // The usual formula has -1 in the place of reverse_. With that value, a ray from (0, 0) along
    // (1, 0) and a plane through (3, 0) facing (1, 0) give t = -3 * -1 = 3.
    const f32 t = Dot3(Sub(o, p), n) * (reverse_ / q);
    *out = {t * d[0] + o[0], t * d[1] + o[1], t * d[2] + o[2], t * d[3] + o[3]};
    return true;
  }
  V4 ClipToBounds(const V4& p, V4* direction) const {
    // The caller's direction is normalised in place, so after a beam leaves the field UpdateBeam
    // has a unit vector to turn into the end effect's normal.
    V4 d = *direction;
    d = Scale(d, Rsqrt(Dot3(d, d)));
    *direction = d;
    const V4 k{probe_[0] * d[0], probe_[1] * d[1], probe_[2] * d[2], probe_[3] * d[3]};
    V4 c = Add(p, k);
    if (c[1] > origin_[1]) {
      IntersectPlane(&c, p, d, origin_, {0, reverse_, 0, 0});
    } else if (c[1] < farCorner_[1]) {
      IntersectPlane(&c, p, d, farCorner_, {0, 1, 0, 0});
    }
    // Looks at the point already clipped in y. If that is still outside in x, the ray crossed the
    // side edge first, so intersecting again from p gives the nearer crossing: with limits x = 2
    // and y = 3, a diagonal from (0, 0) clips to (3, 3) and then to (2, 2).
    if (c[0] < origin_[0]) {
      IntersectPlane(&c, p, d, origin_, {1, 0, 0, 0});
    } else if (c[0] > farCorner_[0]) {
      IntersectPlane(&c, p, d, farCorner_, {reverse_, 0, 0, 0});
    }
    return c;
  }

  // The ray against the model's triangles, in the model's space.
  struct Hit {
    bool hit = false;
    V4 point{}, normal{};
    f32 distance = 0;
  };
  static M4 Inverse(const M4& m) {
    // Cofactors of the 4 x 4, as the geometry query inverts the node matrix.
    M4 inv;
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
    // Expands along the first row of m using the cofactors before they are scaled, so the division
    // has to come after this line. A matrix with determinant 0 has no inverse and gives infinite
    // or NaN entries.
    const f32 det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    const f32 r = 1.0f / det;
    for (f32& v : inv) v *= r;
    return inv;
  }
  static V4 Point(const M4& m, const V4& p) {
    // Treats p as having w = 1, so the translation in row 3 is added. Vector leaves it out, as a
    // direction must not move.
    return {p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12], p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13],
            p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14], 1.0f};
  }
  static V4 Vector(const M4& m, const V4& v) {
    return {v[0] * m[0] + v[1] * m[4] + v[2] * m[8], v[0] * m[1] + v[1] * m[5] + v[2] * m[9],
            v[0] * m[2] + v[1] * m[6] + v[2] * m[10], 0.0f};
  }
  Hit TestModel(s32 model, const V4& origin, const V4& direction) const {
    Hit h;
    const Model& m = models_[model];
    // With no triangles the answer is a miss, which the callers treat differently from having no
    // model at all.
    if (m.mesh == nullptr) return h;
    const V4 o{origin[0], origin[1], origin[2], 1.0f};
    const V4 d{direction[0], direction[1], direction[2], 0.0f};
    // The ray is cut at reach_ and becomes a segment, so hits are accepted for fractions from 0 to
    // 1 along it.
    const V4 end{std::fmaf(reach_, d[0], o[0]), std::fmaf(reach_, d[1], o[1]), std::fmaf(reach_, d[2], o[2]), 1.0f};
    if (m.instances.empty() || m.instances.front().world.empty()) return h;
    const M4& root = m.instances.front().world.front();
    // The segment is moved into the model's space once, which is cheaper than moving every
    // triangle out. The root matrix is the one left by its last rebuild.
    const M4 inverse = Inverse(root);
    const V4 a = Point(inverse, o), b = Point(inverse, end);
    const V4 span = Sub(b, a);
    // Any accepted fraction is at most 1, so starting at 2 lets the first hit through.
    f32 best_t = 2.0f;
    V4 point{}, normal{};
    for (const Triangle& t : *m.mesh) {
      const V4 v0{t.v0[0], t.v0[1], t.v0[2], 0};
      const V4 e1 = Sub({t.v1[0], t.v1[1], t.v1[2], 0}, v0), e2 = Sub({t.v2[0], t.v2[1], t.v2[2], 0}, v0);
      // For the triangle (0,0,0), (1,0,0), (0,1,0) and a segment from (0.25, 0.25, 1) to (0.25,
      // 0.25, -1), p is (2, 0, 0) and det is 2. That leads to u = 0.25, v = 0.25 and tt = 0.5, the
      // halfway point.
      const V4 p = Cross(span, e2);
      const f32 det = Dot3(e1, p);
      // Skips a segment lying along the triangle's plane, and a NaN determinant as well. The
      // absolute value admits both sides of the triangle.
      if (!(std::fabs(det) > 1e-12f)) continue;
      const f32 inv = 1.0f / det;
      const V4 s = Sub(a, v0);
      const f32 u = Dot3(s, p) * inv;
      if (u < 0.0f || u > 1.0f) continue;
      const V4 q = Cross(s, e1);
      const f32 v = Dot3(span, q) * inv;
      if (v < 0.0f || u + v > 1.0f) continue;
      const f32 tt = Dot3(e2, q) * inv;
      // Keeps the nearest hit. Of two at the same distance the earlier triangle in the list stays.
      if (tt < 0.0f || tt > 1.0f || tt >= best_t) continue;
      V4 n = Cross(e1, e2);
      n = Scale(n, 1.0f / std::sqrt(Dot3(n, n)));
      best_t = tt;
      point = {a[0] + tt * span[0], a[1] + tt * span[1], a[2] + tt * span[2], 1.0f};
      normal = n;
      h.hit = true;
    }
    if (h.hit) {
      const V4 off = Sub(point, a);
      h.distance = std::sqrt(Dot3(off, off));
      h.point = Point(root, point);
      // Under a scaled root this is no longer of unit length. ShowEndEffect normalises it before
      // use.
      h.normal = Vector(root, normal);
    }
    return h;
  }

  // A skip means there was nothing to test: no model, or a notification. A miss means a model was
  // there and the beam went by it. A gate or a switch lets a missed beam pass but stops a skipped
  // one.
  enum class ModelTest { kSkipped, kMiss, kHit };
  ModelTest TestPieceModel(const Piece& p, const V4& point, const V4& direction, V4* out, TraceState& s,
                           f32 raise) const {
    if (p.model < 0 || !s.hasField) return ModelTest::kSkipped;
    // Only the height of the ray is raised for the test. The point handed back takes x and y from
    // the hit and keeps no height.
    const Hit h = TestModel(p.model, {point[0], point[1], point[2] + raise, point[3]}, direction);
    if (!h.hit) return ModelTest::kMiss;
    (*out)[0] = h.point[0];
    (*out)[1] = h.point[1];
    s.endVector = h.normal;
    s.endedOnModel = true;
    s.stopped = true;
    s.endReason = 2;
    return ModelTest::kHit;
  }
  f32 Distance(const V4& c, const V4& p) const {
    const V4 e = Sub(c, p);
    const f32 q = Dot3(e, e);
    // nearLimit_ is compared with the squared distance. Returning early also keeps zero away from
    // Rsqrt. Otherwise q * (1 / sqrt(q)) is the distance: 9 * (1 / 3) = 3.
    if (q < nearLimit_ || !(q > 0.0f)) return 0.0f;
    return q * Rsqrt(q);
  }
  void Continuation(const Piece& p, const V4& point, const V4& d, V4* out, f32 margin) const {
    // Ends the beam as far along d as the piece's centre is away, less the margin. From (0, 0)
    // along (1, 0) to a piece at (3, 0) with a margin of 0.5, the end is (2.5, 0).
    const f32 distance = Distance(p.position, point);
    (*out)[0] = point[0] + (distance - margin) * d[0];
    (*out)[1] = point[1] + (distance - margin) * d[1];
  }
  M4 NodeInPieceFrame(const Piece& p, const M4& node) const {
    // The piece's rotation is applied after the node matrix and without the piece's position, so
    // row 3 is an offset from the piece's centre. The turning piece adds the position itself.
    M4 w = FromQuaternion(p.rotation);
    w[12] = 0.0f;
    w[13] = 0.0f;
    w[14] = 0.0f;
    w[15] = 1.0f;
    return Multiply(node, w);
  }

  // The piece's answer to the beam (0: it passes).
  bool React(s32 index, const V4& point, const V4& d, V4* out_point, V4* out_direction, TraceState& s) {
    // True means that out_point and out_direction hold new x and y values. Whether the beam then
    // ends or goes on bent is told by s.stopped. After false the caller must not use the outputs.
    Piece& p = pieces_[index];
    // Handed back as the direction by the reactions that end a beam. Where no triangle was hit,
    // UpdateBeam negates it to get the end effect's normal.
    const V4 up{0.0f, 1.0f, 0, 0};
    switch (p.type) {
      case Class::kTurning: {
        // The body is tried before the mirrors, so a beam that strikes it ends there and is not
        // reflected.
        if (TestPieceModel(p, point, d, out_point, s, turningHeight_) == ModelTest::kHit) {
          *out_direction = up;
          p.markerState[0] = 1;
          Retract(p);
          return true;
        }
        const M4 f1 = NodeInPieceFrame(p, p.firstNode);
        const M4 f2 = NodeInPieceFrame(p, p.secondNode);
        // Row 1 of a face's matrix is its normal and row 3 its place. The beam must run against
        // the normal, and the first face wins if both qualify.
        const M4* chosen = BelowAll(Dot3(d, Row(f1, 1)), facing_)   ? &f1
                           : BelowAll(Dot3(d, Row(f2, 1)), facing_) ? &f2
                                                                    : nullptr;
        if (chosen == nullptr) return false;
        V4 face = Add(p.position, Row(*chosen, 3));
        // With the heights made equal, the distance from the face's centre is measured within the
        // board's plane.
        face[2] = point[2];
        const V4 n = Row(*chosen, 1);
        V4 hit;
        if (!IntersectPlane(&hit, point, d, face, n)) return false;
        const V4 off = Sub(hit, face);
        // Past the edge of the face the beam goes by. The squared offset is compared, so the
        // threshold is a squared length too.
        if (AboveAll(Dot3(off, off), faceVector_)) {
          s.stopped = false;
          return false;
        }
        // With a factor of 2 the lines below are a plain reflection: for d = (1, 0) and n =
        // (-0.7071, 0.7071), k is -0.7071, k * n is (0.5, -0.5), and the result is (0, 1).
        const f32 k = Dot3(d, n);
        (*out_point)[0] = hit[0];
        (*out_point)[1] = hit[1];
        (*out_direction)[0] = d[0] - (k * n[0]) * faceVector_[0];
        (*out_direction)[1] = d[1] - (k * n[1]) * faceVector_[1];
        p.markerState[0] = 1;
        Retract(p);
        return true;
      }
      case Class::kController: {
        if (TestPieceModel(p, point, d, out_point, s, catchHeight_) != ModelTest::kHit) {
          const V4 e = Sub(point, p.position);
          // ee - eu * eu / uu is the squared distance of the piece's centre from the beam's line.
          // For e = (-3, 1) and d = (1, 0) it is 10 - 9 = 1. Dividing by uu means d need not be of
          // unit length.
          const f32 ee = e[0] * e[0] + e[1] * e[1];
          const f32 eu = e[0] * d[0] + e[1] * d[1];
          const f32 uu = d[0] * d[0] + d[1] * d[1];
          if (catchRadiusSquared_ < ee - (eu * eu) / uu) return false;
          // A caught beam ends without an end effect, unlike one that strikes the model, which
          // leaves with reason 2.
          s.endReason = 0;
          if (s.beam >= 0) {
            const u32 kind = pieces_[s.beam].kind;
            if (kind == 0 || kind == 1 || kind == 12) p.byte173 = true;
          }
          p.linkFlag = true;
          // Each row pairs a direction test with the linked slot of the side the beam enters. A
          // slanting beam can satisfy two rows and then counts for both sides.
          const std::array<std::array<u32, 2>, 4> sides{{{BelowAll(d[1], facing_), 0},
                                                         {AboveAll(d[1], side_), 2},
                                                         {AboveAll(d[0], side_), 3},
                                                         {BelowAll(d[0], facing_), 1}}};
          // bits[i] belongs to row i of sides, which gives bit 1 for slot 0, 4 for slot 2, 2 for
          // slot 3 and 8 for slot 1. kEmit below repeats these pairs, so the two tables have to be
          // changed together.
          const u32 bits[4] = {1, 4, 2, 8};
          for (u32 i = 0; i < 4; ++i) {
            if (sides[i][0] == 0) continue;
            p.caughtSides |= bits[i];
            // The linked beam on the entry side is switched off, even if an earlier beam of this
            // frame had switched it on.
            if (const s32 l = p.linked[sides[i][1]]; l >= 0) pieces_[l].active = false;
            p.sources[sides[i][1]] = s.beam;
          }
          if (s.beam >= 0) {
            const u32 variant = pieces_[s.beam].beam.variant;
            // The first beam of a frame sets the variant, an equal one keeps it and a different
            // one makes it 2. Variants 1, 1 and 0 in turn give 1, 1 and 2.
            p.linkResetValue = p.linkResetValue == 4 ? variant : p.linkResetValue != variant ? 2 : p.linkResetValue;
          }
          constexpr std::array<std::array<u32, 2>, 4> kEmit{{{1, 0}, {8, 1}, {4, 2}, {2, 3}}};
          for (const auto& [bit, slot] : kEmit) {
            // Sides without a catch so far emit. A beam moving right sets bit 2, so slot 3 stays
            // dark and slots 0, 1 and 2 light up with the combined variant.
            if ((p.caughtSides & bit) != 0) continue;
            if (const s32 l = p.linked[slot]; l >= 0) {
              pieces_[l].beam.variant = p.linkResetValue;
              pieces_[l].active = true;
            }
          }
          s.endedOnModel = false;
          s.stopped = true;
          Continuation(p, point, d, out_point, 0.0f);
        }
        *out_direction = up;
        p.markerState[0] = 1;
        Retract(p);
        return true;
      }
      case Class::kGate: {
        // A finished gate no longer blocks, and it takes no contact either.
        if (p.finished) {
          s.stopped = false;
          return false;
        }
        const ModelTest t = TestPieceModel(p, point, d, out_point, s, 0.0f);
        // A notification cannot end here, because its test is skipped and not missed. It goes on
        // to add contact without touching the beam's own state.
        if (t == ModelTest::kMiss) return false;
        s.stopped = true;
        if (t != ModelTest::kHit) s.endedOnModel = false;
        s.endReason = 2;
        // Added and not assigned, so several beams, or several cells of one beam, raise the
        // contact within a frame.
        p.contact += s.beam < 0 ? p.neighbourContact : p.ownCellContact;
        p.active = true;
        if (t != ModelTest::kHit) {
          // The origin cancels out, leaving closedLoopRate_ * |gateMarginFactor_ -
          // closedLoopRate_| * cellWidth_ up to rounding. With factors of 0.5 and 0.75 and a width
          // of 2, the beam stops 0.25 short.
          const f32 margin = s.hasField ? closedLoopRate_ * std::fabs((origin_[0] + gateMarginFactor_ * cellWidth_) -
                                                                      (origin_[0] + closedLoopRate_ * cellWidth_))
                                        : 0.0f;
          Continuation(p, point, d, out_point, margin);
        }
        *out_direction = up;
        return true;
      }
      case Class::kSwitch: {
        const ModelTest t = TestPieceModel(p, point, d, out_point, s, 0.0f);
        if (t == ModelTest::kMiss) return false;
        s.stopped = true;
        s.endReason = 2;
        const M4 f = NodeInPieceFrame(p, p.nodeMatrix);
        // Only a beam running against the switch's face can press it, and only with the matching
        // variant. With the wrong variant the switch stays up, but the reason is still cleared, so
        // no end effect appears on the face.
        if (BelowAll(Dot3(d, Row(f, 1)), facing_)) {
          if (s.beam >= 0 && pieces_[s.beam].beam.variant == p.switchVariant) p.pressed = true;
          s.endReason = 0;
        }
        if (t != ModelTest::kHit) {
          s.endedOnModel = false;
          Continuation(p, point, d, out_point, 0.0f);
        }
        *out_direction = up;
        return true;
      }
      default: {
        // Beam pieces and unclassified ones come here. One without a model stops the beam near its
        // centre, while one whose model has no triangles lets it by.
        switch (TestPieceModel(p, point, d, out_point, s, 0.0f)) {
          case ModelTest::kMiss:
            return false;
          case ModelTest::kHit:
            *out_direction = up;
            return true;
          case ModelTest::kSkipped:
            break;
        }
        s.stopped = true;
        s.endReason = 2;
        s.endedOnModel = false;
        Continuation(p, point, d, out_point, 0.0f);
        *out_direction = up;
        return true;
      }
    }
  }

  void Retract(Piece& p) {
    // Does nothing while the marker is already retracting or the countdown is still running, so
    // repeated hits do not restart it. UpdateMarker does the hiding later in the frame.
    if (p.secondModel < 0 || p.markerState[2] != 0 || p.markerCountdown > 0) return;
    p.markerState[2] = 1;
    p.markerState[1] = 0;
  }

  // One trace step: cell by cell until a piece answers or the beam leaves.
  s32 TraceStep(V4& point, V4& direction, s32& column, s32& row, TraceState& s) {
    // Notified gates write their verdict into this copy. With s itself, a gate beside the path
    // would stop the beam.
    TraceState copy = s;
    copy.beam = -1;
    copy.hasField = false;
    // Four times the number of cells bounds the walk, so it ends even if no piece answers and
    // StepCell keeps finding cells.
    for (u32 steps = 0; steps < 4 * kBoardColumns * kBoardRows; ++steps) {
      // The cell is advanced before any piece is asked, so a beam does not meet the piece it
      // starts from or the mirror it has just left.
      if (!StepCell(point, direction, &column, &row)) break;
      const u32 c = static_cast<u32>(column) & 0xFF, r = static_cast<u32>(row) & 0xFF;
      // The cell itself, the one to its right, the next row's and the one to its left. A gate in
      // the cell itself is told here and asked again below, so it can collect both kinds of
      // contact.
      constexpr s32 kNotified[4][2] = {{0, 0}, {1, 0}, {0, 1}, {-1, 0}};
      for (const auto& [dc, dr] : kNotified) {
        const s32 n = PieceAt((c + static_cast<u32>(dc)) & 0xFF, (r + static_cast<u32>(dr)) & 0xFF);
        if (n >= 0 && pieces_[n].type == Class::kGate) {
          V4 scratch_point{}, scratch_direction{};
          React(n, point, direction, &scratch_point, &scratch_direction, copy);
        }
      }
      const s32 target = PieceAt(c, r);
      V4 out_point{}, out_direction{};
      // When the piece lets the beam pass, point and direction stay as they were and only the cell
      // has moved on.
      if (target < 0 || !React(target, point, direction, &out_point, &out_direction, s)) continue;
      point[0] = out_point[0];
      point[1] = out_point[1];
      direction[0] = out_direction[0];
      direction[1] = out_direction[1];
      return target;
    }
    // Off the field: no field model is hit here, so the edge.
    s.endedOnModel = false;
    s.endReason = 2;
    s.stopped = true;
    const V4 edge = ClipToBounds(point, &direction);
    point[0] = edge[0];
    point[1] = edge[1];
    return -1;
  }

  void Align(Beam& b, u32 index, const V4& position, const V4& direction) {
    if (index >= b.segments.size()) return;
    V4 f, s, u;
    // The side vector is the direction turned a quarter within the plane, (-y, x), and the third
    // is their cross product. If the direction has no length in the plane, the old matrix is kept.
    if (Normalise3(direction, &f) && Normalise3({-f[1], f[0], 0, 0}, &s) && Normalise3(Cross(s, f), &u)) {
      // Removes what rounding has left of one axis in another, so the three rows stay
      // perpendicular.
      s = Sub(s, Scale(f, Dot3(s, f)));
      const bool side_ok = Normalise3(s, &s);
      u = Sub(u, Scale(f, Dot3(u, f)));
      u = Sub(u, Scale(s, Dot3(u, s)));
      if (side_ok && Normalise3(u, &u)) {
        b.segments[index].matrix = {s[0], s[1], s[2], 0, f[0],        f[1],        f[2],        0,
                                    u[0], u[1], u[2], 0, position[0], position[1], position[2], 1};
      }
    }
    Segment& r = b.segments[index];
    // Runs even if the matrix above could not be built. A segment in state 0 is not started.
    if (r.state > 0 && r.animationId != kSegmentIdle) {
      // A player without the clip leaves the segment idle.
      const bool plays = r.model >= 0 && models_[r.model].playsSegmentIdle;
      r.animationId = plays ? kSegmentIdle : 0xFFFFFFFFu;
      r.state = plays ? 2 : 1;
    }
  }

  void ShowEndEffect(Beam& b, u32 reason, const V4& point, const V4& normal) {
    V4 rows[3];
    if (!Normalise3(normal, &rows[1])) return;
    const V4& n = rows[1];
    // The tangent is the normal turned a quarter in the plane. A normal straight along z has no
    // such tangent, so the x axis stands in.
    if (!Normalise3({n[1], -n[0], 0, 0}, &rows[0])) rows[0] = {1, 0, 0, 0};
    if (!Normalise3(Cross(n, rows[0]), &rows[2])) return;
    V4 ordered[3] = {rows[0], rows[1], rows[2]};
    for (u32 i = 0; i < 3; ++i) {
      V4 v = ordered[i];
      for (u32 j = 0; j < i; ++j) v = Sub(v, Scale(ordered[j], Dot3(v, ordered[j])));
      if (!Normalise3(v, &ordered[i])) return;
    }
    const M4 frame{ordered[0][0], ordered[0][1], ordered[0][2], 0, ordered[1][0], ordered[1][1], ordered[1][2], 0,
                   ordered[2][0], ordered[2][1], ordered[2][2], 0, point[0],      point[1],      point[2],      1};
    if (reason != 1 && reason != 2) return;
    // The same end as in the last frame: only the frame matrix is refreshed below and the
    // animation runs on undisturbed.
    const bool already = b.hasPending && b.pending.slot == b.variant && b.pending.endReason == reason;
    if (!already) {
      // The old pending record must go to the list before the search, so that b.pending is free to
      // be overwritten.
      if (b.hasPending) Commit(b, false);
      Effect e;
      bool found = false;
      for (size_t i = 0; i < b.effects.size(); ++i) {
        // A record of the same variant and reason is taken out of the list and used again with its
        // model and state, which avoids building a second one for the same end.
        if (b.effects[i].slot == b.variant && b.effects[i].endReason == reason) {
          e = b.effects[i];
          b.effects.erase(b.effects.begin() + static_cast<std::ptrdiff_t>(i));
          found = true;
          break;
        }
      }
      if (!found) {
        // With 20 records in the list no new one is made, and the beam shows no effect for this
        // end.
        if (b.effects.size() + 1 >= 21) return;
        e.slot = b.variant;
        e.endReason = reason;
      }
      b.pending = e;
      b.hasPending = true;
    }
    // Without this mark UpdateEffects would take the effect as ended and commit it to the list.
    b.waiting = true;
    b.pending.frame = frame;
    if (already || b.pending.state <= 0) return;
    const u32 animation = reason == 1 ? 0x8836A4BDu : 0xF7050A5Bu;
    if (b.pending.animationId != animation) b.pending.animationId = animation;
  }

  // A record's animation step: the shown model's animator runs.
  bool AnimationStep(s32 model) {
    if (model >= 0 && models_[model].shown) RunAnimator(models_[model]);
    // True in every case, so in UpdateEffects the state test alone decides and this call is there
    // for the step it makes.
    return true;
  }

  void RunAnimator(Model& m) {
    if (m.hasPlayer && m.animatorRuns) m.player.Update(tickStep_);
  }

  void Commit(Beam& b, bool flag) {
    b.waiting = false;
    if (!b.hasPending) return;
    Effect e = b.pending;
    // A playing record is set back to 1 with no animation, so a record at rest in the list is not
    // advanced by ApplyBeam.
    if (e.state >= 2) {
      e.state = 1;
      e.animationId = 0;
    }
    // 2 or 3 updates of grace before UpdateEffects may drop the record.
    e.mode = static_cast<u8>(2 | (flag ? 1 : 0));
    b.effects.insert(b.effects.begin(), e);
    b.hasPending = false;
  }

  void UpdateEffects(Beam& b) {
    // Not asked for since the last call, so the beam no longer ends this way. Clearing the mark
    // afterwards makes the next frame's ShowEndEffect prove it again.
    if (!b.waiting) Commit(b, false);
    b.waiting = false;
    // A pending record that is not playing moves to the list at once. If the beam ends the same
    // way next frame, ShowEndEffect finds it there and takes it back.
    if (b.hasPending && !(b.pending.state >= 2 && AnimationStep(b.pending.model))) Commit(b, true);
    for (size_t i = 0; i < b.effects.size();) {
      Effect& e = b.effects[i];
      if (!(e.state >= 2 && AnimationStep(e.model))) {
        // A record committed with mode 2 drops to 1 in the same call and to 0 in the next. From
        // the one after that it can be erased, provided at least four records exist with the
        // pending one counted.
        if (e.mode != 0) {
          --e.mode;
        } else if (b.effects.size() + (b.hasPending ? 1 : 0) >= 4) {
          b.effects.erase(b.effects.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
      }
      ++i;
    }
  }

  void UpdateBeam(size_t index) {
    Piece& p = pieces_[index];
    Beam& b = p.beam;
    // Cleared before the test for activity, so a beam that has gone dark does not keep its last
    // path.
    b.path.clear();
    if (!p.active) return;
    M4 rotation = FromQuaternion(p.rotation);
    rotation[12] = 0.0f;
    rotation[13] = 0.0f;
    rotation[14] = 0.0f;
    rotation[15] = 1.0f;
    const M4 frame = Multiply(b.frame, rotation);
    const V4 start = Add(p.position, Row(frame, 3));
    // The height comes from the unrotated frame and the field's plane. ApplyBeam computes the same
    // sum for the glow models, so the two must stay alike.
    V4 point{start[0], start[1], origin_[2] + 0.0f + b.frame[14], start[3]};
    V4 direction = Row(frame, 1);
    b.path.push_back({point[0], point[1]});
    s32 column = static_cast<s32>(p.column), row = static_cast<s32>(p.row);
    TraceState s;
    s.beam = static_cast<s32>(index);
    const u32 count = static_cast<u32>(b.segments.size());
    // With fewer than 21 segments all variants share them from 0. Otherwise each variant has its
    // own block of 20, so variant 2 starts at 40.
    u32 next = count < 21 ? 0u : 20 * b.variant;
    for (u32 step = 0; step < 20; ++step) {
      const V4 before = direction;
      const s32 hit = TraceStep(point, direction, column, row, s);
      b.path.push_back({point[0], point[1]});
      // Only turning pieces use up a segment. It points along the change of direction: from (1, 0)
      // to (0, 1) the difference is (-1, 1), normalised to about (-0.7071, 0.7071), which is the
      // mirror's normal.
      if (hit >= 0 && pieces_[hit].kind == PieceKind::kTurning && next < count) {
        V4 turn{};
        Normalise3(Sub(direction, before), &turn);
        Align(b, next, point, turn);
        ++next;
      }
      if (s.stopped) break;
    }
    // A beam that used up its 20 steps without being stopped gets no end effect, and neither does
    // one caught by a controller.
    if (s.stopped && s.endReason != 0) {
      const V4 normal = s.endedOnModel ? s.endVector : V4{-direction[0], -direction[1], -direction[2], -direction[3]};
      ShowEndEffect(b, s.endReason, point, normal);
    }
    // Segments from the first one not used in this trace onward are set idle, so bends that have
    // disappeared stop playing.
    for (u32 i = next; i < count; ++i) {
      if (b.segments[i].state >= 2) {
        b.segments[i].state = 1;
        b.segments[i].animationId = 0;
      }
    }
    // Has to follow ShowEndEffect, whose waiting mark it reads and clears.
    UpdateEffects(b);
  }

  // --- The transform pass.

  void Hide(s32 model) {
    Model& m = models_[model];
    m.shown = false;
    // When the model is next placed it must start there and not glide over from where it was
    // hidden.
    m.snapPending = true;
    if (!m.instances.empty()) {
      Instance& i = m.instances.front();
      for (Part& p : i.parts) p.shown = p.visible = false;
      i.inViews = false;
    }
  }

  void SetTransform(s32 model, const V4& position, const V4& rotation, bool snap) {
    Model& m = models_[model];
    if (m.snapPending || snap) {
      m.snapPending = false;
      m.frameStamp = frameCounter_;
      // Equal previous and current poses make the blend in RebuildWorld give this pose for any
      // vector.
      m.position = m.previousPosition = position;
      m.rotation = m.previousRotation = rotation;
    } else {
      // The first write in a frame keeps the old pose as the one to blend from. A second write in
      // the same frame must not, or the start of the blend would be lost.
      if (m.frameStamp != frameCounter_) {
        m.frameStamp = frameCounter_;
        m.previousPosition = m.position;
        m.previousRotation = m.rotation;
      }
      m.position = position;
      m.rotation = rotation;
      const V4& q = m.previousRotation;
      const f32 d = q[0] * rotation[0] + q[1] * rotation[1] + q[2] * rotation[2] + q[3] * rotation[3];
      // q and -q are the same rotation. Flipping the sign when the product is negative makes the
      // blend take the shorter way round.
      if (!(d > 0.0f) && !(d == 0.0f)) m.previousRotation = {-q[0], -q[1], -q[2], -q[3]};
    }
    m.transformWritten = true;
  }

  // The guest's world matrix rebuild has an AVX2 copy, and so has this one.
  ORV_AVX2_CLONES [[gnu::flatten]] void RebuildWorld(Model& m) {
    if (!m.transformWritten) return;
    const V4& p0 = m.previousPosition;
    const V4& p1 = m.position;
    const V4& q0 = m.previousRotation;
    const V4& q1 = m.rotation;
    const V4& t = vector_;
    // Blends the quaternions component by component, which shortens them, so the next line
    // restores unit length. A blend value of 0 gives the previous rotation and 1 the current one.
    const f32 x = q0[0] + (q1[0] - q0[0]) * t[0], y = q0[1] + (q1[1] - q0[1]) * t[1],
              z = q0[2] + (q1[2] - q0[2]) * t[2], w = q0[3] + (q1[3] - q0[3]) * t[3];
    const f64 s = 1.0 / std::sqrt(f64{x} * x + f64{y} * y + f64{z} * z + f64{w} * w);
    const f64 qx = x * s, qy = y * s, qz = z * s, qw = w * s;
    const f64 sx = m.scale[0], sy = m.scale[1], sz = m.scale[2];
    const f32 r0[3] = {static_cast<f32>((1.0 - 2.0 * (qy * qy + qz * qz)) * sx),
                       static_cast<f32>(2.0 * (qx * qy + qw * qz) * sx),
                       static_cast<f32>(2.0 * (qx * qz - qw * qy) * sx)};
    const f32 r1[3] = {static_cast<f32>(2.0 * (qx * qy - qw * qz) * sy),
                       static_cast<f32>((1.0 - 2.0 * (qx * qx + qz * qz)) * sy),
                       static_cast<f32>(2.0 * (qy * qz + qw * qx) * sy)};
    const f32 r2[3] = {static_cast<f32>(2.0 * (qx * qz + qw * qy) * sz),
                       static_cast<f32>(2.0 * (qy * qz - qw * qx) * sz),
                       static_cast<f32>((1.0 - 2.0 * (qx * qx + qy * qy)) * sz)};
    for (u32 c = 0; c < 3; ++c) {
      m.world[c] = r0[c];
      m.world[4 + c] = r1[c];
      m.world[8 + c] = r2[c];
    }
    m.world[3] = m.world[7] = m.world[11] = 0.0f;
    const V4& v = m.pivot;
    for (u32 c = 0; c < 3; ++c) {
      // The pivot goes through the scaled rotation and is added to the blended position: with
      // previous x 0, current x 4, a blend of 0.25 and no pivot, the translation is 1.
      m.world[12 + c] = v[0] * r0[c] + v[1] * r1[c] + v[2] * r2[c] + (p0[c] + (p1[c] - p0[c]) * t[c]);
    }
    m.world[15] = 1.0f;
    // From here on the first instance's root is multiplied by this matrix, even if it had no
    // parent when it was copied.
    if (!m.instances.empty()) m.instances.front().hasParent = true;
  }

  // The instance's node world matrices: the root from its local matrix and
  // the model's world, each other node from its local matrix and its
  // parent's world; the alternate path takes each parent without scale.
  // The guest multiplies a scaled hierarchy's nodes with an AVX2 copy and
  // an unscaled one's in one copy; so does this.
  void UpdateNodes(const Model& model, Instance& i) {
    if (i.definition < 0 || i.world.empty()) return;
    const Definition& d = definitions_[i.definition];
    if (model.alternateTransforms) {
      MultiplyNodes<true>(d, model, i);
    } else {
      MultiplyScaledNodes(d, model, i);
    }
  }
  template <bool kUnscaled>
  [[gnu::always_inline]] static void MultiplyNodes(const Definition& d, const Model& model, Instance& i) {
    i.world[0] = i.hasParent ? Multiply(i.local[0], model.world) : i.local[0];
    // Parents have lower indices than their children, so one forward pass finds each parent's
    // world matrix finished.
    for (size_t n = 1; n < i.world.size(); ++n) {
      const u16 parent = d.parents[n];
      i.world[n] = Multiply(i.local[n], kUnscaled ? WithoutScale(i.world[parent]) : i.world[parent]);
      // Works down the whole subtree in one pass for the same reason: the parent's state is final
      // when the child is reached.
      if (i.states[parent] == 0) i.states[n] = 0;
    }
  }
  ORV_AVX2_CLONES [[gnu::flatten]] static void MultiplyScaledNodes(const Definition& d, const Model& model,
                                                                   Instance& i) {
    MultiplyNodes<false>(d, model, i);
  }

  // The parent with its 3 x 3 part orthonormalised column by column.
  static M4 WithoutScale(const M4& p) {
    V4 c[3], u[3];
    for (u32 j = 0; j < 3; ++j) c[j] = {p[j], p[4 + j], p[8 + j], 0.0f};
    for (u32 j = 0; j < 3; ++j) {
      V4 t = c[j];
      // Takes away the part of the column that lies along those already done. Dividing by the
      // squared length allows for the small error Rsqrt leaves in them.
      for (u32 k = 0; k < j; ++k) t = Sub(t, Scale(u[k], Dot3(c[j], u[k]) / Dot3(u[k], u[k])));
      u[j] = Scale(t, Rsqrt(Dot3(t, t)));
    }
    // Starts from a copy so that the translation and the fourth column pass through unchanged.
    M4 out = p;
    for (u32 r = 0; r < 3; ++r) {
      for (u32 k = 0; k < 3; ++k) out[4 * r + k] = u[k][r];
    }
    return out;
  }

  // Each node's inverse from its cofactors, for the mesh batch; the guest's
  // has an AVX2 copy, and so has this.
  ORV_AVX2_CLONES [[gnu::flatten]] static void Inverses(Instance& i) {
    if (!i.hasInverses) return;
    for (size_t n = 0; n < i.world.size(); ++n) {
      const M4& m = i.world[n];
      const V4 r0 = Row(m, 0), r1 = Row(m, 1), r2 = Row(m, 2);
      // For a matrix of rotation, scale and translation, the cross products of its rows are the
      // cofactors of the 3 x 3 part, so the full 4 x 4 inverse is not needed.
      const V4 c[3] = {Cross(r1, r2), Cross(r2, r0), Cross(r0, r1)};
      const f32 reciprocal = 1.0f / Dot3(r0, c[0]);
      M4& out = i.inverse[n];
      for (u32 a = 0; a < 3; ++a) {
        for (u32 b = 0; b < 3; ++b) out[4 * a + b] = c[b][a] * reciprocal;
        out[4 * a + 3] = 0.0f;
      }
      // Undoes the translation through the new 3 x 3 part, which must be filled first. For a scale
      // of 2 and a translation of 4 along x, the diagonal is 0.5 and the translation -(4 * 0.5) =
      // -2.
      for (u32 b = 0; b < 3; ++b) out[12 + b] = -(m[12] * out[b] + m[13] * out[4 + b] + m[14] * out[8 + b]);
      out[15] = 1.0f;
    }
  }

  void StepEmitters(Instance& i) {
    for (V4& step : i.emitterSteps) step = Add(step, particleStep_);
    particleFree_ += particleReturned_;
    particleReturned_ = 0;
  }

  // A model's instances after its world matrix: node matrices, and the
  // inverses for a model that draws a mesh batch.
  void UpdateInstances(Model& m) {
    for (Instance& i : m.instances) UpdateNodes(m, i);
    // Follows the loop because the inverses are made from the world matrices it has just written.
    // Only the first instance has them renewed.
    if (!m.instances.empty() && m.meshBatch) Inverses(m.instances.front());
  }

  void UpdateAndShow(s32 model) {
    Model& m = models_[model];
    RebuildWorld(m);
    m.shown = true;
    if (!m.instances.empty()) {
      for (Part& p : m.instances.front().parts) p.shown = true;
    }
    UpdateInstances(m);
  }

  // A model's part of the list walk: a shown model's world matrix, its
  // animator's step, its instances' node matrices, the inverses and the
  // emitters; then the cameras of its first instance get the vector.
  void UpdateAndDraw(s32 model) {
    Model& m = models_[model];
    if (m.shown) UpdateFrame(m);
    // Outside the test, so the cameras get the vector even when the model is hidden.
    Broadcast(model);
  }

  // A shown model's frame: its world matrix, its animator's step, its
  // instances' node matrices and its pose, then the inverses of its mesh
  // batch and its emitters' step.
  void UpdateFrame(Model& m) {
    RebuildWorld(m);
    if (m.hasPlayer && m.animatorRuns && m.animatorInFrame) m.player.Update(tickStep_);
    // The nodes need the world matrix rebuilt above, and the inverses below need the nodes.
    for (Instance& i : m.instances) UpdateNodes(m, i);
    if (m.hasPlayer) evaluations_ += m.player.Evaluate() ? 1u : 0u;
    if (!m.instances.empty()) {
      if (m.meshBatch) Inverses(m.instances.front());
      StepEmitters(m.instances.front());
    }
  }

  void Broadcast(s32 model) {
    Model& m = models_[model];
    if (m.instances.empty()) return;
    for (Camera& c : m.instances.front().cameras) c.Receive(vector_);
  }

  // A segment's or an effect's model gets the vector as a list's model
  // does, without the cameras.
  void Advance(s32 model) {
    Model& m = models_[model];
    if (m.shown) UpdateFrame(m);
  }

  void LayOut(s32 model, const std::array<f32, 2>& p, const std::array<f32, 2>& q, f32 height) {
    // Shows the model with the placement it still has. The scale and position set below reach its
    // matrices when ApplyBeam runs UpdateAndDraw over the list.
    UpdateAndShow(model);
    const V4 p0{p[0], p[1], height, 1.0f}, p1{q[0], q[1], height, 1.0f};
    const V4 d = Sub(p1, p0);
    const f32 squared = Dot3(d, d);
    f32 length = 0.0f;
    V4 n{};
    // Two equal points leave n at zero and the length at 0, which avoids calling Rsqrt on zero and
    // gives the model no extent along y.
    if (squared > 0.0f) {
      const f32 r = Rsqrt(squared);
      length = squared * r;
      n = Scale(d, r);
    }
    Model& m = models_[model];
    m.scale = {1.0f, length, 1.0f, 1.0f};
    // The angle from the y axis. For a stretch along (1, 0) it is -pi / 2, and the row (-s, c)
    // becomes (1, 0), so the model's y axis, scaled by the length, covers the stretch.
    f32 angle = static_cast<f32>(std::atan2(static_cast<double>(-n[0]), static_cast<double>(n[1])));
    if (angle == angleLimit_) angle = 0.0f;
    const f32 c = static_cast<f32>(std::cos(static_cast<double>(angle)));
    const f32 s = static_cast<f32>(std::sin(static_cast<double>(angle)));
    // The quaternion of the rows (c, s, 0), (-s, c, 0), (0, 0, 1).
    const f32 t = (c + c) + 1.0f;
    V4 rotation;
    // t is 1 + 2 * cos(angle), positive within 120 degrees of zero. Beyond that the other branch
    // takes its root from z, because near a half turn w goes to zero and would be a poor divisor.
    // At pi, c is -1, r is 2 and z is 1.
    if (t > 0.0f) {
      const f32 r = std::sqrt(1.0f + t);
      const f32 k = 0.5f / r;
      rotation = {0.0f, 0.0f, (s + s) * k, 0.5f * r};
    } else {
      const f32 r = std::sqrt(((1.0f + 1.0f) - c) - c);
      const f32 k = 0.5f / r;
      rotation = {0.0f, 0.0f, 0.5f * r, (s + s) * k};
    }
    const f32 nr = Rsqrt(Dot3(rotation, rotation) + rotation[3] * rotation[3]);
    rotation = Scale(rotation, nr);
    // Snaps, since a glow model can serve a quite different stretch from one frame to the next and
    // must not blend between them.
    SetTransform(model, p0, rotation, true);
    m.partLength = length < 0.0f ? 0.0f : length;
  }

  void ApplyBeam(Piece& p) {
    if (!p.active) return;
    Beam& b = p.beam;
    const f32 height = origin_[2] + 0.0f + b.frame[14];
    size_t g = 0;
    if (p.kind == 8) {
      // The glow list begins with the block of variant 3, so variant 3 skips nothing, variant 1
      // skips 40 and variant 0 skips 60. The skipped models are hidden so that none is left over
      // from another variant.
      const u32 skipped = b.variant <= 3 ? 20 * (3 - b.variant) : 0u;
      for (u32 i = 0; i < skipped && g < b.glow.size(); ++i) Hide(b.glow[g++]);
    }
    const size_t points = b.path.size();
    // i counts stretches of the path and g goes on through the glow list. A path of three points
    // lays out two models and hides all that follow.
    for (size_t i = 0; g < b.glow.size(); ++i, ++g) {
      if (i + 1 < points && i < 20) {
        LayOut(b.glow[g], b.path[i], b.path[i + 1], height);
      } else {
        Hide(b.glow[g]);
      }
    }
    if (p.model >= 0) SetTransform(p.model, p.position, p.rotation, true);
    // Runs after every glow model has been laid out or hidden, so it works with this frame's
    // scale, position and visibility.
    for (s32 m : b.glow) UpdateAndDraw(m);
    for (Segment& s : b.segments) {
      if (s.state >= 2 && s.model >= 0) Advance(s.model);
    }
    if (b.hasPending && b.pending.state >= 2 && b.pending.model >= 0) Advance(b.pending.model);
    for (Effect& e : b.effects) {
      if (e.state >= 2 && e.model >= 0) Advance(e.model);
    }
  }

  void ApplyTransforms() {
    for (Piece& p : pieces_) {
      switch (p.type) {
        case Class::kBeam:
          ApplyBeam(p);
          break;
        case Class::kTurning:
        case Class::kController:
        case Class::kSwitch:
          if (p.model >= 0) {
            SetTransform(p.model, p.position, p.rotation, true);
            // Takes the position just given to the first model but no rotation, so the second
            // model stays upright while the piece turns.
            if (p.secondModel >= 0) SetTransform(p.secondModel, models_[p.model].position, {0, 0, 0, 1}, true);
          }
          for (s32 m : p.own) UpdateAndDraw(m);
          break;
        default:
          if (p.model >= 0) SetTransform(p.model, p.position, p.rotation, true);
          break;
      }
    }
    // Comes last, after every piece has placed its models, so a model in the board's list is drawn
    // from this frame's transform.
    for (s32 m : boardModels_) UpdateAndDraw(m);
  }

  s32 columns_ = 0, rows_ = 0;
  // origin_ is the corner with the smallest x and the largest y, farCorner_ the opposite one.
  // ClipToBounds relies on that order.
  V4 origin_{}, farCorner_{};
  f32 cellWidth_ = 0, cellHeight_ = 0, reach_ = 0;
  V4 probe_{}, directionThreshold_{}, facing_{}, side_{}, faceVector_{};
  f32 fixedScale_ = 0, reverse_ = 0, catchRadiusSquared_ = 0, nearLimit_ = 0, catchHeight_ = 0, turningHeight_ = 0;
  f32 angleLimit_ = 0, half_ = 0, closedLoopRate_ = 0, gateMarginFactor_ = 0;
  f32 turnRate_ = 0, snapTolerance_ = 0, turnStep_ = 0;
  // Piece indices with -1 for an empty cell. Filled once, so a piece keeps its cell for the life
  // of the board.
  std::array<s32, kBoardColumns * kBoardRows> cells_{};
  std::vector<Piece> pieces_;
  std::vector<Model> models_;
  // Parallel to models_ and needed only while the constructor matches addresses to indices.
  // definitionAddresses_ does the same for definitions_.
  std::vector<u32> modelAddresses_;
  std::vector<Definition> definitions_;
  std::vector<u32> definitionAddresses_;
  V4 vector_{1.0f, 1.0f, 1.0f, 1.0f};  // the frame's blend vector
  V4 particleStep_{};
  s32 particleFree_ = 0, particleReturned_ = 0;
  std::vector<s32> boardModels_;
  u32 frameCounter_ = 0;
  u32 evaluations_ = 0;
  f32 tickStep_ = 0;
};

}  // namespace host_board
