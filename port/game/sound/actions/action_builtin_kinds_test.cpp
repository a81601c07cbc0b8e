#include <gtest/gtest.h>

#include <algorithm>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "port/game/core/names/name_hash.h"
#include "port/game/sound/actions/action_builtin_kinds.h"
#include "port/game/sound/actions/action_node.h"
#include "port/game/sound/actions/action_state_test_support.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/objects/owned_object.h"
#include "port/game/sound/service/service_object.h"
#include "testing/golden_file.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_playables.h"

namespace {

using playable_test::Call;
using playable_test::PlayableObjects;
namespace slot = framework_slot;
using orv::testing::ImageBuilder;

// The scripted objects' table grown by the operations these kinds call
// that the shared fake leaves empty (the loop switch and the indexed
// parameter), and with a position and a busy query of the test's own: the
// position keeps z beside x, and an object is busy for a set number of
// updates after each start.
PlayableObjects* g_objects = nullptr;
u32 g_busy_updates = 0;
std::deque<u32> g_position_z;
std::deque<u32> g_param_index;

u32 RecordLooping(u32 object, u32 flag) {
  g_objects->calls().push_back({object, slot::kSetLooping, flag & 0xFF, g_objects->frame()});
  return 0;
}
u32 RecordParam(u32 object, u32 index, f32 value) {
  g_objects->calls().push_back({object, owned_object_slot::kSetParam, std::bit_cast<u32>(value), g_objects->frame()});
  g_param_index.push_back(index);
  return 0;
}
u32 RecordPosition(u32 object, u32 position, u32 /*velocity*/) {
  g_objects->calls().push_back({object, slot::kSetPosition, Load<u32>(position), g_objects->frame()});
  g_position_z.push_back(Load<u32>(position + 8));
  return 0;
}
u32 ScriptedBusy(u32 object) {
  u32 last_start = 0;
  bool started = false;
  for (const Call& c : g_objects->calls()) {
    if (c.object == object && c.slot == slot::kStart) {
      last_start = c.frame;
      started = true;
    }
  }
  g_objects->calls().push_back({object, slot::kIsBusy, 0, g_objects->frame()});
  return started && g_objects->frame() - last_start <= g_busy_updates ? 1 : 0;
}

std::string Float(u32 bits) {
  std::ostringstream out;
  out.precision(9);
  out << std::bit_cast<f32>(bits);
  return out.str();
}

// One line per call, "<update> <operation> <arguments>"; a run of the same
// call on consecutive updates is one line "<first>-<last> ... x<count>".
std::string Format(const std::vector<Call>& calls) {
  std::deque<u32> z = g_position_z;
  std::deque<u32> index = g_param_index;
  struct Line {
    u32 first, last, count;
    std::string text;
  };
  std::vector<Line> lines;
  for (const Call& c : calls) {
    std::string text;
    switch (c.slot) {
      case slot::kSetAttenuation:
        text = "attenuation " + std::to_string(c.argument);
        break;
      case slot::kSetPitch:
        text = "pitch " + Float(c.argument);
        break;
      case slot::kSetPan:
        text = "pan " + Float(c.argument);
        break;
      case slot::kSetLooping:
        text = "looping " + std::to_string(c.argument);
        break;
      case slot::kSetPosition:
        text = "position " + Float(c.argument) + " 0 " + Float(z.front());
        z.pop_front();
        break;
      case owned_object_slot::kSetParam:
        text = "param " + std::to_string(index.front()) + " " + Float(c.argument);
        index.pop_front();
        break;
      case slot::kStart:
        text = "play";
        break;
      case slot::kStop:
        text = "stop";
        break;
      case slot::kPause:
        text = "pause";
        break;
      case slot::kResume:
        text = "resume";
        break;
      case slot::kIsBusy:
        text = "busy?";
        break;
      default:
        text = "slot " + std::to_string(c.slot);
        break;
    }
    if (!lines.empty() && lines.back().text == text && lines.back().last + 1 == c.frame) {
      lines.back().last = c.frame;
      ++lines.back().count;
    } else {
      lines.push_back({c.frame, c.frame, 1, text});
    }
  }
  std::string out;
  for (const Line& l : lines) {
    out += std::to_string(l.first);
    if (l.count > 1) {
      out += "-" + std::to_string(l.last);
    }
    out += " " + l.text;
    if (l.count > 1) {
      out += " x" + std::to_string(l.count);
    }
    out += "\n";
  }
  return out;
}

// The golden file without its comment lines; a difference leaves the log as
// <name>.actual in the build tree. With ORV_WRITE_GOLDEN set the
// file is written from the run instead (then checked by hand).
void ExpectGolden(const std::string& name, const std::string& header, const std::string& log) {
  const std::string path = std::string(ORV_ACTIONS_GOLDEN_DIR) + "/" + name;
  if (std::getenv("ORV_WRITE_GOLDEN") != nullptr) {
    std::ofstream(path) << header << log;
    return;
  }
  std::vector<std::string> lines;
  std::istringstream text(log);
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  orv::testing::ExpectGoldenLines(path, lines, name);
}

void WriteName(u32 address, const char* text, u32 length) {
  for (u32 i = 0; i < length; ++i) {
    Store<u8>(address + i, static_cast<u8>(text[i]));
  }
}

struct KindCase {
  u32 kind;
  u32 name;
  u32 length;
  const char* text;
  u32 type;
  u32 lastSubState;
};

// Built on first use: the names' addresses are reserved at start-up.
const std::vector<KindCase>& Kinds() {
  static const std::vector<KindCase> kinds = {
      {3, ActionKindData::Kind3Name(), ActionKindData::kKind3NameLength, "swp3", playable_test::kSingleType, 12},
      {5, ActionKindData::Kind5Name(), ActionKindData::kKind5NameLength, "pos5", playable_test::kSingleType, 25},
      {7, ActionKindData::Kind7Name(), ActionKindData::kKind7NameLength, "cycles-07", playable_test::kSingleType, 4},
      {8, ActionKindData::Kind8Name(), ActionKindData::kKind8NameLength, "repeats-08", playable_test::kGroupType, 2},
      {13, ActionKindData::Kind13Name(), ActionKindData::kKind13NameLength, "group-ramp-13", playable_test::kGroupType,
       5},
  };
  return kinds;
}

const KindCase& Case(u32 kind) {
  for (const KindCase& c : Kinds()) {
    if (c.kind == kind) {
      return c;
    }
  }
  std::abort();
}

class BuiltInActionKindsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    objects_ = std::make_unique<PlayableObjects>(image_);
    objects_->Install();
    g_objects = objects_.get();
    g_busy_updates = 0;
    g_position_z.clear();
    g_param_index.clear();
    const u32 base = objects_->objectTable();
    std::vector<u32> slots(
        std::max({owned_object_slot::kSetParam, slot::kSetLooping, slot::kSetPosition, slot::kIsBusy, slot::kIsHeld}) /
                4 +
            1,
        0);
    for (u32 i = 0; i <= slot::kIsHeld / 4; ++i) {
      slots[i] = Load<u32>(base + i * 4);
    }
    slots[slot::kSetLooping / 4] = ImageBuilder::Bind(GuestEntry<&RecordLooping>, "Kinds looping");
    slots[owned_object_slot::kSetParam / 4] = ImageBuilder::Bind(GuestEntry<&RecordParam>, "Kinds param");
    slots[slot::kSetPosition / 4] = ImageBuilder::Bind(GuestEntry<&RecordPosition>, "Kinds position");
    slots[slot::kIsBusy / 4] = ImageBuilder::Bind(GuestEntry<&ScriptedBusy>, "Kinds busy");
    table_ = image_.DispatchTable(slots);
    root_ = ActionNode::Construct(image_.Reserve(ActionNode::kSize, 4));
    ActionRootInstance() = root_;
    // The list and the sequencer of the record are not the subject here.
    Root().objectList = 0;
    Root().sequencer = 0;
    Store<f32>(kFrameworkUnit, 1.0f);
  }
  void TearDown() override {
    ActionRootInstance() = 0;
    g_objects = nullptr;
    objects_.reset();
    GuestTest::TearDown();
  }
  ActionNode& Root() { return *Translate<ActionNode>(root_); }
  // The kind's target registered under its name with the given type.
  u32 AddTarget(const KindCase& c, u32 type) {
    WriteName(c.name, c.text, c.length);
    const u32 object = objects_->Add(HashNameLookup2(c.name, c.length, kNameSeed), type);
    Translate<NamedObject>(object)->classTable = table_;
    return object;
  }
  // Updates with the frame time until the record is idle (at most limit);
  // answers the number of updates.
  u32 RunToEnd(u32 elapsed, u32 limit = 100000) {
    u32 updates = 0;
    while (Root().state != ActionState::kIdle && updates < limit) {
      ActionNode::Update(root_, elapsed);
      objects_->AdvanceFrame();
      ++updates;
    }
    return updates;
  }
  std::vector<Call> ObjectCalls(u32 object) {
    std::vector<Call> out;
    for (const Call& c : objects_->calls()) {
      if (c.object == object) {
        out.push_back(c);
      }
    }
    return out;
  }
  ImageBuilder image_;
  std::unique_ptr<PlayableObjects> objects_;
  u32 table_ = 0, root_ = 0;
};

