/*
 * Exercises beam pieces as raw blocks addressed by u32: their construction, segments, teardown,
 * path drawing and linking to a controller, and then the stepping of a beam across the board. The
 * first fixture supplies the definition list and fresh beams; the tracing fixture builds on it
 * with a field, a recording class for the pieces in the cells, and a set of argument blocks that a
 * trace step reads and rewrites in place. A trace test places pieces, calls Start, calls Step, and
 * then reads the same blocks back together with the recorded reactions.
 */
#include "port/game/world/board/beam_piece.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "port/game/core/lists/growable_array.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/resources/mesh_geometry_query.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/board_test_support.h"
#include "port/game/world/board/field_constants.h"
#include "testing/definition_list_builder.h"
#include "testing/mesh_geometry_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::DefinitionListBuilder;
using orv::testing::RecordedCall;
using orv::testing::RecordingClass;

constexpr u32 kGlow[4] = {0x00A5F90F, 0x67FA1884, 0x359A81B7, 0x948B1B25};
// Entries 2 and 3 are equal, so the list needs three segment definitions for four colours, and a
// lookup for colour 3 finds the record added for colour 2.
constexpr u32 kSegment[4] = {0xC291F535, 0x8D8E7D11, 0xDC14A5B9, 0xDC14A5B9};

class BeamPieceTest : public board_test::BoardTest {
 protected:
  // The definitions a beam is made from: the kind-0 definition with its
  // emitter node, and every glow model and segment definition.
  u32 Definitions() {
    DefinitionListBuilder builder(AllocateMemory);
    DefinitionListBuilder::Node emitter;
    emitter.name = kBeamEmitterNode;
    emitter.offset = {1.5f, -2.0f, 0.75f, 0.0f};
    builder.Add({board_constants::PieceDefinitionHashes()[0], {emitter}, {}});
    for (u32 v = 0; v < 4; ++v) {
      builder.Add({kGlow[v], {}, {}});
      if (v < 3) builder.Add({kSegment[v], {}, {}});
    }
    return builder.Build();
  }
  // Passing 0 for the definitions is allowed: the beam then keeps an identity frame. Tests that
  // don't look at models or the emitter use this form.
  u32 NewBeam(u32 variant, u32 definitions) {
    const u32 piece = Block(BeamPiece::kSize);
    return BeamPiece::Construct(piece, board_, definitions, variant);
  }
  // The definition identifier a model was made from.
  static u32 MadeFrom(u32 model) {
    // The name is reached from the model's first instance through that instance's definition, so
    // the model must have at least one instance.
    return Load<u32>(NodeList::NamedRecord(RenderInstance::At(ModelObject::At(model).firstInstance).definition) +
                     NodeList::kRecordNameOffset);
  }
  static std::vector<u32> Glows(u32 piece) {
    std::vector<u32> ids;
    // The walk starts at the list head, where the newest model sits, so the result runs from the
    // last glow created to the first.
    for (u32 m = BeamPiece::At(piece).ownModels.models; m != 0; m = ModelObject::At(m).next) {
      ids.push_back(MadeFrom(m));
    }
    return ids;
  }
  std::vector<std::string> OverlayLines() { return TakeOverlayLines(); }
  static BeamSegmentRecord& Segment(u32 piece, u32 i) {
    // Plain address arithmetic without a bounds check: valid after CreateSegments has succeeded,
    // for i below segmentCount.
    return BeamSegmentRecord::At(BeamPiece::At(piece).segments + sizeof(BeamSegmentRecord) * i);
  }
};

