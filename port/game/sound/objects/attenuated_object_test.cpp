/*
 * Runs the attenuated sound against recording classes that take the place of its owner, voice,
 * stream and data record, then checks which calls arrived, with which arguments, and what the
 * object kept. The base fixture builds one object with a data record and a voice the owner hands
 * out; a derived fixture adds an idle stream and a finishing list. Many tests write the object's
 * state fields directly and walk a table of rows, so one row's leftovers must be overwritten
 * before the next. Calls made through a class slot also check that the class table leads to the
 * right routine, while direct calls check the routine alone. The random generator is seeded in the
 * set-up, which makes drawn values and the number of draws predictable.
 */
#include "port/game/sound/objects/attenuated_object.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "kit/core/guest_thread.h"
#include "platform/crt/crt_random.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/objects/voice_test_support.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/service_object.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"
#include "testing/scripted_playables.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::RecordingClass;

// The first draws of a generator seeded with 1.
constexpr s32 kDraws[] = {41, 18467, 6334, 26500};

// The object under test is real. The owner and the voice are plain memory whose class table
// belongs to a recorder, so a virtual call on them is logged and answered as the test scripts it.
class AttenuatedObjectTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    FillVoiceImage(image_);
    // The ranges must be in the image before the object is constructed, because construction loads
    // its defaults from these addresses.
    image_.FloatAt(kAttenuatedPitchLower, 0.5f);
    image_.FloatAt(kAttenuatedPitchUpper, 2.0f);
    image_.FloatAt(kAttenuatedPanLower, -1.0f);
    owner_calls_ = std::make_unique<RecordingClass>(image_);
    voice_calls_ = std::make_unique<RecordingClass>(image_);
    owner_ = image_.Reserve(sizeof(ServiceObject));
    // The first word of an object is its class table. Storing the recorder's table there sends the
    // object's virtual calls to the recorder.
    Store<u32>(owner_, owner_calls_->table());
    voice_ = image_.Reserve(sizeof(VoiceBase));
    Store<u32>(voice_, voice_calls_->table());
    // The service hands out the test's voice.
    owner_calls_->OnCall(attenuated_slot::kCreateVoice,
                         [this](tol::PPCContext& c) { Store<u32>(static_cast<u32>(c.r[4].u64), voice_); });
    object_ = image_.Reserve(sizeof(AttenuatedObject));
    AttenuatedObject::ConstructById(object_, 0x5151, owner_);
    record_ = image_.Reserve(sizeof(WaveData));
    // Without a data record a start answers 1 before it asks the owner for anything, so most tests
    // need this.
    P().dataRecord = record_;
    // Panned, so that the voice is given all three values.
    P().positioningMode = 0;
    // The generator's state belongs to the thread. Setting it to 1 before each test makes the next
    // draws those of kDraws.
    tol::cpu::CurrentThread()->crt_rand_state = 1;
  }
  AttenuatedObject& A() { return *Translate<AttenuatedObject>(object_); }
  CommonParameters& P() { return A().owned.common.params; }
  // The voice's own parameters. The recorder does not maintain them, so tests set the mode or
  // record the object is to find there.
  CommonParameters& VP() { return Translate<CommonObject>(voice_)->params; }
  // The arguments the voice was given for its attenuation, pitch and pan.
  struct Given {
    u32 attenuation;
    f32 pitch;
    f32 pan;
  };
  // Takes the most recent call of each kind, so after two starts it gives the second one's values.
  // All three calls must have been made, which needs a positioning mode that pans.
  Given LastGiven() const {
    const auto att = voice_calls_->CallsTo(framework_slot::kSetAttenuation);
    const auto pitch = voice_calls_->CallsTo(framework_slot::kSetPitch);
    const auto pan = voice_calls_->CallsTo(framework_slot::kSetPan);
    EXPECT_FALSE(att.empty() || pitch.empty() || pan.empty());
    // The expectation above does not end the function, and back() on an empty list is undefined,
    // so an empty result is returned instead.
    if (att.empty() || pitch.empty() || pan.empty()) {
      return {};
    }
    // The attenuation is 16 bits wide, so the upper register bits are masked off. Floating-point
    // registers hold doubles and are narrowed for comparison with f32 values.
    return {att.back().r[0] & 0xFFFF, static_cast<f32>(pitch.back().f[0]), static_cast<f32>(pan.back().f[0])};
  }

  // Declared before the recorders that are built on it, so it is destroyed after them.
  ImageBuilder image_;
  std::unique_ptr<RecordingClass> owner_calls_;
  std::unique_ptr<RecordingClass> voice_calls_;
  u32 owner_ = 0;
  u32 voice_ = 0;
  u32 object_ = 0;
  u32 record_ = 0;
};

// The expected ranges are the image constants written by the set-up. Both player words and the
// kind byte must be zero, since a start decides by them whether a voice is still to be acquired.
TEST_F(AttenuatedObjectTest, ConstructionGivesTheRangesAndNoVoices) {
  EXPECT_EQ(A().owned.common.base.classTable, kAttenuatedObjectClassTable);
  EXPECT_EQ(A().owned.common.base.typeNameId, AttenuatedObjectTypeId());
  EXPECT_EQ(A().owned.common.base.identifier, 0x5151u);
  EXPECT_EQ(A().owned.time, 1000u);
  EXPECT_EQ(A().attenuationUpper, 10000);
  EXPECT_EQ(A().attenuationLower, 0);
  EXPECT_EQ(f32{A().pitchLower}, 0.5f);
  EXPECT_EQ(f32{A().pitchUpper}, 2.0f);
  EXPECT_EQ(f32{A().panLower}, -1.0f);
  EXPECT_EQ(f32{A().panUpper}, 1.0f);
  EXPECT_EQ(A().randomFlags, 0u);
  EXPECT_EQ(A().memoryVoice, 0u);
  EXPECT_EQ(A().streamVoice, 0u);
  EXPECT_EQ(A().voiceCreated, 0);
}

TEST_F(AttenuatedObjectTest, TheSoundDescribesItselfWithTheOwnedObjectsLineAfterTheCommonOnes) {
  // The lines go to the empty debug print: what is left is their count,
  // whatever the first line number.
  const u32 text = NamedObject::GetSharedText(object_);
  // Two different first line numbers show that the answer is a count of lines and not the next
  // line number. The data record adds one line: 6 with it, 5 without.
  for (const u32 first : {0u, 7u}) {
    P().dataRecord = record_;
    EXPECT_EQ(GuestVirtualCall<u32>(object_, framework_slot::kDescribe, text, first), 6u) << "with its data";
    P().dataRecord = 0;
    EXPECT_EQ(GuestVirtualCall<u32>(object_, framework_slot::kDescribe, text, first), 5u) << "without data";
  }
}

// With randomFlags 0 the two attenuations add up, 300 + 20 = 320, the two pitch factors multiply,
// 2.0 * 0.75 = 1.5, and the pan passes unchanged.
TEST_F(AttenuatedObjectTest, FixedValuesDrawNothingAndRepeat) {
  P().attenuationA = 300;
  P().attenuationB = 20;
  P().pitchFactorA = 2.0f;
  P().pitchFactorB = 0.75f;
  P().pan = 0.25f;
  ASSERT_EQ(GuestVirtualCall<u32>(object_, framework_slot::kStart), 0u);
  const Given first = LastGiven();
  ASSERT_EQ(GuestVirtualCall<u32>(object_, framework_slot::kStart), 0u);
  const Given second = LastGiven();
  EXPECT_EQ(first.attenuation, 320u);
  EXPECT_EQ(first.pitch, 1.5f);
  EXPECT_EQ(first.pan, 0.25f);
  // Given is three 4-byte members without padding, so comparing the bytes compares the values
  // exactly.
  EXPECT_EQ(std::memcmp(&first, &second, sizeof(Given)), 0);
  // Getting 41, the generator's first value, proves that neither start consumed a draw.
  EXPECT_EQ(crt::rand(), kDraws[0]);  // nothing was drawn
  // One voice, made once, given the record and the mode.
  EXPECT_EQ(owner_calls_->CallsTo(attenuated_slot::kCreateVoice).size(), 1u);
  ASSERT_EQ(voice_calls_->CallsTo(voice_class_slot::kCreateSourceVoice).size(), 1u);
  EXPECT_EQ(voice_calls_->CallsTo(voice_class_slot::kCreateSourceVoice)[0].r[0], record_);
  // The second start reuses the bound voice: creation and data hand-over happened once, while
  // starting the voice and attaching to the owner happened twice.
  EXPECT_EQ(voice_calls_->CallsTo(framework_slot::kStart).size(), 2u);
  EXPECT_EQ(owner_calls_->CallsTo(service_slot::kAttach).size(), 2u);
  EXPECT_EQ(A().owned.attachState, OwnedObject::kAttached);
  EXPECT_EQ(A().voiceCreated, AttenuatedObject::kMemoryVoiceMade);
}

