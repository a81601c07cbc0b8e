// The model-track functions against track components on a recording
// class table: the calls they make with the optional arguments' defaults,
// the defaults they answer, the running-state guard, the typed track
// writes, and the default track over a layer.
#include "port/game/script/natives/track_natives.h"

#include <memory>

#include "port/game/render/layers/object_lists.h"
#include "port/game/script/natives/layer_native_test_support.h"
#include "port/game/world/animplayer/instance_group.h"
#include "testing/recording_class.h"

namespace {

using namespace layer_test;
using M = ModelNatives;
namespace slot = track_component_slot;
using orv::testing::RecordedCall;

constexpr u32 kTrack = 0x7777;
// Spelled out here and not taken from ModelNatives, so a changed constant there makes these tests
// fail.
constexpr u32 kEndless = 0x7FFFFFFF;

// Gives each test one model whose component sits on a recording class table. Calls the natives
// make through that table are logged by slot with their arguments, and a test can choose what a
// slot answers.
class TrackNativesTest : public LayerNativeTest {
 protected:
  void SetUp() override {
    LayerNativeTest::SetUp();
    recorder_ = std::make_unique<orv::testing::RecordingClass>(image_);
    // The recorder must exist by now, because WithComponent writes its table address into the new
    // component.
    model_ = WithComponent(NewModel(kModelA));
  }
  void TearDown() override {
    recorder_.reset();
    LayerNativeTest::TearDown();
  }
  // The model's component becomes a record on the recording table: words
  // from +4 zero, the entry list at +28.
  u32 WithComponent(u32 model) {
    const u32 component = image_.Reserve(64, 16);
    for (u32 b = 0; b < 64; b += 4) Store<u32>(component + b, 0);
    // The class table goes in after the zeroing loop, which would otherwise wipe it.
    Store<u32>(component, recorder_->table());
    ModelObject::At(model).component = component;
    return model;
  }
  u32 Component() const { return ModelObject::At(model_).component; }
  // Track entries of the component's list, linked at +60.
  std::vector<u32> Entries(u32 n) {
    // The slot at offset 4 answers the instance group's type hash, which makes the component count
    // as a track kind. Without this answer the typed track calls leave it alone, as the 0.0 row
    // for GetFirstTrackValue shows.
    recorder_->Answer(4, kInstanceGroupTypeHash);
    std::vector<u32> out;
    for (u32 i = 0; i < n; ++i) {
      const u32 e = image_.Reserve(kLayerEntrySize, 16);
      for (u32 b = 0; b < kLayerEntrySize; b += 4) Store<u32>(e + b, 0);
      out.push_back(e);
    }
    // Writing i + 1 < n avoids the unsigned wrap that n - 1 would give for n = 0. The last entry
    // keeps its zero link, which ends the list.
    for (u32 i = 0; i + 1 < n; ++i) Store<u32>(out[i] + kLayerEntryNext, out[i + 1]);
    Store<u32>(Component() + offsetof(InstanceGroup, activeLayers), n != 0 ? out[0] : 0u);
    return out;
  }

