/*
 * Runs the sound voice through a real engine that renders into a null sink, and through a fake
 * source voice that records its calls. The fixture makes the service first, then voices owned by
 * it, then binds data records to them. Results are read from the engine's submission log, from the
 * fake's global vectors, or from the samples pulled out of the sink. Reading the log empties it,
 * so a test clears it just before the step it wants to observe. Voices must be destroyed before
 * their service, which tear-down does for those still listed.
 */
#include "port/game/sound/objects/sound_voice.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "kit/system/audio_system.h"
#include "platform/audio/audio_3d.h"
#include "platform/audio/audio_engine.h"
#include "platform/os/platform_sync.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/sound/objects/reverb_mixer.h"
#include "port/game/sound/objects/voice_test_support.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/sound_service.h"
#include "port/game/sound/service/sound_startup_test_support.h"
#include "testing/adpcm_reference.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/riff/riff_builder.h"

namespace {

namespace ae = tol::audio_engine;
using Event = ae::SubmissionEvent;
using orv::testing::ImageBuilder;

// A source voice that records what the voice hands it.
struct FakeSubmit {
  // Both records are copied by value during the submit call, so a check made later does not depend
  // on the voice keeping its own record unchanged.
  ae::BufferRecord buffer;
  u32 packets;  // 0: none
  ae::PacketTableRecord table;
  bool underLock;  // the faked voice's lock held by the submitting thread
};
struct FakeMatrix {
  // Four levels are enough for two sources by two destinations. For a four-channel source with two
  // destinations, just the first half of the matrix is kept and compared.
  u32 destination, sources, destinations;
  f32 levels[4];
};
// The fakes are reached through guest dispatch slots as plain functions without a context object,
// so what they record has to be global. SetUp empties these values, because they outlive a single
// test.
std::vector<FakeSubmit> g_submits;
tol::kernel::RtlCriticalSection* g_faked_lock = nullptr;
bool HoldsFakedLock() {
  namespace d = tol::kernel::detail;
  // True when the calling thread owns the lock of the voice faked last, false when none is faked.
  // A relaxed load is enough: if this thread is the owner, it wrote the word itself, and if it is
  // not, the word cannot equal its own thread word.
  return g_faked_lock != nullptr &&
         d::SectionWord(g_faked_lock->owningThread).load(std::memory_order_relaxed) == d::SectionThreadWord();
}
std::vector<FakeMatrix> g_matrices;
u32 g_destroyed = 0;
// Fills each slot that Fake does not replace, so other engine calls on a faked voice simply
// succeed.
s32 FakeOk(u32) { return 0; }
s32 FakeDestroy(u32) {
  ++g_destroyed;
  return 0;
}
s32 FakeSubmitBuffer(u32, u32 record, u32 packets) {
  // The packet table starts out zeroed and stays so when no packet record is passed, as with PCM.
  // The lock is tested here, inside the call, since that is the moment the voice must be holding
  // it.
  FakeSubmit s{*Translate<ae::BufferRecord>(record), packets, {}, HoldsFakedLock()};
  if (packets != 0) {
    s.table = *Translate<ae::PacketTableRecord>(packets);
  }
  g_submits.push_back(s);
  return 0;
}
s32 FakeSetOutputMatrix(u32, u32 destination, u32 sources, u32 destinations, u32 levels, u32) {
  g_matrices.push_back({destination, sources, destinations, {}});
  // Four floats are read whatever the matrix's size. With one source and two destinations, entries
  // 2 and 3 are therefore whatever lies behind the matrix in guest memory, and a check on them has
  // to allow for that.
  for (u32 i = 0; i < 4; ++i) {
    g_matrices.back().levels[i] = Load<f32>(levels + 4 * i);
  }
  return 0;
}
// While set, the faked start and stop fail, but submits and the other slots still succeed. This
// lets a test reach the engine's start itself before anything goes wrong.
bool g_refuse = false;
s32 FakeStartOrStop(u32, u32, u32) { return g_refuse ? ae::kFailed : 0; }
s32 FakeGetState(u32, u32 out) {
  *Translate<ae::VoiceStateRecord>(out) = {};
  return 0;
}
// MS-ADPCM blocks of valid headers (predictors 0..6) and random, mostly
// small codes.
std::vector<u8> AdpcmBlocks(u32 channels, u32 block_align, u32 blocks) {
  // The fixed seed gives the same blocks on each run, and adding the channel count gives mono and
  // stereo different data.
  std::mt19937 random(7 + channels);
  std::vector<u8> bytes(static_cast<size_t>(block_align) * blocks);
  for (u32 b = 0; b < blocks; ++b) {
    u8* block = bytes.data() + static_cast<size_t>(b) * block_align;
    auto nibble = [&random] {
      // Two draws of sixteen give a code from 4 to 11, a large step in either direction. The other
      // fourteen give 0 or 2 for even draws and 13 or 15 for odd ones, which are -3 and -1 as
      // signed nibbles. Large codes widen the decoder's step and small ones let it shrink, so the
      // mix exercises the adaptation without driving the signal to its limits for long.
      const u32 r = random() % 16;
      return r < 2 ? static_cast<u8>(4 + random() % 8) : static_cast<u8>(r % 2 == 0 ? r % 4 : 12 + r % 4);
    };
    // The whole block is filled with codes first and the header is then written over its start.
    // The reverse order would destroy the predictors and deltas.
    for (u32 i = 0; i < block_align; ++i) {
      block[i] = static_cast<u8>((nibble() << 4) | nibble());
    }
    for (u32 c = 0; c < channels; ++c) {
      // The header holds one predictor byte per channel, then one little-endian 16-bit delta per
      // channel. For stereo the predictors are at 0 and 1 and the deltas at 2 and 4. The two
      // starting samples per channel that follow keep their random bytes, as any value is valid
      // there. Deltas run from 16, the codec's smallest step, to 2015.
      block[c] = static_cast<u8>(random() % 7);
      const u16 delta = static_cast<u16>(16 + random() % 2000);
      block[channels + 2 * c] = static_cast<u8>(delta);
      block[channels + 2 * c + 1] = static_cast<u8>(delta >> 8);
    }
  }
  return bytes;
}

// A sine through libavcodec's WMA encoder: the packets, the decoder flags
// it coded them with and the cumulative decoded bytes at each packet's end.
struct WmaPackets {
  u32 bytesPerSecond = 0;
  u32 blockAlign = 0;
  u16 flags = 0;
  std::vector<u8> bytes;
  std::vector<u32> table;
};
constexpr f32 kSineHz = 750.0f;
// At 48000 samples a second, 750 Hz repeats exactly every 64 samples. The amplitude of one half
// leaves headroom for the overshoot of a lossy codec.
f32 Sine(u32 n) { return 0.5f * std::sin(2.0f * 3.14159265f * kSineHz * static_cast<f32>(n) / 48000.0f); }

// Encodes the sine frame by frame and derives the packet table that an xWMA file would carry.
// Without the encoder it records a failure and answers an empty result, so a caller has to check
// the table's size before using the packets.
WmaPackets EncodeWma(u32 channels, u32 frames) {
  WmaPackets w;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
  EXPECT_NE(codec, nullptr);
  if (codec == nullptr) {
    return w;
  }
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->sample_rate = 48000;
  av_channel_layout_default(&ctx->ch_layout, static_cast<int>(channels));
  ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
  ctx->bit_rate = 128000;
  EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
  w.bytesPerSecond = static_cast<u32>(ctx->bit_rate / 8);
  w.blockAlign = static_cast<u32>(ctx->block_align);
  // The encoder stores its decoder flags little-endian in bytes 4 and 5 of its extra data. The
  // decoding side needs the same flags, otherwise it would read the packets differently from how
  // they were coded.
  w.flags = static_cast<u16>(ctx->extradata[4] | (ctx->extradata[5] << 8));
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  // The frame size is known only once the codec is open, so it cannot be read earlier.
  const u32 step = static_cast<u32>(ctx->frame_size);
  // Collects packets until the encoder has none ready. The packet's data belongs to libavcodec, so
  // it is copied out before the reference is dropped.
  auto drain = [&] {
    while (avcodec_receive_packet(ctx, packet) == 0) {
      w.bytes.insert(w.bytes.end(), packet->data, packet->data + packet->size);
      av_packet_unref(packet);
    }
  };
  // Two extra steps of silence follow the sine to push the codec's delayed output through. With
  // 12000 frames and a step of 2048 the loop runs while the position is below 16096, which makes
  // eight frames, the last one starting at 14336.
  for (u32 at = 0; at < frames + 2 * step; at += step) {
    // The sample count, format and channel layout must be set before the buffer is requested,
    // since libavutil sizes the planes from them. Dropping the frame's reference at the end of
    // each round clears them, hence they are written again every time.
    frame->nb_samples = static_cast<int>(step);
    frame->format = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    EXPECT_EQ(av_frame_get_buffer(frame, 0), 0);
    for (u32 c = 0; c < channels; ++c) {
      // The sample format is planar, so each channel has a plane of its own and the samples are
      // not interleaved.
      f32* p = reinterpret_cast<f32*>(frame->data[c]);
      for (u32 i = 0; i < step; ++i) {
        p[i] = at + i < frames ? Sine(at + i) : 0.0f;
      }
    }
    EXPECT_EQ(avcodec_send_frame(ctx, frame), 0);
    av_frame_unref(frame);
    drain();
  }
  // A null frame tells the encoder that the input has ended, and the drain after it fetches the
  // packets it was still holding.
  avcodec_send_frame(ctx, nullptr);
  drain();
  const u32 count = static_cast<u32>(w.bytes.size() / w.blockAlign);
  for (u32 i = 0; i < count; ++i) {
    // Each packet is counted as one step of 16-bit samples, capped at the source's length. For
    // stereo with a step of 2048, entry 0 is 2048 * 4 = 8192 bytes. Entry 5 would reach 12288
    // frames, so with 12000 it is capped at 48000 bytes. Later entries repeat that total, which
    // means the packets of trailing silence add no audible length.
    w.table.push_back(std::min((i + 1) * step, frames) * 2 * channels);
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return w;
}

class SoundVoiceTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    InitGlobalAllocators();
    FillVoiceImage(image_);
    // The engine settings are global, so they go back to their defaults here, and the sink is set
    // before any test makes its service. The log is then emptied of whatever an earlier test left
    // in it.
    ae::CurrentEngineSettings() = ae::EngineSettings{};
    ae::CurrentEngineSettings().output = &sink_;
    ae::EnableSubmissionLog(true);
    ae::TakeSubmissionLog();
    g_submits.clear();
    g_faked_lock = nullptr;
    g_matrices.clear();
    g_destroyed = 0;
    g_refuse = false;
  }
  void TearDown() override {
    // The voices go first because destroying them still calls into the engine their service holds.
    // A test that destroys a voice or the service itself must clear the list or the service
    // address, or this would destroy it a second time. The live engine count then shows that the
    // service took its engine with it.
    for (u32 voice : voices_) {
      SoundVoice::Destroy(voice, 1);
    }
    if (service_ != 0) {
      SoundService::Destroy(service_, 1);
    }
    ae::EnableSubmissionLog(false);
    EXPECT_EQ(ae::LiveEngineCount(), 0u);
    GuestTest::TearDown();
  }