// The three draws go to attenuation, pitch and pan in that order. Another order would give other
// values, because each result below is computed from its own draw.
TEST_F(AttenuatedObjectTest, AllRandomFlagsDrawThreeTimesInOrder) {
  A().randomFlags = 7;
  P().attenuationA = 100;
  AttenuatedObject::SetAttenuationRange(object_, 3000, 1000);
  A().pitchLower = 0.5f;
  A().pitchUpper = 1.5f;
  A().panLower = -1.0f;
  A().panUpper = 1.0f;
  ASSERT_EQ(AttenuatedObject::Start(object_), 0u);
  const Given g = LastGiven();
  // The draw scales the width of the range in integers: 41 * 2000 / 32767 = 82000 / 32767 = 2.
  // With the base of 100 and the lower bound of 1000 the voice gets 1102.
  EXPECT_EQ(g.attenuation, 100u + 1000u + (41u * 2000u) / 0x7FFFu);
  const f32 k = kRandomScale;
  // The product is formed before the scaling, as exact float equality depends on the order of
  // operations. 18467 / 32767 is about 0.564, so the pitch is about 1.064; the pan is about -1 +
  // 0.387 = -0.613.
  EXPECT_EQ(g.pitch, 0.5f + (18467.0f * 1.0f) * k);
  EXPECT_EQ(g.pan, -1.0f + (6334.0f * 2.0f) * k);
  // The fourth value of the sequence comes next, so exactly three draws were made.
  EXPECT_EQ(crt::rand(), kDraws[3]);
}

// A range of zero width adds 450 whatever is drawn: 7 + 3 + 450 = 460. The draw is still made, so
// the next value is the second of the sequence.
TEST_F(AttenuatedObjectTest, AnEmptyAttenuationRangeAddsExactlyItsLowerBound) {
  A().randomFlags = AttenuatedObject::kRandomAttenuation;
  P().attenuationA = 7;
  P().attenuationB = 3;
  AttenuatedObject::SetAttenuationRange(object_, 450, 450);
  ASSERT_EQ(AttenuatedObject::Start(object_), 0u);
  EXPECT_EQ(LastGiven().attenuation, 460u);
  EXPECT_EQ(crt::rand(), kDraws[1]);
}

// The steps share one object and one owner recorder that is not cleared in between, so the later
// call counts include the earlier failures.
TEST_F(AttenuatedObjectTest, StartFailures) {
  // No data record: nothing happens.
  P().dataRecord = 0;
  EXPECT_EQ(AttenuatedObject::Start(object_), 1u);
  // The refusal comes before any contact with the owner: no voice is requested and nothing is
  // attached.
  EXPECT_TRUE(owner_calls_->calls().empty());
  // The voice refuses the data: it goes back and the object stays off.
  P().dataRecord = record_;
  voice_calls_->Answer(voice_class_slot::kCreateSourceVoice, 29);
  // A recognisable output identifier, so that the pool argument of the give-back can be told from
  // a default 0.
  P().outputId = 0x4242;
  EXPECT_EQ(AttenuatedObject::Start(object_), 1u);
  ASSERT_EQ(owner_calls_->CallsTo(attenuated_slot::kDestroyVoice).size(), 1u);
  EXPECT_EQ(owner_calls_->CallsTo(attenuated_slot::kDestroyVoice)[0].r[0], voice_);
  EXPECT_EQ(owner_calls_->CallsTo(attenuated_slot::kDestroyVoice)[0].r[1], 0x4242u)
      << "given back to the pool it was taken from";
  P().outputId = 0;
  EXPECT_EQ(A().memoryVoice, 0u);
  EXPECT_EQ(A().owned.attachState, OwnedObject::kDetached);
  // The voice is acquired before the object is attached, so a failure here has no attachment to
  // undo.
  EXPECT_TRUE(owner_calls_->CallsTo(service_slot::kAttach).empty());
  // A voice that does not start: the object's own stop runs.
  voice_calls_->Answer(voice_class_slot::kCreateSourceVoice, 0);
  voice_calls_->Answer(framework_slot::kStart, 1);
  EXPECT_EQ(AttenuatedObject::Start(object_), 1u);
  // The single detach belongs to this failure. The earlier ones ended before the object was
  // attached.
  EXPECT_EQ(owner_calls_->CallsTo(service_slot::kDetach).size(), 1u);
  EXPECT_EQ(A().owned.attachState, OwnedObject::kDetached);
  // The stop gave the voice back.
  EXPECT_EQ(owner_calls_->CallsTo(attenuated_slot::kDestroyVoice).size(), 2u);
  EXPECT_EQ(A().memoryVoice, 0u);
  EXPECT_EQ(A().voiceCreated, 0);
  // A voice forgotten while marked made is not made again: nothing starts.
  voice_calls_->Clear();
  // Kind "made" with no voice address. The start trusts the kind byte, makes no new voice and
  // answers 0 without calling one.
  A().voiceCreated = AttenuatedObject::kMemoryVoiceMade;
  EXPECT_EQ(AttenuatedObject::Start(object_), 0u);
  EXPECT_TRUE(voice_calls_->calls().empty());
  // A streamed record while the owner has no idle stream.
  Translate<WaveData>(record_)->streamedFlag = 1;
  EXPECT_EQ(AttenuatedObject::Start(object_), 1u);
  EXPECT_EQ(A().streamVoice, 0u);
}

// The owner's stream list with one idle stream and a finishing list of two
// slots, as the registry keeps them.
class AttenuatedStreamTest : public AttenuatedObjectTest {
 protected:
  // Builds on the base set-up, which must run first because the owner, the record and the image
  // come from it.
  void SetUp() override {
    AttenuatedObjectTest::SetUp();
    stream_calls_ = std::make_unique<RecordingClass>(image_);
    // Large enough for the stream fields the object reads or writes directly, such as the run word
    // at +120 and the loop byte at +124.
    stream_ = image_.Reserve(256);
    Store<u32>(stream_, stream_calls_->table());
    ServiceObject& s = *Translate<ServiceObject>(owner_);
    // One stream in the list, and its recorder reports it as available unless a test scripts
    // another answer.
    s.streams = {image_.Reserve(4), 1, 1, -1};
    Store<u32>(s.streams.data, stream_);
    // Empty, with room for two. Released streams are appended here, and the room decides whether a
    // release can succeed.
    s.finishing = {image_.Reserve(8), 0, 2, -1};
    // Turns the shared record into streamed data, which makes a start borrow a stream instead of
    // asking for a memory voice.
    Translate<WaveData>(record_)->streamedFlag = 1;
  }
  // The list holds guest addresses of 4 bytes, so entry i lies at data + 4 * i.
  u32 Finishing(u32 i) const { return Load<u32>(Translate<ServiceObject>(owner_)->finishing.data + i * 4); }

  std::unique_ptr<RecordingClass> stream_calls_;
  u32 stream_ = 0;
};

