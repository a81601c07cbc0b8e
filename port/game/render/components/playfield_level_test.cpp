// Playfield level files of versions 2 to 7 in a package made with the
// package tool, loaded through the file layer and the resource manager:
// limits, timings, the board's size and every kind's fields, and files that
// claim more than they hold.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/options/options_record.h"
#include "port/game/render/components/playfield_scene_test_support.h"
#include "port/game/world/board/beam_piece.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_loader.h"
#include "port/game/world/resources/resource_manager.h"
#include "testing/file_roots.h"
#include "testing/level_file_builder.h"
#include "tools/package/package_builder.h"

namespace {

using namespace playfield_scene_test;
using orv::testing::ImageBuilder;
using orv::testing::LevelFault;
using orv::testing::LevelFileBuilder;
using orv::testing::LevelRecord;
using orv::testing::ScopedFileRoots;
using orv::testing::ScopedLogCapture;

constexpr f32 kScale = playfield::kLevelScale;
// No case here yields this limit: the one-player rule ends at 11 and the files give 1 to 3 and 20
// to 22. Reading 77 back therefore means that no limit was written.
constexpr u32 kSentinelLimit = 77;
constexpr f32 kSentinelTime = -5.0f;

class PlayfieldLevelTest : public PlayfieldSceneTest {
 protected:
  void SetUp() override {
    PlayfieldSceneTest::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
    // LoadLevel returns silently when FileSystemInstance() gives 0, so a layer has to exist before
    // a test loads anything.
    layer_ = FileSystem::Create();
    ASSERT_NE(layer_, 0u);
    FileSystem::Init(layer_);
    // Levels are single files; the program's table gives kind 1 to the
    // scene bundle.
    ResourceLoadStepTable().get()[1] =
        ImageBuilder::Bind(GuestEntry<&ResourceLoader::SingleFileStep>, "ResourceLoader::SingleFileStep");
    ResourceUnloadTable().get()[1] =
        ImageBuilder::Bind(GuestEntry<&ResourceLoader::SingleFileUnload>, "ResourceLoader::SingleFileUnload");
    Register(MakeScene());
    Store<u32>(kOptionBlockAddress, 0);
    GetOptionBlock().featureBits = 0;
    // The GetOptionBlock() call above sets the progress bit itself, so the word is cleared a
    // second time. Otherwise a test could not tell whether the load had used the options.
    Store<u32>(kOptionBlockAddress, 0);
    for (u32 k = 0; k < 3; ++k) {
      P::SlotLimit(k) = kSentinelLimit;
    }
    P::LevelTiming() = kSentinelTime;
    P::TimeLimit() = kSentinelTime;
    P::Kind9LevelValue(0) = kSentinelTime;
    P::Kind9LevelValue(1) = kSentinelTime;
  }
  // Undoes SetUp in reverse: the scene goes first, then the file layer, and the file roots last
  // before the base fixture.
  void TearDown() override {
    DestroyScene();
    FileSystem::Destroy();
    roots_.reset();
    PlayfieldSceneTest::TearDown();
  }