TEST_F(BuiltInActionKindsTest, TheStepTableEndsTheKindsAfterTheirLastSteps) {
  for (const KindCase& c : Kinds()) {
    EXPECT_EQ(Load<u8>(kActionStepTable + c.kind * 2), 0) << c.kind;
    EXPECT_EQ(Load<u8>(kActionStepTable + c.kind * 2 + 1), c.lastSubState) << c.kind;
  }
}

// A missing target, or one of the other playable class under the name,
// makes no object call; the sequence ends in two updates (one for kind 3,
// which goes straight past its last step).
TEST_F(BuiltInActionKindsTest, AFailedLookUpOrAWrongClassEndsTheKindWithoutTouchingAnyObject) {
  for (const KindCase& c : Kinds()) {
    for (const bool present : {false, true}) {
      SCOPED_TRACE(testing::Message() << "kind " << c.kind << (present ? " wrong class" : " missing"));
      objects_->calls().clear();
      u32 object = 0;
      if (present) {
        object =
            AddTarget(c, c.type == playable_test::kSingleType ? playable_test::kGroupType : playable_test::kSingleType);
      } else {
        WriteName(c.name, "no such name here", c.length);
      }
      ASSERT_EQ(ActionRoot::StartKind(c.kind), 0u);
      EXPECT_EQ(RunToEnd(16, 10), c.kind == 3 ? 1u : 2u);
      EXPECT_EQ(Root().target, 0u);
      EXPECT_TRUE(objects_->calls().empty());
      if (object != 0) {
        Translate<NamedObject>(object)->identifier = 0xFFFFFFF0;  // out of the way of the next case
      }
    }
  }
}