TEST_F(BeamPieceTest, VariantsGiveTheirKindWordAndTheEmitterFrame) {
  const u32 definitions = Definitions();
  struct Row {
    u32 variant, kind;
  };
  // Variants 2 and 3 share kind 12, so the kind alone can't tell them apart; that is why the
  // variant is checked as a field of its own.
  for (const Row r : {Row{0, 0}, Row{1, 1}, Row{3, 12}, Row{2, 12}}) {
    const u32 piece = NewBeam(r.variant, definitions);
    const BeamPiece& b = BeamPiece::At(piece);
    EXPECT_EQ(b.base.kind, r.kind) << "variant " << r.variant;
    EXPECT_EQ(b.variant, r.variant);
    EXPECT_EQ(b.base.classTable, piece_class::Beam());
    EXPECT_EQ(b.base.board, board_);
    EXPECT_EQ(f32{b.frame[12]}, 1.5f) << "the emitter's place, whatever the variant";
    EXPECT_EQ(f32{b.frame[13]}, -2.0f);
    EXPECT_EQ(f32{b.frame[14]}, 0.75f);
    // The emitter's offset has a fourth component of 0, but the frame must hold 1 here to remain a
    // point transform. Copying all four components of the offset would fail this check.
    EXPECT_EQ(f32{b.frame[15]}, 1.0f);
    EXPECT_EQ(f32{b.frame[0]}, 1.0f);
    EXPECT_EQ(f32{b.frame[1]}, 0.0f);
    EXPECT_EQ(b.effects.definitions, definitions);
    EXPECT_EQ(b.drawEnabled, 1);
    EXPECT_EQ(b.beamWord, 0u);
    EXPECT_EQ(b.pathBegin, 0u);
    EXPECT_EQ(b.segments, 0u);
    EXPECT_EQ(b.ownModels.models, 0u);
  }
  const u32 lost = NewBeam(0, 0);
  EXPECT_EQ(f32{BeamPiece::At(lost).frame[12]}, 0.0f) << "no definition leaves the identity";
}

TEST_F(BeamPieceTest, SegmentsComeWithTheirColourGroupsAndGlowsInReverseOrder) {
  const u32 definitions = Definitions();
  const u32 small = NewBeam(1, definitions);
  BeamPiece::CreateSegments(small, definitions, 0);
  EXPECT_EQ(BeamPiece::At(small).segmentCount, 20u);
  // The record count is also kept in the word just before the first record, so the allocation
  // starts ahead of the address in segments.
  EXPECT_EQ(Load<u32>(BeamPiece::At(small).segments - 4), 20u);
  EXPECT_EQ(Glows(small), std::vector<u32>(20, kGlow[1]));
  for (u32 i = 0; i < 20; ++i) {
    const BeamSegmentRecord& r = Segment(small, i);
    ASSERT_NE(r.model, 0u) << "segment " << i;
    EXPECT_EQ(MadeFrom(r.model), kSegment[1]) << "segment " << i;
    EXPECT_EQ(r.state, animated_model_state::kIdle);
    EXPECT_EQ(r.ownTransform, 0u) << "the model follows its matrix";
    // Segment i hangs on the i-th 64-byte matrix of the table; segment 3, for example, reads the
    // one at byte 192. The matrix table must therefore stay in place as long as the models use it.
    EXPECT_EQ(RenderInstance::At(ModelObject::At(r.model).firstInstance).parent,
              BeamPiece::At(small).segmentMatrices + 64 * i);
  }

  const u32 large = NewBeam(1, definitions);
  // With a last argument of 1 the beam gets 20 segments for each of the four colours, although its
  // own variant is 1.
  BeamPiece::CreateSegments(large, definitions, 1);
  EXPECT_EQ(BeamPiece::At(large).segmentCount, 80u);
  std::vector<u32> expected;
  // The test comes before the decrement, so the body sees 3, 2, 1, 0 and the unsigned counter is
  // not used after it wraps.
  for (u32 group = 4; group-- > 0;) {
    expected.insert(expected.end(), 20, kGlow[group]);
  }
  EXPECT_EQ(Glows(large), expected) << "the newest glow first";
  for (u32 i = 0; i < 80; ++i) {
    // The fourth colour's segment definition is the third's.
    EXPECT_EQ(MadeFrom(Segment(large, i).model), kSegment[i / 20 < 3 ? i / 20 : 2]) << "segment " << i;
  }

  // The glow table has four entries, so variant 7 lies past its end and must be mapped to entry 0
  // before it is used as an index.
  const u32 odd = NewBeam(7, definitions);
  BeamPiece::CreateSegments(odd, definitions, 0);
  EXPECT_EQ(Glows(odd), std::vector<u32>(20, kGlow[0])) << "an unknown variant draws as the first";
}

