/*
 * Drives the animated model list behind a beam's end effects, directly and, in two tests, through
 * BeamPiece::ShowEndEffect. Selecting a slot and an end reason makes or reuses one record and
 * holds it as pending, outside the list; selecting another pair first commits the old one to the
 * front of the list. Updates commit a pending record that is no longer wanted, count down the
 * modes of listed records and free finished ones while four or more exist. The fixture gives each
 * test an empty list inside a piece block filled by hand, not by BeamPiece::Construct.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "port/game/render/instance/render_instance.h"
#include "port/game/world/board/animated_model_list.h"
#include "port/game/world/board/beam_constants.h"
#include "port/game/world/board/beam_piece.h"
#include "port/game/world/board/board_test_support.h"
#include "testing/definition_list_builder.h"

namespace {

using orv::testing::DefinitionListBuilder;
using orv::testing::ImageBuilder;

// The two animation ids in each effect definition: a record of end reason 1 plays the first, one
// of end reason 2 the second.
constexpr u32 kOnPieceAnimation = 0x8836A4BD;
constexpr u32 kStoppedAnimation = 0xF7050A5B;

// The animation data the players read: a clip whose length slot answers.
u32 ClipLength(u32 /*clip*/) { return 30; }

// Only the variant and the effects list of the piece block are set here, so tests may call nothing
// that reads the path, the segments or the field.
class BeamEndEffectTest : public board_test::BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    DefinitionListBuilder builder(AllocateMemory);
    const BeamImageConstants& k = BeamImage();
    // The clip is an object whose third dispatch entry is bound to ClipLength; the first two
    // entries are 0 and must not be called.
    const u32 clip =
        image_.Object(image_.DispatchTable({0, 0, ImageBuilder::Bind(GuestEntry<&ClipLength>, "ClipLength")}), 16);
    for (u32 v = 0; v < 4; ++v) {
      // Both end effect tables get definitions for all four variants, so slots 0 to 3 find a model
      // and any later slot finds none.
      for (const u32 id : {u32{k.endEffectsA[v]}, u32{k.endEffectsB[v]}}) {
        const u32 item = builder.Add({id, {}, {kOnPieceAnimation, kStoppedAnimation}});
        const u32 table = Load<u32>(item + DefinitionListBuilder::kItemAnimations);
        // The entries of the two animations lie 12 bytes apart, and both point at the same clip.
        Store<u32>(table, clip);
        Store<u32>(table + 12, clip);
      }
    }
    definitions_ = builder.Build();
    piece_ = Block(BeamPiece::kSize);
    BeamPiece& b = BeamPiece::At(piece_);
    b.variant = 2;
    b.effects = AnimatedModelList{};
    // Without a definition list no record can be made, so this has to follow the reset of the list
    // above.
    b.effects.definitions = definitions_;
    list_ = piece_ + offsetof(BeamPiece, effects);
    frame_ = AllocateMemory(64);
    Frame(0.0f);
  }
  AnimatedModelList& List() { return AnimatedModelList::At(list_); }
  static AnimatedModelRecord& Record(u32 record) { return AnimatedModelRecord::At(record); }
  // A frame matrix whose every element is `tag` plus its index.
  void Frame(f32 tag) {
    // With tag 100 element 0 holds 100 and element 5 holds 105, so one element is enough to tell
    // which frame was copied.
    for (u32 i = 0; i < 16; ++i) Store<f32>(frame_ + 4 * i, tag + static_cast<f32>(i));
  }
  // Walks from the head, so the newest committed record comes first; the pending record is not
  // among them.
  std::vector<u32> Listed() {
    std::vector<u32> records;
    for (u32 r = List().head; r != 0; r = Record(r).next()) records.push_back(r);
    return records;
  }
  size_t Count(const std::string& prefix) const {
    size_t n = 0;
    // rfind with position 0 can match only at the start of the string, which makes this a prefix
    // test.
    for (const std::string& c : Calls()) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  // The pending record's frame rows, as the end effect of the normal
  // leaves them.
  std::array<std::array<f32, 4>, 4> ShownFrame(GuestVector4 normal, GuestVector4 point) {
    BeamPiece::ShowEndEffect(piece_, 2, &point, &normal);
    std::array<std::array<f32, 4>, 4> rows{};
    const u32 record = List().pending;
    // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded here
    // and zero rows are returned.
    EXPECT_NE(record, 0u);
    if (record == 0) return rows;
    for (u32 r = 0; r < 4; ++r) {
      for (u32 c = 0; c < 4; ++c) rows[r][c] = Record(record).frame[4 * r + c];
    }
    return rows;
  }

  u32 definitions_ = 0;
  u32 piece_ = 0;
  u32 list_ = 0;
  u32 frame_ = 0;
};

