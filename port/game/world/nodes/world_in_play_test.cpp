// A whole world in play: a world file from the builder is loaded, walkers
// are added at intervals onto its spawn markers, and the world runs 600
// frames to its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "port/game/world/nodes/node_memory.h"
#include "port/game/world/nodes/node_set_reader.h"
#include "port/game/world/nodes/node_test_support.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"
#include "port/game/world/nodes/walker_test_support.h"
#include "testing/world_file_builder.h"

namespace {

using node_test::Call;
using node_test::Calls;
using node_test::NodeTest;
namespace builder = orv::testing;

// The golden log, made by running this test once and keeping its output
// (written beside the test binary as world_in_play.actual.log).
std::filesystem::path GoldenLog() { return std::filesystem::path(NODES_TESTDATA) / "world_in_play.log"; }

constexpr int kFrames = 600;
constexpr f32 kDt = 1.0f / 60.0f;
constexpr int kSpawnInterval = 30;
constexpr int kLastSpawnFrame = 240;
constexpr int kDeadlyFrame = 60;  // the cell under the second walker is taken

class WorldInPlayTest : public NodeTest {
 protected:
  // 8 columns by 6 rows; the last column's cells are exits leading out to
  // the right; two spawn markers on the first column; a meter gauge.
  std::vector<u8> WorldFile() {
    builder::WorldFileFields f;
    f.columns = 8;
    f.rows = 6;
    const u32 cells = builder::WorldCellCount(f);
    f.cellFlags.assign(cells, 0);
    f.routeStates.assign(cells, 0);
    for (u32 row = 0; row < 5; ++row) {
      const u32 cell = 3 * 11 + 6 + row;  // column 7
      f.cellFlags[cell] = 0x08;
      f.routeStates[cell] = 0x02 | (2 << 5);
    }
    for (u8 row : {u8{1}, u8{4}}) {
      builder::WorldNodeRecord marker;
      marker.kind = 0;
      marker.column = 0;
      marker.row = row;
      marker.direction = 5;
      marker.data = {0};
      f.nodes.push_back(marker);
    }
    builder::WorldNodeRecord gauge;
    gauge.kind = 1;
    gauge.classByte = MeterGaugeNode::kStyle;
    gauge.data = builder::WorldWords({std::bit_cast<u32>(0.0f), std::bit_cast<u32>(100.0f), 0});
    f.nodes.push_back(gauge);
    return builder::WorldFile(f);
  }

  u32 LoadWorld() {
    const std::vector<u8> file = WorldFile();
    u32 reader = NodeSetReader::Construct(image_.Reserve(sizeof(NodeSetReader), 4));
    u32 data = image_.Bytes(file.data(), static_cast<u32>(file.size()));
    u32 set = NodeSetReader::Load(reader, data, static_cast<u32>(file.size()), sink_, 1);
    EXPECT_NE(set, 0u);
    return set;
  }

  struct Run {
    std::string log;
    std::vector<u32> walkers;
    bool allocated_in_steady_state = false;
    u32 set = 0;
  };

  std::string Name(u32 node, const std::vector<u32>& walkers, u32 set) {
    if (node == 0) {
      return "-";
    }
    for (size_t i = 0; i < walkers.size(); ++i) {
      if (walkers[i] == node) {
        return "walker " + std::to_string(i);
      }
    }
    return NodeRoot(node).owner == set ? "kind " + std::to_string(NodeRoot(node).kind) : "other";
  }

