#pragma once

// What the sides' tests share: a match record on a node set the grid-world
// loader builds from world-file bytes, and the sides' values set.

#include <bit>
#include <memory>
#include <vector>

#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/match/match_node_set.h"
#include "port/game/world/match/match_test_support.h"
#include "port/game/world/nodes/node_set_reader.h"
#include "testing/recording_class.h"
#include "testing/world_file_builder.h"

namespace match_test {

class SidesFixture : public MatchFixture {
 protected:
  void SetUp() override {
    MatchFixture::SetUp();
    // The sides' values, which the image holds.
    SideTuning& k = GetSideTuning();
    k.chargeTime = 0.5f;
    k.minusOne = -1.0f;
    k.chargeBlocked = -2.0f;
    k.centreFactor = 0.5f;
    k.diameterFactor = 2.0f;
    k.fireGlideScale = 2.0f;
    k.anchorFirst = 0.75f;
    k.anchorSecond = 0.25f;
    k.smoothStepA = 3.0f;
    k.showRate = 4.0f;
    k.hideRate = -4.0f;
    k.defaultChargeRate = 8.0f;
    k.fireRate = 2.0f;
    k.fireDelay = 0.25f;
    k.firePhaseScale = 2.0f;
    k.fireBounce = 0.5f;
    k.turnRate = 3.0f;
    k.spinBoost = 1.0f;
    k.fullTurn = 6.25f;
    k.fadeRate = 2.0f;
  }

  void TearDown() override {
    SystemServicesInstance() = 0;
    MatchFixture::TearDown();
  }

  // The system object's input manager with one controller in `slot` whose
  // channel c carries its value in word c, and a recording listener.
  void AttachPad(s32 slot) {
    const u32 system = image_.Reserve(sizeof(SystemServicesBase));
    const u32 input = image_.Reserve(sizeof(InputManager));
    pad_ = image_.Reserve(sizeof(InputController));
    values_ = image_.Reserve(4 * kInputChannelCount, 4);
    Translate<SystemServicesBase>(system)->inputManager = input;
    Translate<InputManager>(input)->controllers[slot] = pad_;
    SystemServicesInstance() = system;
    InputController& c = *Translate<InputController>(pad_);
    c.channelCount = kInputChannelCount;
    c.readBuffer = values_;
    for (u32 ch = 1; ch < kInputChannelCount; ++ch) {
      c.channelMap[ch] = ch;
    }
    sink_ = std::make_unique<orv::testing::RecordingClass>(image_);
    M().eventSink.classTable = sink_->table();
  }
  void SetFlags(s32 channel, u8 flags, f32 value = 1.0f) {
    Translate<InputController>(pad_)->buttonFlags[0][channel] = flags;
    Store<f32>(values_ + 4 * channel, value);
  }
  // The listener's events of a code, by argument.
  std::vector<u32> Heard(u32 code) const {
    std::vector<u32> out;
    for (const auto& call : sink_->CallsTo(4)) {
      if (call.r[0] == code) {
        out.push_back(call.r[1]);
      }
    }
    return out;
  }

  // A kind-2 record of class 3 (a node that takes attached units) at a
  // cell, with its capacity.
  static orv::testing::WorldNodeRecord TakerNode(u8 column, u8 row, u8 variant, u32 capacity) {
    orv::testing::WorldNodeRecord n;
    n.kind = 2;
    n.classByte = static_cast<u8>(3 << 2 | variant);
    n.column = column;
    n.row = row;
    n.data = {0, 0};  // occupies no cell; no extra words
    for (u32 w : {0u, 0u, capacity, 0u, 0u}) {
      orv::testing::AppendWorldU32(n.data, w);
    }
    return n;
  }

  // Loads the world and makes it the match's node set, running.
  u32 LoadSet(orv::testing::WorldFileFields f) {
    const std::vector<u8> file = orv::testing::WorldFile(f);
    const u32 reader = NodeSetReader::Construct(image_.Reserve(sizeof(NodeSetReader), 4));
    const u32 data = image_.Bytes(file.data(), static_cast<u32>(file.size()));
    const u32 set = NodeSetReader::Load(reader, data, static_cast<u32>(file.size()), 0, 1);
    EXPECT_NE(set, 0u);
    if (set != 0) {
      M().nodeSet = set;
      match_set::ResultState(set) = 1;
    }
    return set;
  }

  std::unique_ptr<orv::testing::RecordingClass> sink_;
  u32 pad_ = 0;
  u32 values_ = 0;
};

}  // namespace match_test