// Follows a stream through its whole cycle: borrowed from the owner, given record and mode,
// started, stopped, then appended to the finishing list while the object lets go of it.
TEST_F(AttenuatedStreamTest, AStreamIsBorrowedStartedAndHandedToTheFinishingList) {
  P().positioningMode = 1;
  ASSERT_EQ(AttenuatedObject::Start(object_), 0u);
  EXPECT_EQ(A().streamVoice, stream_);
  EXPECT_EQ(A().voiceCreated, AttenuatedObject::kStreamVoiceTaken);
  const auto attach = stream_calls_->CallsTo(attenuated_slot::kStreamAttachData);
  ASSERT_EQ(attach.size(), 1u);
  EXPECT_EQ(attach[0].r[0], record_);
  // The second argument is the object's positioning mode, set to 1 above.
  EXPECT_EQ(attach[0].r[1], 1u);
  // streamStart is 0 after construction, so the first-start slot is used and not the ordinary
  // start.
  EXPECT_EQ(stream_calls_->CallsTo(attenuated_slot::kStreamFirstStart).size(), 1u);
  EXPECT_TRUE(owner_calls_->CallsTo(attenuated_slot::kCreateVoice).empty());
  // A second bind is refused and keeps the stream.
  EXPECT_EQ(AttenuatedObject::CreateStreamVoice(object_), 1u);
  EXPECT_EQ(A().streamVoice, stream_);

  ASSERT_EQ(GuestVirtualCall<u32>(object_, framework_slot::kStop), 0u);
  EXPECT_EQ(owner_calls_->CallsTo(service_slot::kDetach).size(), 1u);
  EXPECT_EQ(stream_calls_->CallsTo(framework_slot::kStop).size(), 1u);
  EXPECT_EQ(Finishing(0), stream_);
  // The object's reference and the list entry change hands in one stop: the list grows to 1 and
  // the object's stream word and kind go to 0.
  EXPECT_EQ(Translate<ServiceObject>(owner_)->finishing.size, 1);
  EXPECT_EQ(A().streamVoice, 0u);
  EXPECT_EQ(A().voiceCreated, 0);
  // Stopped once, a second stop changes nothing.
  EXPECT_EQ(AttenuatedObject::Stop(object_), 1u);
  EXPECT_EQ(stream_calls_->CallsTo(framework_slot::kStop).size(), 1u);
}

// A refused record undoes the borrowing: the stream gets one release call, the object keeps
// neither address nor kind, and the owner is not asked to attach.
TEST_F(AttenuatedStreamTest, AStreamRefusingTheRecordGoesBackAtOnce) {
  stream_calls_->Answer(attenuated_slot::kStreamAttachData, 1);
  EXPECT_EQ(AttenuatedObject::Start(object_), 1u);
  EXPECT_EQ(A().streamVoice, 0u);
  EXPECT_EQ(A().voiceCreated, 0);
  EXPECT_EQ(stream_calls_->CallsTo(framework_slot::kStreamRelease).size(), 1u);
  EXPECT_TRUE(owner_calls_->CallsTo(service_slot::kAttach).empty());
  // Without an owner nothing is borrowed.
  stream_calls_->Clear();
  // The stream comes from the owner's list, so without an owner there is nothing to search. The
  // recorder was cleared first so that an empty log proves it.
  P().owner = 0;
  EXPECT_EQ(AttenuatedObject::CreateStreamVoice(object_), 1u);
  EXPECT_TRUE(stream_calls_->calls().empty());
}

// The stream's check and the room in the list must both allow the release. With check 0 and two
// used slots the list is full: the answer is 22 and the stream is kept, just as if it were busy.
// Check 5 is another refusal and becomes 1.
TEST_F(AttenuatedStreamTest, ReleaseAnswersByTheStreamsCheckAndTheListsRoom) {
  const struct {
    u32 check;
    s32 used;  // of the finishing list's two slots
    u32 answer;
    bool kept;
  } cases[] = {
      {0, 0, 0, false}, {0, 1, 0, false}, {22, 0, 22, true}, {5, 0, 1, true}, {0, 2, 22, true},
  };
  for (const auto& c : cases) {
    ServiceObject& s = *Translate<ServiceObject>(owner_);
    for (u32 i = 0; i < 2; ++i) {
      // The used slots get distinct nonzero words and the free ones 0, so an append at the wrong
      // index would show.
      Store<u32>(s.finishing.data + i * 4, static_cast<s32>(i) < c.used ? 0x1000u + i : 0u);
    }
    s.finishing.size = c.used;
    // Bound again in each round, because a successful release clears both fields.
    A().streamVoice = stream_;
    A().voiceCreated = AttenuatedObject::kStreamVoiceTaken;
    stream_calls_->Answer(attenuated_slot::kStreamTestIdle, c.check);
    EXPECT_EQ(AttenuatedObject::ReleaseStream(object_), c.answer) << c.check << " " << c.used;
    EXPECT_EQ(A().streamVoice, c.kept ? stream_ : 0u) << c.check << " " << c.used;
    // A release adds one entry: with one slot used the stream goes to index 1 and the size becomes
    // 2. A refused release leaves the size alone.
    EXPECT_EQ(s32{s.finishing.size}, c.kept ? c.used : c.used + 1) << c.check << " " << c.used;
    if (!c.kept) {
      EXPECT_EQ(Finishing(static_cast<u32>(c.used)), stream_);
    }
  }
  A().streamVoice = 0;
  EXPECT_EQ(AttenuatedObject::ReleaseStream(object_), 1u);
}

// The stop succeeds for the object even though the stream cannot go yet. reservedByte stays 1 as
// the reminder, and updates retry until the stream's check answers 0.
TEST_F(AttenuatedStreamTest, ABusyStreamIsGivenBackByALaterUpdate) {
  ASSERT_EQ(AttenuatedObject::Start(object_), 0u);
  stream_calls_->Answer(attenuated_slot::kStreamTestIdle, AttenuatedObject::kStreamBusy);
  EXPECT_EQ(AttenuatedObject::Stop(object_), 0u);
  EXPECT_EQ(A().reservedByte, 1);
  EXPECT_EQ(A().streamVoice, stream_);
  // The check still answers 22, so this update must leave both the stream and the reminder in
  // place.
  GuestVirtualCall<u32>(object_, framework_slot::kUpdate, 16u);
  EXPECT_EQ(A().streamVoice, stream_);
  EXPECT_EQ(A().reservedByte, 1);
  stream_calls_->Answer(attenuated_slot::kStreamTestIdle, 0);
  // The object is already detached here, so the give-back does not depend on its still being
  // attached.
  EXPECT_EQ(AttenuatedObject::Update(object_, 16), 0u);
  EXPECT_EQ(A().streamVoice, 0u);
  EXPECT_EQ(A().reservedByte, 0);
  EXPECT_EQ(Finishing(0), stream_);
  // The stream's stop was asked once; the retries only ask its check.
  EXPECT_EQ(stream_calls_->CallsTo(framework_slot::kStop).size(), 1u);
}

// Run words 4 and 3 leave the object attached. Run word 2 means the stream has ended, and the next
// update then performs the whole stop, including the release.
TEST_F(AttenuatedStreamTest, AnEndedStreamStopsItsObject) {
  ASSERT_EQ(AttenuatedObject::Start(object_), 0u);
  for (u32 run : {4u, 3u}) {
    Store<u32>(stream_ + attenuated_slot::kStreamRunWord, run);
    EXPECT_EQ(AttenuatedObject::Update(object_, 16), 0u);
    EXPECT_EQ(A().owned.attachState, OwnedObject::kAttached) << run;
  }
  Store<u32>(stream_ + attenuated_slot::kStreamRunWord, 2);
  EXPECT_EQ(AttenuatedObject::Update(object_, 16), 0u);
  EXPECT_EQ(A().owned.attachState, OwnedObject::kDetached);
  EXPECT_EQ(A().streamVoice, 0u);
}