  u32 MakeService(u32 devices = 1, u32 channels = 2) {
    // The device count and channel count are written before the service exists, because it makes
    // its engine from these settings. Changing them afterwards would not alter the number of
    // channels the pan is spread over.
    ae::CurrentEngineSettings().deviceCount = devices;
    ae::CurrentEngineSettings().deviceChannels = channels;
    service_ = SoundService::Construct(AllocateMemory(sizeof(SoundService)));
    const u32 table = WriteSoundListSizes(image_, {.registered = 8, .voices = 8, .streams = 2});
    EXPECT_EQ(SoundService::Initialise(service_, table), 0u);
    // The owner's levels as the framework's reset leaves them: gain K1, no
    // base attenuation.
    ServiceObject& owner = Translate<SoundService>(service_)->base;
    owner.levelFactor = 1.0f;
    owner.rampValue = 0;
    owner.rampByte = 0;
    return service_;
  }
  // An opened voice of the service.
  u32 MakeVoice(u32 owner = 0) {
    // An owner of 0 stands for the fixture's own service. The voice is listed for tear-down at
    // once, so a failed expectation on opening it still leaves it cleaned up.
    const u32 voice = SoundVoice::Construct(AllocateMemory(sizeof(SoundVoice)), 0, owner != 0 ? owner : service_);
    voices_.push_back(voice);
    EXPECT_EQ(VoiceBase::Open(voice), 0u);
    return voice;
  }
  // A data record of 16-bit PCM frames (channels interleaved), each
  // sample the frame's number times 100 plus its channel.
  u32 Pcm(u32 channels, u32 frames, u8 kind = WaveData::kPcm) {
    return WritePcmRecord(
        image_,
        {.channels = channels, .frames = frames, .sample = Sample, .kind = kind, .construct = false, .alignment = 16});
  }
  // Fits 16 bits up to frame 527, where 527 * 100 - 20000 is 32700. Tests that compare the
  // rendered samples stay within 500 frames. Two neighbouring channels differ by 1, so swapped
  // channels show up in a close comparison.
  static s32 Sample(u32 frame, u32 channel) { return static_cast<s32>(frame * 100 + channel) - 20000; }
  // The voice's engine voice replaced by one that records.
  void Fake(u32 voice) {
    // The slot constants are byte offsets into the guest class table, so each is divided by 4 to
    // index the vector of 32-bit entries.
    std::vector<u32> slots(ae::voice_slot::kSlots, ImageBuilder::Bind(tol::abi::GuestEntry<&FakeOk>, "FakeOk"));
    slots[ae::voice_slot::kSubmitBuffer / 4] = ImageBuilder::Bind(tol::abi::GuestEntry<&FakeSubmitBuffer>, "Submit");
    slots[ae::voice_slot::kSetOutputMatrix / 4] =
        ImageBuilder::Bind(tol::abi::GuestEntry<&FakeSetOutputMatrix>, "Matrix");
    slots[ae::voice_slot::kGetState / 4] = ImageBuilder::Bind(tol::abi::GuestEntry<&FakeGetState>, "State");
    slots[ae::voice_slot::kDestroy / 4] = ImageBuilder::Bind(tol::abi::GuestEntry<&FakeDestroy>, "Destroy");
    const u32 start_or_stop = ImageBuilder::Bind(tol::abi::GuestEntry<&FakeStartOrStop>, "StartOrStop");
    slots[ae::voice_slot::kStart / 4] = start_or_stop;
    slots[ae::voice_slot::kStop / 4] = start_or_stop;
    // The real source voice has to go before its address is overwritten, or the voice could no
    // longer destroy it and the engine would be left holding it. This destruction reaches the real
    // engine and is not counted in the fake's counter. The lock remembered afterwards is this
    // voice's, so with several faked voices the lock check follows the latest one.
    SoundVoice::DestroySourceVoice(voice);
    V(voice).engineVoice = image_.Object(image_.DispatchTable(slots), 16);
    g_faked_lock = &V(voice).lock;
  }
  SoundVoice& V(u32 voice) { return *Translate<SoundVoice>(voice); }
  CommonParameters& P(u32 voice) { return V(voice).base.common.params; }
  static std::vector<Event> Events(Event::Kind kind) {
    std::vector<Event> out;
    // Taking the log empties it completely, so events of other kinds are dropped here as well. A
    // test that needs two kinds, or their order, takes the whole log once and walks it.
    for (Event& e : ae::TakeSubmissionLog()) {
      if (e.kind == kind) {
        out.push_back(std::move(e));
      }
    }
    return out;
  }
  // A voice whose source voice was made for the record.
  u32 Ready(u32 record, u8 mode = 0) {
    const u32 voice = MakeVoice();
    EXPECT_EQ(SoundVoice::CreateSourceVoice(voice, record, mode), 0u);
    return voice;
  }

  tol::audio::NullAudioSink sink_;
  ImageBuilder image_;
  u32 service_ = 0;
  std::vector<u32> voices_;
};

TEST_F(SoundVoiceTest, ConstructionMakesTheVoiceWithItsCallbackAndNoSourceVoice) {
  MakeService();
  const u32 voice = SoundVoice::Construct(AllocateMemory(sizeof(SoundVoice)), image_.Text("voice 1"), service_);
  voices_.push_back(voice);
  const SoundVoice& v = V(voice);
  // The voice's own class table must be in place after the base voice was constructed, since the
  // engine-facing slots are reached through it. The callback object holds the guest address of the
  // lock rather than a lock of its own, so callbacks and callers exclude each other.
  EXPECT_EQ(v.base.common.base.classTable, kSoundVoiceClassTable);
  EXPECT_EQ(v.base.common.base.typeNameId, kTestVoiceTypeId);
  EXPECT_NE(v.base.common.base.identifier, 0u);
  EXPECT_EQ(v.base.state, VoiceBase::kEmpty);
  EXPECT_EQ(v.engineVoice, 0u);
  EXPECT_EQ(v.callback.classTable, kSoundVoiceCallbackClassTable);
  EXPECT_EQ(v.callback.lock, voice + offsetof(SoundVoice, lock));
  EXPECT_EQ(v.lock.type, tol::kernel::kCriticalSectionType);
  EXPECT_EQ(Load<u32>(kSoundVoiceClassTable + framework_slot::kStart), 0x823DBF10u)
      << "the Start slot plays from memory";
  // Zero memory stands for a failed allocation, which is answered with 0 and not written to.
  EXPECT_EQ(SoundVoice::Construct(0, 0, service_), 0u);
}

TEST_F(SoundVoiceTest, CreatingTheSourceVoiceAnswersItsCodes) {
  MakeService();
  // Each case gets a fresh voice and a fresh record, because the change it makes spoils one of
  // them. The change answers the record to pass on, which lets a case pass 0 instead. Success and
  // the presence of a source voice must agree, and after a refusal the busy and start slots must
  // still be callable.
  auto run = [&](const char* name, u32 expected, auto&& change, u8 mode = 0) {
    SCOPED_TRACE(name);
    const u32 voice = MakeVoice();
    const u32 record = Pcm(2, 4);
    const u32 passed = change(voice, record);
    EXPECT_EQ(SoundVoice::CreateSourceVoice(voice, passed, mode), expected);
    EXPECT_EQ(V(voice).engineVoice != 0u, expected == 0);
    if (expected != 0) {
      EXPECT_EQ(GuestVirtualCall<u32>(voice, framework_slot::kIsBusy), 0u) << "a refused voice is not busy";
      EXPECT_NE(GuestVirtualCall<u32>(voice, framework_slot::kStart), 0u) << "and does not start";
    }
  };
  auto none = [](u32, u32 record) { return record; };
  auto data = [](u32 record) -> WaveData& { return *Translate<WaveData>(record); };
  // The codes 9, 11, 29 and 30 come from the base voice's binding, before the sound voice looks at
  // the format. The cases answering 1, 23 or 25 have passed that binding.
  run("no record", 29, [](u32, u32) { return 0u; });
  run("never opened", 9, [this](u32 voice, u32 record) {
    V(voice).base.state = 0;
    return record;
  });
  run("not ready", 11, [this](u32 voice, u32 record) {
    V(voice).base.state = 2;
    return record;
  });
  run("no data", 29, [&](u32, u32 record) {
    data(record).dataPointer = 0;
    return record;
  });
  run("no size", 30, [&](u32, u32 record) {
    data(record).dataSize = 0;
    return record;
  });
  run("unknown codec kind", 25, [&](u32, u32 record) {
    data(record).codecKind = 5;
    return record;
  });
  run("positioning mode 3", 1, none, 3);
  run("XMA2 without its stored format", 1, [&](u32, u32 record) {
    data(record).codecKind = WaveData::kXma2;
    data(record).formatRecord = 0;
    return record;
  });
  // Unlike the case above, the format record is present and given a matching tag, so the voice
  // itself has no ground to refuse it. The 1 then comes from the engine.
  run("XMA2: the engine cannot decode it", 1, [&](u32, u32 record) {
    data(record).codecKind = WaveData::kXma2;
    const u32 e = data(record).formatRecord;
    Store<u16>(e + 8, ae::kFormatXma2);
    Store<u16>(e + 10, 2);
    return record;
  });
  // File values no source voice plays are refused before the engine.
  run("a sample rate no format holds", 25, [&](u32, u32 record) {
    data(record).floatSetting = -48000.0f;
    return record;
  });
  run("sample rate 0", 25, [&](u32, u32 record) {
    data(record).floatSetting = 0.0f;
    return record;
  });
  run("no channel", 25, [&](u32, u32 record) {
    data(record).channelCount = 0;
    return record;
  });
  // An MS-ADPCM block starts with 7 header bytes per channel: a predictor, a two-byte delta and
  // two two-byte samples. Two channels need 14 bytes, so an alignment of 13 is the largest one
  // that cannot work.
  run("ADPCM blocks smaller than their two channels' headers", 25, [&](u32, u32 record) {
    data(record).codecKind = WaveData::kAdpcm;
    Translate<WaveFormatRecord>(data(record).formatRecord)->other.blockAlign = 13;
    return record;
  });
  run("ADPCM without a block alignment", 25, [&](u32, u32 record) {
    data(record).codecKind = WaveData::kAdpcm;
    data(record).formatRecord = 0;
    return record;
  });
  // The same missing format record gives 25 for ADPCM but 1 here, because the voice checks the
  // alignment for ADPCM and leaves the PCM format to the engine's own refusal.
  run("an extension-less PCM record has no block alignment", 1, [&](u32, u32 record) {
    data(record).formatRecord = 0;
    return record;
  });
  {
    SCOPED_TRACE("no engine");
    // The owner is reserved memory on which no service was initialised, so it has no engine to
    // offer. The voice can still be constructed and opened, and the lack shows only when the
    // source voice is made.
    const u32 bare = image_.Reserve(sizeof(SoundService));
    const u32 voice = MakeVoice(bare);
    EXPECT_EQ(SoundVoice::CreateSourceVoice(voice, Pcm(2, 4), 0), 23u);
  }

  // The successful cases go to the real engine, whose log shows the format it was given. For PCM
  // the alignment is 2 channels * 2 bytes = 4. For ADPCM it must be the record's own 36, as it
  // cannot be derived from the channels and the sample size.
  ae::TakeSubmissionLog();
  const u32 pcm = Ready(Pcm(2, 4));
  const u32 adpcm = MakeVoice();
  const u32 adpcm_record = Pcm(1, 4, WaveData::kAdpcm);
  Translate<WaveFormatRecord>(Translate<WaveData>(adpcm_record)->formatRecord)->other.blockAlign = 36;
  Translate<WaveData>(adpcm_record)->formatByte = 4;
  EXPECT_EQ(SoundVoice::CreateSourceVoice(adpcm, adpcm_record, 0), 0u);
  const std::vector<Event> formats = Events(Event::Kind::kFormat);
  ASSERT_EQ(formats.size(), 2u);
  EXPECT_EQ(formats[0].voice, V(pcm).engineVoice);
  EXPECT_EQ(formats[0].tag, ae::kFormatPcm);
  EXPECT_EQ(formats[0].channels, 2u);
  EXPECT_EQ(formats[0].rate, 48000u);
  EXPECT_EQ(formats[0].bits, 16u);
  EXPECT_EQ(formats[0].blockAlign, 4u);
  EXPECT_EQ(formats[1].tag, ae::kFormatAdpcm);
  EXPECT_EQ(formats[1].blockAlign, 36u);
}

