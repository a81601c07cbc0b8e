/*
 * Runs a beam piece through its frame on a small test field and checks what each stage leaves
 * behind. The update traces the beam into a path of points, aligns segment records at the turns,
 * rewinds unused records and shows the end effect. The transform then lays glow models along that
 * same path, and the draw submits segments and models. Because the path is the shared state, a
 * test either runs the update first or fills the path by hand before calling the transform. Prisms
 * placed in board cells steer the beam, and the recorded call log shows which engine functions
 * ran.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "port/game/core/lists/growable_array.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/board/animated_model_list.h"
#include "port/game/world/board/beam_constants.h"
#include "port/game/world/board/beam_piece.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/board_test_support.h"
#include "testing/definition_list_builder.h"

namespace {

using orv::testing::DefinitionListBuilder;
using orv::testing::ImageBuilder;

constexpr u32 kGlow[4] = {0x00A5F90F, 0x67FA1884, 0x359A81B7, 0x948B1B25};
constexpr u32 kSegment[3] = {0xC291F535, 0x8D8E7D11, 0xDC14A5B9};
constexpr u32 kSegmentIdle = 0x8836A4BD;

// A piece that sends the beam on from its own centre in the direction it
// keeps at +128: the trace never stops at it.
u32 PrismReact(u32 piece, u32 /*point*/, u32 /*direction*/, u32 out_point, u32 out_direction, u32 /*state*/) {
  // The incoming point and direction are ignored: the piece's centre becomes the new start and the
  // two floats at +128 and +132 the new direction. Returning 1 lets the trace carry on from there.
  const BoardPiece& p = BoardPiece::At(piece);
  Store<f32>(out_point, p.position.x);
  Store<f32>(out_point + 4, p.position.y);
  Store<f32>(out_direction, Load<f32>(piece + 128));
  Store<f32>(out_direction + 4, Load<f32>(piece + 132));
  return 1;
}