// Row 1 is the unit normal, row 0 the normal crossed with z, and row 2 the normal crossed with row
// 0. For {0.6, 0.8, 0} row 0 is {0.8, -0.6, 0}. For {0, 2, 1} the length is 2.236068, which gives
// 0.894427 and 0.447214. Along z the first cross product vanishes, so x stands in for row 0.
TEST_F(BeamEndEffectTest, TheFrameStandsOnTheEndNormal) {
  struct Row {
    const char* name;
    GuestVector4 normal;
    std::array<std::array<f32, 3>, 3> rows;
  };
  const Row rows[] = {
      {"along y", {0, 1, 0, 0}, {{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}},
      {"in the plane", {0.6f, 0.8f, 0, 0}, {{{0.8f, -0.6f, 0}, {0.6f, 0.8f, 0}, {0, 0, -1}}}},
      {"tilted, not unit", {0, 2, 1, 0}, {{{1, 0, 0}, {0, 0.894427f, 0.447214f}, {0, 0.447214f, -0.894427f}}}},
      {"a w component changes nothing", {0, 1, 0, 5}, {{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}},
      {"along z takes x as its first axis", {0, 0, 3, 0}, {{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}}},
  };
  for (const Row& r : rows) {
    // The variant and the reason stay the same from row to row, so the later rows also check that
    // an existing pending record takes over the new frame.
    const auto frame = ShownFrame(r.normal, {4, 5, 6, 0});
    for (u32 i = 0; i < 3; ++i) {
      for (u32 c = 0; c < 3; ++c) {
        EXPECT_NEAR(frame[i][c], r.rows[i][c], 1e-5f) << r.name << ": row " << i << " lane " << c;
      }
      EXPECT_EQ(frame[i][3], 0.0f) << r.name;
    }
    EXPECT_EQ(frame[3][0], 4.0f) << r.name;
    EXPECT_EQ(frame[3][1], 5.0f) << r.name;
    EXPECT_EQ(frame[3][2], 6.0f) << r.name;
    EXPECT_EQ(frame[3][3], 1.0f) << r.name << ": the end point's w is always 1";
  }
}

TEST_F(BeamEndEffectTest, ANormalWithoutLengthShowsNoEffect) {
  const GuestVector4 point{1, 2, 3, 0};
  const GuestVector4 zero{0, 0, 0, 0};
  BeamPiece::ShowEndEffect(piece_, 2, &point, &zero);
  EXPECT_EQ(List().pending, 0u);
  EXPECT_EQ(List().count, 0);
}

TEST_F(BeamEndEffectTest, TheRecordOfTheVariantAndReasonCarriesItsTablesModel) {
  AnimatedModelList::Select(list_, 2, 2, frame_);
  const u32 record = List().pending;
  ASSERT_NE(record, 0u);
  const AnimatedModelRecord& r = Record(record);
  EXPECT_EQ(r.slot, 2u);
  EXPECT_EQ(r.endReason, 2u);
  EXPECT_EQ(List().count, 1);
  EXPECT_EQ(List().waiting, 1);
  ASSERT_NE(r.animated.model, 0u);
  // The model is recognised by name: the word at +36 of its first instance leads to a named node
  // record, whose name has to be the id at index 2 of the second effect table.
  EXPECT_EQ(Load<u32>(NodeList::NamedRecord(Load<u32>(ModelObject::At(r.animated.model).firstInstance + 36)) +
                      NodeList::kRecordNameOffset),
            u32{BeamImage().endEffectsB[2]});
  EXPECT_EQ(r.animated.animationId, kStoppedAnimation) << "end reason 2 plays its animation";
  EXPECT_EQ(r.animated.ownTransform, 0u) << "the model follows the record's frame";
  EXPECT_EQ(f32{r.frame[5]}, 5.0f);

  // Another pair pushes the first record into the list, while the new one stays pending and so is
  // missing from Listed().
  AnimatedModelList::Select(list_, 1, 1, frame_);
  EXPECT_EQ(Record(List().pending).animated.animationId, kOnPieceAnimation);
  EXPECT_EQ(Listed(), std::vector<u32>{record}) << "the first was committed";
}

TEST_F(BeamEndEffectTest, SelectingThePairAgainMovesItButDoesNotRestartIt) {
  AnimatedModelList::Select(list_, 0, 2, frame_);
  const u32 record = List().pending;
  // The first selection has made its own calls; clearing them leaves only those of the second to
  // be counted.
  ClearCalls();
  Frame(100.0f);
  AnimatedModelList::Select(list_, 0, 2, frame_);
  EXPECT_EQ(List().pending, record);
  EXPECT_EQ(List().count, 1);
  EXPECT_EQ(f32{Record(record).frame[0]}, 100.0f) << "the new frame is copied";
  EXPECT_EQ(Count("InstanceGroup::Play"), 0u);
}

TEST_F(BeamEndEffectTest, AReusedRecordComesBackOutOfTheList) {
  AnimatedModelList::Select(list_, 0, 2, frame_);
  const u32 first = List().pending;
  AnimatedModelList::Select(list_, 0, 1, frame_);
  const u32 second = List().pending;
  // The first record was committed when the second was selected. Selecting its pair again commits
  // the second and unlinks the first, whose links must both be 0 while it is pending.
  AnimatedModelList::Select(list_, 0, 2, frame_);
  EXPECT_EQ(List().pending, first);
  EXPECT_EQ(Listed(), std::vector<u32>{second});
  EXPECT_EQ(List().tail, second);
  EXPECT_EQ(List().count, 2) << "no third record";
  EXPECT_EQ(Record(first).next(), 0u);
  EXPECT_EQ(Record(first).previous(), 0u);
}

TEST_F(BeamEndEffectTest, OnlyEndReasonsOneAndTwoAndAListWithDefinitionsMakeRecords) {
  for (const u32 reason : {0u, 3u}) {
    AnimatedModelList::Select(list_, 0, reason, frame_);
    EXPECT_EQ(List().pending, 0u) << "end reason " << reason;
  }
  EXPECT_EQ(AnimatedModelList::GetOrCreate(list_, 0, 0), 0u);
  // The slot and reason used next are valid ones, so only the absent definition list can be what
  // prevents the record.
  List().definitions = 0;
  AnimatedModelList::Select(list_, 0, 2, frame_);
  EXPECT_EQ(List().pending, 0u);
  EXPECT_EQ(List().count, 0);
}

TEST_F(BeamEndEffectTest, AtMost21RecordsAreMade) {
  // Slots past the tables make records without models.
  for (u32 slot = 0; slot < 21; ++slot) {
    AnimatedModelList::Select(list_, slot, 2, frame_);
    ASSERT_NE(List().pending, 0u) << "slot " << slot;
  }
  EXPECT_EQ(List().count, 21);
  const u32 pending = List().pending;
  // The pending record is committed before the limit is met, so a refused selection still empties
  // the pending place and leaves the count at 21.
  AnimatedModelList::Select(list_, 30, 2, frame_);
  EXPECT_EQ(List().pending, 0u) << "the previous pending record was committed, no new one made";
  EXPECT_EQ(Listed().front(), pending);
  EXPECT_EQ(List().count, 21);
  EXPECT_EQ(Record(Listed().back()).animated.state, 1) << "slot 0's record has its model";
  EXPECT_EQ(Record(pending).animated.state, 0) << "slot 20 has no table entry";
}

TEST_F(BeamEndEffectTest, FinishedRecordsAreRetiredAfterTheirGraceWhileFourOrMoreExist) {
  struct Row {
    const char* name;
    u8 mode;
    u32 updates;  // until the newest record goes
  };
  const Row rows[] = {{"mode 0", 0, 1}, {"mode 2", 2, 3}, {"mode 3", 3, 4}};
  for (const Row& r : rows) {
    // The rows share one list, so the records of the previous row have to go first.
    AnimatedModelList::DestroyAll(list_);
    for (u32 slot = 0; slot < 4; ++slot) {
      AnimatedModelList::Select(list_, slot, 2, frame_);
    }
    // Select leaves the fourth record pending; committing it by hand puts all four in the list
    // before any update runs.
    AnimatedModelList::CommitPending(list_, 0);
    std::vector<u32> records = Listed();
    ASSERT_EQ(records.size(), 4u);
    for (u32 rec : records) {
      Record(rec).animated.state = 1;  // finished
      Record(rec).mode = 50;
    }
    // The other three wait with mode 50, so only the newest can fall due. A record of mode n goes
    // in update n + 1: mode 2 drops to 1, then to 0, and the third update removes it.
    Record(records[0]).mode = r.mode;
    for (u32 u = 1; u < r.updates; ++u) {
      AnimatedModelList::Update(list_);
      ASSERT_EQ(Listed().size(), 4u) << r.name << ": kept in update " << u;
    }
    AnimatedModelList::Update(list_);
    EXPECT_EQ(Listed().size(), 3u) << r.name;
    EXPECT_EQ(List().count, 3) << r.name;
    EXPECT_EQ(Listed().front(), records[1]) << r.name << ": the newest went";
  }
}

TEST_F(BeamEndEffectTest, WithFourFinishedRecordsAnUpdateRemovesOneAndThreeStay) {
  for (u32 slot = 0; slot < 4; ++slot) {
    AnimatedModelList::Select(list_, slot, 2, frame_);
  }
  AnimatedModelList::CommitPending(list_, 0);
  // All four are due at once, yet only one goes, because the removal brings the count down to
  // three.
  for (u32 rec : Listed()) {
    Record(rec).animated.state = 1;
    Record(rec).mode = 0;
  }
  const u32 before = UsedBlocks();
  AnimatedModelList::Update(list_);
  EXPECT_EQ(Listed().size(), 3u);
  EXPECT_LT(UsedBlocks(), before) << "the record and its model are freed";
  for (u32 i = 0; i < 5; ++i) AnimatedModelList::Update(list_);
  EXPECT_EQ(Listed().size(), 3u) << "three finished records are kept frame after frame";
}

TEST_F(BeamEndEffectTest, APendingRecordIsCommittedByTheUpdateWithItsMode) {
  // Not selected again this frame: committed at once with mode 2.
  AnimatedModelList::Select(list_, 0, 2, frame_);
  const u32 record = List().pending;
  // Clearing the mark that Select sets stands for a frame in which the beam no longer asked for
  // this effect.
  List().waiting = 0;
  AnimatedModelList::Update(list_);
  EXPECT_EQ(List().pending, 0u);
  EXPECT_EQ(Listed(), std::vector<u32>{record});
  EXPECT_EQ(Record(record).mode, 1) << "committed with mode 2, counted down in the same update's walk";

  // Selected every frame: kept pending while it runs, committed with mode 3
  // in the update after it stops.
  AnimatedModelList::Select(list_, 1, 2, frame_);
  const u32 held = List().pending;
  for (u32 i = 0; i < 3; ++i) {
    // Select has to come before each update, since it renews the waiting mark that keeps the
    // record pending.
    AnimatedModelList::Select(list_, 1, 2, frame_);
    AnimatedModelList::Update(list_);
    ASSERT_EQ(List().pending, held) << "frame " << i;
  }
  Record(held).animated.state = 1;
  AnimatedModelList::Select(list_, 1, 2, frame_);
  AnimatedModelList::Update(list_);
  EXPECT_EQ(List().pending, 0u);
  EXPECT_EQ(Listed().front(), held);
  EXPECT_EQ(Record(held).mode, 2) << "committed with mode 3, counted down in the same walk";
}

TEST_F(BeamEndEffectTest, DrawingShowsThePendingAndTheListedStartedRecords) {
  AnimatedModelList::Select(list_, 0, 2, frame_);
  AnimatedModelList::Select(list_, 1, 2, frame_);
  AnimatedModelList::Select(list_, 2, 2, frame_);
  const std::vector<u32> listed = Listed();
  ASSERT_EQ(listed.size(), 2u);
  Record(List().pending).animated.state = 3;
  Record(listed[0]).animated.state = 2;
  // States 3 and 2 are drawn, one pending and one listed; state 1 is not, which leaves two draws
  // for three records.
  Record(listed[1]).animated.state = 1;
  ClearCalls();
  AnimatedModelList::Draw(list_);
  EXPECT_EQ(Count("DrawNodeChildren"), 2u);
}

}  // namespace