TEST_F(SoundVoiceTest, ASecondSourceVoiceReplacesTheFirstInsteadOfLosingIt) {
  MakeService();
  const u32 record = Pcm(2, 4);
  const u32 voice = Ready(record);
  // With the fake in place, its destroy slot counts the call that CreateSourceVoice has to make
  // before storing the new address. The voice is still in a state that allows a second binding,
  // since it has not been started.
  Fake(voice);
  const u32 first = V(voice).engineVoice;
  ASSERT_EQ(SoundVoice::CreateSourceVoice(voice, record, 0), 0u);
  EXPECT_EQ(g_destroyed, 1u) << "the first source voice was destroyed";
  EXPECT_NE(V(voice).engineVoice, first);
  EXPECT_NE(V(voice).engineVoice, 0u);
}

TEST_F(SoundVoiceTest, ThePanIsAppliedToOneChannelVoicesOverTheDevicesChannels) {
  struct Row {
    const char* name;
    u32 deviceChannels, sourceChannels;
    f32 pan;
    std::vector<f32> levels;  // empty: no matrix
  };
  // The rows fit a linear pan: left is (1 - pan) / 2 and right is (1 + pan) / 2, so the centre
  // gives 0.5 on both sides. On a device with six channels the remaining four get 0, which keeps a
  // panned sound out of them. A stereo source has its own sides, so no matrix is sent, though the
  // change flag is still cleared.
  const std::vector<Row> rows = {
      {"centre", 2, 1, 0.0f, {0.5f, 0.5f}}, {"right", 2, 1, 1.0f, {0.0f, 1.0f}},
      {"left", 2, 1, -1.0f, {1.0f, 0.0f}},  {"a six-channel device", 6, 1, 0.0f, {0.5f, 0.5f, 0, 0, 0, 0}},
      {"a stereo source", 2, 2, 0.0f, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MakeService(1, row.deviceChannels);
    const u32 voice = Ready(Pcm(row.sourceChannels, 4));
    ae::TakeSubmissionLog();
    P(voice).pan = row.pan;
    P(voice).panChanged = 1;
    EXPECT_EQ(SoundVoice::ApplyPan(voice), 0u);
    EXPECT_EQ(P(voice).panChanged, 0);
    const std::vector<Event> matrices = Events(Event::Kind::kOutputMatrix);
    if (row.levels.empty()) {
      EXPECT_TRUE(matrices.empty());
    } else {
      ASSERT_EQ(matrices.size(), 1u);
      EXPECT_EQ(matrices[0].destination, Translate<SoundService>(service_)->masteringVoice);
      EXPECT_EQ(matrices[0].sourceChannels, 1u);
      EXPECT_EQ(matrices[0].levels, row.levels);
    }
    // Each row needs a service with a different channel count, so both objects are torn down
    // inside the loop, voice before service. Clearing the list and the address keeps tear-down
    // from destroying them again.
    SoundVoice::Destroy(voice, 1);
    voices_.clear();
    SoundService::Destroy(service_, 1);
    service_ = 0;
  }
}

TEST_F(SoundVoiceTest, WithoutADeviceListThePanIsStillSentWithNoChannels) {
  // A service with no devices knows of no output channels, so the matrix goes out as one source to
  // zero destinations instead of being skipped.
  MakeService(0, 2);
  const u32 voice = Ready(Pcm(1, 4));
  Fake(voice);
  for (u32 i = 0; i < ae::kMaxChannels; ++i) {
    Store<f32>(kVoiceLevelArray + i * 4, 0.0f);
  }
  P(voice).pan = 1.0f;
  EXPECT_EQ(SoundVoice::ApplyPan(voice), 0u);
  ASSERT_EQ(g_matrices.size(), 1u);
  EXPECT_EQ(g_matrices[0].sources, 1u);
  EXPECT_EQ(g_matrices[0].destinations, 0u);
}

TEST_F(SoundVoiceTest, ThePitchBecomesTheClampedFrequencyRatio) {
  MakeService();
  struct Row {
    f32 a, b, c, base;
  };
  const Row rows[] = {
      {1.0f, 1.0f, 1.0f, 1.0f},  {1.5f, 0.7f, 1.1f, 1.3f},  {3.0f, 2.5f, 1.7f, 2.0f},
      {1.0f, 1.2f, 1.0f, 10.0f}, {0.9f, 1.0f, 1.3f, 0.01f},
  };
  const u32 voice = Ready(Pcm(2, 4));
  // A voice whose source voice was just made is still below state 2, where the apply steps answer
  // 1. The state is set by hand so that the pitch is pushed without starting playback.
  V(voice).base.state = VoiceBase::kPlaying;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.base);
    P(voice).pitchFactorA = row.a;
    P(voice).pitchFactorB = row.b;
    P(voice).pitchFactorC = row.c;
    P(voice).pitchBase = row.base;
    P(voice).pitchChanged = 1;
    ae::TakeSubmissionLog();
    EXPECT_EQ(SoundVoice::ApplyPitch(voice), 0u);
    EXPECT_EQ(P(voice).pitchChanged, 0);
    // Repeats the voice's arithmetic step by step, rounding to single precision after each
    // operation, so the result can be compared exactly. Factors B and C are multiplied first, then
    // A, then the clamped base, since another order may change the last bit. In the fourth row the
    // base 10 is clamped to 4, giving about 1.2 * 4 = 4.8. In the last, 0.01 is raised to 0.25.
    const f32 shifted = static_cast<f32>(static_cast<f64>(row.base) - 1.0);
    f32 v = static_cast<f32>(static_cast<f64>(shifted) + 1.0);
    v = std::clamp(v, SoundVoice::kPitchBaseLowest, SoundVoice::kPitchBaseHighest);
    const f32 t = static_cast<f32>(static_cast<f64>(row.b) * row.c);
    const f32 u = static_cast<f32>(static_cast<f64>(row.a) * t);
    const f32 expected = static_cast<f32>(static_cast<f64>(u) * v);
    const std::vector<Event> ratios = Events(Event::Kind::kFrequencyRatio);
    ASSERT_EQ(ratios.size(), 1u);
    EXPECT_EQ(ratios[0].value, expected);
  }
  // Outside the accepted states the change is not pushed, yet its flag is cleared all the same. A
  // change made there is therefore not remembered by the flag for a later start.
  V(voice).base.state = VoiceBase::kOpened;
  P(voice).pitchChanged = 1;
  ae::TakeSubmissionLog();
  EXPECT_EQ(SoundVoice::ApplyPitch(voice), 1u);
  EXPECT_EQ(P(voice).pitchChanged, 0);
  EXPECT_TRUE(Events(Event::Kind::kFrequencyRatio).empty());
}

TEST_F(SoundVoiceTest, SendLevelsReachTheMixersTwoChannelReverbVoicesAndNeedThem) {
  MakeService();
  const u32 mix = Translate<SoundService>(service_)->base.reverbMix;
  ASSERT_NE(mix, 0u);
  struct Row {
    u32 channels;
    f32 levels[4];  // entries 0 and 1 (mono) or 0 and 2 (stereo), as the game lays them
  };
  const Row rows[] = {{1, {0.25f, 0.25f, 0.0f, 0.0f}}, {2, {0.25f, 0.0f, 0.25f, 0.0f}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.channels);
    const u32 voice = MakeVoice();
    EXPECT_EQ(SoundVoice::SetAuxSendLevel(voice, 0, 0.25f), 1u) << "no format record";
    // The record is attached directly, without making a source voice for it. That is enough for a
    // send level, which needs the record's channel count and some engine voice to call.
    P(voice).dataRecord = Pcm(row.channels, 4);
    Fake(voice);
    g_matrices.clear();
    for (u32 send : {0u, 1u}) {
      EXPECT_EQ(SoundVoice::SetAuxSendLevel(voice, send, 0.25f), 0u) << send;
      ASSERT_EQ(g_matrices.size(), send + 1);
      const FakeMatrix& m = g_matrices.back();
      EXPECT_EQ(m.destination, ReverbMixer::AuxVoice(mix, send));
      EXPECT_EQ(m.sources, row.channels);
      EXPECT_EQ(m.destinations, ReverbMixer::kReverbInputChannels) << "the reverb voices take two channels";
      // Just the entries that belong to the matrix are compared, sources * 2 of them, since the
      // fake also copies what lies behind a mono one.
      for (u32 i = 0; i < row.channels * 2; ++i) {
        EXPECT_EQ(m.levels[i], row.levels[i]) << i;
      }
    }
    g_matrices.clear();
    // Without its reverb voice, or without the mix object, a send is refused.
    const u32 reverb = Translate<ReverbMixer>(mix)->reverbVoices[1];
    // The mixer and the service are shared by both rows, so the reverb voice and the mix object
    // are put back after each refusal. Tear-down needs them in place too, as the service releases
    // what it still refers to.
    Translate<ReverbMixer>(mix)->reverbVoices[1] = 0;
    EXPECT_EQ(SoundVoice::SetAuxSendLevel(voice, 1, 0.25f), 1u);
    Translate<ReverbMixer>(mix)->reverbVoices[1] = reverb;
    Translate<SoundService>(service_)->base.reverbMix = 0;
    EXPECT_EQ(SoundVoice::SetAuxSendLevel(voice, 0, 0.25f), 1u) << "no mix object";
    Translate<SoundService>(service_)->base.reverbMix = mix;
    EXPECT_TRUE(g_matrices.empty()) << "no matrix sent to a null destination";
  }
}