TEST_F(BeamPieceTest, DestructionReturnsEveryBlock) {
  const u32 definitions = Definitions();
  // Counted after the definitions are built and before the piece exists, so equality at the end
  // covers the piece, its tables, its models and its path storage.
  const u32 before = UsedBlocks();
  const u32 piece = NewBeam(0, definitions);
  BeamPiece::CreateSegments(piece, definitions, 1);
  // The path's vector is embedded in the piece with pathBegin as its first word, so its helpers
  // take the address of that field, not the value in it.
  const u32 path = piece + offsetof(BeamPiece, pathBegin);
  const u32 point = image_.Floats({1, 2});
  for (u32 i = 0; i < 5; ++i) Vector8::PushBack(path, point);
  GuestVirtualCall<u32>(piece, piece_slot::kDestroy, 1u);
  EXPECT_EQ(UsedBlocks(), before);

  const u32 bare = NewBeam(0, definitions);
  // Called directly, unlike the destroy slot above, so that the fields can be read afterwards.
  // They must be zeroed and the class table set back to the base's.
  BeamPiece::Destruct(bare);
  const BeamPiece& b = BeamPiece::At(bare);
  EXPECT_EQ(b.base.classTable, piece_class::Base());
  EXPECT_EQ(b.segments, 0u);
  EXPECT_EQ(b.segmentMatrices, 0u);
  EXPECT_EQ(b.pathBegin, 0u);
  EXPECT_EQ(b.pathCapacity, 0u);
}

TEST_F(BeamPieceTest, AFailedTableLeaksNothingAndLeavesNoRecords) {
  using allocation_failure_testing::ScopedRequestFailure;
  const u32 definitions = Definitions();
  // CreateSegments requests two tables. Failing request 0 tests the early exit; failing request 1
  // tests that the table already obtained is given back.
  for (u32 failing : {0u, 1u}) {
    const u32 piece = NewBeam(0, definitions);
    const u32 before = UsedBlocks();
    {
      // The inner scope limits the failure to CreateSegments, so it is over before the checks
      // below run.
      ScopedRequestFailure failure(failing, AllocatorKind::kA);
      BeamPiece::CreateSegments(piece, definitions, 0);
    }
    EXPECT_EQ(UsedBlocks(), before) << "table " << failing;
    const BeamPiece& b = BeamPiece::At(piece);
    EXPECT_EQ(b.segmentCount, 0u) << "table " << failing;
    EXPECT_EQ(b.segments, 0u);
    EXPECT_EQ(b.segmentMatrices, 0u);
    EXPECT_EQ(b.ownModels.models, 0u) << "no models without both tables";
  }
}

TEST_F(BeamPieceTest, PathDrawsOneLineBetweenEachPairInTheVariantsColour) {
  struct Row {
    u32 variant, colour;
  };
  // Variant 9 gets a colour of its own here, whereas CreateSegments treats an unknown variant like
  // variant 0.
  for (const Row r :
       {Row{0, 0xFF006100}, Row{1, 0xFFFF0000}, Row{2, 0xFFAD7700}, Row{3, 0xFF1D0083}, Row{9, 0xFF0000FF}}) {
    const u32 piece = NewBeam(r.variant, 0);
    BeamPiece& b = BeamPiece::At(piece);
    // The height of the lines is the piece's z plus the frame's z: 2.0 + 0.5 gives the 2.5
    // expected below.
    b.base.position.z = 2.0f;
    b.frame[14] = 0.5f;
    const u32 path = piece + offsetof(BeamPiece, pathBegin);
    // Three points make two lines, the middle point ending the first and starting the second.
    for (const auto& p : {std::pair{1.0f, 2.0f}, std::pair{3.0f, 4.0f}, std::pair{5.0f, -6.0f}}) {
      Vector8::PushBack(path, image_.Floats({p.first, p.second}));
    }
    ClearCalls();
    Overlay().Mark();
    BeamPiece::DrawPathDebug(piece);
    EXPECT_EQ(OverlayLines(),
              (std::vector<std::string>{fmt::format("ObjectOverlay::Draw {:08X} (1 2 2.5) (3 4 2.5)", r.colour),
                                        fmt::format("ObjectOverlay::Draw {:08X} (3 4 2.5) (5 -6 2.5)", r.colour)}))
        << "variant " << r.variant;
  }
  const u32 piece = NewBeam(0, 0);
  Vector8::PushBack(piece + offsetof(BeamPiece, pathBegin), image_.Floats({1, 1}));
  ClearCalls();
  BeamPiece::DrawPathDebug(piece);
  EXPECT_TRUE(OverlayLines().empty()) << "one point draws nothing";
  // With a second point the path could be drawn, so the empty result below comes from the cleared
  // game object and not from a short path.
  Vector8::PushBack(piece + offsetof(BeamPiece, pathBegin), image_.Floats({2, 2}));
  Board::At(board_).gameObject = 0;
  ClearCalls();
  BeamPiece::DrawPathDebug(piece);
  EXPECT_TRUE(OverlayLines().empty()) << "nothing is drawn without the board's game object";
}