TEST_F(BuiltInActionKindsTest, Kind5PlaysTheAttenuationGridAtFourAzimuths) {
  const KindCase& c = Case(5);
  const u32 target = AddTarget(c, playable_test::kSingleType);
  const f64 azimuths[4] = {0.0, 0.5, 2.0, -1.25};
  for (u32 i = 0; i < 4; ++i) {
    Store<f64>(ActionKindData::Kind5Azimuths() + i * 8, azimuths[i]);
  }
  g_busy_updates = 3;
  ASSERT_EQ(ActionRoot::StartKind(5), 0u);
  const u32 updates = RunToEnd(16);
  const std::vector<Call> calls = ObjectCalls(target);
  u32 plays = 0;
  std::deque<u32> z = g_position_z;
  z.pop_front();  // the set-up's origin
  u32 index = 0;
  for (const Call& call : calls) {
    if (call.slot == slot::kSetPosition && call.frame > 0) {
      const f64 a = azimuths[index / 6];
      EXPECT_EQ(std::bit_cast<f32>(call.argument), 10.0f * static_cast<f32>(std::sin(a))) << index;
      EXPECT_EQ(std::bit_cast<f32>(z.front()), 10.0f * static_cast<f32>(std::cos(a))) << index;
      z.pop_front();
      ++index;
    }
    plays += call.slot == slot::kStart ? 1 : 0;
  }
  EXPECT_EQ(plays, 24u);
  EXPECT_EQ(index, 24u);
  // Set-up, 24 plays of one start update and three busy ones, a moving
  // update after each, then the last step.
  EXPECT_EQ(updates, 1u + 24u * 5u + 1u);
  const CommonParameters& p = Translate<CommonObject>(target)->params;
  EXPECT_EQ(p.positioningMode, 1) << "left positioned";
  EXPECT_EQ(f32{p.pitchBase}, 1.0f);
  ExpectGolden("kind5.log",
               "# Kind 5 against the scripted playable object, busy for 3 updates after each play, 16 ms frames,\n"
               "# azimuths 0, 0.5, 2, -1.25. Made by running once with ORV_WRITE_GOLDEN=1; every line checked by\n"
               "# hand: set-up at update 0 (attenuation 1200, no loop, origin), then per play a position of\n"
               "# 10 sin a, 0, 10 cos a, the grid's attenuation, a play, three busy polls and an idle one.\n",
               Format(calls));
}