// Three obstacles keep a voice bound: it refuses its stop, it will not let go of its engine voice,
// or the owner refuses it. The object is detached in the first two cases all the same.
TEST_F(AttenuatedObjectTest, StopGivesTheMemoryVoiceBackUnlessItIsBusy) {
  P().outputId = 0x77;
  ASSERT_EQ(AttenuatedObject::Start(object_), 0u);
  // A voice that refuses its stop keeps the object's answer at 1.
  voice_calls_->Answer(framework_slot::kStop, 1);
  EXPECT_EQ(GuestVirtualCall<u32>(object_, framework_slot::kStop), 1u);
  EXPECT_EQ(A().owned.attachState, OwnedObject::kDetached);
  // The refused stop also skips the give-back, so the voice remains bound for the next start.
  EXPECT_EQ(A().memoryVoice, voice_);
  // Not attached: nothing is asked.
  voice_calls_->Clear();
  EXPECT_EQ(AttenuatedObject::Stop(object_), 1u);
  EXPECT_TRUE(voice_calls_->calls().empty());
  // A busy voice stays bound; an idle one goes back to its pool.
  voice_calls_->Answer(framework_slot::kStop, 0);
  voice_calls_->Answer(attenuated_slot::kVoiceRelease, 1);
  ASSERT_EQ(AttenuatedObject::Start(object_), 0u);
  // The stop answers 0 although the voice could not be released: a kept voice does not count as a
  // failed stop.
  EXPECT_EQ(AttenuatedObject::Stop(object_), 0u);
  EXPECT_EQ(A().memoryVoice, voice_);
  EXPECT_TRUE(owner_calls_->CallsTo(attenuated_slot::kDestroyVoice).empty());
  voice_calls_->Answer(attenuated_slot::kVoiceRelease, 0);
  ASSERT_EQ(AttenuatedObject::Start(object_), 0u);
  EXPECT_EQ(AttenuatedObject::Stop(object_), 0u);
  const auto given = owner_calls_->CallsTo(attenuated_slot::kDestroyVoice);
  ASSERT_EQ(given.size(), 1u);
  EXPECT_EQ(given[0].r[0], voice_);
  // The pool identifier passed to the owner is the object's output identifier.
  EXPECT_EQ(given[0].r[1], 0x77u);
  EXPECT_EQ(A().memoryVoice, 0u);
  EXPECT_EQ(A().voiceCreated, 0);
  // An owner that refuses it leaves the voice with the object.
  owner_calls_->Answer(attenuated_slot::kDestroyVoice, 1);
  // Bound by hand after the previous stop cleared it. The voice's own release answers 0 by now, so
  // the refusal can come from the owner alone.
  A().memoryVoice = voice_;
  EXPECT_EQ(AttenuatedObject::ReleaseVoice(object_), 1u);
  EXPECT_EQ(A().memoryVoice, voice_);
}

// Destruction of an attached sound must detach it, or the owner would keep an address that is no
// longer an object. Flags 0 leave the memory to the caller, and the answer is the object's
// address.
TEST_F(AttenuatedObjectTest, DestroyingAPlayingSoundDetachesItOnce) {
  ASSERT_EQ(AttenuatedObject::Start(object_), 0u);
  EXPECT_EQ(GuestVirtualCall<u32>(object_, framework_slot::kDestroy, 0u), object_);
  EXPECT_EQ(owner_calls_->CallsTo(service_slot::kDetach).size(), 1u);
  // Destruction works down through the base levels, and the last one leaves its own class table
  // and a zero identifier behind.
  EXPECT_EQ(A().owned.common.base.classTable, kNamedObjectClassTable);
  EXPECT_EQ(A().owned.common.base.identifier, 0u);
}

// The second row is the special one: a paused object without a voice answers 1, yet it has already
// gone back to attached and active. The answer tells about the player, not about the object's
// state.
TEST_F(AttenuatedObjectTest, ResumeInEveryAttachState) {
  const struct {
    u8 state;
    bool voice;
    u32 answer;
    u8 after;
    size_t resumes;
  } cases[] = {
      {OwnedObject::kPaused, true, 0, OwnedObject::kAttached, 1},
      {OwnedObject::kPaused, false, 1, OwnedObject::kAttached, 0},
      {OwnedObject::kAttached, true, 1, OwnedObject::kAttached, 0},
      {OwnedObject::kDetached, true, 1, OwnedObject::kDetached, 0},
  };
  for (const auto& c : cases) {
    voice_calls_->Clear();
    A().memoryVoice = c.voice ? voice_ : 0u;
    A().owned.attachState = c.state;
    // Cleared before the call, so that a value of 1 afterwards can come from the resume alone.
    A().owned.active = 0;
    EXPECT_EQ(GuestVirtualCall<u32>(object_, framework_slot::kResume), c.answer) << int{c.state};
    EXPECT_EQ(A().owned.attachState, c.after) << int{c.state};
    EXPECT_EQ(A().owned.active, c.state == OwnedObject::kPaused ? 1 : 0) << int{c.state};
    EXPECT_EQ(voice_calls_->CallsTo(framework_slot::kResume).size(), c.resumes) << int{c.state};
  }
}

// The voice is a recorder whose state byte does not move by itself, so the test writes each state
// before an update. Playing and state 3 keep the object attached; stopped makes the update stop it
// and give the voice back.
TEST_F(AttenuatedObjectTest, AVoiceThatEndedStopsItsObject) {
  ASSERT_EQ(AttenuatedObject::Start(object_), 0u);
  VoiceBase& v = *Translate<VoiceBase>(voice_);
  for (u8 state : {VoiceBase::kPlaying, u8{3}}) {
    v.state = state;
    EXPECT_EQ(AttenuatedObject::Update(object_, 16), 0u);
    EXPECT_EQ(A().owned.attachState, OwnedObject::kAttached) << int{state};
  }
  v.state = VoiceBase::kStopped;
  EXPECT_EQ(GuestVirtualCall<u32>(object_, framework_slot::kUpdate, 16u), 0u);
  EXPECT_EQ(A().owned.attachState, OwnedObject::kDetached);
  EXPECT_EQ(A().memoryVoice, 0u);
}

TEST_F(AttenuatedObjectTest, TheVoiceFinishedRoutineStopsOnlyForItsOwnVoice) {
  ASSERT_EQ(AttenuatedObject::Start(object_), 0u);
  const auto made = owner_calls_->CallsTo(attenuated_slot::kCreateVoice);
  ASSERT_EQ(made.size(), 1u);
  // The creation call carries the routine's guest address and the object as its context. The test
  // then calls back through these recorded arguments, as the voice's side would.
  EXPECT_EQ(made[0].r[1], orv::addr::kAttenuatedObjectOnVoiceFinished);
  EXPECT_EQ(made[0].r[2], object_);
  // An address that differs from the bound voice must not stop the object.
  EXPECT_EQ(GuestCall<u32>(made[0].r[1], object_, voice_ + 4), 1u);
  EXPECT_EQ(A().owned.attachState, OwnedObject::kAttached);
  // A null context answers 1 before the object is looked at.
  EXPECT_EQ(GuestCall<u32>(made[0].r[1], 0u, voice_), 1u);
  EXPECT_EQ(GuestCall<u32>(made[0].r[1], object_, voice_), 0u);
  EXPECT_EQ(A().owned.attachState, OwnedObject::kDetached);
  EXPECT_EQ(A().memoryVoice, 0u);
}

// Mode 0 takes the pan, mode 1 the position and distances, mode 2 all three, and mode 3 none of
// them.
TEST_F(AttenuatedObjectTest, TheModeDecidesPanPositionAndDistances) {
  struct Case {
    u8 mode;
    size_t pans, positions, ranges;
  };
  const Case cases[] = {{0, 1, 0, 0}, {1, 0, 1, 1}, {2, 1, 1, 1}, {3, 0, 0, 0}};
  for (const Case& c : cases) {
    voice_calls_->Clear();
    P().positioningMode = c.mode;
    // Voice and object must agree on the mode. If they differed, the start would stop the voice
    // first, and the expectation of no stop calls would fail.
    VP().positioningMode = c.mode;
    ASSERT_EQ(AttenuatedObject::Start(object_), 0u);
    EXPECT_EQ(voice_calls_->CallsTo(framework_slot::kSetPan).size(), c.pans) << int{c.mode};
    EXPECT_EQ(voice_calls_->CallsTo(framework_slot::kSetPosition).size(), c.positions) << int{c.mode};
    EXPECT_EQ(voice_calls_->CallsTo(framework_slot::kSetDistanceRange).size(), c.ranges) << int{c.mode};
    EXPECT_TRUE(voice_calls_->CallsTo(framework_slot::kStop).empty()) << int{c.mode};
  }
  // A voice in another mode is stopped and takes the object's.
  voice_calls_->Clear();
  VP().positioningMode = 0;
  P().positioningMode = 1;
  // Away from the default, so that the reset to 1.0 that comes with the change of mode can be
  // seen.
  VP().pitchBase = 3.0f;
  ASSERT_EQ(AttenuatedObject::Start(object_), 0u);
  EXPECT_EQ(voice_calls_->CallsTo(framework_slot::kStop).size(), 1u);
  EXPECT_EQ(VP().positioningMode, 1);
  EXPECT_EQ(f32{VP().pitchBase}, 1.0f);
}