// The beam piece on a 20 x 20 field of unit cells from (0, 0) to (20, -20).
class BeamFrameTest : public board_test::BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    DefinitionListBuilder builder(AllocateMemory);
    for (u32 v = 0; v < 4; ++v) {
      builder.Add({kGlow[v], {}, {}});
      // kSegment has three entries while the other tables are read for four variants, so the bound
      // keeps v = 3 from reading past its end.
      if (v < 3) builder.Add({kSegment[v], {}, {}});
      builder.Add({BeamImage().endEffectsA[v], {}, {}});
      builder.Add({BeamImage().endEffectsB[v], {}, {}});
    }
    definitions_ = builder.Build();
    field_ = image_.Reserve(sizeof(BoardField));
    BoardField* f = BoardField::At(field_);
    BoardField::Init(f);
    f->columns = 20;
    f->rows = 20;
    // With a cell height of -1, rows run towards -y, so cell (0, 5) has its centre at (0.5, -5.5).
    // The origin's z of 0.5 is the ground height that the glow models are later expected to stand
    // on.
    f->origin = {0, 0, 0.5f, 1};
    f->farCorner = {20, -20, 0, 1};
    f->cellWidth = 1.0f;
    f->cellHeight = -1.0f;
    f->reach = 60.0f;
    Board::At(board_).field = field_;
    // The slot constants are byte offsets into a table of 4-byte entries, hence the division by 4
    // below. Filling the table with a do-nothing function first gives the beam code something
    // valid to call in the slots a prism does not implement.
    std::vector<u32> slots(piece_slot::kCount, ImageBuilder::Bind(GuestEntry<&board_test::Nothing>));
    slots[piece_slot::kInteractBeam / 4] = ImageBuilder::Bind(GuestEntry<&PrismReact>, "PrismReact");
    prism_table_ = image_.DispatchTable(slots);
  }

  // A beam piece of the variant in cell (column, row), sending its beam
  // along +x at the frame height 0.25.
  u32 Beam(u32 column, u32 row, u32 variant, bool large) {
    const u32 piece = Block(BeamPiece::kSize);
    BeamPiece::Construct(piece, board_, definitions_, variant);
    BeamPiece& b = BeamPiece::At(piece);
    b.field = field_;
    b.base.column = static_cast<u8>(column);
    b.base.row = static_cast<u8>(row);
    // The centre follows from the cell: column 0, row 5 gives (0.5, -5.5, 0). It has to agree with
    // the field's geometry in SetUp, since the expected path points are computed from it.
    b.base.position = GuestVector4{column + 0.5f, -(row + 0.5f), 0.0f, 1.0f};
    // Read as four rows of four, the second row (1, 0, 0) is the beam's direction and the last row
    // (0, 0, 0.25) its offset from the piece, so the beam starts right above the centre.
    const f32 frame[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0.25f, 1};
    for (u32 i = 0; i < 16; ++i) b.frame[i] = frame[i];
    // The last argument selects the size of the record set: 0 gives 20 segment records and 1 gives
    // 80.
    BeamPiece::CreateSegments(piece, definitions_, large ? 1 : 0);
    return piece;
  }
  // A prism of the kind word in the cell, sending the beam on along (dx, dy).
  u32 Prism(u32 column, u32 row, f32 dx, f32 dy, u32 kind = PieceKind::kTurning) {
    // The object is 144 bytes long so that the direction at +128 to +135, which PrismReact reads,
    // lies inside it.
    const u32 piece = image_.Object(prism_table_, 144);
    BoardPiece& p = BoardPiece::At(piece);
    p.kind = kind;
    // An owner of -1 stands for no player. A test that needs one sets it after this call.
    p.owner = -1;
    p.position = GuestVector4{column + 0.5f, -(row + 0.5f), 0.0f, 1.0f};
    Store<f32>(piece + 128, dx);
    Store<f32>(piece + 132, dy);
    // The trace finds pieces through the board's cells, so a prism has no effect on the beam until
    // its address is stored here.
    Store<u32>(board_ + Board::CellOffset(column, row), piece);
    return piece;
  }
  // A square loop through cells (1..2, 5..6) that the beam from (0, 5)
  // enters at (1, 5) and never leaves.
  void Loop() {
    // The beam turns down to (1, 6), right to (2, 6), up to (2, 5) and left back to (1, 5), four
    // cells per round.
    Prism(1, 5, 0, -1);
    Prism(1, 6, 1, 0);
    Prism(2, 6, 0, 1);
    Prism(2, 5, -1, 0);
  }
  // Points are pairs of floats 8 bytes apart and pathEnd lies one past the last, so an empty path
  // has equal begin and end and yields an empty vector.
  static std::vector<std::array<f32, 2>> Path(u32 piece) {
    std::vector<std::array<f32, 2>> points;
    const BeamPiece& b = BeamPiece::At(piece);
    for (u32 at = b.pathBegin; at != b.pathEnd; at += 8) points.push_back({Load<f32>(at), Load<f32>(at + 4)});
    return points;
  }
  static BeamSegmentRecord& Segment(u32 piece, u32 i) {
    return BeamSegmentRecord::At(BeamPiece::At(piece).segments + sizeof(BeamSegmentRecord) * i);
  }
  // Each record owns a 64-byte matrix of four rows of four floats. Element 4 * row + column is
  // addressed, so 4 to 6 hold the forward axis and 12 to 14 the position.
  static f32 MatrixAt(u32 piece, u32 i, u32 element) {
    return Load<f32>(BeamPiece::At(piece).segmentMatrices + 64 * i + 4 * element);
  }
  // Follows the next links from the head of the piece's model list. The layout tests number the
  // glow models in this order.
  static std::vector<u32> Glows(u32 piece) {
    std::vector<u32> models;
    for (u32 m = BeamPiece::At(piece).ownModels.models; m != 0; m = ModelObject::At(m).next) models.push_back(m);
    return models;
  }
  static bool Shown(u32 model) { return (ModelObject::At(model).flags & model_flag::kShown) != 0; }
  // Fills the path with the points (x, 0), x = 0, 1, 2, ...
  static void SetPath(u32 piece, u32 count) {
    BeamPiece& b = BeamPiece::At(piece);
    // Moving the end back to the beginning empties the path, so a piece can be given a new one.
    // PushBack takes the address of its element, which is why each point is first written to a
    // guest stack frame.
    b.pathEnd = b.pathBegin;
    GuestStackFrame element(8);
    for (u32 i = 0; i < count; ++i) {
      Store<f32>(element.address(), static_cast<f32>(i));
      Store<f32>(element.address() + 4, 0.0f);
      Vector8::PushBack(piece + offsetof(BeamPiece, pathBegin), element.address());
    }
  }
  // Matches whole names in the recorded calls, so a count is only meaningful after ClearCalls or
  // with a fresh log.
  size_t Count(const std::string& name) const {
    size_t n = 0;
    for (const std::string& c : Calls()) n += c == name ? 1 : 0;
    return n;
  }

  u32 definitions_ = 0;
  u32 field_ = 0;
  u32 prism_table_ = 0;
};