TEST_F(BeamPieceTest, SideBeamsFaceTheirSideAtTheirOwnHeight) {
  const u32 controller = Block(ControllerPiece::kSize);
  ControllerPiece::Construct(controller, board_, 0);
  struct Row {
    u32 side;
    f32 c, s;
  };
  // c and s are the cosine and sine of side x 90 degrees; side 3 is 270 degrees, giving 0 and -1.
  // The frame's first row is (c, s) and its second (-s, c).
  for (const Row r : {Row{0, 1, 0}, Row{1, 0, 1}, Row{2, -1, 0}, Row{3, 0, -1}}) {
    const u32 beam = NewBeam(0, 0);
    BeamPiece& b = BeamPiece::At(beam);
    // Nonzero values show what linking does to the place: x and y go back to 0, while z keeps its
    // 9.
    b.frame[12] = 7.0f;
    b.frame[13] = 8.0f;
    b.frame[14] = 9.0f;
    ControllerPiece::LinkSideBeam(controller, r.side, beam);
    EXPECT_EQ(ControllerPiece::At(controller).linkedPieces[r.side], beam);
    EXPECT_EQ(b.base.kind, 8u);
    // A linked beam starts inactive. ControllerPiece::InteractBeam later activates the beams on
    // the sides that caught nothing.
    EXPECT_EQ(b.base.active, 0);
    EXPECT_EQ(b.beamWord, controller);
    EXPECT_NEAR(f32{b.frame[0]}, r.c, 1e-6f) << "side " << r.side;
    EXPECT_NEAR(f32{b.frame[1]}, r.s, 1e-6f) << "side " << r.side;
    EXPECT_NEAR(f32{b.frame[4]}, -r.s, 1e-6f) << "side " << r.side;
    EXPECT_NEAR(f32{b.frame[5]}, r.c, 1e-6f) << "side " << r.side;
    EXPECT_EQ(f32{b.frame[12]}, 0.0f);
    EXPECT_EQ(f32{b.frame[13]}, 0.0f);
    EXPECT_EQ(f32{b.frame[14]}, 9.0f);
    EXPECT_EQ(f32{b.frame[15]}, 1.0f);
  }
  // Sides run from 0 to 3. For side 4 the last valid slot must keep its beam, and the new beam
  // must keep the kind 1 that variant 1 gave it.
  const u32 beam = NewBeam(1, 0);
  const u32 before = ControllerPiece::At(controller).linkedPieces[3];
  ControllerPiece::LinkSideBeam(controller, 4, beam);
  EXPECT_EQ(ControllerPiece::At(controller).linkedPieces[3], before);
  EXPECT_EQ(BeamPiece::At(beam).base.kind, 1u) << "side 4 changes nothing";
}