// Just an attached object can be paused. As with resume, one without a voice still changes to
// paused and inactive but answers 1.
TEST_F(AttenuatedObjectTest, PauseInEveryAttachState) {
  const struct {
    u8 state;
    bool voice;
    u32 answer;
    u8 after;
    size_t pauses;
  } cases[] = {
      {OwnedObject::kDetached, true, 1, OwnedObject::kDetached, 0},
      {OwnedObject::kPaused, true, 1, OwnedObject::kPaused, 0},
      {OwnedObject::kAttached, true, 0, OwnedObject::kPaused, 1},
      {OwnedObject::kAttached, false, 1, OwnedObject::kPaused, 0},
  };
  for (const auto& c : cases) {
    voice_calls_->Clear();
    A().memoryVoice = c.voice ? voice_ : 0u;
    A().owned.attachState = c.state;
    // Set to 1 in each row, so the rows that refuse must leave it at 1 and the rows that pause
    // must clear it.
    A().owned.active = 1;
    EXPECT_EQ(GuestVirtualCall<u32>(object_, framework_slot::kPause), c.answer) << int{c.state};
    EXPECT_EQ(A().owned.attachState, c.after) << int{c.state};
    EXPECT_EQ(A().owned.active, c.state == OwnedObject::kAttached ? 0 : 1) << int{c.state};
    EXPECT_EQ(voice_calls_->CallsTo(framework_slot::kPause).size(), c.pauses) << int{c.state};
  }
}

// Both players are bound at once here, which shows the order in which they are asked and what
// becomes of a refusal.
TEST_F(AttenuatedObjectTest, AttenuationAndPitchAreForwardedToTheVoices) {
  const u32 stream = image_.Reserve(sizeof(VoiceBase));
  RecordingClass stream_calls(image_);
  Store<u32>(stream, stream_calls.table());
  A().memoryVoice = voice_;
  A().streamVoice = stream;
  P().attenuationA = 200;
  P().attenuationB = 50;
  // The current value: no change flag, but the sum still goes on.
  EXPECT_EQ(GuestVirtualCall<u32>(object_, framework_slot::kSetAttenuation, 200u), 0u);
  EXPECT_EQ(P().attenuationChanged, 0);
  // The players get the sum of both attenuations, 200 + 50 = 250, not the value passed in. After
  // 400 it is 450.
  EXPECT_EQ(voice_calls_->CallsTo(framework_slot::kSetAttenuation).back().r[0] & 0xFFFF, 250u);
  EXPECT_EQ(stream_calls.CallsTo(framework_slot::kSetAttenuation).back().r[0] & 0xFFFF, 250u);
  EXPECT_EQ(AttenuatedObject::SetAttenuation(object_, 400), 0u);
  EXPECT_EQ(P().attenuationChanged, 1);
  EXPECT_EQ(voice_calls_->CallsTo(framework_slot::kSetAttenuation).back().r[0] & 0xFFFF, 450u);
  // A refusing stream answers 1 and the memory voice is not asked.
  stream_calls.Answer(framework_slot::kSetAttenuation, 3);
  voice_calls_->Clear();
  // The stream's 3 is turned into 1, and the call ends there, so the stream must have been asked
  // first.
  EXPECT_EQ(AttenuatedObject::SetAttenuation(object_, 400), 1u);
  EXPECT_TRUE(voice_calls_->calls().empty());

  // Below K0 the factor stays, yet the value is forwarded.
  P().pitchFactorA = 1.25f;
  // The stored factor rejects a negative pitch and raises no change flag, but both players still
  // receive -1.0.
  EXPECT_EQ(GuestVirtualCall<u32>(object_, framework_slot::kSetPitch, -1.0f), 0u);
  EXPECT_EQ(f32{P().pitchFactorA}, 1.25f);
  EXPECT_EQ(P().pitchChanged, 0);
  EXPECT_EQ(stream_calls.CallsTo(framework_slot::kSetPitch).back().f[0], -1.0);
  EXPECT_EQ(voice_calls_->CallsTo(framework_slot::kSetPitch).back().f[0], -1.0);
  voice_calls_->Answer(framework_slot::kSetPitch, 27);
  // Unlike a stream's refusal of an attenuation, the memory voice's answer to a pitch is passed on
  // unchanged as 27.
  EXPECT_EQ(AttenuatedObject::SetPitch(object_, 0.5f), 27u);
  EXPECT_EQ(f32{P().pitchFactorA}, 0.5f);
  EXPECT_EQ(P().pitchChanged, 1);
}

// Goes through the smaller routines on one object: changing the mode with and without a voice, the
// stream's done query, the reset on loading, and the byte reversal of the own fields.
TEST_F(AttenuatedObjectTest, ModeStreamAndImageSteps) {
  EXPECT_EQ(AttenuatedObject::SetPositioningMode(object_, 1), 0u);
  A().memoryVoice = voice_;
  VP().positioningMode = 1;
  P().pitchBase = 4.0f;
  // The bound voice is in mode 1, so asking for 2 answers 1. The object still takes mode 2 and its
  // pitch base goes back to 1.0, so an answer of 1 does not mean that nothing changed.
  EXPECT_EQ(AttenuatedObject::SetPositioningMode(object_, 2), 1u);
  EXPECT_EQ(P().positioningMode, 2);
  EXPECT_EQ(f32{P().pitchBase}, 1.0f);
  EXPECT_EQ(AttenuatedObject::SetPositioningMode(object_, 1), 0u);

  const u32 stream = image_.Reserve(256);
  EXPECT_EQ(AttenuatedObject::IsStreamDone(object_), 0u);
  A().streamVoice = stream;
  Store<u32>(stream + attenuated_slot::kStreamRunWord, 4);
  EXPECT_EQ(AttenuatedObject::IsStreamDone(object_), 0u);
  Store<u32>(stream + attenuated_slot::kStreamRunWord, 2);
  EXPECT_EQ(AttenuatedObject::IsStreamDone(object_), 1u);

  // Loading never keeps voices.
  A().voiceCreated = 2;
  A().streamStart = 1;
  P().owner = 0;
  AttenuatedObject::ResolveIdentifiers(object_, 0, owner_);
  EXPECT_EQ(A().memoryVoice, 0u);
  EXPECT_EQ(A().streamVoice, 0u);
  EXPECT_EQ(A().voiceCreated, 0);
  EXPECT_EQ(A().streamStart, 0);
  // The registry passed in becomes the owner.
  EXPECT_EQ(P().owner, owner_);

  // The own fields reversed twice are the same again.
  A().randomFlags = 5;
  const AttenuatedObject before = A();
  AttenuatedObject::ReverseOwnFields(object_);
  // Read in the normal order, the reversed field gives 10000 = 0x2710 as 0x1027.
  EXPECT_EQ(Load<u16>(object_ + 172), tol::ByteSwap(u16{10000}));
  EXPECT_EQ(Load<u32>(object_ + 200), tol::ByteSwap(5u));
  AttenuatedObject::ReverseOwnFields(object_);
  EXPECT_EQ(std::memcmp(&A(), &before, sizeof(AttenuatedObject)), 0);
}

// An instance carries the template's sound settings but not its players: two instances sharing one
// voice would stop and release each other's sound.
TEST_F(AttenuatedObjectTest, OneRegisteredInstancePerNumberCarriesTheTemplatesSettings) {
  playable_test::PlayableObjects registry(image_);
  registry.Install();
  // Instances are looked up and registered through the owner, so the recorder is replaced by a
  // working registry.
  P().owner = registry.registry();
  A().randomFlags = 5;
  A().attenuationLower = 33;
  A().owned.time = 250;
  A().owned.voiceFlag = 1;
  // A player bound to the template, to show that the instance starts without it.
  A().memoryVoice = voice_;
  A().voiceCreated = 1;
  P().position[1] = 6.0f;
  P().pan = 0.5f;
  const u32 first = GuestVirtualCall<u32>(object_, framework_slot::kGetInstance, 1u);
  ASSERT_NE(first, 0u);
  // The same number finds the registered instance again instead of making a second one.
  EXPECT_EQ(AttenuatedObject::GetInstance(object_, 1), first);
  const u32 second = AttenuatedObject::GetInstance(object_, 2);
  EXPECT_NE(second, first);
  EXPECT_EQ(ObjectRegistry::FindById(registry.registry(), Translate<NamedObject>(first)->identifier), first);
  const AttenuatedObject& i = *Translate<AttenuatedObject>(first);
  EXPECT_EQ(i.owned.common.base.typeNameId, AttenuatedObjectTypeId());
  EXPECT_EQ(i.owned.common.base.classTable, kAttenuatedObjectClassTable);
  EXPECT_EQ(i.randomFlags, 5u);
  EXPECT_EQ(i.attenuationLower, 33);
  EXPECT_EQ(i.owned.time, 250u);
  EXPECT_EQ(i.owned.voiceFlag, 1);
  EXPECT_EQ(f32{i.owned.common.params.position[1]}, 6.0f);
  EXPECT_EQ(f32{i.owned.common.params.pan}, 0.5f);
  EXPECT_EQ(i.owned.common.params.owner, registry.registry());
  EXPECT_EQ(i.memoryVoice, 0u);
  EXPECT_EQ(i.voiceCreated, 0);
  EXPECT_EQ(AttenuatedObject::CopySettings(object_, 0), 0u);
}