TEST_F(BuiltInActionKindsTest, EveryKindHoldsTheListenerAtTheOriginWhileItRuns) {
  GuestStackFrame frame(48);
  const f32 camera[12] = {5, 6, 7, 1, 1, 1, 0, 0, 1, 1, 0, 0};
  for (u32 i = 0; i < 12; ++i) {
    Store<f32>(frame.address() + i * 4, camera[i]);
  }
  for (const u32 kind : {3u, 5u, 7u, 8u, 13u}) {
    SCOPED_TRACE(testing::Message() << "kind " << kind);
    const KindCase& c = Case(kind);
    const u32 target = AddTarget(c, c.type);
    g_busy_updates = 1000;
    ASSERT_EQ(ActionRoot::StartKind(kind), 0u);
    for (u32 i = 0; i < 5; ++i) {
      SoundApi::SetListener(frame.address(), frame.address() + 12, frame.address() + 24, frame.address() + 36);
      ActionNode::Update(root_, 16);
      objects_->AdvanceFrame();
      const ServiceObject& r = objects_->record();
      EXPECT_EQ(f32{r.listenerPosition[0]}, 0.0f);
      EXPECT_EQ(f32{r.listenerPosition[2]}, 0.0f);
      EXPECT_EQ(f32{r.listenerUp[1]}, 1.0f);
      EXPECT_EQ(f32{r.listenerFront[2]}, 1.0f);
    }
    // Once the kind is gone the camera's pose goes through.
    ActionRoot::SkipToEnd();
    g_busy_updates = 0;
    RunToEnd(16, 100);
    ASSERT_EQ(Root().state, ActionState::kIdle);
    SoundApi::SetListener(frame.address(), frame.address() + 12, frame.address() + 24, frame.address() + 36);
    EXPECT_EQ(f32{objects_->record().listenerPosition[0]}, 5.0f);
    Translate<NamedObject>(target)->identifier = 0xFFFFFFF0;
  }
}

TEST_F(BuiltInActionKindsTest, Kind8StartsTheGroup23TimesAtARhythmOf81Calls) {
  const KindCase& c = Case(8);
  const u32 target = AddTarget(c, playable_test::kGroupType);
  g_busy_updates = 40;
  ASSERT_EQ(ActionRoot::StartKind(8), 0u);
  RunToEnd(33);
  std::vector<u32> starts;
  for (const Call& call : ObjectCalls(target)) {
    if (call.slot == slot::kStart) {
      starts.push_back(call.frame);
    }
  }
  std::vector<u32> expected = {0, 1};
  for (u32 call = 82; call <= 1621; call += 81) {
    expected.push_back(call);
  }
  expected.push_back(1622);
  EXPECT_EQ(starts, expected);
  EXPECT_EQ(starts.size(), 23u);
  ExpectGolden("kind8.log",
               "# Kind 8 against the scripted group, busy for 40 updates after each start, 33 ms frames.\n"
               "# Made by running once with ORV_WRITE_GOLDEN=1; every line checked by hand: starts at updates 0\n"
               "# and 1, then every 81 updates to 1621, the last at 1622, then 40 busy polls and an idle one.\n",
               Format(ObjectCalls(target)));
}