// The positioned update sets both sends from one matrix; the engine gets
// what two SetAuxSendLevel calls at its rolloff give it.
TEST_F(SoundVoiceTest, ThePositionedUpdateSetsBothSendsAsSetAuxSendLevelDoes) {
  MakeService();
  ServiceObject& listener = Translate<SoundService>(service_)->base;
  listener.listenerUp[1] = 1.0f;
  listener.listenerFront[2] = 1.0f;
  // The listener's vectors take effect through its matrix, so they have to be set before this call
  // works that matrix out.
  SoundService::UpdateListenerTransform(service_, 0);
  const u32 mix = Translate<SoundService>(service_)->base.reverbMix;
  ASSERT_NE(mix, 0u);
  struct Row {
    u32 channels;
    f32 z;  // the distance: near 1, far 9
    f32 rolloff;
    bool reverb1, mixer;
  };
  // With near 1 and far 9, a distance of 5 gives (9 - 5) / (9 - 1) = 0.5. At 0.5 the point is
  // inside the near distance and gets 1, and at 20 it is past the far one and gets 0. The last two
  // rows take away the second reverb voice and then the whole mixer.
  const Row rows[] = {
      {1, 0.5f, 1.0f, true, true},  {1, 5.0f, 0.5f, true, true},  {2, 5.0f, 0.5f, true, true},
      {4, 5.0f, 0.5f, true, true},  {1, 20.0f, 0.0f, true, true}, {1, 5.0f, 0.5f, false, true},
      {2, 5.0f, 0.5f, true, false},
  };
  // Levels are compared as bit patterns, so a difference in the last bit or in the sign of a zero
  // counts as a failure. The two paths have to agree exactly, not just closely.
  const auto bits = [](const std::vector<FakeMatrix>& matrices) {
    std::vector<std::array<u32, 7>> out;
    for (const FakeMatrix& m : matrices) {
      out.push_back({m.destination, m.sources, m.destinations, std::bit_cast<u32>(m.levels[0]),
                     std::bit_cast<u32>(m.levels[1]), std::bit_cast<u32>(m.levels[2]),
                     std::bit_cast<u32>(m.levels[3])});
    }
    return out;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.channels << " channels at " << row.z);
    const u32 voice = Ready(Pcm(row.channels, 4), 1);
    P(voice).minimumDistance = 1.0f;
    P(voice).maximumDistance = 9.0f;
    P(voice).position[2] = row.z;
    Fake(voice);
    const u32 reverb = Translate<ReverbMixer>(mix)->reverbVoices[1];
    if (!row.reverb1) {
      Translate<ReverbMixer>(mix)->reverbVoices[1] = 0;
    }
    if (!row.mixer) {
      Translate<SoundService>(service_)->base.reverbMix = 0;
    }
    g_matrices.clear();
    SoundVoice::Update3D(voice);
    ASSERT_FALSE(g_matrices.empty());
    EXPECT_EQ(g_matrices.front().destination, u32{Translate<SoundService>(service_)->masteringVoice});
    // The first matrix goes to the mastering voice, and what follows it are the reverb sends in
    // order of their index.
    const std::vector<FakeMatrix> sends(g_matrices.begin() + 1, g_matrices.end());
    g_matrices.clear();
    // The answers are ignored on purpose. A refused send records no matrix, so a missing reverb
    // voice shortens this list just as it shortens the one from the positioned update. A missing
    // second voice must not stop the first send, hence the count of 1 there.
    SoundVoice::SetAuxSendLevel(voice, 0, row.rolloff);
    SoundVoice::SetAuxSendLevel(voice, 1, row.rolloff);
    EXPECT_EQ(bits(sends), bits(g_matrices));
    EXPECT_EQ(sends.size(), row.mixer ? (row.reverb1 ? 2u : 1u) : 0u);
    Translate<ReverbMixer>(mix)->reverbVoices[1] = reverb;
    Translate<SoundService>(service_)->base.reverbMix = mix;
  }
}

TEST_F(SoundVoiceTest, TheAttenuationBecomesTheVolumeByThePowerRule) {
  MakeService();
  struct Row {
    u16 own, chain;
    u8 silent;
    s32 applied;
  };
  // The voice's own attenuation and the chain's are added, so 300 and 300 act as 600, and the sum
  // is capped at 10000. The fields are unsigned but read as signed: -600 is stored as 64936 and
  // comes back as a gain. The output switch replaces the sum with the full 10000.
  const Row rows[] = {
      {0, 0, 0, 0},         {600, 0, 0, 600},     {300, 300, 0, 600},
      {10000, 0, 0, 10000}, {12000, 0, 0, 10000}, {static_cast<u16>(-600), 0, 0, -600},
      {0, 0, 1, 10000},  // the output switch silences
  };
  const u32 voice = Ready(Pcm(2, 4));
  V(voice).base.state = VoiceBase::kPlaying;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.applied);
    P(voice).attenuationB = row.own;
    P(voice).chainAttenuation = row.chain;
    P(voice).optionA = row.silent;
    P(voice).attenuationChanged = 1;
    ae::TakeSubmissionLog();
    EXPECT_EQ(SoundVoice::ApplyVolume(voice), 0u);
    EXPECT_EQ(P(voice).attenuationChanged, 0);
    // The exponent is rounded to single precision before the power is taken in double precision.
    // Leaving out that rounding could change the result's last bit and break the exact comparison.
    const f32 exponent = static_cast<f32>(static_cast<f64>(row.applied) * static_cast<f64>(kTestVolumeScale));
    const f32 expected = static_cast<f32>(std::pow(kTestVolumeBase, static_cast<f64>(exponent)));
    const std::vector<Event> volumes = Events(Event::Kind::kVolume);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].value, expected);
  }
  // 600 hundredths of a decibel are 6 dB, and 10 to the power of -6/20 is about 0.501187.
  EXPECT_NEAR(SoundVoice::VolumeFor(600), 0.501187f, 1e-6f);
  // The attenuation query stops at 10000 itself, so the voice's own bound
  // shows only where a larger value reaches the power rule.
  const f32 silent = static_cast<f32>(
      std::pow(kTestVolumeBase, static_cast<f64>(static_cast<f32>(10000.0 * static_cast<f64>(kTestVolumeScale)))));
  for (const s32 attenuation : {10000, 10001, 12000, 32767}) {
    EXPECT_EQ(SoundVoice::VolumeFor(attenuation), silent) << attenuation;
  }
  V(voice).base.state = VoiceBase::kOpened;
  ae::TakeSubmissionLog();
  EXPECT_EQ(SoundVoice::ApplyVolume(voice), 1u);
  EXPECT_TRUE(Events(Event::Kind::kVolume).empty());
}

TEST_F(SoundVoiceTest, TheBufferEndCountsAndSetsTheEventUnlessTheVoiceIsBeingDestroyed) {
  MakeService();
  const u32 voice = MakeVoice();
  // The second argument makes this a manual-reset event, so it stays signalled after the wait and
  // has to be reset before the next part. The callbacks are reached through the callback object's
  // class table, the way the engine reaches them.
  const u32 event = PlatformCreateEvent(0, 1, 0, 0);
  V(voice).completionEvent = event;
  const u32 callback = voice + offsetof(SoundVoice, callback);
  GuestVirtualCall<void>(callback, ae::callback_slot::kBufferEnd, 0u);
  GuestVirtualCall<void>(callback, ae::callback_slot::kBufferEnd, 0u);
  EXPECT_EQ(SoundVoice::GetCompletedBufferCount(voice), 2u);
  EXPECT_EQ(PlatformWaitForSingleObject(event, 0), 0u) << "signalled";
  PlatformResetEvent(event);
  // With the flag set, a buffer end must leave both the count and the event alone. The flag is
  // cleared again before the count is read and the voice is torn down.
  V(voice).destroying = 1;
  GuestVirtualCall<void>(callback, ae::callback_slot::kBufferEnd, 0u);
  V(voice).destroying = 0;
  EXPECT_EQ(SoundVoice::GetCompletedBufferCount(voice), 2u);
  EXPECT_NE(PlatformWaitForSingleObject(event, 0), 0u);
  PlatformCloseSyncHandle(event);
}

TEST_F(SoundVoiceTest, XwmaChunksWaitForTheEndOfTheStreamSegmentBeforeThem) {
  MakeService();
  const u32 record = Pcm(2, 4, WaveData::kXwma);
  const u32 voice = MakeVoice();
  P(voice).dataRecord = record;
  Fake(voice);
  WaveFormatRecord& e = *Translate<WaveFormatRecord>(Translate<WaveData>(record)->formatRecord);
  // The table address is not readable memory set up by the test. That works because the voice only
  // computes addresses into it and the fake copies the record without following it. The size gives
  // eight 4-byte entries.
  e.other.blockAlign = 2048;
  e.other.packetTable = 0x90100000;
  e.other.packetTableSize = 4 * 8;
  const u32 chunk = image_.Reserve(8192);
  V(voice).started = 1;
  // 8192 bytes at 2048 a packet are 4 packets, and position 3 moves the table pointer 3 * 4 = 12
  // bytes on. As the chunk ends the stream, it counts one segment that is still to end.
  SoundVoice::SubmitStreamChunk(voice, chunk, 8192, 3, 1);
  ASSERT_EQ(g_submits.size(), 1u) << "nothing plays yet: submitted at once";
  EXPECT_EQ(g_submits[0].buffer.flags, ae::kEndOfStream);
  EXPECT_EQ(g_submits[0].table.table, 0x90100000u + 12);
  EXPECT_EQ(g_submits[0].table.count, 4u);
  EXPECT_EQ(V(voice).endSegments, 1u);
  EXPECT_EQ(V(voice).started, 0);
  // Three chunks arrive while that segment is outstanding, so they are queued although the engine
  // could take more buffers. The second one ends the stream, which raises the count to 2 while it
  // is still waiting in the queue.
  SoundVoice::SubmitStreamChunk(voice, chunk, 4096, 0, 0);
  SoundVoice::SubmitStreamChunk(voice, chunk, 4096, 2, 1);
  SoundVoice::SubmitStreamChunk(voice, chunk, 2048, 4, 0);
  EXPECT_EQ(g_submits.size(), 1u) << "the next pass waits in the queue";
  EXPECT_EQ(V(voice).endSegments, 2u);

  const u32 callback = voice + offsetof(SoundVoice, callback);
  // One stream end hands over the two chunks up to and including the next end of stream, and takes
  // the count from 2 to 1. The third chunk belongs to the segment after that one and stays queued
  // until its end arrives.
  GuestVirtualCall<void>(callback, ae::callback_slot::kStreamEnd);
  ASSERT_EQ(g_submits.size(), 3u) << "released up to the next end of stream";
  EXPECT_EQ(g_submits[1].buffer.bytes, 4096u);
  EXPECT_EQ(g_submits[1].table.table, 0x90100000u);
  EXPECT_EQ(g_submits[2].buffer.flags, ae::kEndOfStream);
  EXPECT_EQ(g_submits[2].table.count, 2u);
  EXPECT_EQ(V(voice).endSegments, 1u);
  GuestVirtualCall<void>(callback, ae::callback_slot::kStreamEnd);
  EXPECT_EQ(g_submits.size(), 4u);
  EXPECT_EQ(V(voice).endSegments, 0u);
  GuestVirtualCall<void>(callback, ae::callback_slot::kStreamEnd);
  EXPECT_EQ(V(voice).endSegments, 0u) << "an end without a counted segment does not wrap the count";
  SoundVoice::SubmitStreamChunk(voice, chunk, 2048, 5, 0);
  EXPECT_EQ(g_submits.size(), 5u) << "so later chunks are not held back for ever";
}

