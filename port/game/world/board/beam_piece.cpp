/*
 * Builds and tears down the beam piece, traces its beam through the board and creates the models
 * that draw it. Construct leaves the piece without path or segments; CreateSegments adds the
 * segment records, their matrices and the glow models, and Destruct releases them all. TraceStep
 * advances the beam until a piece answers for it or it leaves the field, passing point, direction
 * and cell through guest words that the caller hands in again for the next step. Pieces are
 * reached through their class tables, so each kind decides for itself how it reacts to the beam.
 */
#include "port/game/world/board/beam_piece.h"
#include "port/game/render/matrix/matrix_math.h"

#include <array>

#include "kit/core/guest_call_inline.h"
#include "port/game/core/lists/engine_lists.h"
#include "port/game/core/maps/ordered_map.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/render/components/object_overlay.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/field_constants.h"
#include "port/game/world/board/model_ray_query.h"
#include "port/game/world/board/node_transform.h"
#include "port/game/world/objects/model_instantiation.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/objects/object_constants.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;

namespace {

GUEST_FUNCTION(a::kBeamPieceDeletingDestructor, BeamPiece::DeletingDestructor);

// Each slot first gets the empty method, so one that is not named below is still callable. The
// slot constants are byte offsets, hence the division by 4.
std::array<GuestClassEntry, piece_slot::kCount> BeamEntries() {
  std::array<GuestClassEntry, piece_slot::kCount> e;
  for (auto& entry : e) {
    entry = GUEST_CLASS_ADDRESS(a::kBoardPieceEmptyA, "BoardPiece::EmptyA");
  }
  e[piece_slot::kDestroy / 4] = GUEST_CLASS_ADDRESS(a::kBeamPieceDeletingDestructor, "BeamPiece::DeletingDestructor");
  e[piece_slot::kTransform / 4] = GUEST_CLASS_ADDRESS(a::kBeamPieceApplyTransform, "BeamPiece::ApplyTransform");
  e[piece_slot::kSetModel / 4] = GUEST_CLASS_ADDRESS(a::kBoardPieceSetModel, "BoardPiece::SetModel");
  e[piece_slot::kPreUpdate / 4] = GUEST_CLASS_ADDRESS(a::kBoardPieceEmptyB, "BoardPiece::EmptyB");
  e[piece_slot::kDraw / 4] = GUEST_CLASS_ADDRESS(a::kBeamPieceDraw, "BeamPiece::Draw");
  e[piece_slot::kUpdate / 4] = GUEST_CLASS_ADDRESS(a::kBeamPieceUpdate, "BeamPiece::Update");
  e[piece_slot::kInteractBeam / 4] = GUEST_CLASS_ADDRESS(a::kBoardPieceBlockBeam, "BoardPiece::BlockBeam");
  return e;
}
const GuestClassTable<piece_slot::kCount> kBeamClass("BeamPiece class", BeamEntries());

// The glow model and the segment definition of each colour.
struct SegmentModels {
  u32 glow;
  u32 segment;
};
// Indexed by the variant for a small set and by the colour group for a large one. The last two
// colours share a segment definition and differ only in their glow.
constexpr std::array<SegmentModels, 4> kSegmentModels{
    {{0x00A5F90F, 0xC291F535}, {0x67FA1884, 0x8D8E7D11}, {0x359A81B7, 0xDC14A5B9}, {0x948B1B25, 0xDC14A5B9}}};

// The path colours by variant; any other variant draws in kOtherPathColour.
constexpr std::array<u32, 4> kPathColours{0xFF006100, 0xFFFF0000, 0xFFAD7700, 0xFF1D0083};
constexpr u32 kOtherPathColour = 0xFF0000FF;

constexpr u32 kSegmentRecordSize = sizeof(BeamSegmentRecord);

// Board cells a step may notify: the current one, right, below and left.
constexpr std::array<std::array<s32, 2>, 4> kNotifiedCells{{{0, 0}, {1, 0}, {0, 1}, {-1, 0}}};
// A trace step crosses each cell of the field at most once; more steps
// than this mean the geometry does not advance, and the beam is taken as
// leaving the field.
constexpr u32 kMaxCellSteps = 4 * kBoardColumns * kBoardRows;

// The piece in board cell (column, row), or 0 (also without a board); the
// grid is translated once per trace step.
u32 PieceAt(const Board* board, u32 column, u32 row) {
  if (board == nullptr || column >= kBoardColumns || row >= kBoardRows) {
    return 0;
  }
  // Cells are stored column by column, so neighbours in a column are adjacent and neighbours in a
  // row lie kBoardRows apart.
  return board->cells[kBoardRows * column + row];
}

// The end of a step that leaves the field: on the nearest field model the
// ray meets, else on the field's edge.
void LeaveField(BeamPiece& beam, u32 point, u32 direction, u32 hit_out, u32 state) {
  BeamTraceState& s = *Translate<BeamTraceState>(state);
  s.endedOnModel = 0;
  Store<u32>(hit_out, 0);
  // The stop is recorded before the field is looked up, so a beam without a field ends too, with
  // its point unchanged.
  s.endReason = BeamTraceState::kLeftField;
  s.stopped = 1;
  const u32 field_address = beam.field;
  if (field_address == 0) {
    return;
  }
  const BoardField* field = BoardField::At(field_address);
  GuestVector4& p = *Translate<GuestVector4>(point);
  GuestVector4& d = *Translate<GuestVector4>(direction);
  GuestStackFrame frame(sizeof(ModelRayQuery) + 16);
  // The 16 spare bytes pay for rounding up to a 16-byte boundary: an address ending in 4 moves up
  // by 12 and the query still fits.
  ModelRayQuery* query = Translate<ModelRayQuery>((frame.address() + 15) & ~15u);
  BuildRay(query, &p, &d, field->reach);
  BoardField::TestRayModels(query, field);
  // A model hit wins over the field's edge. Only x and y of the point move, so the beam keeps its
  // height.
  if (query->hit != 0) {
    p.x = query->closest.point.x;
    p.y = query->closest.point.y;
    s.endedOnModel = 1;
    // endVector is written on this branch alone; endedOnModel tells a caller whether it belongs to
    // this step.
    const GuestVector4& v = query->closest.normal;
    s.endVector[0] = v.x;
    s.endVector[1] = v.y;
    s.endVector[2] = v.z;
    s.endVector[3] = v.w;
    return;
  }
  GuestVector4 edge;
  BoardField::ClipRayToBounds(&edge, field, &p, &d);
  p.x = edge.x;
  p.y = edge.y;
}

}  // namespace