// The object's own fields are tested first: active, paused, detached or timing itself, and then
// the kind byte picks the player to ask. In the second row a playing voice is bound but the kind
// is 0, so the answer is 0.
TEST_F(AttenuatedObjectTest, TheBusyQueryFollowsTheObjectThenItsPlayer) {
  const u32 stream = image_.Reserve(128, 4);
  struct Row {
    const char* what;
    u8 active, attachState, timeFlag, kind;
    u32 voice, stream;
    u32 playerState;  // the voice's state byte or the stream's run word
    u32 busy;
  };
  constexpr u8 kMem = AttenuatedObject::kMemoryVoiceMade;
  constexpr u8 kStr = AttenuatedObject::kStreamVoiceTaken;
  // The values follow the order active, attach state, time flag, kind, voice, stream, player
  // state, busy. A stream is idle at 2 and 10, while 11, past its known states, counts as busy,
  // and so does an unknown kind.
  const Row rows[] = {
      {"meant to play, whatever the player", 1, 1, 0, 0, 0, 0, 0, 1},
      {"no player", 0, 1, 0, 0, voice_, 0, 4, 0},
      {"paused", 0, 2, 0, kMem, voice_, 0, 0, 1},
      {"detached with a player", 0, 0, 0, kMem, voice_, 0, 0, 1},
      {"timing itself", 0, 1, 1, kMem, voice_, 0, 0, 1},
      {"voice forgotten", 0, 1, 0, kMem, 0, 0, 0, 0},
      {"voice stopped", 0, 1, 0, kMem, voice_, 0, VoiceBase::kStopped, 0},
      {"voice opened", 0, 1, 0, kMem, voice_, 0, VoiceBase::kOpened, 0},
      {"voice past stopped", 0, 1, 0, kMem, voice_, 0, 3, 1},
      {"voice playing", 0, 1, 0, kMem, voice_, 0, VoiceBase::kPlaying, 1},
      {"stream forgotten", 0, 1, 0, kStr, 0, 0, 5, 0},
      {"stream stopped", 0, 1, 0, kStr, 0, stream, 2, 0},
      {"stream starting", 0, 1, 0, kStr, 0, stream, 3, 1},
      {"stream running", 0, 1, 0, kStr, 0, stream, 9, 1},
      {"stream finished", 0, 1, 0, kStr, 0, stream, 10, 0},
      {"stream state beyond the table", 0, 1, 0, kStr, 0, stream, 11, 1},
      {"an unknown player kind", 0, 1, 0, 3, 0, 0, 0, 1},
  };
  for (const Row& row : rows) {
    A().owned.active = row.active;
    A().owned.attachState = row.attachState;
    A().owned.timeFlag = row.timeFlag;
    A().voiceCreated = row.kind;
    A().memoryVoice = row.voice;
    A().streamVoice = row.stream;
    // The row's state goes to both players. The kind byte decides which of the two is read.
    Translate<VoiceBase>(voice_)->state = static_cast<u8>(row.playerState);
    Store<u32>(stream + attenuated_slot::kStreamRunWord, row.playerState);
    EXPECT_EQ(GuestVirtualCall<u32>(object_, framework_slot::kIsBusy), row.busy) << row.what;
  }
}

TEST_F(AttenuatedObjectTest, ConstructionByNameGivesTheDefaultsOverWhateverTheMemoryHeld) {
  const u32 object = image_.Reserve(sizeof(AttenuatedObject), 4);
  // Fills the memory with a nonzero pattern, so a field that construction forgot to write would
  // show 0xA5 bytes instead of passing by chance as zero.
  std::memset(Translate<u8>(object), 0xA5, sizeof(AttenuatedObject));
  EXPECT_EQ(AttenuatedObject::Construct(object, image_.Text("engine loop"), owner_), object);
  const AttenuatedObject& a = *Translate<AttenuatedObject>(object);
  EXPECT_EQ(a.owned.common.base.classTable, kAttenuatedObjectClassTable);
  EXPECT_EQ(a.owned.common.base.typeNameId, AttenuatedObjectTypeId());
  // The identifier comes from the name here, so the test asks for any nonzero value.
  EXPECT_NE(a.owned.common.base.identifier, 0u);
  EXPECT_EQ(a.owned.common.params.owner, owner_);
  EXPECT_EQ(a.owned.attachState, OwnedObject::kDetached);
  EXPECT_EQ(a.owned.time, 1000u);
  EXPECT_EQ(a.attenuationUpper, 10000);
  EXPECT_EQ(a.attenuationLower, 0);
  EXPECT_EQ(f32{a.pitchLower}, 0.5f);
  EXPECT_EQ(f32{a.pitchUpper}, 2.0f);
  EXPECT_EQ(f32{a.panLower}, -1.0f);
  EXPECT_EQ(f32{a.panUpper}, 1.0f);
  EXPECT_EQ(a.randomFlags, 0u);
  EXPECT_EQ(a.memoryVoice, 0u);
  EXPECT_EQ(a.streamVoice, 0u);
  EXPECT_EQ(a.voiceCreated, 0);
  EXPECT_EQ(a.reservedByte, 0);
  EXPECT_EQ(a.streamStart, 0);
}

// Threshold 0.5: the sum of the axes' distances must reach it.
TEST_F(AttenuatedObjectTest, APositionIsStoredAndHandedOnOnceItMovedByTheThreshold) {
  // Moves of 0.2 and 0.2 add up to about 0.4 and are dropped. 0.25 + 0.125 + 0.125 is exactly 0.5
  // in binary and passes, because the move is refused only when the threshold is greater.
  image_.FloatAt(kAttenuatedMoveThreshold, 0.5f);
  RecordingClass stream_calls(image_);
  const u32 stream = image_.Reserve(256, 4);
  Store<u32>(stream, stream_calls.table());
  struct Row {
    const char* what;
    f32 x, y, z, vx;
    bool voice, stream;
    u8 mode;
    u32 answer;
    bool stored, handedToVoice;
  };
  const Row rows[] = {
      {"moved less than the threshold", 0.2f, 0.2f, 0.0f, 3.0f, true, false, 1, 0, false, false},
      {"only a new velocity", 0.0f, 0.0f, 0.0f, 3.0f, true, false, 1, 0, false, false},
      {"moved exactly the threshold", 0.25f, 0.125f, 0.125f, 3.0f, true, false, 1, 9, true, true},
      {"a voice and a stream: the voice", 1.0f, 0.0f, 0.0f, 3.0f, true, true, 2, 9, true, true},
      {"no player", 1.0f, 0.0f, 0.0f, 3.0f, false, false, 1, 0, true, false},
      {"a panned voice is refused", 1.0f, 0.0f, 0.0f, 3.0f, true, false, 0, 1, true, false},
      {"mode 3 is refused", 1.0f, 0.0f, 0.0f, 3.0f, true, false, 3, 1, true, false},
      {"mode 4 is ignored", 1.0f, 0.0f, 0.0f, 3.0f, true, false, 4, 0, true, false},
  };
  // An answer other than 0 and 1 shows which rows pass on the voice's own result and which answer
  // from the mode.
  voice_calls_->Answer(framework_slot::kSetPosition, 9);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Rows that pass store a new position, and the next movement is measured from the stored one,
    // so it goes back to the origin first.
    for (u32 i = 0; i < 3; ++i) {
      P().position[i] = 0.0f;
      P().velocity[i] = 0.0f;
    }
    P().positionChanged = 0;
    A().memoryVoice = row.voice ? voice_ : 0u;
    A().streamVoice = row.stream ? stream : 0u;
    VP().positioningMode = row.mode;
    voice_calls_->Clear();
    const u32 position = image_.Floats({row.x, row.y, row.z});
    const u32 velocity = image_.Floats({row.vx, 0.0f, 0.0f});
    EXPECT_EQ(GuestVirtualCall<u32>(object_, framework_slot::kSetPosition, position, velocity), row.answer);
    EXPECT_EQ(f32{P().position[0]}, row.stored ? row.x : 0.0f);
    // The velocity is stored together with the position or not at all: the row with nothing but a
    // new velocity keeps 0.
    EXPECT_EQ(f32{P().velocity[0]}, row.stored ? row.vx : 0.0f);
    EXPECT_EQ(P().positionChanged, row.stored ? 1 : 0);
    const auto given = voice_calls_->CallsTo(framework_slot::kSetPosition);
    ASSERT_EQ(given.size(), row.handedToVoice ? 1u : 0u);
    if (row.handedToVoice) {
      // The voice receives the same guest addresses the caller passed in, so it sees the
      // unfiltered vectors.
      EXPECT_EQ(given[0].r[0], position);
      EXPECT_EQ(given[0].r[1], velocity);
    }
  }
}