  // The file in a package of its own, loaded as the level of that name;
  // the load leaves no entry behind and, unless `errors`, logs no error.
  void LoadFile(const std::vector<u8>& file, bool errors = false) {
    // The counter gives each load a name of its own, so one test can load many files without
    // meeting an earlier one. It is raised here, so the package's number is one higher: level0.lvl
    // lies in levels1.pkg.
    const std::string name = "level" + std::to_string(loads_++) + ".lvl";
    orv::tools::PackageBuilder package;
    package.Add(name, file);
    const std::string pkg = "levels" + std::to_string(loads_) + ".pkg";
    ScopedFileRoots::Write(roots_->game() / pkg, package.Build());
    FileSystem::MountPackage(layer_, image_.Text(pkg));
    // The previous load's scene is removed first, so a model found in slot 0 afterwards was built
    // by this load.
    DestroyScene();
    ScopedLogCapture capture;
    P::LoadLevel(mode_, image_.Text(name));
    EXPECT_EQ(ResourceManager::FindEntry(layer_, ResourceManager::KeyOf(image_.Text(name))), 0u)
        << "the level's reference is dropped";
    u32 error_lines = 0;
    const std::vector<std::string> messages = capture.Messages();
    const std::vector<int> levels = capture.Levels();
    for (size_t i = 0; i < levels.size(); ++i) {
      // Warnings do not count. Records of a kind above 15 only log a warning, so a file with such
      // records still passes with `errors` left false.
      if (levels[i] >= static_cast<int>(spdlog::level::err)) {
        ++error_lines;
        last_error_ = messages[i];
      }
    }
    // Checks for exactly one error, not at least one: a refused file must stop at its first failed
    // check.
    EXPECT_EQ(error_lines, errors ? 1u : 0u);
  }
  std::vector<u32> Limits() const { return {P::SlotLimit(0), P::SlotLimit(1), P::SlotLimit(2)}; }
  u32 PieceAt(u32 row, u32 column) const { return Board::GetPieceAt(mode_ + P::kBoard, row, column); }
  // The list holds four-byte piece addresses, so the distance between its ends is divided by 4.
  u32 PieceCount() const { return (TheBoard().piecesEnd - TheBoard().piecesBegin) / 4; }
  static LevelRecord Piece(u32 kind, u8 row, u8 column) {
    LevelRecord r;
    r.kind = kind;
    r.row = row;
    r.column = column;
    return r;
  }