namespace piece_class {
u32 Beam() { return kBeamClass.address(); }
}  // namespace piece_class

u32 BeamPiece::Construct(u32 piece, u32 board, u32 definitions, u32 variant) {
  BoardPiece::WriteDefaults(piece, board);
  BeamPiece& b = At(piece);
  b.base.classTable = piece_class::Beam();
  b.base.kind = PieceKind::kBase;
  const f32 zero = PoolZero();
  const f32 one = PoolOne();
  for (u32 i = 0; i < 16; ++i) {
    // Elements 0, 5, 10 and 15 are the diagonal, so the frame starts as the identity.
    b.frame[i] = i % 5 == 0 ? one : zero;
  }
  b.pathBegin = 0;
  b.pathEnd = 0;
  b.pathCapacity = 0;
  b.variant = variant;
  b.beamState = 0;
  b.ownModels = ObjectLists{};
  b.segments = 0;
  b.segmentMatrices = 0;
  b.effects.head = 0;
  b.effects.tail = 0;
  b.effects.pending = 0;
  b.effects.count = 0;
  b.effects.waiting = 0;
  // The end effects keep the definition list because their records are made on demand, long after
  // construction.
  b.effects.definitions = definitions;
  b.drawEnabled = 1;
  // Variants 0 and 1 are kinds of their own; every other variant becomes kind 12, and only the
  // variant field still tells those apart.
  b.base.kind = variant == 0 ? 0u : variant == 1 ? 1u : 12u;
  // The emitter is looked up in the kind-0 definition whatever the variant.
  FindNodeTransform(definitions, kBeamEmitterNode, piece + offsetof(BeamPiece, frame), 0);
  b.beamWord = 0;
  return piece;
}

void BeamPiece::Destruct(u32 piece) {
  BeamPiece& b = At(piece);
  // The piece carries its own class table while its parts are released and the base table once
  // nothing of the beam is left.
  b.base.classTable = piece_class::Beam();
  if (const u32 segments = b.segments; segments != 0) {
    // Takes the address of the first record, which lies 4 bytes into the allocation, behind the
    // count word. The records go before the matrices because their models were attached to matrix
    // addresses.
    DestroyArray28(segments);
    b.segments = 0;
    b.segmentCount = 0;
  }
  if (const u32 matrices = b.segmentMatrices; matrices != 0) {
    FreeMemoryArray(matrices);
    b.segmentMatrices = 0;
  }
  ObjectLists::DestroyAll(&b.ownModels);
  if (b.pathEnd != b.pathBegin) {
    b.pathEnd = b.pathBegin;
  }
  AnimatedModelList::DestroyAll(piece + offsetof(BeamPiece, effects));
  ObjectLists::DestroyAll(&b.ownModels);
  if (const u32 storage = b.pathBegin; storage != 0) {
    DeallocateStorage(storage);
  }
  b.pathBegin = 0;
  b.pathEnd = 0;
  b.pathCapacity = 0;
  b.base.classTable = piece_class::Base();
}