// The object's own byte must change in every row, while the player's part depends on kind and
// state. Stream states 2 and 10 take the loop byte and 3 does not.
TEST_F(AttenuatedObjectTest, TheLoopByteReachesAPlayerThatHasNotStarted) {
  const u32 stream = image_.Reserve(256, 4);
  // With the busy query scripted to 1, the voice states 0 and 2 answer 1 through the query. State
  // 4 also answers 1, but without asking, which the query count tells apart.
  voice_calls_->Answer(framework_slot::kIsBusy, 1);
  struct Row {
    u8 kind;
    bool player;
    u32 state;  // the voice's state byte or the stream's run word
    u32 answer;
    u32 busyQueries;
    u8 streamLoop;
  };
  constexpr u8 kMem = AttenuatedObject::kMemoryVoiceMade;
  constexpr u8 kStr = AttenuatedObject::kStreamVoiceTaken;
  const Row rows[] = {
      {kMem, false, 0, 0, 0, 0}, {kMem, true, 0, 1, 1, 0}, {kMem, true, 2, 1, 1, 0},  {kMem, true, 3, 0, 0, 0},
      {kMem, true, 4, 1, 0, 0},  {kMem, true, 5, 0, 0, 0}, {kMem, true, 6, 1, 0, 0},  {kMem, true, 7, 0, 0, 0},
      {kStr, true, 2, 0, 0, 1},  {kStr, true, 3, 0, 0, 0}, {kStr, true, 10, 0, 0, 1}, {kStr, false, 0, 0, 0, 0},
      {0, true, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << int{row.kind} << " state " << row.state);
    A().voiceCreated = row.kind;
    // A player is bound only under its own kind, so the last row, kind 0, has neither.
    A().memoryVoice = row.kind == kMem && row.player ? voice_ : 0u;
    A().streamVoice = row.kind == kStr && row.player ? stream : 0u;
    A().owned.voiceFlag = 0;
    Translate<VoiceBase>(voice_)->state = static_cast<u8>(row.state);
    Store<u32>(stream + attenuated_slot::kStreamRunWord, row.state);
    // Cleared each time, since an earlier row may have left a 1 in the stream's memory.
    Store<u8>(stream + attenuated_slot::kStreamLoopByte, 0);
    voice_calls_->Clear();
    EXPECT_EQ(GuestVirtualCall<u32>(object_, owned_object_slot::kSetVoiceFlag, 1u), row.answer);
    EXPECT_EQ(A().owned.voiceFlag, 1);
    EXPECT_EQ(voice_calls_->CallsTo(framework_slot::kIsBusy).size(), row.busyQueries);
    EXPECT_EQ(Load<u8>(stream + attenuated_slot::kStreamLoopByte), row.streamLoop);
  }
}

TEST_F(AttenuatedObjectTest, ThePanReachesOnlyAPlayerThatCanPanIt) {
  RecordingClass record_calls(image_);
  const u32 voice_record = image_.Reserve(sizeof(WaveData), 4);
  Store<u32>(voice_record, record_calls.table());
  RecordingClass stream_calls(image_);
  const u32 stream = image_.Reserve(256, 4);
  Store<u32>(stream, stream_calls.table());
  // Different answers for voice and stream, so the result alone shows which of them took the pan.
  voice_calls_->Answer(framework_slot::kSetPan, 7);
  stream_calls.Answer(framework_slot::kSetPan, 8);
  enum To { kNone, kVoice, kStream };
  struct Row {
    const char* what;
    bool voice, ready;
    u8 voiceState;
    u16 channels;
    u8 voiceMode;
    bool stream;
    u32 streamState;
    u8 streamMode;
    u32 answer;
    To to;
  };
  // The tests in SetPan have an order that some rows pin down: state 5 with two channels answers 0
  // because the state comes first, and a two-channel stream is still panned because channels are
  // checked for the voice alone.
  const Row rows[] = {
      {"a panned mono voice", true, true, 4, 1, 0, false, 0, 0, 7, kVoice},
      {"a voice of both kinds", true, true, 4, 1, 2, false, 0, 0, 7, kVoice},
      {"two channels", true, true, 4, 2, 0, false, 0, 0, 1, kNone},
      {"a stopped voice", true, true, 2, 1, 0, false, 0, 0, 0, kNone},
      {"a pausing voice", true, true, 5, 2, 0, false, 0, 0, 0, kNone},
      {"a positioned voice", true, true, 4, 1, 1, false, 0, 0, 1, kNone},
      {"a voice in mode 3", true, true, 4, 1, 3, false, 0, 0, 1, kNone},
      {"a voice in mode 4", true, true, 4, 1, 4, false, 0, 0, 0, kNone},
      {"data not ready: the stream", true, false, 4, 1, 0, true, 4, 0, 8, kStream},
      {"no player", false, false, 0, 1, 0, false, 0, 0, 0, kNone},
      {"a stopped stream", false, false, 0, 1, 0, true, 2, 0, 0, kNone},
      {"a stream in state 6", false, false, 0, 1, 0, true, 6, 2, 0, kNone},
      {"a positioned stream", false, false, 0, 2, 0, true, 4, 1, 1, kNone},
      {"a stream of two channels", false, false, 0, 2, 0, true, 4, 2, 8, kStream},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    A().memoryVoice = row.voice ? voice_ : 0u;
    A().streamVoice = row.stream ? stream : 0u;
    VP().dataRecord = voice_record;
    // The upper byte is set in both cases. A check of the whole word would take 0x100 for ready,
    // so these values prove that the low byte decides.
    record_calls.Answer(wave_data_slot::kIsReady, row.ready ? 0x101 : 0x100);
    Translate<VoiceBase>(voice_)->state = row.voiceState;
    // The channel count is read from the object's own record, while readiness is asked of the
    // voice's record. The two are separate here.
    Translate<WaveData>(record_)->channelCount = row.channels;
    VP().positioningMode = row.voiceMode;
    Store<u32>(stream + attenuated_slot::kStreamRunWord, row.streamState);
    Translate<CommonObject>(stream)->params.positioningMode = row.streamMode;
    P().panChanged = 0;
    voice_calls_->Clear();
    stream_calls.Clear();
    EXPECT_EQ(GuestVirtualCall<u32>(object_, framework_slot::kSetPan, 0.25f), row.answer);
    // The object keeps and flags the new pan in all rows, even where no player accepts it, so a
    // later start can use it.
    EXPECT_EQ(f32{P().pan}, 0.25f);
    EXPECT_EQ(P().panChanged, 1);
    EXPECT_EQ(voice_calls_->CallsTo(framework_slot::kSetPan).size(), row.to == kVoice ? 1u : 0u);
    EXPECT_EQ(stream_calls.CallsTo(framework_slot::kSetPan).size(), row.to == kStream ? 1u : 0u);
  }
}