TEST_F(SoundVoiceTest, XwmaChunksPastThePacketTableOrAFullQueueAreRefused) {
  MakeService();
  const u32 record = Pcm(2, 4, WaveData::kXwma);
  const u32 voice = MakeVoice();
  P(voice).dataRecord = record;
  Fake(voice);
  // An auto-reset event: each successful wait consumes the signal. That way every refused row
  // below has to set it anew, and a signal left over from the row before cannot pass for it.
  const u32 event = PlatformCreateEvent(0, 0, 0, 0);
  V(voice).completionEvent = event;
  WaveFormatRecord& e = *Translate<WaveFormatRecord>(Translate<WaveData>(record)->formatRecord);
  // At 1024 bytes a packet, 4096 bytes take 4 entries, so position 2 uses up the table's six
  // exactly. From position 3 the range would end at 7. In the wrapping row 0xFFFFFFFF + 2 comes to
  // 1 in 32 bits, so comparing the plain sum with the table's size would accept it.
  e.other.blockAlign = 1024;
  e.other.packetTable = 0x90100000;
  e.other.packetTableSize = 4 * 6;
  const u32 chunk = image_.Reserve(4096);
  {
    orv::testing::ScopedLogCapture log;
    SoundVoice::SubmitStreamChunk(voice, chunk, 4096, 2, 0);  // entries 2..5: the table's end
    EXPECT_EQ(g_submits.size(), 1u);
    EXPECT_TRUE(log.Messages().empty());
    struct Row {
      const char* name;
      u32 bytes, position;
    } rows[] = {{"one entry past the end", 4096, 3},
                {"a position whose entries wrap", 2048, 0xFFFFFFFFu},
                {"a chunk of more packets than the table", 8192, 0}};
    // A refused chunk gets no callback from the engine, so the voice itself has to count it and
    // set the event, or the streaming thread would wait for it without end. It must not count a
    // segment either, because no stream end would take that off again.
    u32 counted = 0;
    for (const Row& row : rows) {
      SoundVoice::SubmitStreamChunk(voice, chunk, row.bytes, row.position, 1);
      EXPECT_EQ(g_submits.size(), 1u) << row.name;
      EXPECT_EQ(V(voice).buffersCompleted, ++counted) << row.name << ": counted as played";
      EXPECT_EQ(PlatformWaitForSingleObject(event, 0), 0u) << row.name << ": the streaming thread woken";
      EXPECT_EQ(V(voice).endSegments, 0u) << row.name << ": no stream end will come for it";
    }
    EXPECT_EQ(log.Messages().size(), 1u) << "logged once";
  }
  // The table is made large enough that the refusal further down can come only from the full
  // queue, not from the packet range.
  e.other.packetTableSize = 4 * 64;
  // This chunk ends the stream and is submitted at once, so the four after it are held back. The
  // last of the four carries the next end of stream, which makes two segments outstanding. The
  // queue is then full and its read and write indices are equal, the same as when it is empty, so
  // the separate count has to tell the two apart.
  SoundVoice::SubmitStreamChunk(voice, chunk, 1024, 0, 1);
  ASSERT_EQ(g_submits.size(), 2u);
  for (u32 i = 0; i < SoundVoice::kQueueSlots; ++i) {
    SoundVoice::SubmitStreamChunk(voice, chunk, 1024, 1 + i, i == 3 ? 1 : 0);
  }
  EXPECT_EQ(g_submits.size(), 2u) << "four wait behind the stream end";
  {
    orv::testing::ScopedLogCapture log;
    SoundVoice::SubmitStreamChunk(voice, chunk, 1024, 9, 1);
    EXPECT_EQ(log.Messages().size(), 1u) << "a fifth has no room";
  }
  const u32 callback = voice + offsetof(SoundVoice, callback);
  // The only end of stream among the held chunks is in the fourth, so a single callback releases
  // the whole queue. That makes 2 + 4 = 6 submits, and the segment count falls from 2 to 1.
  GuestVirtualCall<void>(callback, ae::callback_slot::kStreamEnd);
  ASSERT_EQ(g_submits.size(), 6u) << "all four held ones kept, in order";
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(g_submits[2 + i].table.table, 0x90100000u + 4 * (1 + i)) << i;
  }
  EXPECT_EQ(V(voice).endSegments, 1u) << "the refused fifth adds no segment";
  PlatformCloseSyncHandle(event);
}

TEST_F(SoundVoiceTest, OtherStreamsSubmitEveryChunkAtOnce) {
  MakeService();
  const u32 record = Pcm(2, 4);
  const u32 voice = MakeVoice();
  P(voice).dataRecord = record;
  Fake(voice);
  V(voice).started = 1;
  const u32 chunk = image_.Reserve(64);
  // The first chunk ends its stream, yet the second is submitted behind it and no segment is
  // counted. The holding back and its count apply to xWMA chunks, which are the ones with a packet
  // table.
  SoundVoice::SubmitStreamChunk(voice, chunk, 64, 0, 1);
  SoundVoice::SubmitStreamChunk(voice, chunk, 32, 1, 0);
  ASSERT_EQ(g_submits.size(), 2u);
  EXPECT_EQ(g_submits[0].packets, 0u);
  EXPECT_EQ(g_submits[1].buffer.flags, 0u);
  for (const FakeSubmit& s : g_submits) {
    EXPECT_TRUE(s.underLock) << "the streaming thread shares the voice with the main thread";
  }
  EXPECT_EQ(V(voice).endSegments, 0u);
  EXPECT_EQ(V(voice).started, 0);
}

TEST_F(SoundVoiceTest, AMemoryVoiceStartedThroughStartPlaysItsDataOnceAtItsVolume) {
  MakeService();
  constexpr u32 kFrames = 480;
  const u32 voice = Ready(Pcm(2, kFrames));
  // Set before the start, so this also shows that starting applies the volume without a separate
  // update.
  P(voice).attenuationB = 600;
  ae::TakeSubmissionLog();
  ASSERT_EQ(GuestVirtualCall<u32>(voice, framework_slot::kStart), 0u);
  EXPECT_EQ(V(voice).base.state, VoiceBase::kPlaying);
  const std::vector<Event> log = ae::TakeSubmissionLog();
  u32 submits = 0;
  for (const Event& e : log) {
    if (e.kind == Event::Kind::kSubmit) {
      ++submits;
      // Two 16-bit channels make 4 bytes a frame, so the whole data is 1920 bytes.
      EXPECT_EQ(e.bytes, kFrames * 4);
      EXPECT_EQ(e.flags, ae::kEndOfStream);
      EXPECT_EQ(e.loopCount, 0u);
    }
  }
  EXPECT_EQ(submits, 1u) << "the whole data, once";
  EXPECT_EQ(GuestVirtualCall<u32>(voice, voice_class_slot::kIsEngineActive), 1u);
  EXPECT_EQ(SoundVoice::Update(voice, 16), 0u);
  EXPECT_EQ(V(voice).base.lastCommand, VoiceBase::kRunning);

  const f32 volume = SoundVoice::VolumeFor(600);
  // Pulling from the sink is what makes the engine render, so playback moves on only as far as the
  // test asks. The first pull covers the data exactly, and the second has to be silent.
  const std::vector<f32> out = sink_.Pull(kFrames);
  ASSERT_EQ(out.size(), kFrames * 2);
  for (u32 f = 0; f < kFrames; ++f) {
    for (u32 c = 0; c < 2; ++c) {
      ASSERT_NEAR(out[f * 2 + c], static_cast<f32>(Sample(f, c)) / 32768.0f * volume, 1e-6f) << f << "," << c;
    }
  }
  const std::vector<f32> after = sink_.Pull(kFrames);
  for (f32 s : after) {
    ASSERT_EQ(s, 0.0f) << "played once";
  }
  EXPECT_EQ(SoundVoice::IsPlaying(voice), 0u);
  // The engine's end of the data does not change the voice's state by itself. The next update
  // finds nothing playing and moves the voice to stopped.
  EXPECT_EQ(SoundVoice::Update(voice, 16), 0u);
  EXPECT_EQ(V(voice).base.state, VoiceBase::kStopped) << "the update saw the end";
  EXPECT_EQ(V(voice).base.lastCommand, VoiceBase::kStopConfirmed);
  EXPECT_GE(SoundVoice::GetCompletedBufferCount(voice), 1u);
  SoundVoice::PollPosition(voice);
  EXPECT_EQ(V(voice).base.samplesPlayed, kFrames);
}

TEST_F(SoundVoiceTest, BuiltFilesParsedAsTheGameParsesThemPlayAsTheirSource) {
  MakeService();
  // The file in guest memory, walked into a record with its extension.
  auto load = [this](const orv::tools::RiffBytes& file) {
    const u32 image = image_.Reserve(static_cast<u32>(file.size()), 16);
    std::memcpy(Translate<u8>(image), file.data(), file.size());
    const u32 record = image_.Reserve(sizeof(WaveData), 4);
    // The extension record and its type identifier are prepared before parsing, so the parser
    // finds a place for the format fields of the file.
    const u32 extension = image_.Reserve(sizeof(WaveFormatRecord), 4);
    Translate<WaveFormatRecord>(extension)->typeNameId = WaveFormatTypeId();
    Translate<WaveData>(record)->formatRecord = extension;
    Translate<WaveData>(record)->floatSetting = kWaveDataFloatSetting;
    EXPECT_EQ(WaveData::ParseRiffImage(0, record, image, static_cast<u32>(file.size()), 1), 0u);
    return record;
  };
  auto play = [this](u32 record, u32 frames) {
    const u32 voice = MakeVoice();
    EXPECT_EQ(SoundVoice::CreateSourceVoice(voice, record, 0), 0u);
    EXPECT_EQ(SoundVoice::PlayFromMemory(voice), 0u);
    return sink_.Pull(frames);
  };
  for (const u16 channels : {u16{1}, u16{2}}) {
    SCOPED_TRACE(channels);
    {
      SCOPED_TRACE("PCM: exact");
      constexpr u32 kFrames = 500;  // samples up to 29,900
      orv::tools::RiffBytes data;
      for (u32 f = 0; f < kFrames; ++f) {
        for (u32 c = 0; c < channels; ++c) {
          // The console's byte order, as its files hold PCM.
          const u16 v = static_cast<u16>(Sample(f, c));
          // The high byte goes first. The engine has to swap the bytes, and a missing swap would
          // turn the ramp into noise rather than a slightly wrong level.
          data.push_back(static_cast<u8>(v >> 8));
          data.push_back(static_cast<u8>(v));
        }
      }
      const u32 record = load(orv::tools::RiffFile(
          "WAVE", {{"fmt ", orv::tools::WaveFormatBody(1, channels, 48000, 16, static_cast<u16>(2 * channels), 16)},
                   {"data", data}}));
      const std::vector<f32> out = play(record, kFrames);
      ASSERT_EQ(out.size(), kFrames * 2);
      for (u32 f = 0; f < kFrames; ++f) {
        for (u32 c = 0; c < 2; ++c) {
          // One channel goes to both sides through the pan at the centre.
          const f32 source = static_cast<f32>(Sample(f, channels == 1 ? 0 : c)) / 32768.0f;
          const f32 expected = channels == 1 ? source * 0.5f : source;
          // An exact comparison is possible because dividing a 16-bit sample by 32768 and halving
          // it lose nothing in single precision.
          ASSERT_EQ(out[f * 2 + c], expected) << f << "," << c;
        }
      }
    }
    {
      SCOPED_TRACE("MS-ADPCM: as libavcodec decodes the same bytes");
      // With 256 bytes per channel a block decodes to 500 frames: 2 from the header and (256 - 7)
      // * 2 from the codes. Three blocks therefore give 1500 frames, and going past the first one
      // checks that the decoder starts afresh at each header.
      const u32 align = 256u * channels;
      const std::vector<u8> blocks = AdpcmBlocks(channels, align, 3);
      const std::vector<s16> expected = orv::testing::DecodeAdpcmWithLibav(blocks, channels, align);
      const u32 frames = static_cast<u32>(expected.size() / channels);
      ASSERT_EQ(frames, 3u * orv::tools::AdpcmSamplesPerBlock(channels, static_cast<u16>(align)));
      const u32 record = load(orv::tools::RiffFile(
          "WAVE", {{"fmt ", orv::tools::AdpcmFormatBody(channels, 48000, static_cast<u16>(align), true)},
                   {"data", orv::tools::RiffBytes(blocks.begin(), blocks.end())}}));
      EXPECT_EQ(Translate<WaveData>(record)->codecKind, WaveData::kAdpcm);
      const std::vector<f32> out = play(record, frames);
      ASSERT_EQ(out.size(), frames * 2u);
      for (u32 f = 0; f < frames; ++f) {
        for (u32 c = 0; c < 2; ++c) {
          const f32 source = expected[f * channels + (channels == 1 ? 0 : c)];
          // The difference is measured in 16-bit steps. Half a step rules out a decoded sample
          // that is off by one, while leaving room for the scaling to floating point.
          ASSERT_NEAR(out[f * 2 + c] * 32768.0f, channels == 1 ? source * 0.5f : source, 0.5f) << f << "," << c;
        }
      }
    }
    {
      SCOPED_TRACE("XMA2: the engine has no decoder");
      const u32 record = load(orv::tools::Xma2WaveFile(channels, 48000, 4096, 2048, 2));
      EXPECT_EQ(Translate<WaveData>(record)->codecKind, WaveData::kXma2);
      const u32 voice = MakeVoice();
      // The file parses well and is told apart as XMA2, and it is the making of the source voice
      // that fails. Starting such a voice must then answer an error instead of calling an engine
      // voice that is not there.
      EXPECT_EQ(SoundVoice::CreateSourceVoice(voice, record, 0), SoundVoice::kRefused);
      EXPECT_EQ(V(voice).engineVoice, 0u);
      EXPECT_NE(SoundVoice::PlayFromMemory(voice), 0u);
    }
  }
}