// ---------------------------------------------------------------------------
// Segment alignment.

TEST_F(BeamFrameTest, AlignmentGivesAnOrthonormalFrameAlongTheDirection) {
  const u32 piece = Beam(0, 5, 0, false);
  // The w values 9 here and 7 below are deliberately odd: the expected matrix has 0 in the last
  // column of its axes and 1 in the position row, so neither may leak through.
  const GuestVector4 position{3, 4, 5, 9};
  // The directions are mostly not unit length, to exercise the normalising: (3, 4, 0) has length 5
  // and must give the forward axis (0.6, 0.8, 0).
  for (const auto& d : {std::array<f32, 3>{1, 0, 0}, {0, -2, 0}, {3, 4, 0}, {1, 1, 1}, {-0.2f, 0.1f, -3}}) {
    const GuestVector4 direction{d[0], d[1], d[2], 7};
    PieceAnimation::Align(piece, 3, &position, &direction);
    const f32 len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    f32 rows[3][3];
    for (u32 r = 0; r < 3; ++r) {
      for (u32 c = 0; c < 3; ++c) rows[r][c] = MatrixAt(piece, 3, 4 * r + c);
      EXPECT_EQ(MatrixAt(piece, 3, 4 * r + 3), 0.0f);
    }
    for (u32 a = 0; a < 3; ++a) {
      for (u32 b = 0; b < 3; ++b) {
        // Dot products of each pair of rows test length and right angles together: 1 for a row
        // with itself, 0 for two different rows.
        const f32 dot = rows[a][0] * rows[b][0] + rows[a][1] * rows[b][1] + rows[a][2] * rows[b][2];
        EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-5f) << "rows " << a << " and " << b;
      }
    }
    for (u32 c = 0; c < 3; ++c) {
      EXPECT_NEAR(rows[1][c], d[c] / len, 1e-5f) << "the forward axis is the direction";
    }
    EXPECT_NEAR(rows[0][2], 0.0f, 1e-6f) << "the side axis stays level";
    // A right-handed frame: x cross y is z.
    EXPECT_NEAR(rows[0][0] * rows[1][1] - rows[0][1] * rows[1][0], rows[2][2], 1e-5f);
    EXPECT_EQ(MatrixAt(piece, 3, 12), 3.0f);
    EXPECT_EQ(MatrixAt(piece, 3, 13), 4.0f);
    EXPECT_EQ(MatrixAt(piece, 3, 14), 5.0f);
    EXPECT_EQ(MatrixAt(piece, 3, 15), 1.0f);
  }
}

TEST_F(BeamFrameTest, AlignmentWithoutAHorizontalDirectionKeepsThePreviousMatrix) {
  const u32 piece = Beam(0, 5, 0, false);
  const GuestVector4 position{3, 4, 5, 1};
  const GuestVector4 along{1, 0, 0, 0};
  // A first alignment along +x leaves a known matrix, with position x = 3 and forward x = 1,
  // against which the two calls below are compared.
  PieceAnimation::Align(piece, 0, &position, &along);
  const GuestVector4 elsewhere{7, 7, 7, 1};
  // Neither the zero vector nor a purely vertical one has a horizontal part to build the level
  // side axis from, so the matrix must not take the position (7, 7, 7).
  for (const GuestVector4 d : {GuestVector4{0, 0, 0, 0}, GuestVector4{0, 0, -2, 0}}) {
    // The made-up id is set again for each direction, so a change after the call proves that this
    // call reached the animation steps.
    Segment(piece, 0).animationId = 0x1234;
    PieceAnimation::Align(piece, 0, &elsewhere, &d);
    EXPECT_EQ(MatrixAt(piece, 0, 12), 3.0f) << "the previous place stays";
    EXPECT_EQ(MatrixAt(piece, 0, 4), 1.0f);
    EXPECT_NE(Segment(piece, 0).animationId, 0x1234u) << "the animation steps still run";
  }
}