TEST_F(BeamPieceTest, SwitchModelKeepsTheIndexOfItsSwitchNode) {
  const u32 piece = Block(SwitchPiece::kSize);
  SwitchPiece::SetModel(piece, 0);
  EXPECT_EQ(SwitchPiece::At(piece).base.model, 0u);
  EXPECT_EQ(SwitchPiece::At(piece).nodeIndex, -1);
  const u32 model = Model({});
  const u32 definition = RenderInstance::At(ModelObject::At(model).firstInstance).definition;
  const u32 nodes = AllocateMemory(12);
  for (u32 i = 0; i < 3; ++i) {
    const u32 node = AllocateMemory(12);
    // Only the third node carries the name being searched for, in its word at +8, so the index
    // found must be 2.
    Store<u32>(node + 8, i == 2 ? 0x26D0028B : 0x1000 + i);
    Store<u32>(nodes + 4 * i, node);
  }
  SwitchPiece::SetModel(piece, model);
  EXPECT_EQ(SwitchPiece::At(piece).base.model, model);
  EXPECT_EQ(SwitchPiece::At(piece).nodeIndex, -1) << "an empty node table";
  // The model is the same as before, and only its definition's node count and table change, so the
  // index has to be worked out again on each SetModel.
  Store<u32>(definition + 8, 3);
  Store<u32>(definition + 12, nodes);
  for (const u32 table : {piece_class::Switch(), piece_class::LatchSwitch()}) {
    SwitchPiece::At(piece).base.classTable = table;
    // A stale 7 is planted before each call, so a model slot that leaves the index alone can't
    // pass.
    SwitchPiece::At(piece).nodeIndex = 7;
    GuestVirtualCall<void>(piece, piece_slot::kSetModel, model);
    EXPECT_EQ(SwitchPiece::At(piece).nodeIndex, 2) << "through the class's model slot";
  }
}

// The trace step on a 20 x 20 field of unit cells from (0, 0) to (20, -20),
// with recording pieces on the board.
class BeamTraceTest : public BeamPieceTest {
 protected:
  void SetUp() override {
    BeamPieceTest::SetUp();
    field_ = image_.Reserve(sizeof(BoardField));
    BoardField* f = BoardField::At(field_);
    BoardField::Init(f);
    f->columns = 20;
    f->rows = 20;
    f->origin = {0, 0, 0, 1};
    f->farCorner = {20, -20, 0, 1};
    f->cellWidth = 1.0f;
    // The negative height makes rows run downwards in y: row 0 spans 0 to -1, and the centre of
    // row 5 is at -5.5. A direction of +y therefore lowers the row number.
    f->cellHeight = -1.0f;
    // Longer than the field's diagonal of about 28.3, so a ray from any cell reaches past the far
    // edge.
    f->reach = 60.0f;
    Board::At(board_).field = field_;
    beam_ = NewBeam(2, 0);
    BeamPiece::At(beam_).field = field_;
    recording_ = std::make_unique<RecordingClass>(image_);
    point_ = image_.Reserve(16);
    direction_ = image_.Reserve(16);
    column_ = image_.Reserve(4);
    row_ = image_.Reserve(4);
    hit_ = image_.Reserve(4);
    state_ = image_.Reserve(sizeof(BeamTraceState));
  }
  void TearDown() override {
    recording_.reset();
    BeamPieceTest::TearDown();
  }
  // A recording piece of the kind in cell (column, row).
  u32 Put(u32 column, u32 row, u32 kind) {
    // The block is large enough for the word at +260 that the latch test reads and writes.
    const u32 piece = image_.Object(recording_->table(), 288);
    BoardPiece::At(piece).kind = kind;
    Store<u32>(board_ + Board::CellOffset(column, row), piece);
    names_[piece] = fmt::format("({}, {})", column, row);
    return piece;
  }
  // Starts at the centre of (column, row) along (dx, dy).
  void Start(u32 column, u32 row, f32 dx, f32 dy) {
    *Translate<GuestVector4>(point_) = {column + 0.5f, -(row + 0.5f), 0.25f, 1.0f};
    *Translate<GuestVector4>(direction_) = {dx, dy, 0.0f, 0.0f};
    // The indexes must agree with the point set above: column 2, row 5 goes with (2.5, -5.5).
    Store<u32>(column_, column);
    Store<u32>(row_, row);
  }
  // Point, direction, column and row are rewritten by the step, so a second Step would go on from
  // where the first ended unless Start is called again.
  u32 Step(u32 source = 0) {
    return BeamPiece::TraceStep(beam_, point_, direction_, column_, row_, hit_, source, state_);
  }
  // The cells whose pieces were asked to react, in call order, with the
  // state they were given ("state" or "copy").
  std::vector<std::string> Reactions() const {
    std::vector<std::string> out;
    for (const RecordedCall& c : recording_->CallsTo(piece_slot::kInteractBeam)) {
      // The recorded arguments leave out the piece: r[0] is the point, r[1] the direction, r[2]
      // and r[3] the outputs, r[4] the state. Comparing the state's address separates the reaction
      // that decides the beam's way from a mere notification.
      out.push_back(names_.at(c.object) + (c.r[4] == state_ ? " state" : " copy"));
    }
    return out;
  }
  GuestVector4& Point() { return *Translate<GuestVector4>(point_); }
  BeamTraceState& State() { return *Translate<BeamTraceState>(state_); }