// The decoder's delay and the codec's loss: the output is compared with
// the source at the lag that fits best, by normalised correlation.
TEST_F(SoundVoiceTest, ABuiltXwmaFileStreamedThroughTheVoiceFollowsItsSourceSine) {
  constexpr u32 kFrames = 12000;
  constexpr f64 kLeastCorrelation = 0.95;
  const WmaPackets w = EncodeWma(2, kFrames);
  // Stops the test when the encoder gave nothing, and makes sure that both chunks below contain
  // packets.
  ASSERT_GE(w.table.size(), 4u);
  // The decoder flags are a setting of the engine, so they are written before the service makes
  // it.
  ae::CurrentEngineSettings().xwmaDecoderFlags = w.flags;
  MakeService();
  const orv::tools::RiffBytes file = orv::tools::RiffFile(
      "XWMA", {{"fmt ", orv::tools::WaveFormatBody(0x161, 2, 48000, 16, static_cast<u16>(w.blockAlign), 18)},
               {"dpds", orv::tools::PacketTableBody(w.table)},
               {"data", orv::tools::RiffBytes(w.bytes.begin(), w.bytes.end())}});
  const u32 image = image_.Reserve(static_cast<u32>(file.size()), 16);
  std::memcpy(Translate<u8>(image), file.data(), file.size());
  const u32 record = image_.Reserve(sizeof(WaveData), 4);
  const u32 extension = image_.Reserve(sizeof(WaveFormatRecord), 4);
  Translate<WaveFormatRecord>(extension)->typeNameId = WaveFormatTypeId();
  WaveData& d = *Translate<WaveData>(record);
  d.formatRecord = extension;
  d.floatSetting = kWaveDataFloatSetting;
  ASSERT_EQ(WaveData::ParseRiffImage(0, record, image, static_cast<u32>(file.size()), 1), 0u);
  ASSERT_EQ(d.codecKind, WaveData::kXwma);
  // The rate comes from the record's setting, which the sound's own
  // definition gives; here the file's.
  d.floatSetting = 48000.0f;
  const WaveFormatRecord& e = *Translate<WaveFormatRecord>(extension);
  ASSERT_EQ(e.other.packetTableSize, 4u * w.table.size());

  const u32 voice = MakeVoice();
  ASSERT_EQ(SoundVoice::CreateSourceVoice(voice, record, 0), 0u);
  Translate<WaveData>(record)->streamedFlag = 1;
  ASSERT_EQ(SoundVoice::Play(voice, 0), 0u);
  // Two chunks, as a stream hands them: the second's packets from its
  // position in the table.
  const u32 packets = static_cast<u32>(w.table.size());
  // The chunks are cut at a packet boundary, as a packet cannot be decoded in part. An odd count
  // leaves the extra packet to the second chunk. Its byte offset and its table position both come
  // from this number and have to stay in step.
  const u32 first = packets / 2;
  const u32 data = d.dataPointer;
  SoundVoice::SubmitStreamChunk(voice, data, first * w.blockAlign, 0, 0);
  SoundVoice::SubmitStreamChunk(voice, data + first * w.blockAlign, (packets - first) * w.blockAlign, first, 1);
  const std::vector<f32> out = sink_.Pull(kFrames + 2048);
  ASSERT_EQ(out.size(), (kFrames + 2048) * 2u);
  f64 best = 0;
  for (u32 lag = 0; lag < 2048; ++lag) {
    f64 dot = 0, energy = 0, source = 0;
    // The first and last 2048 frames are left out, because the codec's overlapping windows distort
    // the sine where it begins and ends.
    for (u32 n = 2048; n < kFrames - 2048; ++n) {
      const f64 sample = out[static_cast<size_t>(n + lag) * 2];
      dot += sample * Sine(n);
      energy += sample * sample;
      source += static_cast<f64>(Sine(n)) * Sine(n);
    }
    // Dividing by both energies makes the result 1 for the same shape at any level, so this checks
    // the waveform and not the volume. The small constant keeps silent output from dividing zero
    // by zero and gives it 0 instead. As the sine repeats every 64 samples, several lags fit
    // equally well, and the match does not measure the decoder's exact delay.
    best = std::max(best, dot / std::sqrt(energy * source + 1e-12));
  }
  EXPECT_GT(best, kLeastCorrelation);
  // The last buffer's end is seen on the pass after it.
  for (f32 v : sink_.Pull(480)) {
    ASSERT_EQ(v, 0.0f) << "nothing past the table's last entry";
  }
  EXPECT_EQ(SoundVoice::IsPlaying(voice), 0u) << "both chunks played";
  EXPECT_EQ(SoundVoice::GetCompletedBufferCount(voice), 2u);
}

TEST_F(SoundVoiceTest, ALoopingVoiceLoopsUntilItIsStopped) {
  MakeService();
  constexpr u32 kFrames = 240;
  const u32 voice = Ready(Pcm(2, kFrames));
  // The option is set before the start, since the loop count is part of the buffer that the start
  // submits.
  ASSERT_EQ(GuestVirtualCall<u32>(voice, voice_class_slot::kSetOption, 1u), 0u);
  ae::TakeSubmissionLog();
  ASSERT_EQ(SoundVoice::PlayFromMemory(voice), 0u);
  const std::vector<Event> submits = Events(Event::Kind::kSubmit);
  ASSERT_EQ(submits.size(), 1u);
  EXPECT_EQ(submits[0].loopCount, ae::kLoopForever);
  const std::vector<f32> out = sink_.Pull(kFrames * 3);
  ASSERT_EQ(out.size(), kFrames * 6);
  for (u32 f = 0; f < kFrames * 3; ++f) {
    // The modulo takes the expected sample back to the first frame at 240 and at 480, so a gap or
    // a repeated frame at either seam would fail.
    ASSERT_NEAR(out[f * 2], static_cast<f32>(Sample(f % kFrames, 0)) / 32768.0f, 1e-6f) << f;
  }
  EXPECT_EQ(SoundVoice::IsPlaying(voice), 1u);
  // The buffer already repeats without end, so a further copy would wait behind it and could not
  // be reached.
  EXPECT_EQ(SoundVoice::ResubmitWhole(voice, P(voice).dataRecord), 1u) << "a looping voice is not resubmitted";
  EXPECT_EQ(SoundVoice::Stop(voice), 0u);
  EXPECT_EQ(V(voice).base.state, VoiceBase::kStopped);
  // It fades out over the stop's few milliseconds, then is silent.
  sink_.Pull(48000 * ae::kStopFadeMilliseconds / 1000);
  for (f32 s : sink_.Pull(kFrames)) {
    ASSERT_EQ(s, 0.0f);
  }
}

TEST_F(SoundVoiceTest, PauseResumeAndReleaseAnswerTheirCodes) {
  MakeService();
  // No samples are pulled in this test, so the data cannot run out and the voice changes state
  // only through the calls made here.
  const u32 record = Pcm(2, 4800);
  const u32 voice = Ready(record);
  ASSERT_EQ(SoundVoice::PlayFromMemory(voice), 0u);
  EXPECT_EQ(SoundVoice::Resume(voice), 5u) << "resuming a playing voice";
  // A playing voice has to be stopped before it can be released. The refusal must leave the source
  // voice and the record attached, because the engine is still reading from them.
  EXPECT_EQ(SoundVoice::ReleaseEngineVoice(voice), 14u);
  EXPECT_NE(V(voice).engineVoice, 0u) << "releasing a playing voice leaves it untouched";
  EXPECT_EQ(P(voice).dataRecord, record);
  ae::TakeSubmissionLog();
  EXPECT_EQ(SoundVoice::Pause(voice), 0u);
  EXPECT_EQ(V(voice).base.engineStopped, 1);
  EXPECT_EQ(SoundVoice::IsEngineHeld(voice), 1u);
  EXPECT_EQ(Events(Event::Kind::kStop).size(), 1u);
  EXPECT_EQ(SoundVoice::Pause(voice), 4u);
  EXPECT_TRUE(Events(Event::Kind::kStop).empty()) << "a paused voice makes no engine call";
  EXPECT_EQ(SoundVoice::Resume(voice), 0u);
  EXPECT_EQ(V(voice).base.engineStopped, 0);
  EXPECT_EQ(Events(Event::Kind::kStart).size(), 1u);

  EXPECT_EQ(SoundVoice::Stop(voice), 0u);
  EXPECT_EQ(SoundVoice::Pause(voice), 3u) << "a stopped voice";
  // Stopping keeps the source voice, so the data can be submitted once more. After the release at
  // the end of the test, the same call answers 1.
  EXPECT_EQ(SoundVoice::ResubmitWhole(voice, record), 0u);
  EXPECT_EQ(Events(Event::Kind::kSubmit).size(), 1u);
  EXPECT_EQ(SoundVoice::ReleaseEngineVoice(voice), 0u);
  // Releasing takes the voice back to its opened state without a record, from which it can be
  // bound again. Pausing or releasing it in that state answers different codes than for a stopped
  // voice.
  EXPECT_EQ(V(voice).engineVoice, 0u);
  EXPECT_EQ(V(voice).base.state, VoiceBase::kOpened);
  EXPECT_EQ(P(voice).dataRecord, 0u);
  EXPECT_EQ(SoundVoice::Pause(voice), 28u);
  EXPECT_EQ(SoundVoice::ReleaseEngineVoice(voice), 13u);

  // A memory start after the release starts nothing.
  ae::TakeSubmissionLog();
  EXPECT_EQ(SoundVoice::PlayFromMemory(voice), 1u);
  EXPECT_TRUE(ae::TakeSubmissionLog().empty());
  EXPECT_EQ(SoundVoice::ResubmitWhole(voice, record), 1u);
}