TEST_F(BeamFrameTest, AlignmentStartsTheIdleAnimationOnlyWhenItIsNotRunning) {
  const u32 piece = Beam(0, 5, 0, false);
  const GuestVector4 position{0, 0, 0, 1};
  const GuestVector4 direction{1, 0, 0, 0};
  struct Row {
    const char* name;
    s32 state;
    u32 animation;
    s32 state_after;
    u32 animation_after;
  };
  // The segment models have no animations: a start falls back to idle.
  const Row rows[] = {
      {"no model: matrix only", 0, 0x1234, 0, 0x1234},
      {"another animation: started", 2, 0x1234, 1, kNoAnimation},
      {"already idling: only updated", 2, kSegmentIdle, 2, kSegmentIdle},
  };
  for (const Row& r : rows) {
    // The three rows differ only in state and running animation. State 0 means the record has no
    // model, so the alignment must leave its animation fields alone.
    Segment(piece, 1).state = r.state;
    Segment(piece, 1).animationId = r.animation;
    // Offset 64 + 48 is element 12, the position x, of record 1. The 99 must be replaced by the
    // position's 0 in every row, whatever happens to the animation.
    Store<f32>(BeamPiece::At(piece).segmentMatrices + 64 + 48, 99.0f);
    PieceAnimation::Align(piece, 1, &position, &direction);
    EXPECT_EQ(Segment(piece, 1).state, r.state_after) << r.name;
    EXPECT_EQ(Segment(piece, 1).animationId, r.animation_after) << r.name;
    EXPECT_EQ(MatrixAt(piece, 1, 12), 0.0f) << r.name << ": the matrix is placed";
  }
}

// ---------------------------------------------------------------------------
// The update.

TEST_F(BeamFrameTest, ABeamThatNeverStopsTakes20StepsAnd21Points) {
  Loop();
  const u32 piece = Beam(0, 5, 0, false);
  // The trace goes round the loop until the step limit ends it, giving the starting point plus one
  // point for each of the 20 steps.
  BeamPiece::Update(piece);
  const auto path = Path(piece);
  ASSERT_EQ(path.size(), 21u);
  EXPECT_EQ(path[0][0], 0.5f);
  EXPECT_EQ(path[0][1], -5.25f + -0.25f) << "the start: the piece plus the frame's offset";
  const std::array<f32, 2> loop[4] = {{1.5f, -5.5f}, {1.5f, -6.5f}, {2.5f, -6.5f}, {2.5f, -5.5f}};
  for (u32 i = 1; i < 21; ++i) {
    // Point 0 is the start, so the loop begins at point 1: point 5 is loop[0] again and point 20
    // is loop[3], at (2.5, -5.5).
    EXPECT_EQ(path[i], loop[(i - 1) % 4]) << "point " << i;
  }
  // Every step turned at a kind-2 piece: all 20 records are aligned, each
  // to the turn's direction change. The first turn goes from +x to -y.
  EXPECT_NEAR(MatrixAt(piece, 0, 4), -0.70710678f, 1e-5f);
  EXPECT_NEAR(MatrixAt(piece, 0, 5), -0.70710678f, 1e-5f);
  EXPECT_EQ(MatrixAt(piece, 0, 12), 1.5f) << "at the turning point";
  EXPECT_EQ(MatrixAt(piece, 19, 12), 2.5f);
  EXPECT_EQ(BeamPiece::At(piece).effects.pending, 0u) << "no stop, no end effect";
}

TEST_F(BeamFrameTest, TheFirstRecordFollowsTheRecordCountAndTheVariant) {
  struct Row {
    const char* name;
    u32 variant;
    bool large;
    u32 first;
  };
  // With 20 records the variant does not matter. With 80 each variant has its own block of 20
  // starting at 20 * variant, so variant 3 uses records 60 to 79.
  const Row rows[] = {
      {"20 records, variant 3", 3, false, 0},
      {"80 records, variant 0", 0, true, 0},
      {"80 records, variant 1", 1, true, 20},
      {"80 records, variant 3", 3, true, 60},
  };
  Loop();
  for (const Row& r : rows) {
    const u32 piece = Beam(0, 5, r.variant, r.large);
    const u32 count = BeamPiece::At(piece).segmentCount;
    for (u32 i = 0; i < count; ++i) {
      // Each record gets a position x that no path point has and a running idle animation.
      // Afterwards a changed position marks an aligned record and a changed animation a rewound
      // one.
      Store<f32>(BeamPiece::At(piece).segmentMatrices + 64 * i + 48, 99.0f);
      Segment(piece, i).state = 2;
      Segment(piece, i).animationId = kSegmentIdle;
    }
    BeamPiece::Update(piece);
    // For variant 1 with 80 records this is 40: records 20 to 39 are aligned, 40 to 79 rewound and
    // 0 to 19 left untouched.
    const u32 aligned_end = std::min(r.first + 20, count);
    for (u32 i = 0; i < count; ++i) {
      const bool aligned = i >= r.first && i < aligned_end;
      EXPECT_EQ(MatrixAt(piece, i, 12) != 99.0f, aligned) << r.name << ": record " << i;
      // Records before the first are neither aligned nor rewound; the ones
      // after the last aligned are rewound.
      const bool rewound = i >= aligned_end;
      EXPECT_EQ(Segment(piece, i).animationId == kRestAnimationId, rewound) << r.name << ": record " << i;
    }
  }
}