TEST_F(BuiltInActionKindsTest, Kind8WaitingFramesDoNotAdvanceTheTimer) {
  const KindCase& c = Case(8);
  AddTarget(c, playable_test::kGroupType);
  ASSERT_EQ(ActionRoot::StartKind(8), 0u);
  for (u32 i = 0; i < 10; ++i) {
    ActionNode::Update(root_, 16);
  }
  const u32 timer = Root().stepTime;
  // A wait put in by hand: the handler is not called, so the count stays.
  Root().waiting = 1;
  g_busy_updates = 1000;
  for (u32 i = 0; i < 5; ++i) {
    ActionNode::Update(root_, 16);
  }
  EXPECT_EQ(u32{Root().stepTime}, timer);
  EXPECT_EQ(u32{Root().subState}, 1u);
}

TEST_F(BuiltInActionKindsTest, Kind3PlaysNineValuesThenRampsUpAndDown) {
  const KindCase& c = Case(3);
  const u32 target = AddTarget(c, playable_test::kSingleType);
  const f32 values[9] = {0.5f, 0.6f, 0.7f, 0.8f, 1.0f, 1.2f, 1.4f, 1.7f, 2.0f};
  for (u32 i = 0; i < 9; ++i) {
    Store<f32>(ActionKindData::Kind3Values() + i * 4, values[i]);
  }
  Store<f32>(ActionKindData::Kind3Step(), 0.1f);
  g_busy_updates = 2;
  ASSERT_EQ(ActionRoot::StartKind(3), 0u);
  // 25 ms frames: an increment every third frame (50 is not enough).
  RunToEnd(25);
  const std::vector<Call> calls = ObjectCalls(target);
  std::vector<f32> pitches;
  for (const Call& call : calls) {
    if (call.slot == slot::kSetPitch) {
      pitches.push_back(std::bit_cast<f32>(call.argument));
    }
  }
  ASSERT_GE(pitches.size(), 10u);
  for (u32 i = 0; i < 9; ++i) {
    EXPECT_EQ(pitches[i], values[i]);
  }
  // The rising ramp ends at the first value not below 2.0, which the
  // single-precision sums overshoot; the falling one starts at V9.
  f32 v = 0.5f;
  u32 i = 10;
  EXPECT_EQ(pitches[9], 0.5f);
  while (v < 2.0f) {
    v = v + 0.1f;
    ASSERT_LT(i, pitches.size());
    EXPECT_EQ(pitches[i++], v);
  }
  EXPECT_GT(v, 2.0f) << "the overshoot";
  EXPECT_EQ(pitches[i], 2.0f);
  EXPECT_EQ(pitches.back(), 1.0f);
  ExpectGolden("kind3.log",
               "# Kind 3 against the scripted playable object, busy for 2 updates after each play, 25 ms frames,\n"
               "# V1..V9 0.5 0.6 0.7 0.8 1 1.2 1.4 1.7 2, D 0.1. Made by running once with ORV_WRITE_GOLDEN=1;\n"
               "# every line checked by hand: set-up, nine plays with their pitch, then each ramp's start\n"
               "# (attenuation 1200, looping) and a step on every third frame (75 ms > 50), its stop, and 1.0.\n",
               Format(calls));
}

TEST_F(BuiltInActionKindsTest, Kind3IncrementsOnlyPast50Milliseconds) {
  const KindCase& c = Case(3);
  const u32 target = AddTarget(c, playable_test::kSingleType);
  ASSERT_EQ(ActionRoot::StartKind(3), 0u);
  auto update = [&](u32 elapsed) {
    ActionNode::Update(root_, elapsed);
    objects_->AdvanceFrame();
  };
  // Set-up, then nine plays each with its idle poll.
  for (u32 i = 0; i < 1 + 9 * 2; ++i) {
    update(16);
  }
  ASSERT_EQ(u32{Root().subState}, 10u);
  update(16);  // the ramp's start
  objects_->calls().clear();
  update(50);
  EXPECT_TRUE(ObjectCalls(target).empty()) << "50 ms is not past the interval";
  update(1);
  ASSERT_EQ(ObjectCalls(target).size(), 1u);
  EXPECT_EQ(u32{Root().stepTime}, 0u);
  update(51);
  EXPECT_EQ(ObjectCalls(target).size(), 2u) << "the timer restarted at 0";
}