TEST_F(SoundVoiceTest, AnEngineRefusalAnswersOneAndKeepsTheStateWrittenBeforeIt) {
  MakeService();
  const u32 voice = Ready(Pcm(2, 4));
  Fake(voice);
  g_refuse = true;
  // The submit succeeds and the engine's start fails. Each call below writes its state before
  // asking the engine and does not take it back on failure. The engine-stopped flag is the
  // exception: it stays 0, because it records that the engine really stopped.
  EXPECT_EQ(SoundVoice::PlayFromMemory(voice), 1u);
  EXPECT_EQ(V(voice).base.state, VoiceBase::kStartRequested) << "the start stays requested";
  EXPECT_EQ(SoundVoice::Pause(voice), 1u);
  EXPECT_EQ(V(voice).base.state, VoiceBase::kPaused);
  EXPECT_EQ(V(voice).base.lastCommand, VoiceBase::kPauseCommand);
  EXPECT_EQ(V(voice).base.engineStopped, 0);
  EXPECT_EQ(SoundVoice::Resume(voice), 1u);
  EXPECT_EQ(V(voice).base.state, VoiceBase::kPlaying);
  EXPECT_EQ(V(voice).base.lastCommand, VoiceBase::kRunning);
  // A value other than 0 is stored first, so that the clearing done by the stop can be seen even
  // though the engine refuses it.
  P(voice).reservedWord = 5;
  EXPECT_EQ(SoundVoice::Stop(voice), 1u);
  EXPECT_EQ(V(voice).base.state, VoiceBase::kStopped);
  EXPECT_EQ(V(voice).base.lastCommand, VoiceBase::kEngineVoiceCreated);
  EXPECT_EQ(P(voice).reservedWord, 0u);
  EXPECT_EQ(SoundVoice::Play(voice, 0), 1u);
  EXPECT_EQ(V(voice).started, 0);

  g_destroyed = 0;
  // Destruct leaves the memory allocated, which is why the fields can still be read and the memory
  // is freed by hand at the end. The list is cleared so that tear-down does not destroy the voice
  // again.
  SoundVoice::Destruct(voice);
  voices_.clear();
  EXPECT_EQ(g_destroyed, 1u) << "destruction destroys the source voice";
  EXPECT_EQ(V(voice).engineVoice, 0u);
  EXPECT_EQ(V(voice).base.common.base.classTable, kNamedObjectClassTable);
  EXPECT_EQ(V(voice).base.common.base.identifier, 0u);
  FreeMemory(voice);
}

TEST_F(SoundVoiceTest, AStreamedVoiceCountsAsPlayingFromItsStartToItsFirstChunk) {
  MakeService();
  const u32 record = Pcm(2, 240);
  Translate<WaveData>(record)->streamedFlag = 1;
  const u32 voice = Ready(record);
  const u32 event = PlatformCreateEvent(0, 0, 0, 0);
  ASSERT_EQ(SoundVoice::Play(voice, event), 0u);
  EXPECT_EQ(V(voice).completionEvent, event);
  EXPECT_EQ(V(voice).started, 1);
  // Nothing has been submitted yet, so the engine alone would report an idle voice. The started
  // flag covers this gap, or an update running in it would take the stream for finished.
  EXPECT_EQ(SoundVoice::IsPlaying(voice), 1u) << "started, awaiting the first chunk";
  const WaveData& d = *Translate<WaveData>(record);
  SoundVoice::SubmitStreamChunk(voice, d.dataPointer, d.dataSize, 0, 1);
  EXPECT_EQ(V(voice).started, 0);
  EXPECT_EQ(SoundVoice::IsPlaying(voice), 1u) << "its chunk is queued";
  sink_.Pull(480);
  EXPECT_EQ(SoundVoice::IsPlaying(voice), 0u) << "all its chunks played";
  // The callback may run on the engine's own thread, so the wait has a time limit instead of
  // expecting the signal to be there already.
  EXPECT_EQ(PlatformWaitForSingleObject(event, 1000), 0u) << "the buffer end set the stream's event";
  PlatformCloseSyncHandle(event);
}

// The streaming thread starts its voice while the main thread goes on
// updating it. Here the start is held up at the voice's lock, as a busy
// machine may hold it, while some frames' updates run.
TEST_F(SoundVoiceTest, AStreamedStartHeldUpWhileUpdatesRunStillEndsOnceItsChunkHasPlayed) {
  namespace section = tol::kernel::detail;
  MakeService();
  const u32 record = Pcm(2, 240);
  Translate<WaveData>(record)->streamedFlag = 1;
  const WaveData& d = *Translate<WaveData>(record);
  const u32 event = PlatformCreateEvent(0, 0, 0, 0);
  for (const u32 frames : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(frames);
    const u32 voice = Ready(record);
    SoundVoice& v = V(voice);
    // The lock is taken before the other thread exists, so its start is certain to block. The
    // result begins as a value that Play does not answer, which tells a start that has not
    // returned from one that has.
    tol::kernel::RtlEnterCriticalSection(&v.lock);
    std::atomic<u32> played{~0u};
    tol::cpu::GuestThread stream("stream start", tol::cpu::kWorkerThreadStackSize,
                                 [&] { played.store(SoundVoice::Play(voice, event)); });
    // Until the start waits for the lock.
    while (std::atomic_ref<u32>(v.lock.sleepers).load() == 0 &&
           section::SectionWord(v.lock.lockState).load() != section::kSectionContended) {
      std::this_thread::yield();
    }
    // The lock is recursive, so this thread can update the voice while holding it. The updates run
    // between the call to Play and its first access under the lock. They must find the voice as it
    // was before, since a half-written start could look like a stream that has already ended.
    for (u32 f = 0; f < frames; ++f) {
      EXPECT_EQ(SoundVoice::Update(voice, 16), 0u);
    }
    tol::kernel::RtlLeaveCriticalSection(&v.lock);
    stream.Join();
    ASSERT_EQ(played.load(), 0u);
    EXPECT_EQ(v.base.state, VoiceBase::kPlaying);

    SoundVoice::SubmitStreamChunk(voice, d.dataPointer, d.dataSize, 0, 1);
    // The first update after the start sees the queued chunk and must leave the voice playing,
    // however many updates ran while the start was waiting.
    EXPECT_EQ(SoundVoice::Update(voice, 16), 0u);
    EXPECT_EQ(v.base.state, VoiceBase::kPlaying) << "its chunk is queued";
    sink_.Pull(480);
    for (u32 f = 0; f < 2; ++f) {
      EXPECT_EQ(SoundVoice::Update(voice, 16), 0u);
    }
    EXPECT_EQ(v.base.state, VoiceBase::kStopped) << "the updates saw the end";
    EXPECT_EQ(v.base.lastCommand, VoiceBase::kStopConfirmed);
  }
  PlatformCloseSyncHandle(event);
}

TEST_F(SoundVoiceTest, ReapplyAllPushesTheAttenuationAndThePan) {
  MakeService();
  const u32 voice = Ready(Pcm(1, 4));
  P(voice).attenuationChanged = 1;
  P(voice).panChanged = 1;
  P(voice).positionChanged = 1;
  // The return code reports that nothing was pushed, but the three change flags are cleared even
  // so.
  EXPECT_EQ(SoundVoice::ReapplyAll(voice), 1u) << "below state 2";
  EXPECT_EQ(P(voice).attenuationChanged + P(voice).panChanged + P(voice).positionChanged, 0);
  V(voice).base.state = VoiceBase::kPlaying;
  ae::TakeSubmissionLog();
  EXPECT_EQ(SoundVoice::ReapplyAll(voice), 0u);
  const std::vector<Event> log = ae::TakeSubmissionLog();
  ASSERT_EQ(log.size(), 2u);
  // The volume goes out before the matrix. The source has one channel and is not positioned, so
  // the second step is the pan.
  EXPECT_EQ(log[0].kind, Event::Kind::kVolume);
  EXPECT_EQ(log[1].kind, Event::Kind::kOutputMatrix);
  P(voice).dataRecord = 0;
  EXPECT_EQ(SoundVoice::ReapplyAll(voice), 1u);
}

TEST_F(SoundVoiceTest, ThePerFrameUpdatePushesWhatChanged) {
  MakeService();
  const u32 voice = Ready(Pcm(1, 48000));
  ASSERT_EQ(SoundVoice::PlayFromMemory(voice), 0u);
  ae::TakeSubmissionLog();
  P(voice).attenuationB = 1200;
  P(voice).attenuationChanged = 1;
  P(voice).pitchFactorB = 1.5f;
  P(voice).pitchChanged = 1;
  EXPECT_EQ(SoundVoice::Update(voice, 16), 0u);
  const std::vector<Event> log = ae::TakeSubmissionLog();
  // Only the attenuation and the pitch were marked, yet a matrix arrives between them, because a
  // changed attenuation brings the pan with it as in ReapplyAll. The second update finds the flags
  // cleared and pushes no volume.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].kind, Event::Kind::kVolume);
  EXPECT_EQ(log[0].value, SoundVoice::VolumeFor(1200));
  EXPECT_EQ(log[1].kind, Event::Kind::kOutputMatrix);
  EXPECT_EQ(log[2].kind, Event::Kind::kFrequencyRatio);
  EXPECT_EQ(log[2].value, 1.5f);
  EXPECT_EQ(SoundVoice::Update(voice, 16), 0u);
  EXPECT_TRUE(Events(Event::Kind::kVolume).empty()) << "nothing changed since";
}

TEST_F(SoundVoiceTest, TheDistanceRolloffAndTheListenerSpaceDistance) {
  struct Row {
    f32 d, near, far, g;
  };
  // In the middle of the range (10 - 5.5) / (10 - 1) is 0.5. Equal near and far distances must
  // give 0 beyond them without dividing by their zero difference. A distance that is not a number
  // gives the full level, so a broken position stays audible.
  const Row rows[] = {
      {0.5f, 1.0f, 10.0f, 1.0f},  {1.0f, 1.0f, 10.0f, 1.0f}, {5.5f, 1.0f, 10.0f, 0.5f}, {10.0f, 1.0f, 10.0f, 0.0f},
      {20.0f, 1.0f, 10.0f, 0.0f}, {3.0f, 2.0f, 2.0f, 0.0f},  {NAN, 1.0f, 10.0f, 1.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.d);
    EXPECT_EQ(DistanceRolloff(row.d, row.near, row.far), row.g);
  }
  const u32 identity = image_.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  const u32 out = image_.Reserve(12);
  // Straight above the listener the horizontal length is 0, and dividing by it would give a value
  // that is not a number, so both ratios are set to 0. The distance itself is still the full 5.
  const u32 above = image_.Floats({0.0f, 5.0f, 0.0f});
  ListenerSpaceDistance(above, out, out + 4, out + 8, identity);
  EXPECT_EQ(Load<f32>(out), 0.0f);
  EXPECT_EQ(Load<f32>(out + 4), 0.0f) << "on the vertical axis";
  EXPECT_EQ(Load<f32>(out + 8), 5.0f);
  const u32 ahead = image_.Floats({3.0f, 0.0f, 4.0f});
  ListenerSpaceDistance(ahead, out, out + 4, out + 8, identity);
  EXPECT_EQ(Load<f32>(out), 0.6f);
  EXPECT_EQ(Load<f32>(out + 4), 0.8f);
  EXPECT_EQ(Load<f32>(out + 8), 5.0f);
}