TEST_F(BeamFrameTest, UnusedRecordsAreRewoundAndTheEndEffectShows) {
  // One turn, then the beam leaves the field at its bottom edge.
  Prism(3, 5, 0, -1);
  // The beam runs along +x to the prism at (3.5, -5.5), turns to -y and meets the edge at y = -20,
  // so the path has a start, one turn and an end, and only record 0 is used.
  const u32 piece = Beam(0, 5, 2, false);
  for (u32 i = 0; i < 20; ++i) {
    Segment(piece, i).state = 2;
    Segment(piece, i).animationId = kSegmentIdle;
  }
  BeamPiece::Update(piece);
  const auto path = Path(piece);
  ASSERT_EQ(path.size(), 3u);
  EXPECT_EQ(path[1], (std::array<f32, 2>{3.5f, -5.5f}));
  EXPECT_NEAR(path[2][0], 3.5f, 1e-5f);
  EXPECT_NEAR(path[2][1], -20.0f, 1e-4f) << "on the field's edge";
  EXPECT_EQ(Segment(piece, 0).animationId, kSegmentIdle) << "the turn's record keeps running";
  for (u32 i = 1; i < 20; ++i) {
    EXPECT_EQ(Segment(piece, i).animationId, kRestAnimationId) << "record " << i;
  }
  // Its model plays nothing, so the list's update committed it at once.
  const u32 effect = BeamPiece::At(piece).effects.head;
  ASSERT_NE(effect, 0u);
  // The commit gives the record mode 3, and the walk over the list in the same update finds it not
  // running and lowers it to 2.
  EXPECT_EQ(AnimatedModelRecord::At(effect).mode, 2) << "committed with 3 while selected, counted down once";
  // The slot is the beam's variant, and reason 2 is a beam that stopped without ending on a piece.
  EXPECT_EQ(AnimatedModelRecord::At(effect).slot, 2u);
  EXPECT_EQ(AnimatedModelRecord::At(effect).endReason, 2u);
  // Without a model hit the normal is the reversed direction (0, 1).
  EXPECT_NEAR(f32{AnimatedModelRecord::At(effect).frame[5]}, 1.0f, 1e-5f);
  EXPECT_NEAR(f32{AnimatedModelRecord::At(effect).frame[13]}, -20.0f, 1e-4f);
}

TEST_F(BeamFrameTest, AHitPieceBecomesTheSourceOnlyWithAPlayer) {
  // A kind-15 latch on the path takes the source's player: a first prism
  // with a player turns the beam onto it.
  const u32 owned = Prism(3, 5, 0, -1, 7);
  BoardPiece::At(owned).owner = 1;
  const u32 latch = Prism(3, 8, 0, -1, PieceKind::kLatchSwitchLast);
  Store<s32>(latch + offsetof(LatchSwitchPiece, tallySource), -1);
  const u32 piece = Beam(0, 5, 0, false);
  BeamPiece::Update(piece);
  EXPECT_EQ(Load<s32>(latch + offsetof(LatchSwitchPiece, tallySource)), 1);
  BoardPiece::At(owned).owner = -1;
  // The first update left 1 here, so the field is put back to -1; otherwise the second check would
  // see the old player.
  Store<s32>(latch + offsetof(LatchSwitchPiece, tallySource), -1);
  BeamPiece::Update(piece);
  EXPECT_EQ(Load<s32>(latch + offsetof(LatchSwitchPiece, tallySource)), -1);
}