TEST_F(BuiltInActionKindsTest, Kind7CyclesAreCountedInCallsWhateverTheFrameRate) {
  const KindCase& c = Case(7);
  std::string logs[2];
  for (const u32 fps : {30u, 60u}) {
    objects_->calls().clear();
    objects_->SetFrame(0);
    const u32 target = AddTarget(c, playable_test::kSingleType);
    ASSERT_EQ(ActionRoot::StartKind(7), 0u);
    const u32 updates = RunToEnd(1000 / fps);
    EXPECT_EQ(updates, 1u + 8 * 72 + 4 * 122 + 4 * 51 + 1);
    const std::vector<Call> calls = ObjectCalls(target);
    u32 pauses = 0, stops = 0;
    for (const Call& call : calls) {
      pauses += call.slot == slot::kPause ? 1 : 0;
      stops += call.slot == slot::kStop ? 1 : 0;
    }
    EXPECT_EQ(pauses, 8u * 20u);
    EXPECT_EQ(stops, 4u * 80u + 1u);
    // The fourth restart and the final stop come in the same call.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.back().slot, slot::kStop);
    EXPECT_EQ(calls[calls.size() - 2].slot, slot::kStart);
    EXPECT_EQ(calls.back().frame, calls[calls.size() - 2].frame);
    logs[fps == 30 ? 0 : 1] = Format(calls);
    Translate<NamedObject>(target)->identifier = 0xFFFFFFF0;
  }
  EXPECT_EQ(logs[0], logs[1]);
  ExpectGolden("kind7.log",
               "# Kind 7 against the scripted playable object at 30 frames per second (the 60 run must match).\n"
               "# Made by running once with ORV_WRITE_GOLDEN=1; every line checked by hand: set-up and play at 0,\n"
               "# eight cycles of 72 calls (pause on calls 51-70, resume on 72), four of 122 (stop on 41-120,\n"
               "# play on 122), four plays 51 calls apart with the stop right after the fourth.\n",
               logs[0]);
}

TEST_F(BuiltInActionKindsTest, Kind13RampsParameterZeroOver15SecondsEachWay) {
  const KindCase& c = Case(13);
  const u32 target = AddTarget(c, playable_test::kGroupType);
  const f32 rate = 1.0f / 15000.0f, scale = 0.8f;
  Store<f32>(ActionKindData::Kind13Rate(), rate);
  Store<f32>(ActionKindData::Kind13Scale(), scale);
  ASSERT_EQ(ActionRoot::StartKind(13), 0u);
  RunToEnd(100);
  std::vector<f32> values;
  for (const Call& call : ObjectCalls(target)) {
    if (call.slot == owned_object_slot::kSetParam) {
      values.push_back(std::bit_cast<f32>(call.argument));
    }
  }
  // Two at the start, 150 rising, 150 falling, one at the stop.
  ASSERT_EQ(values.size(), 2u + 150u + 150u + 1u);
  EXPECT_EQ(values[2], scale * (100.0f * rate));
  EXPECT_EQ(values[151], scale * (15000.0f * rate));
  EXPECT_EQ(values[152], -static_cast<f32>(std::fma(100.0, static_cast<f64>(rate), -1.0)) * scale);
  EXPECT_EQ(values[301], -static_cast<f32>(std::fma(15000.0, static_cast<f64>(rate), -1.0)) * scale);
  EXPECT_EQ(values.back(), 0.0f);
  EXPECT_EQ(Root().lastElapsed, 0u);
  EXPECT_EQ(f32{Root().value}, 0.0f);
  ExpectGolden("kind13.log",
               "# Kind 13 against the scripted group, 100 ms frames, R = 1/15000, S = 0.8. Made by running once\n"
               "# with ORV_WRITE_GOLDEN=1; every line checked by hand: parameters 0 and 1 and the play at update\n"
               "# 1, 150 rising values (S t R for t = 100 .. 15000), an update without a call, 150 falling\n"
               "# values (S (1 - t R)), an update without a call, parameter 0 back to 0 and the stop.\n",
               Format(ObjectCalls(target)));
}