// The transform and both lengths are fused multiply-adds as written (a
// processor's own fused instruction where it has one): every point of an
// awkward matrix gives the bits of the library's std::fma, which differ
// from a multiply and an add here.
TEST_F(SoundVoiceTest, TheListenerSpaceDistanceFusesItsMultiplyAdds) {
  // The point is a row vector, so the translation is in elements 12 to 14. It is added by a plain
  // addition after the fused steps, and fusing it as well would round differently.
  const f32 m[16] = {0.3f, -0.7f, 0.1f, 0, 1.1f, 0.9f, -0.2f, 0, -0.4f, 0.6f, 0.7f, 0, 3.3f, -1.7f, 0.05f, 1};
  const u32 matrix = image_.Floats(
      {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13], m[14], m[15]});
  const u32 out = image_.Reserve(12, 4);
  bool fusing_shows = false;
  for (u32 i = 0; i < 40; ++i) {
    const f32 p[3] = {0.37f * static_cast<f32>(i) - 7.1f, 1.3f - 0.11f * static_cast<f32>(i),
                      0.07f * static_cast<f32>(i * i) - 3.0f};
    SCOPED_TRACE(i);
    const u32 point = image_.Floats({p[0], p[1], p[2]});
    ListenerSpaceDistance(point, out, out + 4, out + 8, matrix);
    const f32 x = std::fma(p[2], m[8], std::fma(p[1], m[4], p[0] * m[0])) + m[12];
    const f32 y = std::fma(p[2], m[9], std::fma(p[1], m[5], p[0] * m[1])) + m[13];
    const f32 z = std::fma(p[2], m[10], std::fma(p[1], m[6], p[0] * m[2])) + m[14];
    // The two ratios have different divisors: the sideways one uses the horizontal length, the
    // forward one the whole distance. For (3, 12, 4) in the listener's space these are 5 and 13,
    // giving 3/5 and 4/13. They agree only when the point is level with the listener.
    const f32 d = std::sqrt(std::fma(z, z, std::fma(y, y, x * x)));
    const f32 h = std::sqrt(std::fma(z, z, x * x));
    // Guards the test itself: if no point showed a difference between fused and separate rounding,
    // the comparisons would pass without proving anything.
    fusing_shows |= x != p[2] * m[8] + (p[1] * m[4] + p[0] * m[0]) + m[12];
    EXPECT_EQ(std::bit_cast<u32>(Load<f32>(out + 8)), std::bit_cast<u32>(d));
    EXPECT_EQ(std::bit_cast<u32>(Load<f32>(out)), std::bit_cast<u32>(x / h));
    EXPECT_EQ(std::bit_cast<u32>(Load<f32>(out + 4)), std::bit_cast<u32>(z / d));
  }
  EXPECT_TRUE(fusing_shows) << "no point where fusing changes the bits";
}

// The listener's vectors are used as they stand: an up vector of length 2
// doubles the sideways and vertical distances.
TEST_F(SoundVoiceTest, ANonOrthonormalListenerScalesTheDistance) {
  const u32 matrix = image_.Reserve(64, 4);
  const u32 position = image_.Floats({1.0f, 0.0f, 0.0f});
  const u32 up = image_.Floats({0.0f, 2.0f, 0.0f});
  const u32 front = image_.Floats({0.0f, 0.0f, 1.0f});
  ServiceObject::ComputeListenerMatrix(matrix, position, position, up, front);
  const u32 out = image_.Reserve(12, 4);
  const u32 point = image_.Floats({4.0f, 1.0f, 3.0f});  // (3, 1, 3) from the listener
  ListenerSpaceDistance(point, out, out + 4, out + 8, matrix);
  // The doubled up vector scales x from 3 to 6 and y from 1 to 2 while z stays 3, so the distance
  // is the root of 49, which is 7. The horizontal length is the root of 36 + 9 = 45.
  EXPECT_EQ(Load<f32>(out + 8), std::sqrt(36.0f + 4.0f + 9.0f));
  EXPECT_EQ(Load<f32>(out), 6.0f / std::sqrt(45.0f));
}

TEST_F(SoundVoiceTest, APositionedVoiceGetsTheCalculatedLevelsScaledByItsRolloff) {
  MakeService();
  const u32 voice = Ready(Pcm(1, 4), 1);
  V(voice).base.state = VoiceBase::kPlaying;
  P(voice).minimumDistance = 1.0f;
  P(voice).maximumDistance = 10.0f;
  P(voice).position[0] = 0.0f;
  // Twice the far distance, so the rolloff is 0. The matrix must still be sent, as zeros, or the
  // voice would keep the levels from its last position.
  P(voice).position[2] = 20.0f;
  P(voice).positionChanged = 1;
  ServiceObject& listener = Translate<SoundService>(service_)->base;
  listener.listenerUp[1] = 1.0f;
  listener.listenerFront[2] = 1.0f;
  SoundService::UpdateListenerTransform(service_, 0);
  ae::TakeSubmissionLog();
  EXPECT_EQ(SoundVoice::Update3D(voice), 0u);
  EXPECT_EQ(P(voice).positionChanged, 0);
  // The main output's matrix; the reverb sends go to the mixer's voices.
  const u32 mastering = Translate<SoundService>(service_)->masteringVoice;
  // The reverb sends are logged as output matrices too, so the destination has to be checked to
  // find the main one. Each call empties the log and therefore sees just the latest update.
  auto main_matrices = [mastering] {
    std::vector<Event> out;
    for (const Event& e : Events(Event::Kind::kOutputMatrix)) {
      if (e.destination == mastering) out.push_back(e);
    }
    return out;
  };
  std::vector<Event> matrices = main_matrices();
  ASSERT_EQ(matrices.size(), 1u);
  EXPECT_EQ(matrices[0].levels, (std::vector<f32>{0.0f, 0.0f})) << "beyond the far distance";

  P(voice).position[2] = 1.0f;
  SoundVoice::Update3D(voice);
  matrices = main_matrices();
  ASSERT_EQ(matrices.size(), 1u);
  EXPECT_GT(matrices[0].levels[0] + matrices[0].levels[1], 0.0f) << "at the near distance: the full level";

  // A panned voice only has its flag cleared.
  P(voice).positioningMode = 0;
  P(voice).positionChanged = 1;
  SoundVoice::Update3D(voice);
  EXPECT_EQ(P(voice).positionChanged, 0);
  EXPECT_TRUE(Events(Event::Kind::kOutputMatrix).empty());
}

u32 NoListenerTransform(u32) { return 0; }

TEST_F(SoundVoiceTest, WithoutAListenerTransformAPositionedVoiceCountsAsAtTheListenerAndThatIsSaidOnce) {
  MakeService();
  // The slot is replaced in the service's class table, so the voice's ordinary call for the
  // listener's matrix answers 0.
  image_.WordAt(SoundServiceClassTable() + sound_service_slot::kGetListenerMatrix,
                ImageBuilder::Bind(tol::abi::GuestEntry<&NoListenerTransform>, "No listener transform"));
  const u32 voice = Ready(Pcm(1, 4), 1);
  P(voice).minimumDistance = 1.0f;
  P(voice).maximumDistance = 10.0f;
  // Twice the far distance again. If the position were used, the level would be 0, so a level
  // above 0 shows that the distance was taken as 0.
  P(voice).position[2] = 20.0f;
  orv::testing::ScopedLogCapture log;
  ae::TakeSubmissionLog();
  SoundVoice::Update3D(voice);
  SoundVoice::Update3D(voice);
  // The main output's matrices; the reverb sends go to the mixer's voices.
  std::vector<Event> matrices;
  for (const Event& e : Events(Event::Kind::kOutputMatrix)) {
    if (e.destination == Translate<SoundService>(service_)->masteringVoice) matrices.push_back(e);
  }
  ASSERT_EQ(matrices.size(), 2u);
  EXPECT_GT(matrices[0].levels[0] + matrices[0].levels[1], 0.0f) << "distance 0: the near level, not silence";
  u32 warnings = 0;
  // Other messages may be logged as well, so only those with this text are counted. Two updates
  // must give one of them.
  for (const std::string& m : log.Messages()) {
    warnings += m.find("no listener transform") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(warnings, 1u);
}

// Submissions and releases under the voice's lock while the engine's
// worker runs the voice's callbacks: the release waits for a callback that
// in turn must not wait for the lock.
TEST_F(SoundVoiceTest, SubmittingAndReleasingUnderTheLockWhileCallbacksRunEndsWithoutDeadlock) {
  MakeService();
  const u32 record = Pcm(2, 64);
  const u32 voice = MakeVoice();
  std::atomic<bool> done{false};
  // Keeps the engine rendering in small steps while the main loop works. A buffer of 64 frames
  // then ends after two pulls, so callbacks can fall into any part of a round.
  std::thread puller([this, &done] {
    while (!done.load()) {
      sink_.Pull(32);
    }
  });
  for (u32 round = 0; round < 1000; ++round) {
    SoundVoice& v = V(voice);
    // Creating and starting happen under one hold of the recursive lock, with the voice's methods
    // taking it again inside. A callback that comes in meanwhile finds the lock taken, which is
    // the situation under test.
    tol::kernel::RtlEnterCriticalSection(&v.lock);
    ASSERT_EQ(SoundVoice::CreateSourceVoice(voice, record, 0), 0u);
    ASSERT_EQ(SoundVoice::PlayFromMemory(voice), 0u);
    const WaveData& d = *Translate<WaveData>(record);
    // A second buffer behind the first gives the engine another buffer end to report, and so
    // another chance to meet the release.
    SoundVoice::SubmitStreamChunk(voice, d.dataPointer, d.dataSize, 0, 1);
    tol::kernel::RtlLeaveCriticalSection(&v.lock);
    std::this_thread::yield();
    // The release answers 14 for a playing voice, so the stop has to come first. The release then
    // puts the voice back to its opened state, which is what allows the next round to bind the
    // record again.
    SoundVoice::Stop(voice);
    tol::kernel::RtlEnterCriticalSection(&v.lock);
    ASSERT_EQ(SoundVoice::ReleaseEngineVoice(voice), 0u);
    tol::kernel::RtlLeaveCriticalSection(&v.lock);
  }
  done.store(true);
  puller.join();
  EXPECT_EQ(V(voice).engineVoice, 0u);
}

}  // namespace