TEST_F(BeamFrameTest, AnInactivePieceOnlyEmptiesItsPath) {
  const u32 piece = Beam(0, 5, 0, false);
  BeamPiece::Update(piece);
  // The path must have points before the piece is switched off, or the later check for an empty
  // path would prove nothing.
  ASSERT_FALSE(Path(piece).empty());
  BeamPiece::At(piece).base.active = 0;
  BeamPiece::At(piece).beamState = 1;
  Segment(piece, 4).state = 2;
  Segment(piece, 4).animationId = kSegmentIdle;
  // The pending effect record is remembered because an inactive update must neither commit it nor
  // replace it.
  const u32 pending = BeamPiece::At(piece).effects.pending;
  BeamPiece::Update(piece);
  EXPECT_TRUE(Path(piece).empty());
  EXPECT_EQ(BeamPiece::At(piece).beamState, 0);
  EXPECT_EQ(Segment(piece, 4).animationId, kSegmentIdle) << "the records are not touched";
  EXPECT_EQ(BeamPiece::At(piece).effects.pending, pending);
}

TEST_F(BeamFrameTest, TheClassTableRunsTheBeamsFrame) {
  const u32 piece = Beam(0, 5, 0, false);
  // Calls go through the piece's own table, so this covers the slots as well as the functions. The
  // update comes first because the transform lays out the path it makes. With no prism the path is
  // just the start and the field's edge.
  GuestVirtualCall<void>(piece, piece_slot::kUpdate);
  EXPECT_EQ(Path(piece).size(), 2u);
  ClearCalls();
  GuestVirtualCall<void>(piece, piece_slot::kDraw);
  EXPECT_EQ(Count("ObjectLists::DrawAll"), 1u);
  const u32 vector = image_.Reserve(16);
  GuestVirtualCall<void>(piece, piece_slot::kTransform, vector);
  EXPECT_TRUE(Shown(Glows(piece)[0])) << "the path's one segment is laid out";
}

// ---------------------------------------------------------------------------
// The glow layout and the draw.

TEST_F(BeamFrameTest, GlowModelsFollowThePathUpToTwentySegments) {
  struct Row {
    const char* name;
    u32 variant;
    bool large;
    u32 kind;
    u32 points;
    u32 hidden_before;  // from the head of the list
    u32 laid_out;
  };
  // A path of n points has n - 1 segments, capped at 20. For kind 8 with 80 models, the group in
  // use starts at 60 - 20 * variant from the head of the list: 60 for variant 0, 40 for variant 1
  // and 0 for variant 3.
  const Row rows[] = {
      {"one point", 0, false, 0, 1, 0, 0},
      {"no points", 0, false, 0, 0, 0, 0},
      {"five points", 1, false, 1, 5, 0, 4},
      {"thirty points", 1, false, 1, 30, 0, 20},
      {"eighty models, kind 1", 1, true, 1, 30, 0, 20},
      {"four groups, variant 1", 1, true, 8, 30, 40, 20},
      {"four groups, variant 3", 3, true, 8, 30, 0, 20},
      {"four groups, variant 0", 0, true, 8, 3, 60, 2},
  };
  for (const Row& r : rows) {
    const u32 piece = Beam(0, 5, r.variant, r.large);
    // The kind is overwritten after construction, since the layout reads it to choose between one
    // run of models and the four groups.
    BeamPiece::At(piece).base.kind = r.kind;
    SetPath(piece, r.points);
    // Every model starts as shown, so one found hidden afterwards must have been hidden by the
    // layout itself.
    for (u32 m : Glows(piece)) ModelObject::At(m).flags = model_flag::kShown;
    BeamPiece::ApplyTransform(piece, image_.Reserve(16));
    const std::vector<u32> glows = Glows(piece);
    for (u32 i = 0; i < glows.size(); ++i) {
      const bool laid = i >= r.hidden_before && i < r.hidden_before + r.laid_out;
      EXPECT_EQ(Shown(glows[i]), laid) << r.name << ": glow " << i;
    }
  }
}