  Run Play() {
    Run run;
    Calls().clear();
    run.set = LoadWorld();
    const u32 set = run.set;
    TypeNodeSet& s = NodeSet(set);
    // Links from the flags, a running world with a time limit of six
    // seconds and a meter that three exits fill.
    RouteField::RecomputeLinks(set + offsetof(TypeNodeSet, routeField), s.cellFlags, 0, s.grid.cellCount);
    s.settings[0] = std::bit_cast<u32>(6.0f);
    s.settings[3] = std::bit_cast<u32>(30.0f);
    s.runState = 1;
    const u32 record = RecordTableAddress(RecordTables().variantObjectKind1);
    Store<f32>(record + 0, 3.0f);   // base speed
    Store<f32>(record + 4, 10.0f);  // meter gain
    Store<f32>(record + 8, 0.5f);   // spin rate
    Store<f32>(record + 16, 1.0f);  // follow distance
    Store<f32>(record + 20, 2.0f);  // search radius

    size_t seen = 0;
    u32 requests = 0;
    std::array<u32, 6> use{};
    std::ostringstream log;
    for (int frame = 0; frame < kFrames; ++frame) {
      if (frame % kSpawnInterval == 0 && frame <= kLastSpawnFrame) {
        const u32 marker = TypeNodeSet::PickMarker(set, static_cast<s32>(run.walkers.size() % 2));
        u32 node = VariantObjectKind1::Construct(NewNode(sizeof(VariantObjectKind1)), 0,
                                                 TypeNodeSet::MarkerFacing(marker, set));
        EXPECT_TRUE(TypeNodeSet::AttachNode(set, node));
        TypeNode::PlaceAtMarker(node, marker);
        run.walkers.push_back(node);
      }
      if (frame == kDeadlyFrame) {
        const TypeNodeRoot& w = NodeRoot(run.walkers[1]);
        TypeNodeSet::UpdateCellMode(set, w.cellColumn, w.cellRow, 1, 0, 0, 0, 0);
      }
      if (frame == kLastSpawnFrame + 1) {
        requests = node_memory_testing::RequestCount();
        use = node_test::AllocatorUse();
      }
      TypeNodeSet::Update(set, kDt);
      if (frame > kLastSpawnFrame &&
          (node_memory_testing::RequestCount() != requests || node_test::AllocatorUse() != use)) {
        run.allocated_in_steady_state = true;
      }
      const auto& calls = Calls();
      for (; seen < calls.size(); ++seen) {
        if (calls[seen].what == "notify") {
          log << "frame " << frame << ": code " << calls[seen].argument << ", "
              << Name(calls[seen].node, run.walkers, set) << "\n";
        }
      }
      if (frame == kFrames - 1) {
        log << "end: state " << s.runState << ", finished " << int{s.finished} << ", meter " << f32{s.meter}
            << ", gauge " << f32{NodeAs<MeterGaugeNode>(TypeNodeSet::GetChild(set, 1, 0)).gaugeValue} << "\n";
      }
    }
    run.log = log.str();
    return run;
  }

  void SetUp() override {
    NodeTest::SetUp();
    walker_test::SetWalkerWorld();
    sink_ = RecordingSink();
    IdleGrace() = 2.0f;
    VitalityDrainDuration() = 1.0f;
    TimeUpRemovalEnabled() = 0.0f;
  }

  u32 sink_ = 0;
};

TEST_F(WorldInPlayTest, EveryWalkerRetiresAndTheWorldEndsWithTheGoldenLog) {
  Run first = Play();
  TypeNodeSet& s = NodeSet(first.set);
  EXPECT_TRUE(s.runState == 2 || s.runState == 3) << "state " << s.runState;
  EXPECT_EQ(s.finished, 1);
  EXPECT_FALSE(first.allocated_in_steady_state) << "a frame after the last walker came called the allocator";
  EXPECT_EQ(s.kindCount[3], 0);

  // How each walker left: code 7 after entering an exit, code 4 from a
  // deadly cell, or no word at all when its vitality ran out.
  std::map<u32, std::vector<u32>> codes;
  for (const Call& c : CallsOf("notify")) {
    codes[c.node].push_back(c.argument);
  }
  int exited = 0, deadly = 0, exhausted = 0;
  for (size_t i = 0; i < first.walkers.size(); ++i) {
    const u32 w = first.walkers[i];
    const auto& mine = codes[w];
    EXPECT_EQ(NodeRoot(w).retired, 1) << "walker " << i;
    if (std::find(mine.begin(), mine.end(), 7u) != mine.end()) {
      ++exited;
    } else if (std::find(mine.begin(), mine.end(), 4u) != mine.end()) {
      ++deadly;
    } else {
      EXPECT_EQ(f32{NodeAs<TypeNodeVariant>(w).vitality}, 0.0f) << "walker " << i << " left without a reason";
      ++exhausted;
    }
  }
  EXPECT_EQ(deadly, 1) << "the walker whose cell was taken";
  EXPECT_EQ(exited + deadly + exhausted, static_cast<int>(first.walkers.size()));

  std::ifstream golden(GoldenLog());
  std::stringstream expected;
  expected << golden.rdbuf();
  std::string text = expected.str();
  // The first line says how the file was made.
  text = text.substr(text.find('\n') + 1);
  if (first.log != text) {
    std::ofstream("world_in_play.actual.log") << "# made by world_in_play_test (copy of world_in_play.actual.log)\n"
                                              << first.log;
  }
  EXPECT_EQ(first.log, text) << "the event log differs from " << GoldenLog();

  Run second = Play();
  EXPECT_EQ(second.log, first.log) << "a second run in the same process tells the same story";
}

}  // namespace
