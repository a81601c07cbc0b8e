/*
 * Checks the stream's state word, its data record and its answers against a stream built in a
 * guest image. The fixture supplies one streamed and one in-memory record, and the tests write the
 * state word directly where no StreamBase operation leads to it.
 */
#include "port/game/sound/objects/stream_base.h"

#include <gtest/gtest.h>

#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/framework/type_names_test_support.h"
#include "port/game/sound/objects/voice_test_support.h"
#include "port/game/sound/objects/wave_data.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class StreamBaseTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    FillVoiceImage(image_);
    stream_ = image_.Reserve(sizeof(StreamBase), 4);
    StreamBase::Construct(stream_, 0, 0);
    streamed_ = image_.Reserve(sizeof(WaveData), 4);
    WaveData::Construct(streamed_);
    // The one difference between the two records that AttachData looks at.
    Translate<WaveData>(streamed_)->streamedFlag = 1;
    in_memory_ = image_.Reserve(sizeof(WaveData), 4);
    WaveData::Construct(in_memory_);
  }
  StreamBase& S() { return *Translate<StreamBase>(stream_); }

  orv::testing::ImageBuilder image_;
  u32 stream_ = 0, streamed_ = 0, in_memory_ = 0;
};

TEST_F(StreamBaseTest, LoadingAndUnloadingMoveTheStateAndRefuseOutOfTurn) {
  EXPECT_EQ(S().common.base.typeNameId, StreamBaseTypeId());
  EXPECT_EQ(StreamBase::Unload(stream_), StreamBase::kAlreadyEmpty);
  EXPECT_EQ(StreamBase::Load(stream_), 0u);
  EXPECT_EQ(StreamBase::Load(stream_), StreamBase::kNotEmpty);
  EXPECT_EQ(StreamBase::AttachData(stream_, streamed_, 2), 0u);
  EXPECT_EQ(S().common.params.dataRecord, streamed_);
  EXPECT_EQ(S().common.params.positioningMode, 2u);
  EXPECT_EQ(StreamBase::Unload(stream_), 0u);
  EXPECT_EQ(S().common.params.dataRecord, 0u) << "unloading drops the record";
  EXPECT_EQ(S().state, StreamBase::kEmpty);
  // Load yields no state but 1, so the 4 of a stream in use is written by hand. Both calls must
  // refuse and leave it standing.
  S().state = 4;
  EXPECT_EQ(StreamBase::Unload(stream_), StreamBase::kInUse);
  EXPECT_EQ(StreamBase::Load(stream_), StreamBase::kNotEmpty);
  EXPECT_EQ(S().state, 4u);
}

TEST_F(StreamBaseTest, OnlyALoadedStreamTakesAStreamedRecord) {
  struct Case {
    const char* what;
    u32 state;
    u32 record;
    u32 answer;
  };
  // Each refused row breaks a single condition: the state, the streamed flag or the record
  // address. The last row meets all three.
  for (const Case& c : {Case{"empty", 0, streamed_, 1}, Case{"in memory", 1, in_memory_, 1}, Case{"no record", 1, 0, 1},
                        Case{"streaming", 4, streamed_, 1}, Case{"loaded and streamed", 1, streamed_, 0}}) {
    S().state = c.state;
    // A marker value that shows whether a refusal wrote the field. AttachData does not read
    // through the old record, so it need not be a real address.
    S().common.params.dataRecord = 0x1234;
    EXPECT_EQ(StreamBase::AttachData(stream_, c.record, 1), c.answer) << c.what;
    EXPECT_EQ(S().common.params.dataRecord, c.answer == 0 ? c.record : 0x1234u) << c.what << ": unchanged on refusal";
  }
}

TEST_F(StreamBaseTest, TheIdleTestAnswersByState) {
  // Indexed by state. Twelve entries reach 11, so both sides of the upper limit are covered: 10
  // answers 22, 11 answers 0.
  constexpr u32 kAnswers[] = {22, 0, 0, 22, 22, 0, 22, 22, 22, 22, 22, 0};
  for (u32 state = 0; state < std::size(kAnswers); ++state) {
    S().state = state;
    EXPECT_EQ(StreamBase::TestIdle(stream_), kAnswers[state]) << "state " << state;
  }
}

TEST_F(StreamBaseTest, ResetReturnsToTheConstructedStateButKeepsTheRecord) {
  // Every field Reset clears first gets a nonzero value, so a field left out would show.
  S().state = 4;
  S().readiness = 2;
  StreamBase::SetLoop(stream_, 1);
  S().spareFlag = 1;
  S().common.params.dataRecord = streamed_;
  StreamBase::Reset(stream_);
  EXPECT_EQ(S().state, 0u);
  EXPECT_EQ(S().readiness, 0u);
  EXPECT_EQ(S().loopFlag, 0u);
  EXPECT_EQ(S().spareFlag, 0u);
  EXPECT_EQ(S().common.params.dataRecord, streamed_);
}

}  // namespace