  u32 field_ = 0;
  u32 beam_ = 0;
  std::unique_ptr<RecordingClass> recording_;
  std::map<u32, std::string> names_;
  u32 point_ = 0, direction_ = 0, column_ = 0, row_ = 0, hit_ = 0, state_ = 0;
};

// Gates are first notified with a separate state: the entered cell, then right, below and left.
// After that the entered cell's own piece reacts with the traced state, and its answer counts.
TEST_F(BeamTraceTest, GatesBesideThePathAreToldInOrderAndNeverTheRowAbove) {
  // A beam going right along row 5 from (2, 5) enters (3, 5).
  Put(3, 5, PieceKind::kGate);  // the cell itself: told twice
  Put(4, 5, PieceKind::kGate);  // right
  Put(3, 6, PieceKind::kGate);  // below
  Put(2, 5, PieceKind::kGate);  // left
  Put(3, 4, PieceKind::kGate);  // above: never
  Put(4, 6, PieceKind::kProp);  // not a gate
  Start(2, 5, 1.0f, 0.0f);
  // Only the first cell's reactions matter: the gate in (3, 5) deflects.
  recording_->Answer(piece_slot::kInteractBeam, 0);
  std::pair<f32, f32> cell{-1.0f, -1.0f};
  // Overrides the default answer of 0 for the call with the traced state alone. The cell is
  // captured inside the call because the state's cell pointer is checked for its value during the
  // step.
  recording_->OnCall(piece_slot::kInteractBeam, [this, &cell](tol::PPCContext& c) {
    if (recording_->calls().back().r[4] == state_) {
      cell = {Load<f32>(State().cell), Load<f32>(State().cell + 4)};
      c.r[3].u64 = 1;
      Store<f32>(recording_->calls().back().r[2], 9.0f);
      Store<f32>(recording_->calls().back().r[2] + 4, -9.0f);
      Store<f32>(recording_->calls().back().r[3], 0.0f);
      Store<f32>(recording_->calls().back().r[3] + 4, 1.0f);
    }
  });
  EXPECT_EQ(Step(), 1u);
  EXPECT_EQ(Reactions(),
            (std::vector<std::string>{"(3, 5) copy", "(4, 5) copy", "(3, 6) copy", "(2, 5) copy", "(3, 5) state"}));
  EXPECT_EQ(Load<u32>(hit_), Load<u32>(board_ + Board::CellOffset(3, 5)));
  EXPECT_EQ(f32{Point().x}, 9.0f) << "the deflection's point";
  EXPECT_EQ(f32{Point().y}, -9.0f);
  EXPECT_EQ(f32{Point().z}, 0.25f) << "z is kept";
  EXPECT_EQ(Load<f32>(direction_ + 4), 1.0f);
  EXPECT_EQ(State().stopped, 0);
  EXPECT_EQ(Load<u32>(column_), 3u);
  EXPECT_EQ(cell, (std::pair{3.0f, 5.0f})) << "the state names the current cell during the step";
}

TEST_F(BeamTraceTest, NotificationsWrapAtColumnZeroAndStopAtTheBoardEdge) {
  // A beam going down column 0 from (0, 17): the cell left of column 0 is
  // column 255, off the board, and the row below the last is not read.
  Put(19, 18, PieceKind::kGate);  // not beside the path
  // The beam enters (0, 18), whose right neighbour is this gate. A wrap to the last column, 19,
  // would also have reported the gate at (19, 18).
  Put(1, 18, PieceKind::kGate);
  Start(0, 17, 0.0f, -1.0f);
  recording_->Answer(piece_slot::kInteractBeam, 0);
  Step();
  EXPECT_EQ(Reactions(), (std::vector<std::string>{"(1, 18) copy"}));
  EXPECT_EQ(State().stopped, 1);
}

