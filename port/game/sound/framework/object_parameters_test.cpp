/*
 * Checks the parameter block's setters and the recomputation that merges a node chain with the
 * owner's levels. The fixture lays out constants, an owner and a dispatch table in guest memory,
 * so that ReadParamPairs reaches two recording functions through the object's table. Those
 * functions note their slot in a shared list and clear the flags they stand for, which lets a test
 * see what was applied and in which order. Tests usually build a record, link nodes to it,
 * recompute, and then read the block directly.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/framework/type_names_test_support.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// The apply steps the recomputation calls, in order; each clears the flags
// it applies, as the voice classes do.
std::vector<u32> g_applied;

// Clears the three flags that ReadParamPairs tests before the output step. If one stayed up, a
// second recomputation without changes would apply again.
u32 ApplyOutput(u32 object) {
  g_applied.push_back(framework_slot::kApplyOutput);
  CommonParameters& p = Translate<CommonObject>(object)->params;
  p.attenuationChanged = 0;
  p.positionChanged = 0;
  p.panChanged = 0;
  return 0;
}
u32 ApplyPitch(u32 object) {
  g_applied.push_back(framework_slot::kApplyPitch);
  Translate<CommonObject>(object)->params.pitchChanged = 0;
  return 0;
}

class ObjectParametersTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The list is global and outlives a fixture, so entries of an earlier test have to go first.
    g_applied.clear();
    // The zero and unit constants are given values other than 0 and 1, so code using a literal
    // instead of the constant would fail the checks below.
    image_.FloatAt(kFrameworkZero, 0.25f);
    image_.FloatAt(kFrameworkUnit, 1.5f);
    image_.FloatAt(kFrameworkMinimumDistance, 3.0f);
    image_.FloatAt(kFrameworkMaximumDistance, 4.0f);
    FillFrameworkTypeWords();
    owner_ = image_.Reserve(256, 16);
    // With these owner levels a record without nodes comes to an attenuation of 600 and a gain of
    // 0.5 * 1.5 = 0.75.
    Store<f32>(owner_ + OwnerLevels::kMasterGain, 0.5f);
    Store<u16>(owner_ + OwnerLevels::kBaseAttenuation, 600);
    Store<s32>(owner_ + 68, 8);  // the registry's places
    // The table ends at the output slot, so the pitch slot must not lie beyond it. Slots without a
    // function hold 0.
    std::vector<u32> slots(framework_slot::kApplyOutput / 4 + 1, 0);
    slots[framework_slot::kApplyOutput / 4] = ImageBuilder::Bind(GuestEntry<&ApplyOutput>, "ApplyOutput");
    slots[framework_slot::kApplyPitch / 4] = ImageBuilder::Bind(GuestEntry<&ApplyPitch>, "ApplyPitch");
    table_ = image_.DispatchTable(slots);
  }
  u32 Record() {
    const u32 record = image_.Reserve(sizeof(CommonObject), 16);
    FrameworkRecord::Construct(record, 0x1234, owner_);
    // Has to follow Construct, which writes the common class table into this first word; otherwise
    // the virtual calls would not reach the recording functions.
    Store<u32>(record, table_);
    return record;
  }
  // A chain node: its attenuations, gains, silencing byte and ramps.
  u32 Node(s16 attenuation, s32 word, f32 gain_a, f32 gain_b, u8 silences = 0, u16 ramp_a = 0, u16 ramp_b = 0) {
    // The link to the next node is not written here; Chain does that.
    const u32 node = image_.Reserve(64, 4);
    Store<u8>(node + ParameterNode::kSilences, silences);
    Store<s16>(node + ParameterNode::kAttenuation, attenuation);
    Store<f32>(node + ParameterNode::kGainA, gain_a);
    Store<s32>(node + ParameterNode::kAttenuationWord, word);
    Store<f32>(node + ParameterNode::kGainB, gain_b);
    // Finished ramps (divisor 0) read their second bound in direction 0.
    Store<u16>(node + ParameterNode::kRampA + 2, ramp_a);
    Store<u16>(node + ParameterNode::kRampB + 2, ramp_b);
    return node;
  }
  static void Chain(u32 record, std::vector<u32> nodes) {
    NamedObject::SetParamChain(record, nodes.empty() ? 0 : nodes[0]);
    // Written as i + 1 < size because size - 1 would wrap around for an empty vector. The last
    // node's link is left alone, so a test can close a loop through it.
    for (size_t i = 0; i + 1 < nodes.size(); ++i) Store<u32>(nodes[i] + ParameterNode::kNext, nodes[i + 1]);
  }
  static CommonParameters& P(u32 record) { return Translate<CommonObject>(record)->params; }
  // The field is unsigned; the cast brings back negative sums such as -100.
  static s16 ChainAttenuation(u32 record) { return static_cast<s16>(u16{P(record).chainAttenuation}); }
  ImageBuilder image_;
  u32 owner_ = 0, table_ = 0;
};

TEST_F(ObjectParametersTest, ARecordByIdentifierGetsTheDefaults) {
  const u32 record = image_.Reserve(sizeof(CommonObject), 16);
  // With the storage filled with 0xAB, a field that Construct failed to write would show up as
  // junk instead of passing by chance on zeroed memory.
  std::vector<u8> junk(sizeof(CommonObject), 0xAB);
  tol::memory::Write(record, junk.data(), static_cast<u32>(junk.size()));
  EXPECT_EQ(FrameworkRecord::Construct(record, 0x1234, owner_), record);
  const CommonObject& o = *Translate<CommonObject>(record);
  const CommonParameters& p = o.params;
  // Floats are compared by bit pattern, so they fit in one table with the integer fields and must
  // match exactly.
  auto bits = [](f32 v) { return std::bit_cast<u32>(v); };
  // The name is printed on a mismatch, since all rows share a single EXPECT line.
  struct Field {
    const char* name;
    u32 value;
    u32 expected;
  };
  const Field fields[] = {
      {"class table", o.base.classTable, kCommonObjectClassTable},
      {"type-name identifier", o.base.typeNameId, CommonObjectTypeId()},
      {"identifier", o.base.identifier, 0x1234},
      {"+12", bits(p.position[0]), bits(0.25f)},
      {"+32", bits(p.velocity[2]), bits(0.25f)},
      {"+36 chain", p.linkedObject, 0},
      {"+44 none", static_cast<u32>(s32{p.outputIndex}), 0xFFFFFFFF},
      {"+56", bits(p.pitchFactorA), bits(1.5f)},
      {"+64", bits(p.pitchBase), bits(1.5f)},
      {"+68 near", bits(p.minimumDistance), bits(3.0f)},
      {"+72 far", bits(p.maximumDistance), bits(4.0f)},
      {"+76", bits(p.pan), bits(0.25f)},
      {"+82 own attenuation", p.attenuationB, 0},
      {"+88", bits(p.listenerDistanceCopy), bits(0.25f)},
      {"+92 output switch", p.optionA, 0},
      {"+93 3-D mode", p.positioningMode, 1},
      {"+96 gain", bits(p.pitchFactorC), bits(1.5f)},
      {"+100", p.chainAttenuation, 0},
      {"+105", p.positionChanged, 0},
      {"+107", p.optionB, 0},
      {"+108 use count", p.useCount, 0},
      {"+112", p.master, 0},
      {"+116 owner", p.owner, owner_},
  };
  for (const Field& f : fields) EXPECT_EQ(f.value, f.expected) << f.name;
}

TEST_F(ObjectParametersTest, WithoutNodesTheOwnersBaseAndMasterGainApplyAttenuationFirst) {
  const u32 record = Record();
  EXPECT_EQ(NamedObject::ReadParamPairs(record), 0u);
  // No node adds anything, so the sum is 0 + 600. It differs from the default of 0 and thus raises
  // the attenuation flag.
  EXPECT_EQ(ChainAttenuation(record), 600);
  EXPECT_EQ(f32{P(record).pitchFactorC}, 0.5f * 1.5f);
  EXPECT_EQ(g_applied, (std::vector<u32>{framework_slot::kApplyOutput, framework_slot::kApplyPitch}));
  g_applied.clear();
  // The same 600 and 0.75 come out again, and the recording functions have cleared the flags, so
  // neither step may run.
  NamedObject::ReadParamPairs(record);
  EXPECT_TRUE(g_applied.empty()) << "nothing changed: nothing applied";
}

TEST_F(ObjectParametersTest, ChainSumsWrapTo16BitsAndGainsMultiply) {
  struct Row {
    const char* chain;
    std::vector<u32> nodes;
    s16 attenuation;
    f32 gain;
  };
  // In the second row the chain adds up to 33000, which wraps to -32536, and the base brings it to
  // -31936, the same as 33600 - 65536. The third is 600 - 700 = -100. In the last the silencing
  // node discards 5, 5, -9000 and the base alike, leaving exactly 10000.
  const Row rows[] = {
      {"one node", {Node(100, 20, 0.5f, 2.0f, 0, 7, 3)}, 600 + 100 + 20 + 7 + 3, 0.5f * 1.5f * 1.0f},
      {"past 32767",
       {Node(30000, 0, 1.0f, 1.0f), Node(2000, 1000, 0.5f, 0.5f)},
       static_cast<s16>(33600 - 65536),
       0.5f * 1.5f * 0.25f},
      {"a negative word", {Node(0, -700, 1.0f, 1.0f)}, -100, 0.5f * 1.5f},
      {"one silencing node", {Node(5, 5, 1.0f, 1.0f), Node(-9000, 0, 1.0f, 1.0f, 1)}, 10000, 0.5f * 1.5f},
  };
  for (const Row& row : rows) {
    // A new record for each row, so no result of an earlier chain is carried over.
    const u32 record = Record();
    Chain(record, row.nodes);
    NamedObject::ReadParamPairs(record);
    EXPECT_EQ(ChainAttenuation(record), row.attenuation) << row.chain;
    EXPECT_FLOAT_EQ(f32{P(record).pitchFactorC}, row.gain) << row.chain;
  }
}

TEST_F(ObjectParametersTest, MasterSilenceRaisesTheBaseAndTheReportIsCapped) {
  const u32 record = Record();
  Chain(record, {Node(500, 0, 1.0f, 1.0f)});
  // The base of 600 is replaced by 10000, hence 10500 with the node's 500. The stored chain value
  // may exceed the silent level; only the value GetAttenuation reports is held to 10000.
  Store<u8>(owner_ + OwnerLevels::kMasterSilence, 1);
  NamedObject::ReadParamPairs(record);
  EXPECT_EQ(ChainAttenuation(record), 10500);
  EXPECT_EQ(NamedObject::GetAttenuation(record), 10000);
  // Written directly, without a recomputation, to give GetAttenuation a negative chain part: 200 -
  // 300 = -100.
  P(record).chainAttenuation = static_cast<u16>(-300);
  P(record).attenuationB = 200;
  EXPECT_EQ(NamedObject::GetAttenuation(record), -100) << "a sum below the cap";
  NamedObject::SetOutputSwitch(record, 1);
  EXPECT_EQ(NamedObject::GetAttenuation(record), 10000) << "the output switch silences";
}

TEST_F(ObjectParametersTest, ALoopingChainIsCutAtTheRegistrysRoom) {
  const u32 record = Record();
  const u32 a = Node(1, 0, 1.0f, 1.0f);
  const u32 b = Node(1, 0, 1.0f, 1.0f);
  Chain(record, {a, b});
  // The second node now leads back to the first. Each step adds 1, so the owner's eight places
  // allow the two nodes four visits each before the cut.
  Store<u32>(b + ParameterNode::kNext, a);
  orv::testing::ScopedLogCapture log;
  NamedObject::ReadParamPairs(record);
  EXPECT_EQ(ChainAttenuation(record), 600 + 8) << "eight nodes, one per place of the registry";
  EXPECT_TRUE(log.Contains("parameter chain longer than"));
}

TEST_F(ObjectParametersTest, EachDirtyByteIsSetOnlyByAChange) {
  const u32 record = Record();
  CommonParameters& p = P(record);
  struct Row {
    const char* setter;
    void (*set)(u32);
    // A pointer to member lets one loop clear and check a different flag for each row.
    u8 CommonParameters::*flag;
  };
  // The order of the rows matters: the last one repeats the near distance 5 set by the row before
  // it, so only the far distance moves, from 9 to 10, and that alone must raise the flag.
  const Row rows[] = {
      {"output switch", [](u32 r) { NamedObject::SetOutputSwitch(r, 1); }, &CommonParameters::attenuationChanged},
      {"value 80", [](u32 r) { NamedObject::SetValue80(r, 40); }, &CommonParameters::attenuationChanged},
      {"range", [](u32 r) { NamedObject::SetRange(r, 5.0f, 9.0f); }, &CommonParameters::positionChanged},
      {"far only", [](u32 r) { NamedObject::SetRange(r, 5.0f, 10.0f); }, &CommonParameters::positionChanged},
  };
  for (const Row& row : rows) {
    p.*row.flag = 0;
    row.set(record);
    EXPECT_EQ(p.*row.flag, 1u) << row.setter << ": first time";
    // The flag is cleared between the two identical calls, so a 1 afterwards could only come from
    // the second.
    p.*row.flag = 0;
    row.set(record);
    EXPECT_EQ(p.*row.flag, 0u) << row.setter << ": the same value again";
  }
  EXPECT_EQ(u16{p.attenuationA}, 40u);
  EXPECT_EQ(f32{p.maximumDistance}, 10.0f);
  // The first call puts the NaN in place. In the second the far distance is equal, so the flag can
  // only come from the near one, which differs even from itself.
  NamedObject::SetRange(record, std::nanf(""), 10.0f);
  p.positionChanged = 0;
  NamedObject::SetRange(record, std::nanf(""), 10.0f);
  EXPECT_EQ(p.positionChanged, 1u) << "not a number never equals";

  // 0.125 lies below the 0.25 planted as the zero constant. The pitch flag is still down because
  // none of the calls above touches pitch.
  EXPECT_EQ(NamedObject::SetLevel(record, 0.125f), 1u) << "below K0";
  EXPECT_EQ(p.pitchChanged, 0u);
  EXPECT_EQ(f32{p.pitchFactorA}, 1.5f);
  EXPECT_EQ(NamedObject::SetLevel(record, 2.0f), 0u);
  EXPECT_EQ(f32{p.pitchFactorA}, 2.0f);
  EXPECT_EQ(p.pitchChanged, 1u);

  // Moved off its default first, so the 1.5 read afterwards must have been restored by SetMode.
  p.pitchBase = 9.0f;
  NamedObject::SetMode(record, 2);
  EXPECT_EQ(p.positioningMode, 2u);
  EXPECT_EQ(f32{p.pitchBase}, 1.5f);
  // The 1 reports a null node, not a refusal: the head is stored all the same.
  EXPECT_EQ(NamedObject::SetParamChain(record, 0), 1u);
  NamedObject::SetWord40(record, 77);
  EXPECT_EQ(u32{p.outputId}, 77u);
  p.reservedWord = 5;
  NamedObject::ClearWord52(record);
  EXPECT_EQ(u32{p.reservedWord}, 0u);
  p.positionChanged = 0;
  NamedObject::MarkRangeDirty(record);
  EXPECT_EQ(p.positionChanged, 1u);
}

TEST_F(ObjectParametersTest, TheCommonSettersStoreTheSecondWordsAndTheFilteredVectors) {
  const u32 record = Record();
  CommonParameters& p = P(record);
  // A value of its own in the first word would reveal a setter that wrote to the wrong one of the
  // two.
  p.attenuationA = 7;
  p.attenuationChanged = 0;
  EXPECT_EQ(NamedObject::SetAttenuation(record, 300), 0u);
  EXPECT_EQ(u16{p.attenuationB}, 300u);
  EXPECT_EQ(u16{p.attenuationA}, 7u) << "the first word is the object's own";
  EXPECT_EQ(p.attenuationChanged, 1u);
  p.attenuationChanged = 0;
  NamedObject::SetAttenuation(record, 300);
  EXPECT_EQ(p.attenuationChanged, 0u) << "the same value again";

  EXPECT_EQ(NamedObject::SetPitch(record, 0.125f), 1u) << "below K0";
  EXPECT_EQ(p.pitchChanged, 0u);
  // Goes to factor B, while factor A has to keep its default of 1.5.
  EXPECT_EQ(NamedObject::SetPitch(record, 0.75f), 0u);
  EXPECT_EQ(f32{p.pitchFactorB}, 0.75f);
  EXPECT_EQ(f32{p.pitchFactorA}, 1.5f);
  EXPECT_EQ(p.pitchChanged, 1u);

  // A negative pan is accepted; the lower bound of the pitch setters does not apply here.
  EXPECT_EQ(NamedObject::SetPan(record, -0.5f), 0u);
  EXPECT_EQ(f32{p.pan}, -0.5f);
  EXPECT_EQ(p.panChanged, 1u);
  EXPECT_EQ(NamedObject::SetOptionB(record, 3), 0u);
  EXPECT_EQ(p.optionB, 3u);

  // Room for two vectors of three floats each, the position first and the velocity 12 bytes after
  // it.
  const u32 vectors = image_.Reserve(24, 4);
  const f32 position[] = {12.0f, 0.0005f, -7.5f};
  // 0.0005 is close enough to zero to be stored as 0, while 12 and -7.5 pass through exactly.
  const f32 filtered[] = {12.0f, 0.0f, -7.5f};  // inside the dead zone: 0
  const f32 velocity[] = {0.0f, 2.0f, 0.0f};
  for (u32 k = 0; k < 3; ++k) {
    Store<f32>(vectors + k * 4, position[k]);
    Store<f32>(vectors + 12 + k * 4, velocity[k]);
  }
  p.positionChanged = 0;
  EXPECT_EQ(NamedObject::SetPosition(record, vectors, vectors + 12), 0u);
  for (u32 k = 0; k < 3; ++k) {
    EXPECT_EQ(f32{p.position[k]}, filtered[k]) << k;
    EXPECT_EQ(f32{p.velocity[k]}, velocity[k]) << k;
  }
  EXPECT_EQ(p.positionChanged, 1u);
}

}  // namespace