  std::unique_ptr<orv::testing::RecordingClass> recorder_;
  u32 model_ = 0;
};

TEST_F(TrackNativesTest, PlayingFillsTheMissingArgumentsWithTheirDefaults) {
  struct Row {
    const char* what;
    NativeFunction native;
    std::vector<ScriptValue> extra;  // after the model and the track
    u32 repeats;
    double a, b;
  };
  // An empty extra list means the native sees exactly two arguments, so these rows pin the
  // defaults. The last row shows that the looped form drops a given count of 2.
  const Row rows[] = {
      {"play, two arguments", &M::PlayTrack, {}, 0, 1.0, 0.0},
      {"play, a given", &M::PlayTrack, {Float(0.5f)}, 0, 0.5, 0.0},
      {"play, a and b", &M::PlayTrack, {Float(0.5f), Float(-2.0f)}, 0, 0.5, -2.0},
      {"play, a repeat count", &M::PlayTrack, {Float(0.5f), Float(-2.0f), Int(3)}, 3, 0.5, -2.0},
      {"looped, two arguments", &M::PlayTrackLooped, {}, kEndless, 1.0, 0.0},
      {"looped, a and b", &M::PlayTrackLooped, {Float(3.0f), Float(4.0f)}, kEndless, 3.0, 4.0},
      {"looped, a fifth argument", &M::PlayTrackLooped, {Float(3.0f), Float(4.0f), Int(2)}, kEndless, 3.0, 4.0},
  };
  for (const Row& row : rows) {
    recorder_->Clear();
    std::vector<ScriptValue> args{ModelHandle(model_), Id(kTrack)};
    args.insert(args.end(), row.extra.begin(), row.extra.end());
    // The native leaves the result nil; what the start slot returns is not passed on to the
    // script.
    EXPECT_EQ(Call(row.native, args).type.value(), ScriptType::Nil) << row.what;
    const std::vector<RecordedCall> calls = recorder_->CallsTo(slot::kStart);
    // This one is an assertion because the checks below index calls[0].
    ASSERT_EQ(calls.size(), 1u) << row.what;
    EXPECT_EQ(calls[0].object, Component()) << row.what;
    EXPECT_EQ(calls[0].r[0], kTrack) << row.what;
    // Integer and float arguments are recorded in separate registers, so the repeat count is the
    // second integer although two floats come before it in the call.
    EXPECT_EQ(calls[0].r[1], row.repeats) << row.what;
    EXPECT_EQ(calls[0].f[0], row.a) << row.what;
    EXPECT_EQ(calls[0].f[1], row.b) << row.what;
    EXPECT_EQ(calls[0].f[2], 0.0) << row.what;
  }
  recorder_->Clear();
  Call(&M::StopTrack, {ModelHandle(model_)});
  // The whole log is compared, so a call to another slot besides stop would fail too.
  EXPECT_EQ(recorder_->Slots(), std::vector<u32>{slot::kStop});
}

TEST_F(TrackNativesTest, QueriesAnswerTheirDefaultWithoutAModelOrComponent) {
  recorder_->Answer(slot::kRunning, 0x101);
  recorder_->Answer(slot::kStateB, 0x100);  // only the low byte counts
  recorder_->Answer(slot::kStateC, 1);
  // A float result returns in register f1, so these slots need a callback that sets it instead of
  // a plain integer answer.
  recorder_->OnCall(slot::kFloatA, [](tol::PPCContext& c) { c.f[1].f64 = 2.5; });
  recorder_->OnCall(slot::kFloatB, [](tol::PPCContext& c) { c.f[1].f64 = -4.0; });
  const u32 bare = NewModel();
  ModelObject::At(bare).component = 0;
  const u32 instance = NewInstance();
  struct Row {
    NativeFunction native;
    const char* name;
    s32 type;
    u32 answer;  // for the model with its component
  };
  const Row rows[] = {
      {&M::IsTrackRunning, "IsTrackRunning", ScriptType::Int, 1},
      {&M::QueryTrackStateB, "QueryTrackStateB", ScriptType::Int, 0},
      {&M::QueryTrackStateC, "QueryTrackStateC", ScriptType::Int, 1},
      {&M::GetRunningTrackFloatA, "GetRunningTrackFloatA", ScriptType::Float, std::bit_cast<u32>(2.5f)},
      {&M::GetRunningTrackFloatB, "GetRunningTrackFloatB", ScriptType::Float, std::bit_cast<u32>(-4.0f)},
      {&M::GetFirstTrackValue, "GetFirstTrackValue", ScriptType::Float, 0},  // not a track kind: 0.0
  };
  // Each entry must be turned away for a different reason. The last holds the live model's own
  // address under an integer tag, so only the type check can reject it.
  const std::vector<std::pair<const char*, ScriptValue>> defaults = {
      {"an instance handle", InstanceHandle(instance)},
      {"no component", ModelHandle(bare)},
      {"a null model", ModelHandle(0)},
      {"an integer", Id(model_)},
  };
  // Each native is first asked about the good model, then about every bad argument. The type must
  // stay the same and the payload must drop to 0.
  for (const Row& row : rows) {
    ScriptValue r = Call(row.native, {ModelHandle(model_)});
    EXPECT_EQ(r.type.value(), row.type) << row.name;
    EXPECT_EQ(r.payload.value(), row.answer) << row.name;
    for (const auto& [what, value] : defaults) {
      recorder_->Clear();
      r = Call(row.native, {value});
      EXPECT_EQ(r.type.value(), row.type) << row.name << ", " << what;
      EXPECT_EQ(r.payload.value(), 0u) << row.name << ", " << what;
      // An empty log shows that the native gave up before it reached any component.
      EXPECT_TRUE(recorder_->calls().empty()) << row.name << ", " << what;
    }
  }
  // A finished track: the floats are not asked for.
  recorder_->Answer(slot::kRunning, 0x100);
  recorder_->Clear();
  // The float slot would still answer -4.0, so a payload of 0 shows that the running check came
  // first.
  const ScriptValue r = Call(&M::GetRunningTrackFloatB, {ModelHandle(model_)});
  EXPECT_EQ(r.type.value(), ScriptType::Float);
  EXPECT_EQ(r.payload.value(), 0u);
  EXPECT_EQ(recorder_->Slots(), std::vector<u32>{slot::kRunning});
}

TEST_F(TrackNativesTest, TrackWritesReachEveryEntryOfATrackKindComponent) {
  const std::vector<u32> entries = Entries(2);
  // The two values differ so that the readers can be told apart: the scaled position uses the 8.0,
  // and GetFirstTrackValue answers the 6.0.
  Store<f32>(entries[0] + kTrackEntryValue, 6.0f);
  Store<f32>(entries[0] + kTrackEntrySecondValue, 8.0f);
  for (const auto& [flag, repeats] : {std::pair{5, kEndless}, std::pair{0, 0u}, std::pair{-1, kEndless}}) {
    Call(&M::SetTrackLooping, {ModelHandle(model_), Int(flag)});
    for (u32 e : entries) EXPECT_EQ(Load<u32>(e + kTrackEntryWord), repeats) << flag;
  }
  Call(&M::SetTrackPositionScaled, {ModelHandle(model_), Float(0.25f)});
  // 0.25 times 8.0 is 2.0. The second entry's own values are zero, yet it gets 2.0 as well: one
  // position is worked out from the first entry and written to all.
  for (u32 e : entries) {
    EXPECT_EQ(Load<f32>(e + kTrackEntryPosition), 2.0f) << "a quarter of the track value";
    EXPECT_EQ(Load<f32>(e + kTrackEntryPositionCopy), 2.0f);
  }
  const ScriptValue r = Call(&M::GetFirstTrackValue, {ModelHandle(model_)});
  EXPECT_EQ(r.type.value(), ScriptType::Float);
  EXPECT_EQ(std::bit_cast<f32>(r.payload.value()), 6.0f);
}

TEST_F(TrackNativesTest, TheDefaultTrackStartsOnlyOnModelsWhoseDefinitionListsIt) {
  const u32 listed = model_;
  const u32 unlisted = WithComponent(NewModel(kModelB));
  const u32 listed_without_component = NewModel(kModelA);
  ModelObject::At(listed_without_component).component = 0;
  ObjectLists& lists = NodeLayers::Lists(2);
  // Each push goes to the front, so with the later one the chain reads second,
  // listed_without_component, unlisted, listed. The two in the middle must be skipped without
  // ending the walk.
  for (u32 m : {listed, unlisted, listed_without_component}) {
    ObjectChain::PushFront(lists.modelsHead(), m);
  }
  const u32 second = WithComponent(NewModel(kModelA));
  ObjectChain::PushFront(lists.modelsHead(), second);

  // The zero second argument selects the layer form.
  Call(&M::PlayDefaultTrack, {Int(2), Int(0)});
  std::vector<u32> started;
  for (const RecordedCall& c : recorder_->CallsTo(slot::kStart)) {
    started.push_back(c.object);
    EXPECT_EQ(c.r[0], GroupTrackIdentifier());
    EXPECT_EQ(c.r[1], kEndless);
    EXPECT_EQ(c.f[0], 1.0);
    EXPECT_EQ(c.f[1], 0.0);
    EXPECT_EQ(c.f[2], 0.0);
  }
  EXPECT_EQ(started, (std::vector<u32>{ModelObject::At(second).component, ModelObject::At(listed).component}))
      << "in chain order, only where the definition lists the track";

  struct Row {
    const char* what;
    std::vector<ScriptValue> args;
    std::vector<u32> started;
  };
  // The models pushed above are still in layer 2. Falling back to the layer would therefore start
  // two tracks in the second and third rows, which expect none. Layer 4 is the first number out of
  // range.
  const Row rows[] = {
      {"one model; the first argument is not read", {Int(99), ModelHandle(listed)}, {Component()}},
      {"one model without the track", {Int(2), ModelHandle(unlisted)}, {}},
      {"an instance handle", {Int(2), InstanceHandle(NewInstance())}, {}},
      {"a layer of none of the four", {Int(4), Int(0)}, {}},
  };
  for (const Row& row : rows) {
    recorder_->Clear();
    Call(&M::PlayDefaultTrack, row.args);
    started.clear();
    // Only start calls are gathered, so other slots a native might use do not affect the
    // comparison.
    for (const RecordedCall& c : recorder_->CallsTo(slot::kStart)) started.push_back(c.object);
    EXPECT_EQ(started, row.started) << row.what;
  }
}

}  // namespace