// Class slot 0.
u32 BeamPiece::DeletingDestructor(u32 piece, u32 flags) {
  Destruct(piece);
  if ((flags & 1) != 0) {
    FreeMemory(piece);
  }
  // The address is returned even when bit 0 had the block freed, so after that it is no more than
  // a value.
  return piece;
}

void BeamPiece::DrawPathDebug(u32 piece) {
  const BeamPiece& b = At(piece);
  const u32 variant = b.variant;
  const u32 colour = variant < kPathColours.size() ? kPathColours[variant] : kOtherPathColour;
  // Path points hold only x and y; the height is the piece's z plus the z of the frame's
  // translation row.
  const f32 height = static_cast<f32>(b.base.position.z) + static_cast<f32>(b.frame[14]);
  const FieldImageConstants& k = FieldImage();
  for (u32 i = 0;; ++i) {
    const u32 begin = b.pathBegin;
    const u32 count = (static_cast<u32>(b.pathEnd) - begin) / 8;
    // A path of n points has n - 1 lines: 24 bytes are 3 points, so i = 0 and 1 draw and i = 2
    // returns. An empty path returns at once.
    if (count < 2 || i + 1 >= count) {
      return;
    }
    const u32 board = b.base.board;
    if (board == 0 || Board::At(board).gameObject == 0u) {
      continue;
    }
    const u32 at = begin + 8 * i;
    const GuestVector4 start{Load<f32>(at), Load<f32>(at + 4), height, 0.0f};
    const GuestVector4 end{Load<f32>(at + 8), Load<f32>(at + 12), height, 0.0f};
    ObjectOverlay::Draw(colour, &start, &end, &k.pathStyle[0], &k.pathStyle[1], &k.pathStyle[2]);
  }
}

// The result lies in hit_out and the state, not in the return value. Point, direction, column and
// row are guest addresses updated in place.
u32 BeamPiece::TraceStep(u32 piece, u32 point, u32 direction, u32 column, u32 row, u32 hit_out, u32 source, u32 state) {
  BeamPiece& beam = At(piece);
  // The copy the gates beside the path are told with, a scratch answer for
  // them, the answer of the piece in the cell, and the cell as floats.
  GuestStackFrame frame(sizeof(BeamTraceState) + 3 * 16 + 16);
  // From the aligned start the copy takes bytes 0 to 47, scratch 48 to 63, answer 64 to 79 and the
  // cell 80 to 95; the last 16 bytes of the frame cover the alignment.
  const u32 copy = (frame.address() + 15) & ~15u;
  const u32 scratch = copy + sizeof(BeamTraceState);
  const u32 answer = scratch + 16;
  const u32 cell = answer + 16;
  *Translate<BeamTraceState>(copy) = *Translate<BeamTraceState>(state);
  // Gates receive this copy with piece and field cleared, so whatever they write to it never
  // reaches the caller's state.
  Translate<BeamTraceState>(copy)->piece = 0;
  Translate<BeamTraceState>(copy)->field = 0;

  const u32 field_address = beam.field;
  const u32 board = beam.base.board;
  // Host views of the step's guest words, translated once for every cell.
  const BoardField* field = field_address != 0 ? BoardField::At(field_address) : nullptr;
  GuestVector4* const at = Translate<GuestVector4>(point);
  GuestVector4* const along = Translate<GuestVector4>(direction);
  be<s32>* const column_word = Translate<be<s32>>(column);
  be<s32>* const row_word = Translate<be<s32>>(row);
  BeamTraceState* const trace = Translate<BeamTraceState>(state);
  BeamTraceState* const told = Translate<BeamTraceState>(copy);
  be<f32>* const cell_floats = Translate<be<f32>>(cell);
  const Board* const grid = board != 0 ? &Board::At(board) : nullptr;
  // The image values of the cell steps, read once for the whole walk.
  const BoardField::BeamStepValues step_values = BoardField::ReadBeamStepValues();
  for (u32 steps = 0; field != nullptr && steps < kMaxCellSteps; ++steps) {
    // A 0 ends the walk, and the code after the loop then settles where the beam leaves the field.
    if (BoardField::StepBeamCell(field, at, along, column_word, row_word, step_values) == 0) {
      break;
    }
    const u32 c = static_cast<u32>(static_cast<s32>(*column_word)) & 0xFF;
    const u32 r = static_cast<u32>(static_cast<s32>(*row_word)) & 0xFF;
    cell_floats[0] = static_cast<f32>(c);
    cell_floats[1] = static_cast<f32>(r);
    // Both states point into this call's stack frame, so the cell may be read only while the step
    // runs.
    trace->cell = cell;
    told->cell = cell;

    for (const auto& [dc, dr] : kNotifiedCells) {
      // Cells are bytes: the column left of 0 is 255 and lies off the board.
      const u32 nc = (c + static_cast<u32>(dc)) & 0xFF;
      const u32 nr = (r + static_cast<u32>(dr)) & 0xFF;
      const u32 neighbour = PieceAt(grid, nc, nr);
      // Gates hear of a beam passing in or beside their cell, and their answer is dropped. A gate
      // in the current cell is told here and then asked again below as the target, this time with
      // the real state.
      if (neighbour != 0 && BoardPiece::At(neighbour).kind == PieceKind::kGate) {
        tol::abi::GuestVirtualCallInline<u32>(neighbour, piece_slot::kInteractBeam, point, direction, scratch,
                                              scratch + 8, copy);
      }
    }

    const u32 target = PieceAt(grid, c, r);
    if (target == 0) {
      continue;
    }
    // The piece writes the new point to answer and the new direction 8 bytes further on; only the
    // low byte of its result counts.
    const u32 answered = tol::abi::GuestVirtualCallInline<u32>(target, piece_slot::kInteractBeam, point, direction,
                                                               answer, answer + 8, state) &
                         0xFF;
    // A piece that answers 0 lets the beam through: its answer words are ignored and the walk goes
    // on to the next cell.
    if (answered == 0) {
      continue;
    }
    if (BoardPiece::At(target).kind == PieceKind::kLatchSwitchLast && source != 0) {
      // The switch remembers the owner of the source piece; without a source its earlier value
      // stays.
      LatchSwitchPiece::At(target).tallySource = Load<s32>(source + offsetof(BoardPiece, owner));
    }
    Store<u32>(hit_out, target);
    // Only x and y of point and direction are replaced; their z and w carry on into the next step.
    Store<f32>(point, Load<f32>(answer));
    Store<f32>(point + 4, Load<f32>(answer + 4));
    Store<f32>(direction, Load<f32>(answer + 8));
    Store<f32>(direction + 4, Load<f32>(answer + 12));
    return 1;
  }
  // Reached without a field, when the cell walk ends, or after kMaxCellSteps; each of these counts
  // as leaving the field.
  LeaveField(beam, point, direction, hit_out, state);
  return 1;
}