// The layout hides the glow models past the path. Unrecorded, it leaves
// out the instance's own hide where that hide would change nothing; the
// models, instances and parts end as the recorded layout, which always
// calls it, leaves them.
TEST_F(BeamFrameTest, HiddenGlowModelsEndAsTheInstancesOwnHideLeavesThem) {
  struct Row {
    const char* name;
    bool parts;  // a part table of two shown, visible parts
    bool lit;
    bool shown;  // the glow models shown before the layout
  };
  const Row rows[] = {
      {"hidden already, no parts", false, false, false},
      {"shown, no parts", false, false, true},
      {"parts", true, false, false},
      {"lit", false, true, false},
      {"lit, with parts", true, true, true},
  };
  constexpr u32 kParts = 2;
  constexpr u32 kPoints = 3;  // two segments laid out, the rest hidden
  for (const Row& r : rows) {
    // Both pieces are made before any definition counts parts: making an
    // instance of such a definition would build its parts.
    const u32 unrecorded = Beam(0, 5, 0, false);
    const u32 recorded = Beam(0, 5, 0, false);
    std::vector<std::pair<u32, u32>> counts;  // definition, its part count before
    for (const u32 piece : {unrecorded, recorded}) {
      SetPath(piece, kPoints);
      for (const u32 m : Glows(piece)) {
        ModelObject& model = ModelObject::At(m);
        // The hidden case starts with another flag bit set instead of zero, so the comparison
        // below also covers what both layouts do to that bit.
        model.flags = r.shown ? model_flag::kShown : model_flag::kSnapPending;
        const u32 instance = model.firstInstance;
        ASSERT_NE(instance, 0u);
        RenderInstance& ri = RenderInstance::At(instance);
        if (r.lit) ri.flags = static_cast<u8>(ri.flags | kRenderInstanceLightsFlag);
        if (r.parts) {
          const u32 count_at = ri.definition + kDefinitionPartCountOffset;
          // The old count is saved before it is overwritten, because the definitions outlive this
          // row and the next row makes new pieces from them.
          counts.emplace_back(count_at, Load<u32>(count_at));
          Store<u32>(count_at, kParts);
          const u32 table = image_.Reserve(4 * kParts);
          for (u32 k = 0; k < kParts; ++k) {
            const u32 part = image_.Reserve(128);
            Store<u8>(part + kPartShownOffset, 1);
            Store<u8>(part + kPartVisibleOffset, 1);
            Store<u32>(table + 4 * k, part);
          }
          ri.parts = table;
        }
      }
    }
    // Whether a call log exists decides which way the layout runs. It is dropped for the first
    // piece and a fresh one made for the second, so the Hide count below comes from the recorded
    // layout alone.
    log_.reset();
    BeamPiece::ApplyTransform(unrecorded, image_.Reserve(16));
    log_ = std::make_unique<tol::system::ScopedCallLog>();
    BeamPiece::ApplyTransform(recorded, image_.Reserve(16));
    const std::vector<u32> a = Glows(unrecorded);
    const std::vector<u32> b = Glows(recorded);
    ASSERT_EQ(a.size(), b.size());
    // Three points make two segments, so the recorded layout must call Hide on every model but the
    // first two.
    EXPECT_EQ(Count("RenderInstance::Hide"), a.size() - (kPoints - 1)) << r.name;
    for (size_t i = 0; i < a.size(); ++i) {
      const ModelObject& ma = ModelObject::At(a[i]);
      const ModelObject& mb = ModelObject::At(b[i]);
      EXPECT_EQ(u32{ma.flags}, u32{mb.flags}) << r.name << ": glow " << i;
      const RenderInstance& ia = RenderInstance::At(ma.firstInstance);
      const RenderInstance& ib = RenderInstance::At(mb.firstInstance);
      EXPECT_EQ(ia.flags, ib.flags) << r.name << ": glow " << i;
      // Index 2 is the first model past the path. Equality alone would also hold if both layouts
      // did nothing, so the hidden state and the cleared lights flag are checked directly.
      if (i >= kPoints - 1) {
        EXPECT_FALSE(Shown(a[i])) << r.name << ": glow " << i;
        EXPECT_EQ(ia.flags & kRenderInstanceLightsFlag, 0) << r.name << ": glow " << i;
      }
      for (u32 k = 0; r.parts && k < kParts; ++k) {
        const u32 pa = Load<u32>(ia.parts + 4 * k), pb = Load<u32>(ib.parts + 4 * k);
        // The 16-bit load covers the shown byte and the one after it in a single comparison.
        EXPECT_EQ(Load<u16>(pa + kPartShownOffset), Load<u16>(pb + kPartShownOffset)) << r.name << ": glow " << i;
        if (i >= kPoints - 1) {
          EXPECT_EQ(Load<u16>(pa + kPartShownOffset), 0u) << r.name << ": glow " << i;
        }
      }
    }
    // Models may share a definition, in which case a later entry has saved the already changed
    // count of 2. Restoring in reverse writes the earliest saved value last, which is the real
    // one.
    for (auto it = counts.rbegin(); it != counts.rend(); ++it) Store<u32>(it->first, it->second);
  }
}

