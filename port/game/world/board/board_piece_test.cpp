/*
 * Drives the base board piece through its static guest-memory calls and checks the fields it
 * leaves behind. A heading in radians becomes a rotation about z, and ApplyTransform hands that
 * rotation and the position to the piece's model. Sounds go through the board's game object but
 * are told apart by the piece's address. The turn tests set a target and the turning flag, then
 * step UpdateTurn frame by frame, so they depend on the global turn constants and frame value that
 * their fixture sets first.
 */
#include "port/game/world/board/board_piece.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include <fmt/format.h>

#include "port/game/render/components/object_sounds.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_test_support.h"
#include "port/game/world/objects/model_object.h"

namespace {

using board_test::BoardTest;

class BoardPieceTest : public BoardTest {
 protected:
  // Each call takes a new block, so a test can hold several pieces on the one fixture board. The
  // result is a guest address, to be turned into a reference with BoardPiece::At.
  u32 Base() {
    const u32 piece = Block(BoardPiece::kSize);
    BoardPiece::Construct(piece, board_);
    return piece;
  }
};

// Shared by both constructor tests. Kind and class table are left to the caller because they are
// what differs between the classes.
void ExpectBaseDefaults(u32 piece, u32 board, u8 active) {
  const BoardPiece& p = BoardPiece::At(piece);
  EXPECT_EQ(p.board, board);
  EXPECT_EQ(p.heading, 0.0f);
  EXPECT_EQ(p.targetHeading, 0.0f);
  EXPECT_EQ(p.lastTurnStep, 0.0f);
  EXPECT_EQ(p.spareHeading, 0.0f);
  EXPECT_EQ(p.word108, 0u);
  EXPECT_EQ(p.position.x, 0.0f);
  EXPECT_EQ(p.position.y, 0.0f);
  EXPECT_EQ(p.position.z, 0.0f);
  EXPECT_EQ(p.position.w, 0.0f);
  EXPECT_EQ(p.model, 0u);
  EXPECT_EQ(p.column, 0);
  EXPECT_EQ(p.row, 0);
  EXPECT_EQ(p.rotation.w, 1.0f) << "the starting rotation";
  EXPECT_EQ(p.rotation.z, 0.0f);
  EXPECT_EQ(p.turning, 0);
  EXPECT_EQ(p.active, active);
  EXPECT_EQ(p.twoCell, 0);
  EXPECT_EQ(p.owner, -1);
  // The signed -1 checked above is read again as a raw byte: in eight bits it is 0xFF, which also
  // pins the field to offset 115.
  EXPECT_EQ(Load<u8>(piece + 115), 0xFF) << "no owning player";
}

TEST_F(BoardPieceTest, TheBaseAndDecorationConstructorsWriteTheDefaults) {
  const u32 base = Base();
  ExpectBaseDefaults(base, board_, 1);
  EXPECT_EQ(BoardPiece::At(base).kind, PieceKind::kBase);
  EXPECT_EQ(BoardPiece::At(base).classTable, piece_class::Base());

  const u32 decoration = Block(DecorationPiece::kSize);
  DecorationPiece::Construct(decoration, board_);
  // The decoration starts with its base piece, so its own address can be checked as a plain piece.
  ExpectBaseDefaults(decoration, board_, 1);
  const DecorationPiece& d = DecorationPiece::At(decoration);
  EXPECT_EQ(d.base.kind, PieceKind::kDecoration);
  EXPECT_EQ(d.base.classTable, piece_class::Decoration());
  EXPECT_EQ(d.byte128, 0);
  EXPECT_EQ(d.byte129, 0);
  EXPECT_EQ(d.finishing, 0);
  EXPECT_EQ(d.finished, 0);
}

TEST_F(BoardPieceTest, ApplyTransformPlacesTheModelAndWithoutOneChangesNothing) {
  const u32 piece = Base();
  BoardPiece& p = BoardPiece::At(piece);
  p.position = GuestVector4{3.0f, 4.0f, 5.0f, 1.0f};
  BoardPiece::SetHeading(piece, 0.5f);
  // Copied after the position and heading are set, so the byte comparison catches a write to any
  // field, not just to the transform.
  const BoardPiece before = p;
  BoardPiece::ApplyTransform(piece);
  EXPECT_EQ(std::memcmp(&before, &p, sizeof(BoardPiece)), 0) << "a piece without a model is left alone";

  const u32 model = AllocateMemory(sizeof(ModelObject));
  ModelObject::Construct(model, 0);
  p.model = model;
  BoardPiece::ApplyTransform(piece);
  const ModelObject& m = ModelObject::At(model);
  // Position and previous position must both take the new place. Checking only the current one
  // would miss a model still holding its old place as the previous one.
  for (const GuestVector4* v : {&m.position, &m.previousPosition}) {
    EXPECT_EQ(v->x, 3.0f);
    EXPECT_EQ(v->y, 4.0f);
    EXPECT_EQ(v->z, 5.0f);
  }
  for (const GuestVector4* q : {&m.rotation, &m.previousRotation}) {
    EXPECT_EQ(q->z, p.rotation.z) << "snapped: both halves take the rotation";
    EXPECT_EQ(q->w, p.rotation.w);
  }
  // The model was allocated here and never linked into the board's list, so the test has to
  // destroy it itself.
  ModelObject::DeletingDestructor(model, 1);
}

// Pieces come from blocks on 8 bytes: one there turns and places its model
// exactly as one on 16 does.
TEST_F(BoardPieceTest, APieceOnEightBytesOnlyTurnsAndPlacesItsModelAsOneOnSixteen) {
  // The 32 spare bytes cover the worst case: up to 15 lost by rounding up and 8 for the gap
  // between the pieces, 23 in all.
  const u32 block = Block(2 * BoardPiece::kSize + 32);
  // Rounds up to a multiple of 16: an address ending in hex 8 moves up by 8, one ending in 0
  // stays.
  const u32 aligned = (block + 15) & ~15u;
  // With a piece size that is a multiple of 16, the extra 8 puts the second piece on an 8-byte
  // boundary that is not a 16-byte one.
  const u32 pieces[2] = {aligned, aligned + BoardPiece::kSize + 8};
  u32 models[2] = {};
  for (u32 i = 0; i < 2; ++i) {
    BoardPiece::Construct(pieces[i], board_);
    const u32 vector = Block(16);
    StoreVector4(vector, GuestVector4{1.0f, 2.0f, 3.0f, 1.0f});
    BoardPiece::SetPosition(pieces[i], vector);
    BoardPiece::SetHeading(pieces[i], 0.75f);
    BoardPiece::TurnBy(pieces[i], 0.25f);
    models[i] = AllocateMemory(sizeof(ModelObject));
    ModelObject::Construct(models[i], 0);
    BoardPiece::At(pieces[i]).model = models[i];
    BoardPiece::ApplyTransform(pieces[i]);
  }
  // The comparison is bitwise, so even a last-digit difference between the two alignments fails.
  EXPECT_EQ(std::memcmp(Translate<u8>(pieces[0] + 32), Translate<u8>(pieces[1] + 32), 16), 0) << "the rotation";
  EXPECT_EQ(std::memcmp(Translate<u8>(pieces[0] + 80), Translate<u8>(pieces[1] + 80), 16), 0) << "the position";
  // 0.75 and 0.25 are exact in binary, so their sum can be compared for equality.
  EXPECT_EQ(BoardPiece::At(pieces[1]).heading, 1.0f);
  const ModelObject& a = ModelObject::At(models[0]);
  const ModelObject& b = ModelObject::At(models[1]);
  EXPECT_EQ(std::memcmp(&a.position, &b.position, 16), 0);
  EXPECT_EQ(std::memcmp(&a.rotation, &b.rotation, 16), 0);
  EXPECT_EQ(b.position.y, 2.0f);
  for (const u32 model : models) {
    ModelObject::DeletingDestructor(model, 1);
  }
}

TEST_F(BoardPieceTest, SoundsAreKeyedByThePieceSoStoppingOneLeavesTheOtherPlaying) {
  const u32 first = Base();
  const u32 second = Base();
  BoardPiece::PlaySound(first, 12);
  BoardPiece::PlaySound(second, 12);
  EXPECT_EQ(sounds_->Entry(12, 0).source, first) << "the board's game object plays, with the piece as the key";
  EXPECT_TRUE(sounds_->Holds(12, first));
  EXPECT_TRUE(sounds_->Holds(12, second));

  BoardPiece::StopSound(first, 12);
  EXPECT_FALSE(sounds_->Holds(12, first));
  EXPECT_TRUE(sounds_->Holds(12, second)) << "the second piece's sound is its own";

  // The second piece still holds sound 12, so this call must do nothing. The first piece lost it
  // in the stop above, so the same call has to start it again.
  BoardPiece::PlaySoundOnce(second, 12);
  EXPECT_EQ(sounds_->Starts(12, second), 1u) << "already held: not started again";
  BoardPiece::PlaySoundOnce(first, 12);
  EXPECT_EQ(sounds_->Starts(12, first), 1u);

  BoardPiece::PlaySound(first, 19);
  BoardPiece::PlaySound(second, 19);
  BoardPiece::SetLoopLevel(first, 0.25f);
  EXPECT_EQ(sounds_->LastAttenuation(19, first), sounds_->Attenuation(0.25f));
  EXPECT_EQ(sounds_->LastAttenuation(19, second), sounds_->Attenuation(1.0f))
      << "only the piece's own loop is re-levelled";
  BoardPiece::ApplySound(second, 19, 0.75f);
  EXPECT_EQ(sounds_->LastParameter(19, second), 0.75f);
  // NaN marks a sound that was never given a parameter. It is tested with isnan because NaN
  // compares unequal even to itself.
  EXPECT_TRUE(std::isnan(sounds_->LastParameter(19, first)));
}

// About 17 single-precision steps at 1.0, enough for rounding in the sine, cosine and products.
constexpr f32 kSinglePrecision = 2e-6f;

// Compares component by component, so a quaternion and its negative count as different although
// they rotate alike. Callers that may get either must settle the sign first.
void ExpectQuaternion(const GuestVector4& q, f32 x, f32 y, f32 z, f32 w, const char* what) {
  EXPECT_NEAR(q.x, x, kSinglePrecision) << what;
  EXPECT_NEAR(q.y, y, kSinglePrecision) << what;
  EXPECT_NEAR(q.z, z, kSinglePrecision) << what;
  EXPECT_NEAR(q.w, w, kSinglePrecision) << what;
}

TEST_F(BoardPieceTest, SetHeadingBuildsTheQuaternionOfTheZRotation) {
  const u32 piece = Base();
  BoardPiece::SetHeading(piece, 0.0f);
  ExpectQuaternion(BoardPiece::At(piece).rotation, 0, 0, 0, 1, "heading 0: the identity");
  EXPECT_EQ(BoardPiece::At(piece).heading, 0.0f);

  const f32 quarter = std::numbers::pi_v<f32> / 2;
  BoardPiece::SetHeading(piece, quarter);
  // A quaternion holds the sine and cosine of half the angle: for pi/2 both are taken at pi/4,
  // about 0.7071.
  const f32 h = std::numbers::sqrt2_v<f32> / 2;
  ExpectQuaternion(BoardPiece::At(piece).rotation, 0, 0, h, h, "rows (0, 1, 0), (-1, 0, 0), (0, 0, 1)");
  EXPECT_EQ(BoardPiece::At(piece).heading, quarter);
}

TEST_F(BoardPieceTest, TwoTurnsEqualOneHeadingOfTheirSum) {
  struct Row {
    const char* name;
    f32 start;
    f32 d1;
    f32 d2;
  };
  // The third row ends at 3.5, beyond pi, and must stay 3.5 rather than become about -2.78.
  const Row rows[] = {
      {"from rest, two small steps", 0.0f, 0.1f, 0.2f},
      {"forward then back", 1.0f, 0.75f, -1.5f},
      {"past pi, not wrapped", 2.5f, 0.5f, 0.5f},
      {"negative headings", -0.5f, -1.0f, -0.25f},
  };
  for (const Row& row : rows) {
    const u32 turned = Base();
    BoardPiece::SetHeading(turned, row.start);
    BoardPiece::TurnBy(turned, row.d1);
    BoardPiece::TurnBy(turned, row.d2);
    const u32 set = Base();
    BoardPiece::SetHeading(set, row.start + row.d1 + row.d2);
    const GuestVector4& q = BoardPiece::At(set).rotation;
    EXPECT_FLOAT_EQ(BoardPiece::At(turned).heading, (row.start + row.d1) + row.d2) << row.name;
    // q and -q are the same rotation.
    const f32 sign =
        (q.w * BoardPiece::At(turned).rotation.w + q.z * BoardPiece::At(turned).rotation.z) < 0 ? -1.f : 1.f;
    // The dot product above leaves out x and y because they are zero for a turn about z. A
    // negative product means the two quaternions have opposite signs, so the expected one is
    // flipped before comparing.
    ExpectQuaternion(BoardPiece::At(turned).rotation, sign * q.x, sign * q.y, sign * q.z, sign * q.w, row.name);
  }
}

// Fixes the globals that UpdateTurn works with, so that step sizes can be worked out by hand: a
// rate of 0.125, a frame value of 1 and a snap tolerance of 0.001.
class TurnTest : public BoardPieceTest {
 protected:
  void SetUp() override {
    BoardPieceTest::SetUp();
    board_constants::TrackValueDivisor() = 0.125f;
    board_constants::SnapTolerance() = 0.001f;
    GetFrameStep().frameValue = 1.0f;
  }
  // SetHeading comes first so that the heading and rotation agree before the turn begins. The
  // target and flag are then written directly, without going through any call that starts a turn.
  u32 Turning(f32 from, f32 to) {
    const u32 piece = Base();
    BoardPiece::SetHeading(piece, from);
    BoardPiece::At(piece).targetHeading = to;
    BoardPiece::At(piece).turning = 1;
    return piece;
  }
};

TEST_F(TurnTest, FromThreeToMinusThreeTheTurnPassesZeroAndEndsExactlyOnTheTarget) {
  const u32 piece = Turning(3.0f, -3.0f);
  BoardPiece& p = BoardPiece::At(piece);
  bool passed_zero = false;
  f32 previous = p.heading;
  u32 frames = 0;
  // The cap of 1000 frames turns a turn that never settles into a failed assertion below instead
  // of an endless loop.
  for (; p.turning != 0 && frames < 1000; ++frames) {
    BoardPiece::UpdateTurn(piece);
    // The comparison is strict for the last frame too: the snap must still move the heading down
    // onto -3.
    EXPECT_LT(p.heading, previous) << "frame " << frames << ": always toward the target, the long way";
    if (previous > 0.0f && p.heading <= 0.0f) {
      passed_zero = true;
    }
    previous = p.heading;
  }
  EXPECT_TRUE(passed_zero) << "the numeric difference is -6: the turn goes through 0, not across pi";
  ASSERT_EQ(p.turning, 0) << "the turn ended within " << frames << " frames";
  EXPECT_EQ(p.heading, -3.0f) << "the snap sets the target exactly";
  const u32 reference = Base();
  BoardPiece::SetHeading(reference, -3.0f);
  // Bitwise equality with a piece set straight to -3 leaves no room for rounding error gathered
  // over the many small turns.
  EXPECT_EQ(std::memcmp(&p.rotation, &BoardPiece::At(reference).rotation, 16), 0)
      << "the quaternion is rebuilt from the target";
}

TEST_F(TurnTest, TheFirstFrameCoversTheRateTimesTheRemainingAngle) {
  const u32 piece = Turning(1.0f, 2.0f);
  BoardPiece::UpdateTurn(piece);
  // The remaining angle is 2 - 1 = 1, so the step is 1 * 0.125 = 0.125. That leaves 0.875, far
  // above the tolerance, and the flag stays set.
  EXPECT_FLOAT_EQ(BoardPiece::At(piece).lastTurnStep, 0.125f);
  EXPECT_FLOAT_EQ(BoardPiece::At(piece).heading, 1.125f);
  EXPECT_EQ(BoardPiece::At(piece).turning, 1);
}

// With a frame value of 0 each step is 0, so the remaining angle stays at 1.0 and the snap is not
// reached. Code that waits for the turning flag to drop will wait as long as the frame value is
// zero.
TEST_F(TurnTest, WithAZeroFrameValueTheTurnNeverEnds) {
  GetFrameStep().frameValue = 0.0f;
  const u32 piece = Turning(0.5f, 1.5f);
  for (u32 frame = 0; frame < 200; ++frame) {
    BoardPiece::UpdateTurn(piece);
  }
  EXPECT_EQ(BoardPiece::At(piece).turning, 1) << "never within the tolerance: still turning";
  EXPECT_EQ(BoardPiece::At(piece).heading, 0.5f);
  EXPECT_EQ(BoardPiece::At(piece).lastTurnStep, 0.0f);
}

TEST_F(TurnTest, ATargetEqualToTheHeadingEndsInTheFirstFrameAndAnIdlePieceIsLeftAlone) {
  const u32 piece = Turning(0.75f, 0.75f);
  BoardPiece::UpdateTurn(piece);
  EXPECT_EQ(BoardPiece::At(piece).turning, 0);
  EXPECT_EQ(BoardPiece::At(piece).heading, 0.75f);

  // A new target alone does not start a turn; the turning flag, cleared by the update above, has
  // to be set as well.
  BoardPiece::At(piece).targetHeading = 2.0f;
  BoardPiece::UpdateTurn(piece);
  EXPECT_EQ(BoardPiece::At(piece).heading, 0.75f) << "not turning: nothing moves";
}

}  // namespace
