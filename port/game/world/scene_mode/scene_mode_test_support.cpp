/*
 * Builds a scene game mode in fresh guest memory, with cast, scene, intro camera and one input
 * controller, and records what the code under test asks of its models and controllers. SetUp fills
 * dispatch tables with small stub functions, and AddModel gives those tables to the models and
 * controllers it creates. The stubs are free functions, so they reach the fixture through the
 * static pointer `current`, find their slot by guest address and append an Event. A test prepares
 * slots, tracks and input, runs the mode, then reads the requests back in call order.
 */
#include "port/game/world/scene_mode/scene_mode_test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <iterator>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/instance/camera.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/blend/animation_playback.h"
#include "port/game/world/board/game_camera.h"
#include "port/game/world/objects/model_object.h"
#include "testing/definition_list_builder.h"

namespace scene_mode_test {

// The stubs use this without a null test, so guest calls into them are valid only between SetUp
// and TearDown, and only one fixture can be active at a time.
SceneModeTest* SceneModeTest::current = nullptr;

namespace {

u32 AnswerZero(u32) { return 0; }

// Twelve bytes in is the fourth 32-bit word of the playback record that AddModel hangs on
// layerPool.
constexpr u32 kPositionTargetOffset = 12;

// at() throws for an address that AddModel did not register, where operator[] would quietly create
// a default state.
ControllerState& StateOf(u32 controller) { return SceneModeTest::current->controllers_.at(controller); }

u32 TypeId(u32 controller) { return StateOf(controller).typeId; }
// Only records the request: busy, time and length stay as the test set them, so a test that wants
// the clip to run or finish has to change them itself.
u32 Play(u32 controller, u32 clip, f32 speed, f32 b, u32 loops, f32 c) {
  SceneModeTest::current->events_.push_back({Event::kPlay, StateOf(controller).slot, clip, speed, b, loops, c});
  return 1;
}
// An idle controller thus answers 0xABCDEF00, which is not zero: a caller that tests the whole
// word would take it for busy. No event is recorded.
u32 IsBusy(u32 controller) {
  // Only the low byte counts; the rest of the word is noise.
  return 0xABCDEF00u | StateOf(controller).busy;
}
// The question is recorded as well as answered, so a test can check whether and in what order time
// and length were read.
f32 ClipTime(u32 controller) {
  SceneModeTest::current->events_.push_back({Event::kTimeAsked, StateOf(controller).slot});
  return StateOf(controller).time;
}
f32 ClipLength(u32 controller) {
  SceneModeTest::current->events_.push_back({Event::kLengthAsked, StateOf(controller).slot});
  return StateOf(controller).length;
}
// Looks the slot up by model, not by controller, so it also works for models that have none.
void StepAnimation(u32 model) {
  SceneModeTest::current->events_.push_back({Event::kStepped, SceneModeTest::current->model_slots_.at(model)});
}
void Nothing(u32) {}

// The position in this list is the state index a channel is mapped to: channel 11 goes to 1, 12 to
// 2, 30 to 3, 32 to 4 and 33 to 5. SetUp's loop starts at 1 and skips the first entry.
constexpr u32 kChannelIndex[] = {0, 11, 12, 30, 32, 33};

}  // namespace

std::string Describe(const Event& e) {
  // There is no default case, so a compiler can warn when a new kind is left out; the final "?" is
  // reached only by a value outside the four kinds.
  switch (e.kind) {
    case Event::kPlay:
      return fmt::format("slot {} play {:08X} ({}, {}, {:X}, {})", e.slot, e.clip, e.speed, e.paramB, e.loops,
                         e.paramC);
    case Event::kLengthAsked:
      return fmt::format("slot {} length asked", e.slot);
    case Event::kTimeAsked:
      return fmt::format("slot {} time asked", e.slot);
    case Event::kStepped:
      return fmt::format("slot {} stepped", e.slot);
  }
  return "?";
}

// Reset runs this again on the same fixture object, so the containers and tails are cleared by
// hand. Guest addresses left from the previous round would point into memory that is gone.
void SceneModeTest::SetUp() {
  GuestTest::SetUp();
  current = this;
  image_ = orv::testing::ImageBuilder();
  events_.clear();
  controllers_.clear();
  model_slots_.clear();
  std::fill(std::begin(track_tail_), std::end(track_tail_), 0u);
  using orv::testing::ImageBuilder;
  // Each slot first gets a stub that does nothing, so calls a test does not care about are
  // harmless. The slot constants are byte offsets and an entry takes 4 bytes: an offset of 8 is
  // index 2.
  std::vector<u32> slots(instance_group_slot::kCount, ImageBuilder::Bind(GuestEntry<&Nothing>, "nothing"));
  slots[instance_group_slot::kTypeHash / 4] = ImageBuilder::Bind(GuestEntry<&TypeId>, "type id");
  slots[instance_group_slot::kPlay / 4] = ImageBuilder::Bind(GuestEntry<&Play>, "play clip");
  slots[instance_group_slot::kIsPlaying / 4] = ImageBuilder::Bind(GuestEntry<&IsBusy>, "is busy");
  slots[instance_group_slot::kGetTime / 4] = ImageBuilder::Bind(GuestEntry<&ClipTime>, "clip time");
  slots[instance_group_slot::kGetLength / 4] = ImageBuilder::Bind(GuestEntry<&ClipLength>, "clip length");
  controller_table_ = image_.DispatchTable(slots);
  std::vector<u32> model_slots(model_slot::kCount, ImageBuilder::Bind(GuestEntry<&Nothing>, "nothing"));
  model_slots[model_slot::kStepAnimation / 4] = ImageBuilder::Bind(GuestEntry<&StepAnimation>, "step animation");
  model_table_ = image_.DispatchTable(model_slots);

  mode_ = image_.Reserve(SceneGameMode::kSize);
  SceneGameMode::Construct(mode_);
  cast_ = image_.Reserve(sizeof(ActorSet));
  scene_ = image_.Reserve(sizeof(Scene));
  {
    // The scene's model library holds a node for every cast slot.
    orv::testing::DefinitionListBuilder library(AllocateMemory);
    library.AddModels(std::vector<u32>(std::begin(kActorNameIds), std::end(kActorNameIds)));
    SceneRecord().modelLibrary = library.Build();
  }
  camera_ = image_.Object(GameCamera::ClassTable(), kGameCameraSize);
  Mode().actors = cast_;
  Mode().scene = scene_;
  Mode().introCamera = camera_;
  // State 2 keeps StepWorld and StepPlay from stepping the bare scene, while the cast is still
  // stepped. These fields are written after Construct, which would otherwise overwrite them.
  Mode().rootState = 2;
  Mode().steerSmoothing = 0.5f;
  Mode().steerGain = 1.0f;

  const u32 system = image_.Reserve(kSystemServicesBaseSize);
  manager_ = image_.Reserve(kInputManagerSize);
  SystemServicesInstance() = system;
  // A system object without a screen: its queries answer 0.
  Translate<SystemServicesBase>(system)->classTable = image_.DispatchTable(std::vector<u32>(
      system_slot::kSystemServicesSlotCount, ImageBuilder::Bind(GuestEntry<&AnswerZero>, "answer zero")));
  Translate<SystemServicesBase>(system)->inputManager = manager_;
  InputManager& m = *Translate<InputManager>(manager_);
  m.Construct();
  pad_ = image_.Reserve(sizeof(InputController));
  InputController& pad = *Translate<InputController>(pad_);
  pad.Construct();
  pad.AllocateStateBuffers();
  for (u32 i = 1; i < std::size(kChannelIndex); ++i) {
    pad.channelMap[kChannelIndex[i]] = i;
  }
  pad.SelectReadBuffer();
  // The controller sits at index 1, not 0, so code that takes the first entry and ignores
  // primaryController does not find it. The count is 2 to cover that index.
  m.controllers[1] = pad_;
  m.controllerCount = 2;
  m.hasPrimary = 1;
  m.primaryController = 1;
}

void SceneModeTest::TearDown() {
  current = nullptr;
  GuestTest::TearDown();
}

// Calling it again for a slot puts a new model there. Without a controller no component is set and
// no state is registered, so Controller() cannot be used for that slot.
u32 SceneModeTest::AddModel(u32 slot, bool with_controller) {
  const u32 model = image_.Object(model_table_, sizeof(ModelObject));
  ModelObject::At(model).flags = model_flag::kShown;
  model_slots_[model] = slot;
  if (with_controller) {
    const u32 controller = image_.Object(controller_table_, sizeof(InstanceGroup));
    InstanceGroup::At(controller).layerPool = image_.Reserve(sizeof(AnimationPlayback));
    // operator[] creates the state with its defaults here; the later at() lookups depend on this
    // entry.
    controllers_[controller].slot = slot;
    ModelObject::At(model).component = controller;
  }
  Cast().slots[slot] = model;
  return model;
}

void SceneModeTest::FillCast(bool with_controller) {
  for (u32 s = 0; s < kActorSlotCount; ++s) {
    AddModel(s, with_controller);
  }
}

u32 SceneModeTest::ControllerAddress(u32 slot) const {
  const u32 model = ActorSet::At(cast_).slots[slot];
  return model != 0 ? u32{ModelObject::At(model).component} : 0u;
}

// An empty slot has address 0, which is never registered, so this throws instead of answering a
// state.
ControllerState& SceneModeTest::Controller(u32 slot) { return controllers_.at(ControllerAddress(slot)); }

// Needs a controller in the slot. Tracks are linked in call order: the first becomes the head in
// activeLayers, the second hangs on the first one's next, and track_tail_ always names the last.
u32 SceneModeTest::AddTrack(u32 slot, u32 clip) {
  const u32 track = image_.Reserve(sizeof(AnimationPlayback));
  AnimationPlayback::At(track).trackId = clip;
  InstanceGroup& group = InstanceGroup::At(ControllerAddress(slot));
  if (track_tail_[slot] == 0) {
    group.activeLayers = track;
  } else {
    AnimationPlayback::At(track_tail_[slot]).next = track;
  }
  track_tail_[slot] = track;
  return track;
}

f32 SceneModeTest::PositionTarget(u32 slot) const {
  return Load<f32>(InstanceGroup::At(ControllerAddress(slot)).layerPool + kPositionTargetOffset);
}

u32 SceneModeTest::AddSlotObject(u32 index, u32 state, f32 meter, s32 count_a, s32 count_b, s32 count_c, u8 eligible) {
  // The block has the size of a full Racer, so code that reads beyond the fields set here stays
  // inside reserved memory.
  const u32 object = image_.Reserve(sizeof(Racer));
  SceneSlotObject::SlotState(object) = state;
  SceneSlotObject::MeterValue(object) = meter;
  SceneSlotObject::CountA(object) = count_a;
  SceneSlotObject::CountB(object) = count_b;
  SceneSlotObject::CountC(object) = count_c;
  SceneSlotObject::MeterEligible(object) = eligible;
  SceneRecord().slots[index] = object;
  return object;
}

// Answers copies in call order, so later requests or ClearEvents do not change a list already
// taken.
std::vector<Event> SceneModeTest::Plays() const {
  std::vector<Event> plays;
  for (const Event& e : events_) {
    if (e.kind == Event::kPlay) {
      plays.push_back(e);
    }
  }
  return plays;
}

std::vector<Event> SceneModeTest::PlaysTo(u32 slot) const {
  std::vector<Event> plays;
  for (const Event& e : Plays()) {
    if (e.slot == slot) {
      plays.push_back(e);
    }
  }
  return plays;
}

// A slot appears once for each request, so one played twice is listed twice.
std::vector<u32> SceneModeTest::SlotsPlayed() const {
  std::vector<u32> slots;
  for (const Event& e : Plays()) {
    slots.push_back(e.slot);
  }
  return slots;
}

// Writes the value into the live buffer, derives the button flags from it and then selects the
// read buffer; the flags would be stale if they were updated before the write. Channel 30, for
// example, lands in word 3. SetUp maps only 11, 12, 30, 32 and 33.
void SceneModeTest::FeedChannel(u32 channel, f32 value) {
  InputController& pad = *Translate<InputController>(pad_);
  const u32 live = pad.StateBuffer(pad.currentIndex);
  pad.SetWord(live, pad.MappedIndex(channel), value);
  pad.UpdateButtonRow(0, live);
  pad.SelectReadBuffer();
}

// Clears only the flag: the index stays 1 and the controller stays in its entry, so code has to
// honour hasPrimary to notice the difference.
void SceneModeTest::RemovePrimary() { Translate<InputManager>(manager_)->hasPrimary = 0; }

}  // namespace scene_mode_test