TEST_F(BeamFrameTest, AGlowSegmentStandsOnItsFirstPointTurnedAndStretchedOntoTheSegment) {
  const u32 piece = Beam(0, 5, 0, false);
  struct Row {
    const char* name;
    std::array<f32, 2> p, q;
    f32 length;
    f32 qz, qw;
  };
  const f32 h = std::sqrt(0.5f);
  // The glow model extends along +y, so that direction needs no turn. Going along +x takes -90
  // degrees about z, which is z = -sin 45 and w = cos 45 in the quaternion, and -x takes +90. A
  // zero length keeps the identity.
  const Row rows[] = {
      {"along +y", {1, 2}, {1, 5}, 3, 0, 1},
      {"along +x", {1, 2}, {4, 2}, 3, -h, h},
      {"along -x", {1, 2}, {-1, 2}, 2, h, h},
      {"zero length", {1, 2}, {1, 2}, 0, 0, 1},
  };
  for (const Row& r : rows) {
    BeamPiece& b = BeamPiece::At(piece);
    // One piece serves all rows, so the points of the previous row must be dropped first.
    b.pathEnd = b.pathBegin;
    GuestStackFrame element(8);
    for (const auto& pt : {r.p, r.q}) {
      Store<f32>(element.address(), pt[0]);
      Store<f32>(element.address() + 4, pt[1]);
      Vector8::PushBack(piece + offsetof(BeamPiece, pathBegin), element.address());
    }
    BeamPiece::ApplyTransform(piece, image_.Reserve(16));
    const ModelObject& m = ModelObject::At(Glows(piece)[0]);
    EXPECT_NEAR(f32{m.scale.y}, r.length, 1e-5f) << r.name;
    EXPECT_EQ(f32{m.scale.x}, 1.0f) << r.name;
    EXPECT_EQ(f32{m.position.x}, r.p[0]) << r.name;
    EXPECT_EQ(f32{m.position.y}, r.p[1]) << r.name;
    EXPECT_EQ(f32{m.position.z}, 0.75f) << r.name << ": the field's ground plus the frame's height";
    // A quaternion and its negative are the same rotation, so the sign of z alone proves nothing.
    // The product z * w is equal for both: (-h, h) and (h, -h) each give -0.5.
    EXPECT_NEAR(std::fabs(f32{m.rotation.z}), std::fabs(r.qz), 1e-5f) << r.name;
    EXPECT_NEAR(f32{m.rotation.z} * f32{m.rotation.w}, r.qz * r.qw, 1e-5f) << r.name;
  }
}

TEST_F(BeamFrameTest, AnInactivePieceKeepsItsModelsAsTheyAre) {
  const u32 piece = Beam(0, 5, 0, false);
  SetPath(piece, 10);
  BeamPiece::At(piece).base.active = 0;
  // Ten points would light nine segments on an active piece, so flags that stay 0 show that the
  // layout was skipped altogether.
  for (u32 m : Glows(piece)) ModelObject::At(m).flags = 0;
  ClearCalls();
  BeamPiece::ApplyTransform(piece, image_.Reserve(16));
  for (u32 m : Glows(piece)) EXPECT_EQ(ModelObject::At(m).flags, 0u);
  EXPECT_TRUE(Calls().empty()) << "the vector is not passed on";
}

TEST_F(BeamFrameTest, DrawingWantsTheActiveByteAndTheDrawByte) {
  struct Row {
    u8 active, draw;
    size_t lists, segments;
  };
  // Either byte being 0 must suppress the object lists and the segments alike, so only the first
  // row expects any draws.
  for (const Row r : {Row{1, 1, 1, 2}, Row{0, 1, 0, 0}, Row{1, 0, 0, 0}}) {
    const u32 piece = Beam(0, 5, 0, false);
    BeamPiece::At(piece).base.active = r.active;
    BeamPiece::At(piece).drawEnabled = r.draw;
    // Records are drawn from state 2 upwards, so these two account for the two segment draws
    // expected in the first row.
    Segment(piece, 3).state = 2;
    Segment(piece, 7).state = 3;
    ClearCalls();
    BeamPiece::Draw(piece);
    EXPECT_EQ(Count("ObjectLists::DrawAll"), r.lists);
    // The list's walk draws each of the piece's own models too.
    size_t own = 0;
    for (u32 m = BeamPiece::At(piece).ownModels.models; m != 0; m = ModelObject::At(m).next) {
      ++own;
    }
    EXPECT_EQ(Count("DrawNodeChildren"), r.segments + r.lists * own);
  }
}

}  // namespace