// Expects a piece that has no tables yet, since existing pointers are overwritten and not freed.
void BeamPiece::CreateSegments(u32 piece, u32 definitions, u32 large) {
  BeamPiece& b = At(piece);
  const u32 count = large != 0 ? kLargeSegmentCount : kSmallSegmentCount;
  b.segmentCount = count;
  // The extra 4 bytes hold the record count in front of the first record; b.segments points past
  // it.
  const u32 block = AllocateMemoryAlt(4 + kSegmentRecordSize * count);
  const u32 matrices = AllocateMemoryAlt(kMatrixSize * count);
  // Without both tables no record is made: every reader then sees none,
  // and nothing of the half made stays allocated.
  if (block == 0 || matrices == 0) {
    if (block != 0) {
      FreeMemoryArray(block);
    }
    if (matrices != 0) {
      FreeMemoryArray(matrices);
    }
    b.segmentCount = 0;
    b.segments = 0;
    b.segmentMatrices = 0;
    return;
  }
  Store<u32>(block, count);
  const u32 records = block + 4;
  // Every record is put into its empty state before any model is attached, so none holds stray
  // memory contents.
  for (u32 i = 0; i < count; ++i) {
    BeamSegmentRecord& r = BeamSegmentRecord::At(records + kSegmentRecordSize * i);
    r.reserved0 = 0;
    r.reserved1 = 0;
    r.state = 0;
    r.ownTransform = 1;
    r.animationId = kNoAnimation;
    r.model = 0;
  }
  b.segments = records;
  b.segmentMatrices = matrices;

  const u32 own_variant = b.variant;
  for (u32 i = 0; i < count; ++i) {
    // A large set has 20 segments per colour: segment 45 gives 45 / 20 = 2, the third colour. A
    // small set uses the variant throughout, and a variant above 3 falls back to colour 0.
    const u32 colour = large != 0 ? i / kSmallSegmentCount : (own_variant < kSegmentModels.size() ? own_variant : 0u);
    const SegmentModels& ids = kSegmentModels[colour];
    if (const u32 glow = InstantiateByName(definitions, ids.glow, BeamSegmentModelName()); glow != 0) {
      // Each glow model goes to the front, so the list runs from the last segment to the first; a
      // glow that could not be made is left out.
      ModelObject::At(glow).next = b.ownModels.models;
      b.ownModels.models = glow;
    }
    // The record is tied to its matrix by address, so the matrix table must not move or be freed
    // while the record lives.
    AnimatedModel::AttachModel(records + kSegmentRecordSize * i, definitions, ids.segment, matrices + kMatrixSize * i);
  }
}