TEST_F(BeamTraceTest, AKindFifteenDeflectionCopiesTheSourcesPlayer) {
  const u32 latch = Put(5, 4, PieceKind::kLatchSwitchLast);
  // -1 marks the word as untouched, so the 3 found later can only be the source's owner.
  Store<s32>(latch + 260, -1);
  recording_->Answer(piece_slot::kInteractBeam, 1);
  const u32 source = Block(BoardPiece::kSize);
  BoardPiece::At(source).owner = 3;
  Start(5, 5, 0.0f, 1.0f);
  Step(source);
  EXPECT_EQ(Load<s32>(latch + 260), 3);
  Store<s32>(latch + 260, -1);
  // The first Step moved the point and the row, so the beam has to be placed again to meet the
  // same piece.
  Start(5, 5, 0.0f, 1.0f);
  Step(0);
  EXPECT_EQ(Load<s32>(latch + 260), -1) << "no source leaves the word";
}

TEST_F(BeamTraceTest, ABeamLeavesExactlyOnTheFieldRectangle) {
  Start(5, 5, 0.0f, 1.0f);
  // Cleared beforehand so that the 1 below is the step's own result. A single Step crosses the
  // empty rows 4 to 0 and ends at the edge.
  State().stopped = 0;
  EXPECT_EQ(Step(), 1u);
  EXPECT_EQ(State().stopped, 1);
  EXPECT_EQ(State().endReason, 2u);
  EXPECT_EQ(State().endedOnModel, 0);
  EXPECT_EQ(Load<u32>(hit_), 0u);
  EXPECT_NEAR(f32{Point().x}, 5.5f, 1e-5f);
  EXPECT_EQ(f32{Point().y}, 0.0f) << "on the top edge";
  EXPECT_EQ(f32{Point().z}, 0.25f);
  EXPECT_EQ(Load<u32>(row_), 0u) << "the last cell entered";
}

TEST_F(BeamTraceTest, ABeamEndsOnAFieldModelItMeets) {
  // A bare instance of the field whose one triangle stands across the
  // beam's way at y = -2.
  const u32 resource = AllocateMemory(0x30);
  const u32 list = AllocateMemory(4);
  orv::testing::MeshGeometryBuilder b;
  // The triangle lies in the plane y = -2 and is wide enough to cover x = 5.5, z = 0.25. The beam
  // starts at y = -5.5 and so meets it after 3.5 units, before the top edge at 0.
  b.Add({{-50, -2, -50}, {50, -2, -50}, {0, -2, 80}, 0});
  Store<u32>(list, b.Place(AllocateMemory));
  Store<u32>(resource + 8, 1);
  Store<u32>(resource + kResourceCollisionMeshCountOffset, 1);
  Store<u32>(resource + kResourceCollisionMeshListOffset, list);
  const u32 matrices = AllocateMemory(64);
  // Elements 0, 5, 10 and 15 are the diagonal, so this is the identity and the corners above are
  // already world coordinates.
  for (u32 i = 0; i < 16; ++i) Store<f32>(matrices + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
  const u32 instance = image_.Reserve(kRenderInstanceSize);
  RenderInstance::At(instance).definition = resource;
  RenderInstance::At(instance).worldMatrices = matrices;
  BoardField::At(field_)->lists.instances = instance;

  Start(5, 5, 0.0f, 1.0f);
  Step();
  EXPECT_EQ(State().stopped, 1);
  EXPECT_EQ(State().endReason, 2u);
  // The end reason is 2 here as well as at the field's edge; this flag is what tells the two ends
  // apart.
  EXPECT_EQ(State().endedOnModel, 1);
  EXPECT_NEAR(f32{Point().x}, 5.5f, 1e-4f);
  EXPECT_NEAR(f32{Point().y}, -2.0f, 1e-4f) << "the hit's point";
  // The hit's last vector: the triangle's normal, the corners' cross
  // product as the mesh test gives it (not normalised).
  const f32 ny = State().endVector[1];
  // Edges (100, 0, 0) and (50, 0, 130) have a cross product of length 100 x 130 = 13000 along y.
  // The sign depends on the winding, so the magnitude alone is compared.
  EXPECT_NEAR(std::fabs(ny), 13000.0f, 1e-2f);
  // Unlinks the instance, of which just two fields were filled in, so that nothing walking the
  // field's list afterwards meets it.
  BoardField::At(field_)->lists.instances = 0;
}

}  // namespace