  std::unique_ptr<ScopedFileRoots> roots_;
  u32 layer_ = 0;
  u32 loads_ = 0;
  std::string last_error_;
};

// The file's 20, 21 and 22 are stored first and then replaced by the difficulty's limits. The
// highest set bit decides: bits 3 give difficulty 2 and limits 2, 4, 10, while bits 7 give
// difficulty 3 and limits 3, 5, 11. Difficulty 1 leaves the first limit at 0.
TEST_F(PlayfieldLevelTest, OnePlayerLimitsComeFromTheDifficultyAndMarkTheProgress) {
  struct Case {
    u32 bits;
    std::vector<u32> limits;
  };
  const Case cases[] = {
      {0, {0, 0, 8}}, {1, {0, 3, 9}}, {2, {2, 4, 10}}, {3, {2, 4, 10}}, {4, {3, 5, 11}}, {7, {3, 5, 11}},
  };
  for (const Case& c : cases) {
    GetOptionBlock().featureBits = c.bits;
    // Must follow the featureBits line, whose access to the option block already sets the progress
    // bit that is checked below.
    Store<u32>(kOptionBlockAddress, 0);
    LoadFile(LevelFileBuilder(2).Limits(20, 21, 22).Build());
    EXPECT_EQ(Limits(), c.limits) << "bits " << c.bits;
    EXPECT_EQ(Load<u32>(kOptionBlockAddress) & 1, 1u) << "the progress bit";
  }
}

// With two players SetLimits returns before it touches the option block, which keeps the progress
// bit at 0. Feature bits of 4 would show up as 3, 5, 11 if the one-player rule ran after all.
TEST_F(PlayfieldLevelTest, TwoPlayerLimitsComeFromTheFileAndLeaveTheProgressBit) {
  SetTwoPlayers(1);
  GetOptionBlock().featureBits = 4;
  Store<u32>(kOptionBlockAddress, 0);
  LoadFile(LevelFileBuilder(2).Limits(20, 21, 22).Build());
  EXPECT_EQ(Limits(), (std::vector<u32>{20, 21, 22}));
  EXPECT_EQ(Load<u32>(kOptionBlockAddress), 0u);
  // Without the limits' words the limits stay.
  LoadFile(LevelFileBuilder(2).ExtraWords({9}).Build());
  // One extra word makes a block of 4 bytes, and limits are read only from a block longer than 4,
  // so the values of the load before remain.
  EXPECT_EQ(Limits(), (std::vector<u32>{20, 21, 22}));
}

TEST_F(PlayfieldLevelTest, TheBoardSizeChoosesTheSmallOrTheLargeBoard) {
  struct Case {
    u8 size;
    s32 columns;
    s32 rows;
  };
  // Only a size of exactly 10 selects the small board. 11 and 0 both get the large one, so the
  // byte is a switch and not a measure.
  for (const Case& c : {Case{10, 10, 8}, Case{12, 12, 10}, Case{0, 12, 10}, Case{11, 12, 10}}) {
    LoadFile(LevelFileBuilder(3).BoardSize(c.size).Build());
    EXPECT_EQ(Field().columns, c.columns) << int{c.size};
    EXPECT_EQ(Field().rows, c.rows) << int{c.size};
    EXPECT_NE(Slot(0).model, 0u) << "the scene is built";
  }
}

// Five extra words put the limits in words 0 to 2, the timing in word 3 and the time limit in word
// 4. Version 5 carries the same words but reads no timing from them.
TEST_F(PlayfieldLevelTest, VersionsSixAndSevenSetTheTimingsFromWhereTheExtraWordsStand) {
  struct Case {
    u16 version;
    std::vector<u32> extra;
    f32 timing;
    f32 limit;
  };
  const Case cases[] = {
      {5, {1, 2, 3, 400, 500}, kSentinelTime, kSentinelTime},
      {6, {1, 2, 3, 400, 500}, 400 * kScale, kSentinelTime},
      {7, {1, 2, 3, 400, 500}, 400 * kScale, 500 * kScale},
      // A block of one word holds no limits: the timings are words 0 and 1,
      // the second the first record's kind.
      {7, {600}, 600 * kScale, 2 * kScale},
  };
  for (const Case& c : cases) {
    P::LevelTiming() = kSentinelTime;
    P::TimeLimit() = kSentinelTime;
    LevelFileBuilder file(c.version);
    // The record is needed by the last case: its kind, 2, is the word that gets read as the time
    // limit. Without a record the file would end after 20 bytes, the reading would need 24, and
    // the load would be refused.
    file.ExtraWords(c.extra).Add(Piece(2, 1, 1));
    LoadFile(file.Build());
    EXPECT_EQ(f32{P::LevelTiming()}, c.timing) << c.version << " " << c.extra.size();
    EXPECT_EQ(f32{P::TimeLimit()}, c.limit) << c.version << " " << c.extra.size();
  }
}

TEST_F(PlayfieldLevelTest, PiecesAreTurnedAndTakeTheirKindsValues) {
  LevelRecord beam = Piece(12, 0, 0);
  beam.angle = 1.25f;
  beam.param = 2;
  LevelRecord sw = Piece(5, 0, 1);
  sw.param = 3;
  sw.extra = {200, 300, 0, 0, 0, 0};
  LevelRecord timed = Piece(10, 0, 2);
  timed.amount = 250;
  LevelRecord gate = Piece(9, 0, 3);
  gate.extra = {10, 20, 30, 40, 50, 60};
  struct Case {
    u16 version;
    bool ranges;
    bool amount;
    bool gateValues;
  };
  // The fields do not simply add up with the version. A timed piece's interval is read from
  // version 3 and the gate's values from version 4, but a switch's two times at version 5 alone,
  // so version 6 leaves them out again.
  for (const Case& c : {Case{3, false, true, false}, Case{4, false, true, true}, Case{5, true, true, true},
                        Case{6, false, true, true}}) {
    P::Kind9LevelValue(0) = kSentinelTime;
    LoadFile(LevelFileBuilder(c.version).Add(beam).Add(sw).Add(timed).Add(gate).Build());
    ASSERT_EQ(PieceCount(), 4u) << c.version;
    const BoardPiece& b = BoardPiece::At(PieceAt(0, 0));
    EXPECT_EQ(f32{b.heading}, 1.25f);
    EXPECT_EQ(f32{b.spareHeading}, 1.25f);
    EXPECT_EQ(BeamPiece::At(PieceAt(0, 0)).variant, 2u) << "a beam's parameter word";
    const SwitchPiece& s = SwitchPiece::At(PieceAt(0, 1));
    EXPECT_EQ(s.variant, 3u) << "a switch's count word";
    // Compares a truth value with the flag, so where the flag is false it only asks that the two
    // times do not both match the file.
    EXPECT_EQ(f32{s.pressTime} == 200 * kScale && f32{s.releaseTime} == 300 * kScale, c.ranges) << c.version;
    EXPECT_EQ(f32{TimedTurningPiece::At(PieceAt(0, 2)).interval} == 250 * kScale, c.amount) << c.version;
    const GatePiece& g = GatePiece::At(PieceAt(0, 3));
    EXPECT_EQ(f32{g.divisor} == 10 * kScale && f32{g.closingTime} == 20 * kScale &&
                  f32{g.ownCellContact} == 30 * kScale && f32{g.neighbourContact} == 40 * kScale,
              c.gateValues)
        << c.version;
    EXPECT_EQ(f32{P::Kind9LevelValue(0)}, c.gateValues ? 50 * kScale : kSentinelTime) << c.version;
    if (c.gateValues) {
      EXPECT_EQ(f32{P::Kind9LevelValue(1)}, 60 * kScale);
    }
  }
}

// The fourth linked satellite raises the counter to 4, which clears both the counter and the
// current centre. The fifth then finds no centre and stays unlinked. The next kind-7 record
// becomes the new centre, and its satellite starts again at index 0.
TEST_F(PlayfieldLevelTest, ARingHoldsAtMostFourSatellites) {
  LevelFileBuilder file(4);
  file.Add(Piece(7, 5, 5));
  for (u8 k = 0; k < 5; ++k) {
    file.Add(Piece(8, 6, k));
  }
  file.Add(Piece(7, 9, 9)).Add(Piece(8, 10, 0));
  LoadFile(file.Build());
  const ControllerPiece& first = ControllerPiece::At(PieceAt(5, 5));
  for (u8 k = 0; k < 4; ++k) {
    EXPECT_EQ(first.linkedPieces[k], PieceAt(6, k)) << k;
    EXPECT_EQ(BoardPiece::At(PieceAt(6, k)).active, 0) << "a satellite is its centre's";
  }
  EXPECT_EQ(BoardPiece::At(PieceAt(6, 4)).active, 1) << "the fifth stays where it was started";
  const ControllerPiece& second = ControllerPiece::At(PieceAt(9, 9));
  EXPECT_EQ(second.linkedPieces[0], PieceAt(10, 0));
}

TEST_F(PlayfieldLevelTest, TwoCellPiecesAndTargetLinksComeWithTheirVersions) {
  LevelRecord decoration = Piece(11, 3, 3);
  // The first two extra words are the row and column of the second cell, here 3 and 4, right
  // beside the first cell.
  decoration.extra = {3, 4, 0, 0, 0, 0};
  decoration.targetRow = 7;
  decoration.targetColumn = 7;
  LevelRecord prop = Piece(3, 1, 1);
  prop.targetRow = 2;
  prop.targetColumn = 2;
  LevelRecord stray = Piece(3, 1, 2);
  stray.targetRow = 5;  // a turning piece, no switch
  stray.targetColumn = 5;
  LevelRecord off = Piece(3, 1, 3);
  off.targetRow = 20;
  off.targetColumn = 2;
  struct Case {
    u16 version;
    bool twoCell;
    bool links;
  };
  // Version 4 places the two-cell piece but links nothing; links start at version 5. The switches
  // come after the pieces that point to them, which works because linking is a second pass over
  // the records, run once all pieces are placed.
  for (const Case& c : {Case{3, false, false}, Case{4, true, false}, Case{5, true, true}, Case{7, true, true}}) {
    LoadFile(LevelFileBuilder(c.version)
                 .Add(decoration)
                 .Add(prop)
                 .Add(stray)
                 .Add(off)
                 .Add(Piece(4, 2, 2))
                 .Add(Piece(14, 7, 7))
                 .Add(Piece(2, 5, 5))
                 .Build());
    EXPECT_EQ(PieceAt(3, 3) != 0u && PieceAt(3, 4) == PieceAt(3, 3), c.twoCell) << c.version;
    EXPECT_EQ(BoardPiece::At(PieceAt(1, 1)).word108, c.links ? PieceAt(2, 2) : 0u) << c.version;
    // At version 3 the decoration is not placed and its cell gives 0, so there is no piece to read
    // a link from.
    if (c.twoCell) {
      EXPECT_EQ(BoardPiece::At(PieceAt(3, 3)).word108, c.links ? PieceAt(7, 7) : 0u) << c.version;
    }
    EXPECT_EQ(BoardPiece::At(PieceAt(1, 2)).word108, 0u);
    EXPECT_EQ(BoardPiece::At(PieceAt(1, 3)).word108, 0u);
  }
}

// Kinds are compared unsigned, so 0xFFFFFFFF counts as above 15 and not as -1. A record that
// cannot be placed does not end the load: the last one still gets its piece.
TEST_F(PlayfieldLevelTest, KindsAboveFifteenAndCellsPastTheGridAreNotPlaced) {
  LoadFile(LevelFileBuilder(4)
               .Add(Piece(16, 1, 1))
               .Add(Piece(0xFFFFFFFF, 1, 2))
               .Add(Piece(2, 20, 0))
               .Add(Piece(2, 0, 200))
               .Add(Piece(2, 4, 4))
               .Build());
  EXPECT_EQ(PieceCount(), 1u);
  EXPECT_NE(PieceAt(4, 4), 0u);
}

TEST_F(PlayfieldLevelTest, AFileThatClaimsMoreThanItHoldsChangesNothing) {
  struct Case {
    u16 version;
    LevelFault fault;
    const char* bound;
  };
  // The third field is a word the refusal must contain. The wrapping counts need the size worked
  // out in 64 bits: for instance, 0x10000000 records of 16 bytes make 2^32 bytes, which would be 0
  // in 32 bits and pass as fitting.
  const Case cases[] = {
      {2, LevelFault::kCutHeader, "header"},       {5, LevelFault::kVersionOne, "version"},
      {4, LevelFault::kExtraPastEnd, "extra"},     {2, LevelFault::kRecordsPastEnd, "records"},
      {3, LevelFault::kRecordsPastEnd, "records"}, {6, LevelFault::kRecordsPastEnd, "records"},
      {2, LevelFault::kCountWraps, "records"},     {4, LevelFault::kCountWraps, "records"},
      {4, LevelFault::kShortRecords, "shorter"},   {7, LevelFault::kShortRecords, "shorter"},
  };
  // With one player the valid load below would write the difficulty's limits. With two players and
  // no limits in that file, the sentinels survive it and can be checked after every refusal.
  SetTwoPlayers(1);
  // A valid load sets the small board with no pieces. The broken files ask for size 12, so a
  // column count still at 10 shows that none of them reached the rebuild.
  LoadFile(LevelFileBuilder(2).BoardSize(10).Build());
  for (const Case& c : cases) {
    LoadFile(LevelFileBuilder(c.version)
                 .BoardSize(12)
                 .Limits(1, 2, 3)
                 .Timings(4, 5)
                 .Add(Piece(2, 1, 1))
                 .Break(c.fault)
                 .Build(),
             true);
    // The message itself starts with a capital "Level", so the lower-case word can only come from
    // the file's name.
    EXPECT_NE(last_error_.find("level"), std::string::npos) << last_error_;
    EXPECT_NE(last_error_.find(c.bound), std::string::npos) << last_error_;
    EXPECT_EQ(PieceCount(), 0u) << c.bound;
    EXPECT_EQ(Limits(), (std::vector<u32>{kSentinelLimit, kSentinelLimit, kSentinelLimit})) << c.bound;
    EXPECT_EQ(f32{P::LevelTiming()}, kSentinelTime);
    EXPECT_EQ(f32{P::TimeLimit()}, kSentinelTime);
    EXPECT_EQ(Field().columns, 10) << "no scene is built";
    EXPECT_EQ(Slot(0).model, 0u);
  }
}

// Calls LoadLevel directly, since LoadFile would first create the file. The lookup gives no data,
// yet the release still has to run, or the entry made by the acquire would stay behind.
TEST_F(PlayfieldLevelTest, AMissingLevelPlacesNothingAndKeepsNoReference) {
  ScopedLogCapture capture;
  P::LoadLevel(mode_, image_.Text("absent.lvl"));
  EXPECT_EQ(ResourceManager::FindEntry(layer_, ResourceManager::KeyOf(image_.Text("absent.lvl"))), 0u);
  EXPECT_EQ(PieceCount(), 0u);
  EXPECT_EQ(Limits(), (std::vector<u32>{kSentinelLimit, kSentinelLimit, kSentinelLimit}));
}

}  // namespace