// Checks the setters with both players bound, which separates those that tell both, like the
// output byte, from those that choose one, like the distances.
TEST_F(AttenuatedObjectTest, OutputByteDistancesAndTheSmallSetters) {
  RecordingClass stream_calls(image_);
  const u32 stream = image_.Reserve(256, 4);
  Store<u32>(stream, stream_calls.table());
  A().memoryVoice = voice_;
  A().streamVoice = stream;
  // The output byte goes to both players, changed or not.
  P().attenuationChanged = 0;
  EXPECT_EQ(GuestVirtualCall<u32>(object_, framework_slot::kSetOptionA, 1u), 0u);
  EXPECT_EQ(P().optionA, 1);
  EXPECT_EQ(P().attenuationChanged, 1);
  P().attenuationChanged = 0;
  EXPECT_EQ(AttenuatedObject::SetOutputByte(object_, 1), 0u);
  EXPECT_EQ(P().attenuationChanged, 0) << "unchanged";
  EXPECT_EQ(voice_calls_->CallsTo(framework_slot::kSetOptionA).size(), 2u);
  EXPECT_EQ(stream_calls.CallsTo(framework_slot::kSetOptionA).size(), 2u);

  // Distances: stored where they differ, handed to the player of the data.
  voice_calls_->Answer(framework_slot::kSetDistanceRange, 4);
  stream_calls.Answer(framework_slot::kSetDistanceRange, 5);
  P().minimumDistance = 1.0f;
  P().maximumDistance = 9.0f;
  P().positionChanged = 0;
  // Equal bounds raise no flag but are still handed on.
  EXPECT_EQ(GuestVirtualCall<u32>(object_, framework_slot::kSetDistanceRange, 1.0f, 9.0f), 4u);
  EXPECT_EQ(P().positionChanged, 0) << "the same bounds";
  // A NaN is unequal to any number, itself included, so it counts as a change and is stored. The
  // 2.0 that follows differs from it and replaces it.
  EXPECT_EQ(AttenuatedObject::SetRolloffDistances(object_, NAN, 9.0f), 4u);
  EXPECT_EQ(P().positionChanged, 1) << "a NaN differs";
  Translate<WaveData>(record_)->streamedFlag = 1;
  EXPECT_EQ(AttenuatedObject::SetRolloffDistances(object_, 2.0f, 12.0f), 5u);
  EXPECT_EQ(f32{P().minimumDistance}, 2.0f);
  EXPECT_EQ(f32{P().maximumDistance}, 12.0f);
  A().streamVoice = 0;
  EXPECT_EQ(AttenuatedObject::SetRolloffDistances(object_, 2.0f, 12.0f), 0u) << "no stream for streamed data";
  P().dataRecord = 0;
  // The stream is bound again, so the 0 below is due to the missing record and not to a missing
  // player.
  A().streamVoice = stream;
  EXPECT_EQ(AttenuatedObject::SetRolloffDistances(object_, 3.0f, 12.0f), 0u) << "no data record";
  // The bound was stored before the record was looked at.
  EXPECT_EQ(f32{P().minimumDistance}, 3.0f);

  EXPECT_EQ(AttenuatedObject::SetExtraWord(object_, 6), 0u);
  EXPECT_EQ(A().randomFlags, 6u);
  AttenuatedObject::SetSettingsPairA(object_, 0.75f, 1.5f);
  AttenuatedObject::SetSettingsPairB(object_, -0.5f, 0.5f);
  AttenuatedObject::SetSettingsPairC(object_, 3.0f, 4.0f);
  EXPECT_EQ(f32{A().pitchLower}, 0.75f);
  EXPECT_EQ(f32{A().pitchUpper}, 1.5f);
  EXPECT_EQ(f32{A().panLower}, -0.5f);
  EXPECT_EQ(f32{A().panUpper}, 0.5f);
  // The reserved fields are integers, so the bits are turned back into a float for the comparison.
  EXPECT_EQ(std::bit_cast<f32>(u32{A().reserved[0]}), 3.0f);
  EXPECT_EQ(std::bit_cast<f32>(u32{A().reserved[1]}), 4.0f);
  A().voiceCreated = AttenuatedObject::kMemoryVoiceMade;
  AttenuatedObject::ClearVoiceB(object_);
  EXPECT_EQ(A().memoryVoice, 0u);
  EXPECT_EQ(A().voiceCreated, 0);
  EXPECT_EQ(A().streamVoice, stream) << "the stream is not the voice";

  image_.FloatAt(kAttenuatedLevelLimit, 0.75f);
  // The smaller value wins: 0.75 is below the unit and is returned, and 2.0 is capped to 1.0.
  EXPECT_EQ(AttenuatedObject::GetLevelLimit(object_), 0.75f);
  image_.FloatAt(kAttenuatedLevelLimit, 2.0f);
  EXPECT_EQ(AttenuatedObject::GetLevelLimit(object_), 1.0f);
}

// The two halves differ in whether the start succeeds, and the answer is 0 both times. Success can
// be seen from the attach call alone.
TEST_F(AttenuatedObjectTest, PlayingWithoutTheAnswerStartsThroughTheObjectsOwnSlot) {
  P().dataRecord = 0;  // the start refuses
  EXPECT_EQ(AttenuatedObject::PlayIgnoringResult(object_), 0u);
  EXPECT_TRUE(owner_calls_->CallsTo(service_slot::kAttach).empty()) << "refused before attaching";
  P().dataRecord = record_;
  EXPECT_EQ(AttenuatedObject::PlayIgnoringResult(object_), 0u);
  EXPECT_EQ(owner_calls_->CallsTo(service_slot::kAttach).size(), 1u);
}

// Every byte holds its own offset, so the result shows where each one came from. Bytes 0 to 3
// become 1 0 3 2, two separate halves, and 4 to 7 become 7 6 5 4, one word.
TEST_F(AttenuatedObjectTest, TheSettingsBlockSwapsHalvesThenWordsAndTwiceIsTheSame) {
  const u32 block = image_.Reserve(32, 4);
  for (u32 i = 0; i < 32; ++i) {
    Store<u8>(block + i, static_cast<u8>(i));
  }
  SwapSettingsBlock(block);
  const u8 once[8] = {1, 0, 3, 2, 7, 6, 5, 4};
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_EQ(Load<u8>(block + i), once[i]) << i;
  }
  // The first byte of the last word now holds 31, so the loop reaches the end of the 32 bytes.
  EXPECT_EQ(Load<u8>(block + 28), 31);
  SwapSettingsBlock(block);
  for (u32 i = 0; i < 32; ++i) {
    EXPECT_EQ(Load<u8>(block + i), i);
  }
  // The object's block and both player words; the bytes around stay.
  A().memoryVoice = 0x11223344;
  A().streamVoice = 0x55667788;
  // A copy of the raw bytes in guest order, so the comparisons below work on memory and not on
  // converted values.
  const AttenuatedObject before = A();
  AttenuatedObject::SwapSettingsByteOrder(object_);
  EXPECT_EQ(Load<u32>(object_ + 204), 0x44332211u);
  EXPECT_EQ(Load<u32>(object_ + 208), 0x88776655u);
  // The first 172 bytes, which hold the owned object and streamStart, must not be touched, nor the
  // last four.
  EXPECT_EQ(std::memcmp(Translate<u8>(object_), &before, 172), 0);
  EXPECT_EQ(std::memcmp(Translate<u8>(object_ + 212), reinterpret_cast<const u8*>(&before) + 212, 4), 0);
  AttenuatedObject::SwapSettingsByteOrder(object_);
  EXPECT_EQ(std::memcmp(&A(), &before, sizeof(AttenuatedObject)), 0);
}

// The second request is refused before the stream is asked again, so its data hand-over stays at
// one call and the binding survives.
TEST_F(AttenuatedStreamTest, AcquiringTheStreamTwiceKeepsTheFirst) {
  EXPECT_EQ(AttenuatedObject::CreateStreamVoice(object_), 0u);
  EXPECT_EQ(A().streamVoice, stream_);
  EXPECT_EQ(A().voiceCreated, AttenuatedObject::kStreamVoiceTaken);
  EXPECT_EQ(AttenuatedObject::CreateStreamVoice(object_), 1u);
  EXPECT_EQ(A().streamVoice, stream_);
  EXPECT_EQ(stream_calls_->CallsTo(attenuated_slot::kStreamAttachData).size(), 1u);
}

}  // namespace