TEST_F(BuiltInActionKindsTest, Kind13AnUpdateOf0MillisecondsRepeatsTheValue) {
  const KindCase& c = Case(13);
  const u32 target = AddTarget(c, playable_test::kGroupType);
  ASSERT_EQ(ActionRoot::StartKind(13), 0u);
  for (const u32 elapsed : {16u, 16u, 100u, 0u}) {
    ActionNode::Update(root_, elapsed);
  }
  std::vector<u32> values;
  for (const Call& call : ObjectCalls(target)) {
    if (call.slot == owned_object_slot::kSetParam) {
      values.push_back(call.argument);
    }
  }
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[3], values[2]);
  EXPECT_EQ(u32{Root().lastElapsed}, 0u);
}

// SkipToEnd during a run and during a wait, per kind: what the kind's
// last step does, and whether the object keeps playing.
TEST_F(BuiltInActionKindsTest, SkipToEndDuringARunAndDuringAWait) {
  struct SkipCase {
    u32 kind;
    u32 runUpdates;  // updates before the skip
    u32 busy;        // updates each play stays busy
    bool waiting;    // whether the record waits at the skip
    // Updates the record takes to go idle after the skip: while waiting,
    // the polls until the play (started on update runUpdates - 1, or 1622)
    // ends and one more.
    u32 after;
  };
  const SkipCase cases[] = {
      // Kind 3 in its rising ramp: the object is left playing, pitch 1.0.
      {3, 1 + 9 * 2 + 3, 0, false, 0},
      // Kind 3 waiting for a single play: it ends when the play does, and
      // the pitch keeps that play's value.
      {3, 3, 5, true, 5},
      // Kind 5 waiting for a play: no step 25, no stop.
      {5, 2, 5, true, 6},
      // Kind 7 counting: ends in that update, nothing stopped.
      {7, 30, 0, false, 0},
      // Kind 8 between starts: ends in that update.
      {8, 30, 0, false, 0},
      // Kind 8 in its final wait: completes once the group has finished.
      {8, 1624, 5, true, 5},
      // Kind 13 ramping: the group keeps playing, the work members reset.
      {13, 20, 0, false, 0},
  };
  for (const SkipCase& s : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << s.kind << " after " << s.runUpdates);
    objects_->calls().clear();
    objects_->SetFrame(0);
    g_position_z.clear();
    g_param_index.clear();
    g_busy_updates = s.busy;
    const KindCase& c = Case(s.kind);
    const u32 target = AddTarget(c, c.type);
    ASSERT_EQ(ActionRoot::StartKind(s.kind), 0u);
    for (u32 i = 0; i < s.runUpdates; ++i) {
      ActionNode::Update(root_, 16);
      objects_->AdvanceFrame();
    }
    ASSERT_EQ(Root().waiting != 0, s.waiting);
    const size_t before = objects_->calls().size();
    ActionRoot::SkipToEnd();
    objects_->AdvanceFrame();
    const u32 after = RunToEnd(16, 100);
    EXPECT_EQ(after, s.after);
    EXPECT_EQ(Root().state, ActionState::kIdle);
    std::vector<Call> tail(objects_->calls().begin() + static_cast<std::ptrdiff_t>(before), objects_->calls().end());
    std::string text;
    for (const Call& call : tail) {
      if (call.slot == slot::kStop || call.slot == slot::kStart) {
        text += "unexpected ";
      }
    }
    EXPECT_EQ(text, "") << "the object is neither stopped nor started";
    if (s.kind == 3 && !s.waiting) {
      ASSERT_EQ(tail.size(), 1u);
      EXPECT_EQ(tail[0].slot, slot::kSetPitch);
      EXPECT_EQ(std::bit_cast<f32>(tail[0].argument), 1.0f);
    }
    if (s.waiting) {
      for (const Call& call : tail) {
        EXPECT_EQ(call.slot, slot::kIsBusy) << "only the wait's polls";
      }
    }
    if (s.kind == 13) {
      EXPECT_EQ(u32{Root().stepTime}, 0u);
      EXPECT_EQ(f32{Root().value}, 0.0f);
      EXPECT_TRUE(tail.empty());
    }
    Translate<NamedObject>(target)->identifier = 0xFFFFFFF0;
  }
}

}  // namespace
