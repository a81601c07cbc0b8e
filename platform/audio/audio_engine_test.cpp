/*
 * Drives the audio engine as a guest program would, by calling slots on guest objects, and checks
 * the statuses, frames, callbacks and log entries that come back. A typical test changes
 * CurrentEngineSettings first, then creates the engine, its mastering voice and its source voices,
 * submits buffers, starts the voices and pulls stereo frames from the sink, which is what moves
 * the mix on. Callbacks arrive on another thread and go into g_seen, which is read under
 * g_seen_lock. The fixture holds one engine at a time in engine_, and a test that releases it
 * early must zero that field. Expected sound is worked out by hand for PCM and comes from
 * libavcodec for the compressed formats.
 */
#include "platform/audio/audio_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "kit/core/function_table.h"
#include "kit/core/guest_abi.h"
#include "kit/core/guest_thread.h"
#include "kit/host/logging.h"
#include "kit/system/audio_system.h"
#include "platform/audio/audio_3d.h"
#include "platform/audio/reverb.h"
#include "platform/os/process_heap.h"
#include "testing/adpcm_reference.h"
#include "testing/guest_test.h"
#include "tools/riff/riff_builder.h"

namespace {

using namespace tol;
using namespace tol::audio_engine;
using memory::Load;
using memory::Store;

// Guest memory arrives zeroed, and the tests lean on that: record fields they do not set count as
// 0, and an output cell still reads 0 when a call refuses to fill it. Nothing in these tests frees
// a block.
u32 Alloc(u32 size) { return PlatformHeapAlloc(PlatformGetProcessHeap(), kHeapZeroMemory, size); }

// A send list naming these output voices, each send's flags word 0.
u32 SendListOf(std::initializer_list<u32> voices) {
  // Eight bytes per send: the flags word at +0 and the voice at +4.
  const u32 sends = Alloc(8 * static_cast<u32>(voices.size()));
  // Starting 4 bytes in skips the first flags word, so two voices land at sends + 4 and sends + 12
  // and the flags keep the zeros from Alloc.
  u32 at = sends + 4;
  for (const u32 voice : voices) {
    Store<u32>(at, voice);
    at += 8;
  }
  const u32 list = Alloc(sizeof(SendList));
  // The record's fields are big-endian types that convert on assignment, so host values go in as
  // they are.
  memory::Translate<SendList>(list)->count = static_cast<u32>(voices.size());
  memory::Translate<SendList>(list)->sends = sends;
  return list;
}

// What the callback object's two slots saw, in order.
struct CallbackSeen {
  // The byte offset of the slot in the callback table, one of the callback_slot constants, which
  // tells the two callbacks apart.
  u32 slot;
  // The context given with the buffer; a stream end carries none and is recorded as 0.
  u32 context;
  // The host thread the callback ran on, kept so that a test can show it was not the test's own.
  std::thread::id thread;
};
// Guards g_seen, which the engine's worker appends to while the test thread may be reading it.
std::mutex g_seen_lock;
std::vector<CallbackSeen> g_seen;

// Receives the callback object's address as its first argument, as any guest virtual call does,
// and ignores it because the tests share one global record.
void OnStreamEnd(u32 /*callback*/) {
  std::lock_guard lock(g_seen_lock);
  g_seen.push_back({callback_slot::kStreamEnd, 0, std::this_thread::get_id()});
}
// Records the buffer's context, which is how the tests check that buffers end in the order they
// were submitted.
void OnBufferEnd(u32 /*callback*/, u32 context) {
  std::lock_guard lock(g_seen_lock);
  g_seen.push_back({callback_slot::kBufferEnd, context, std::this_thread::get_id()});
}

// The common fixture: it installs the null sink, builds guest records and wraps the slot calls.
// The helpers store what they make in fresh guest memory, so a record handed to the engine is not
// overwritten by the next call of the same helper.
class AudioEngineTest : public orv::testing::GuestTest {
 protected:
  // g_seen is global to the process, so whatever an earlier test recorded has to go before this
  // one counts events. The sink is installed here because an engine takes its output from the
  // settings when it is made.
  void SetUp() override {
    GuestTest::SetUp();
    {
      std::lock_guard lock(g_seen_lock);
      g_seen.clear();
    }
    CurrentEngineSettings().output = &sink_;
  }
  // A nonzero engine_ still owes one release; a test that released its engine has zeroed the
  // field, which keeps this from releasing it twice. The leak check comes before the base class
  // tears the guest down and also covers engines a test made without Create.
  void TearDown() override {
    if (engine_ != 0) {
      tol::abi::GuestVirtualCall<u32>(engine_, engine_slot::kRelease);
    }
    EXPECT_EQ(LiveEngineCount(), 0u) << "an engine was left alive";
    GuestTest::TearDown();
  }

  // Overwrites engine_ without releasing what it held, so a test that loops must release the
  // engine and zero the field before it calls this again. A failed ASSERT here leaves only this
  // helper; the calling test runs on.
  void Create() {
    const u32 out = Alloc(4);
    ASSERT_EQ(AudioEngineCreate(out, 0, 16), kOk);
    engine_ = Load<u32>(out);
    ASSERT_NE(engine_, 0u);
  }
  // Zeros for channels, rate, flags, device and effects leave the choice to the engine. It returns
  // a value, so it can only use EXPECT: after a failed creation the caller still gets whatever the
  // cell holds.
  u32 Master() {
    const u32 out = Alloc(4);
    EXPECT_EQ(tol::abi::GuestVirtualCall<s32>(engine_, engine_slot::kCreateMasteringVoice, out, 0u, 0u, 0u, 0u, 0u),
              kOk);
    return Load<u32>(out);
  }
  // Fills in a 16-bit format whose sizes follow from the channels: stereo at 48000 Hz gives a
  // block of 4 bytes and 192000 bytes per second. A mono format at 22050 Hz gives 2 and 44100.
  u32 PcmFormat(u32 channels, u32 rate) {
    const u32 f = Alloc(sizeof(WaveFormat));
    WaveFormat& w = *memory::Translate<WaveFormat>(f);
    w.tag = kFormatPcm;
    w.channels = static_cast<u16>(channels);
    w.sampleRate = rate;
    w.blockAlign = static_cast<u16>(channels * 2);
    w.bitsPerSample = 16;
    w.bytesPerSecond = rate * channels * 2;
    return f;
  }
  // An MS-ADPCM format with the standard coefficient table. The block size is a parameter since it
  // decides how many samples a block decodes to.
  u32 AdpcmFormat(u32 channels, u32 rate, u32 block_align) {
    const u32 f = Alloc(sizeof(AdpcmWaveFormat));
    AdpcmWaveFormat& w = *memory::Translate<AdpcmWaveFormat>(f);
    w.head.tag = kFormatAdpcm;
    w.head.channels = static_cast<u16>(channels);
    w.head.sampleRate = rate;
    w.head.blockAlign = static_cast<u16>(block_align);
    w.head.bitsPerSample = 4;
    // The bytes that follow the common head: two 16-bit fields, then seven coefficient pairs of 4
    // bytes each, 4 + 28 = 32.
    w.head.extraSize = 32;
    // Each channel has a 7-byte block header that itself holds two samples, and the other bytes
    // hold two samples each: 2 * (align / channels - 7) + 2, which is 2 * align / channels - 12. A
    // 512-byte stereo block and a 256-byte mono block both give 500.
    w.samplesPerBlock = static_cast<u16>(2 * block_align / channels - 12);
    w.coefficientCount = kAdpcmCoefficientCount;
    for (u32 i = 0; i < kAdpcmCoefficientCount; ++i) {
      w.coefficients[i].first = kAdpcmStandardCoefficients[i][0];
      w.coefficients[i].second = kAdpcmStandardCoefficients[i][1];
    }
    return f;
  }
  // A callback object whose stream-end and buffer-end slots record.
  u32 Callback() {
    // Room for eight slots of 4 bytes. The two slots stored below are filled; the others keep
    // their zeros.
    const u32 table = Alloc(32);
    // A guest table holds guest addresses, so the host function has to be registered to get one
    // that a guest call can reach.
    Store<u32>(table + callback_slot::kStreamEnd, runtime::RegisterHostFunction(tol::abi::GuestEntry<OnStreamEnd>));
    Store<u32>(table + callback_slot::kBufferEnd, runtime::RegisterHostFunction(tol::abi::GuestEntry<OnBufferEnd>));
    const u32 object = Alloc(8);
    // The object's first word points at its table, which is where a virtual call looks up its
    // slot.
    Store<u32>(object, table);
    return object;
  }
  // Makes a source voice with no send list; its sound then reaches the mastering voice, as the
  // tests that pull frames show. The voice is written back even when creation fails, so a refusal
  // can be checked to leave 0.
  s32 Source(u32 format, u32* voice, f32 max_ratio = 2.0f, u32 callback = 0) {
    const u32 out = Alloc(4);
    const s32 status = tol::abi::GuestVirtualCall<s32>(engine_, engine_slot::kCreateSourceVoice, out, format, 0u,
                                                       max_ratio, callback, 0u, 0u);
    *voice = Load<u32>(out);
    return status;
  }
  // Leaves the play and loop regions at 0, so the whole buffer plays and a nonzero loop count
  // repeats all of it. The packet table argument is 0, which suits PCM and ADPCM; xWMA buffers go
  // through SubmitPackets.
  s32 Submit(u32 voice, u32 data, u32 bytes, u32 flags = kEndOfStream, u32 context = 0, u32 loop_count = 0) {
    const u32 r = Alloc(sizeof(BufferRecord));
    BufferRecord& b = *memory::Translate<BufferRecord>(r);
    b.flags = flags;
    b.bytes = bytes;
    b.data = data;
    b.loopCount = loop_count;
    b.context = context;
    return tol::abi::GuestVirtualCall<s32>(voice, voice_slot::kSubmitBuffer, r, 0u);
  }
  // For slots that take flags and an operation, or nothing at all; both arguments are passed as 0.
  s32 Call(u32 voice, u32 slot) { return tol::abi::GuestVirtualCall<s32>(voice, slot, 0u, 0u); }
  // Big-endian 16-bit PCM of the samples.
  u32 Pcm(const std::vector<s16>& samples) {
    // Two bytes per sample, so the byte count a test submits is twice its sample count: 64 mono
    // samples are 128 bytes, and 16 stereo frames are 64.
    const u32 data = Alloc(static_cast<u32>(samples.size() * 2));
    for (size_t i = 0; i < samples.size(); ++i) {
      // The cast keeps the bit pattern, so -3000 is stored as 0xF448 with the high byte first.
      Store<u16>(data + static_cast<u32>(i) * 2, static_cast<u16>(samples[i]));
    }
    return data;
  }

  // A member of the fixture, so it is still alive when TearDown releases the engine that mixes
  // into it.
  audio::NullAudioSink sink_;
  // The engine's guest address, or 0 when there is nothing left for TearDown to release.
  u32 engine_ = 0;
};

// Checks the guest-visible layout of the device record. Each row makes its own engine, because the
// device count and channels are taken from the settings.
TEST_F(AudioEngineTest, DeviceRecordsFollowTheConfiguredLayout) {
  struct Row {
    const char* name;
    u32 devices;
    u32 channels;
    u32 mask;
  };
  // The mask of the row without devices is not compared, since its loop over devices has no pass.
  const Row rows[] = {
      {"no device", 0, 2, 0},
      {"one stereo device (the default)", 1, 2, kSpeakerStereo},
      {"two 5.1 devices", 2, 6, kSpeaker51},
      {"one 7.1 device", 1, 8, kSpeaker71},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Set before Create, as the settings describe what a new engine finds.
    CurrentEngineSettings().deviceCount = row.devices;
    CurrentEngineSettings().deviceChannels = row.channels;
    Create();
    const u32 count = Alloc(4);
    ASSERT_EQ(tol::abi::GuestVirtualCall<s32>(engine_, engine_slot::kGetDeviceCount, count), kOk);
    EXPECT_EQ(Load<u32>(count), row.devices);
    const u32 details = Alloc(sizeof(DeviceDetails));
    for (u32 i = 0; i < row.devices; ++i) {
      ASSERT_EQ(tol::abi::GuestVirtualCall<s32>(engine_, engine_slot::kGetDeviceDetails, i, details), kOk);
      // Read at literal offsets instead of through DeviceDetails, so the check follows the bytes a
      // guest program would see.
      EXPECT_EQ(Load<u16>(details + 1030), row.channels);
      EXPECT_EQ(Load<u32>(details + 1032), 48000u);
      EXPECT_EQ(Load<u32>(details + 1048), row.mask);
      EXPECT_NE(Load<u16>(details + 512), 0u) << "the display name is UTF-16 text at 512";
    }
    // The index equal to the count is the first bad one: 1 for a single device, and 0 for the row
    // with none.
    EXPECT_LT(tol::abi::GuestVirtualCall<s32>(engine_, engine_slot::kGetDeviceDetails, row.devices, details), 0)
        << "a device past the count";
    // Released and zeroed within the row, so that the next Create does not lose a live engine and
    // TearDown does not release this one again.
    tol::abi::GuestVirtualCall<u32>(engine_, engine_slot::kRelease);
    engine_ = 0;
  }
}

// The hook is switched on before the engine is made. Beyond the negative status, the output cell
// has to stay 0, and TearDown then shows that an engine whose mastering voice failed can still be
// released without a leak.
TEST_F(AudioEngineTest, TheMasteringVoiceHookFailsItsCreation) {
  CurrentEngineSettings().failMasteringVoice = true;
  Create();
  const u32 out = Alloc(4);
  EXPECT_LT(tol::abi::GuestVirtualCall<s32>(engine_, engine_slot::kCreateMasteringVoice, out, 0u, 0u, 0u, 0u, 0u), 0);
  EXPECT_EQ(Load<u32>(out), 0u);
}

// Two voices of different formats go through one call of each logged kind, and the log must hold
// them in call order across both voices: two formats, two submissions, a volume, a matrix, a start
// and a stop, eight events in all.
TEST_F(AudioEngineTest, TheSubmissionLogShowsFormatsBuffersVolumesAndMatrices) {
  Create();
  const u32 master = Master();
  // Turned on after the mastering voice is made, so the first two entries are the source voices'
  // formats.
  EnableSubmissionLog(true);
  u32 pcm = 0;
  u32 adpcm = 0;
  ASSERT_EQ(Source(PcmFormat(1, 22050), &pcm), kOk);
  ASSERT_EQ(Source(AdpcmFormat(2, 44100, 512), &adpcm), kOk);
  const u32 pcm_data = Alloc(1000);
  const u32 adpcm_data = Alloc(512 * 3 + 100);  // three whole blocks and a partial one
  ASSERT_EQ(Submit(pcm, pcm_data, 1000), kOk);
  // Flags 0, context 7 and an endless loop, so that the two submissions differ in these fields as
  // well as in format.
  ASSERT_EQ(Submit(adpcm, adpcm_data, 512 * 3 + 100, 0, 7, kLoopForever), kOk);
  ASSERT_EQ(tol::abi::GuestVirtualCall<s32>(pcm, voice_slot::kSetVolume, 0.25f, 0u), kOk);
  // Two source channels by two destination channels make four levels of 4 bytes.
  const u32 levels = Alloc(16);
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(levels + i * 4, 0.1f * static_cast<f32>(i + 1));
  }
  ASSERT_EQ(tol::abi::GuestVirtualCall<s32>(adpcm, voice_slot::kSetOutputMatrix, master, 2u, 2u, levels, 0u), kOk);
  ASSERT_EQ(Call(adpcm, voice_slot::kStart), kOk);
  ASSERT_EQ(Call(adpcm, voice_slot::kStop), kOk);

  const std::vector<SubmissionEvent> log = TakeSubmissionLog();
  ASSERT_EQ(log.size(), 8u);
  using K = SubmissionEvent::Kind;
  EXPECT_EQ(log[0].kind, K::kFormat);
  EXPECT_EQ(log[0].voice, pcm);
  EXPECT_EQ(log[0].tag, kFormatPcm);
  EXPECT_EQ(log[0].channels, 1u);
  EXPECT_EQ(log[0].rate, 22050u);
  EXPECT_EQ(log[0].bits, 16u);
  EXPECT_EQ(log[0].blockAlign, 2u);
  EXPECT_EQ(log[1].tag, kFormatAdpcm);
  EXPECT_EQ(log[1].channels, 2u);
  EXPECT_EQ(log[1].blockAlign, 512u);
  EXPECT_EQ(log[2].kind, K::kSubmit);
  // One channel of 2-byte samples: 1000 / 2 = 500.
  EXPECT_EQ(log[2].samples, 500u) << "1000 bytes of mono 16-bit";
  EXPECT_EQ(log[2].flags, kEndOfStream);
  // The data is 1636 bytes, of which three blocks of 512 count and the last 100 bytes do not: 3 *
  // 500 = 1500 samples.
  EXPECT_EQ(log[3].samples, 3u * 500u) << "whole blocks times (2 x 512 / 2 - 12) samples";
  EXPECT_EQ(log[3].loopCount, kLoopForever);
  EXPECT_EQ(log[4].kind, K::kVolume);
  EXPECT_FLOAT_EQ(log[4].value, 0.25f);
  EXPECT_EQ(log[5].kind, K::kOutputMatrix);
  EXPECT_EQ(log[5].destination, master);
  // The whole vector is compared exactly, so the levels must pass through the log unscaled and in
  // the order they lay in guest memory.
  EXPECT_EQ(log[5].levels, (std::vector<f32>{0.1f, 0.2f, 0.3f, 0.4f})) << log[5].ToString();
  EXPECT_EQ(log[6].kind, K::kStart);
  EXPECT_EQ(log[7].kind, K::kStop);
}

// The voice runs at the output's rate, so no interpolation takes part, and a sample should come
// out scaled by 0.5 * 0.5 = 0.25. The 300 stereo frames are 600 samples, or 1200 bytes.
TEST_F(AudioEngineTest, PcmComesOutAsTheSourceTimesTheVolumes) {
  Create();
  const u32 master = Master();
  std::vector<s16> samples;
  std::mt19937 random(11);
  for (u32 i = 0; i < 2 * 300; ++i) {
    // Keeps the low 16 bits of each random number, so values from the whole 16-bit range occur.
    // The fixed seed repeats the same samples on each run.
    samples.push_back(static_cast<s16>(random()));
  }
  u32 voice = 0;
  ASSERT_EQ(Source(PcmFormat(2, 48000), &voice), kOk);
  ASSERT_EQ(Submit(voice, Pcm(samples), 1200), kOk);
  ASSERT_EQ(tol::abi::GuestVirtualCall<s32>(voice, voice_slot::kSetVolume, 0.5f, 0u), kOk);
  ASSERT_EQ(tol::abi::GuestVirtualCall<s32>(master, voice_slot::kSetVolume, 0.5f, 0u), kOk);
  ASSERT_EQ(Call(voice, voice_slot::kStart), kOk);
  // 100 frames more than the buffer holds, to see what follows it.
  const std::vector<f32> out = sink_.Pull(400);
  ASSERT_EQ(out.size(), 800u);
  for (u32 i = 0; i < 600; ++i) {
    // The output is float with full scale at 1, so multiplying by 32768 brings it back to 16-bit
    // units. A sample of 20000 is expected near 5000, within one unit.
    ASSERT_NEAR(out[i] * 32768.0f, samples[i] * 0.25f, 1.0f) << "sample " << i;
  }
  for (u32 i = 600; i < 800; ++i) {
    // Exact zero, not merely near it: an ended buffer must add nothing to the mix.
    ASSERT_EQ(out[i], 0.0f) << "silence after the buffer, sample " << i;
  }
}
// Blocks of valid headers (predictors 0..6, positive deltas) and random
// nibbles.
std::vector<u8> AdpcmBlocks(u32 channels, u32 block_align, u32 blocks, u32 seed) {
  // A seeded generator, so the same arguments give the same bytes.
  std::mt19937 random(seed);
  std::vector<u8> bytes(static_cast<size_t>(block_align) * blocks);
  for (u32 b = 0; b < blocks; ++b) {
    u8* block = bytes.data() + static_cast<size_t>(b) * block_align;
    // Mostly small codes, so the step stays in range; now and then a large one.
    auto nibble = [&random] {
      const u32 r = random() % 16;
      // Two draws in sixteen give a code from 4 to 11, which makes the decoder's step grow. The
      // others give 0 or 2 for an even r and 13 or 15 for an odd one, that is -3 or -1 as signed
      // nibbles, which make it shrink. For example r = 6 gives 2 and r = 7 gives 15.
      return r < 2 ? static_cast<u8>(4 + random() % 8) : static_cast<u8>(r % 2 == 0 ? r % 4 : 12 + r % 4);
    };
    // Fills the whole block first; the loop after it overwrites the predictor and delta bytes, and
    // the header's two starting samples per channel stay random.
    for (u32 i = 0; i < block_align; ++i) {
      block[i] = static_cast<u8>((nibble() << 4) | nibble());
    }
    for (u32 c = 0; c < channels; ++c) {
      // Seven standard coefficient pairs exist, so the predictor must stay within 0 to 6.
      block[c] = static_cast<u8>(random() % 7);
      // From 16 to 2015: never zero or negative, and small enough to leave the step room to grow.
      const u16 delta = static_cast<u16>(16 + random() % 2000);
      // The header holds the predictors of all channels, then their deltas, low byte first. For
      // stereo the predictors are bytes 0 and 1, the first delta bytes 2 and 3, the second bytes 4
      // and 5.
      block[channels + 2 * c] = static_cast<u8>(delta);
      block[channels + 2 * c + 1] = static_cast<u8>(delta >> 8);
    }
  }
  return bytes;
}

// Decodes the same blocks twice, once through a playing voice and once through libavcodec, and
// compares frame by frame. Mono and stereo differ in how header fields and nibbles interleave, so
// both are run.
TEST_F(AudioEngineTest, AdpcmComesOutAsLibavcodecDecodesTheSameBlocks) {
  for (u32 channels : {1u, 2u}) {
    SCOPED_TRACE(channels == 1 ? "mono" : "stereo");
    CurrentEngineSettings().output = &sink_;
    Create();
    Master();
    // Keeps 256 bytes per channel, so a block holds 500 frames for mono and stereo alike.
    const u32 align = 256 * channels;
    const std::vector<u8> bytes = AdpcmBlocks(channels, align, 3, 5 + channels);
    const std::vector<s16> expected = orv::testing::DecodeAdpcmWithLibav(bytes, channels, align);
    const u32 data = Alloc(static_cast<u32>(bytes.size()));
    // Copied byte for byte: the blocks are a byte stream with its own little-endian fields, so
    // nothing is swapped for the guest.
    std::memcpy(memory::TranslateRaw(data), bytes.data(), bytes.size());
    u32 voice = 0;
    ASSERT_EQ(Source(AdpcmFormat(channels, 48000, align), &voice), kOk);
    ASSERT_EQ(Submit(voice, data, static_cast<u32>(bytes.size())), kOk);
    ASSERT_EQ(Call(voice, voice_slot::kStart), kOk);
    const u32 frames = static_cast<u32>(expected.size() / channels);
    // 2 * 256 - 12 = 500 frames a block, 1500 for three. This checks the reference before anything
    // is compared with it.
    ASSERT_EQ(frames, 3u * (2 * 256 - 12)) << "the reference decodes whole blocks";
    const std::vector<f32> out = sink_.Pull(frames);
    // The sink hands out stereo whatever the voice's channels, so the size is twice the frames for
    // mono too.
    ASSERT_EQ(out.size(), static_cast<size_t>(frames) * 2);
    for (u32 f = 0; f < frames; ++f) {
      for (u32 c = 0; c < channels; ++c) {
        // Stereo lands on both outputs as it is; mono on both at full level.
        ASSERT_NEAR(out[f * 2 + c] * 32768.0f, expected[f * channels + c], 0.5f) << "frame " << f << " channel " << c;
      }
    }
    // The next channel count needs a fresh engine, and Create would overwrite the address of this
    // one.
    tol::abi::GuestVirtualCall<u32>(engine_, engine_slot::kRelease);
    engine_ = 0;
  }
}

// A known signal through libavcodec's WMA encoder: its packets, the flags
// it coded them with, and the packet table an xWMA file gives them.
struct WmaFixture {
  // What an xWMA format record needs to describe the stream, taken from the encoder once it is
  // open.
  u32 channels = 0;
  u32 rate = 0;
  u32 bytesPerSecond = 0;
  u32 blockAlign = 0;
  // The encoder's own coding flags. The decoder has to be given the same ones, which is why the
  // settings carry a field for them.
  u16 flags = 0;
  // The packets back to back, each blockAlign bytes long, so the packet count is the size divided
  // by blockAlign.
  std::vector<u8> packets;
  std::vector<u32> table;  // cumulative decoded bytes at each packet's end
};

// Encodes a sine per channel, a frame of the encoder's size at a time, and gathers the packets.
// The parameter frames counts the real signal; the silence fed after it only pushes the last of
// that signal out of the encoder.
WmaFixture EncodeWma(u32 channels, u32 rate, u32 frames) {
  WmaFixture w;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
  EXPECT_NE(codec, nullptr);
  if (codec == nullptr) {
    return w;
  }
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->sample_rate = static_cast<int>(rate);
  av_channel_layout_default(&ctx->ch_layout, static_cast<int>(channels));
  // Planar float: each channel has a buffer of its own in frame->data.
  ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
  ctx->bit_rate = 128000;
  EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
  w.channels = channels;
  w.rate = rate;
  w.bytesPerSecond = static_cast<u32>(ctx->bit_rate / 8);
  w.blockAlign = static_cast<u32>(ctx->block_align);
  EXPECT_GE(ctx->extradata_size, 6);
  // The flags sit in bytes 4 and 5 of the encoder's extra data, low byte first, hence the size
  // check just before.
  w.flags = static_cast<u16>(ctx->extradata[4] | (ctx->extradata[5] << 8));
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  // The encoder takes frames of this many samples per channel, so the signal is fed in steps of
  // that size and the last one is filled up with zeros.
  const u32 step = static_cast<u32>(ctx->frame_size);
  // Takes out whatever packets are ready; the call stops returning 0 when the encoder wants more
  // input or has been flushed. Equal packet sizes are checked because cutting the stream by
  // blockAlign depends on them.
  auto drain = [&] {
    while (avcodec_receive_packet(ctx, packet) == 0) {
      EXPECT_EQ(static_cast<u32>(packet->size), w.blockAlign);
      w.packets.insert(w.packets.end(), packet->data, packet->data + packet->size);
      av_packet_unref(packet);
    }
  };
  // The encoder holds one frame back: two more of silence bring out the last.
  for (u32 at = 0; at < frames + 2 * step; at += step) {
    // Set anew in each pass, since av_frame_unref at the end of the pass resets the frame's fields
    // along with its buffer.
    frame->nb_samples = static_cast<int>(step);
    frame->format = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    EXPECT_EQ(av_frame_get_buffer(frame, 0), 0);
    for (u32 c = 0; c < channels; ++c) {
      f32* p = reinterpret_cast<f32*>(frame->data[c]);
      for (u32 i = 0; i < step; ++i) {
        // The sample's index in the whole signal, not in this frame, so the sine runs on across
        // frame edges without a jump.
        const u32 n = at + i;
        // 750 Hz on the first channel, 1500 Hz on the second.
        p[i] = n < frames ? 0.5f * std::sin(2.0f * 3.14159265f * 750.0f * (c + 1) * n / rate) : 0.0f;
      }
    }
    EXPECT_EQ(avcodec_send_frame(ctx, frame), 0);
    av_frame_unref(frame);
    drain();
  }
  // A null frame tells the encoder that the input is over; the drain after it collects what it
  // still held.
  avcodec_send_frame(ctx, nullptr);
  drain();
  const u32 count = static_cast<u32>(w.packets.size() / w.blockAlign);
  for (u32 i = 0; i < count; ++i) {
    // Cumulative and cut off at the real length. With a step of 2048, 9000 frames and stereo the
    // entries run 8192, 16384, 24576, 32768, 36000 and stay at 36000, so packets of pure padding
    // add no bytes and the stream's length is exact.
    w.table.push_back(std::min((i + 1) * step, frames) * 2 * channels);
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return w;
}

// libavcodec's decoder of the packets with the encoder's flags, for comparison.
std::vector<f32> ReferenceWma(const WmaFixture& w) {
  // Opened with the same format values that XwmaFormat writes for the guest, so both decoders
  // start from the same description.
  DecodedFormat f;
  f.tag = kFormatXwma;
  f.channels = w.channels;
  f.sampleRate = w.rate;
  f.bytesPerSecond = w.bytesPerSecond;
  f.blockAlign = w.blockAlign;
  XwmaDecoder decoder;
  std::vector<f32> out;
  EXPECT_TRUE(decoder.Open(f, w.flags, nullptr));
  // The packets go in with a single call, whereas the engine gets them split over two buffers. A
  // decoder that started afresh at the split would therefore differ from this reference.
  EXPECT_EQ(decoder.Decode(w.packets.data(), static_cast<u32>(w.packets.size() / w.blockAlign), true, out), 0u);
  return out;
}

// Adds what an xWMA stream needs beyond the base fixture: a format made from an encoded fixture,
// packet bytes, and submissions that carry a packet table.
class XwmaTest : public AudioEngineTest {
 protected:
  u32 XwmaFormat(const WmaFixture& w) {
    const u32 f = Alloc(sizeof(WaveFormat));
    WaveFormat& x = *memory::Translate<WaveFormat>(f);
    x.tag = kFormatXwma;
    x.channels = static_cast<u16>(w.channels);
    x.sampleRate = w.rate;
    x.bytesPerSecond = w.bytesPerSecond;
    x.blockAlign = static_cast<u16>(w.blockAlign);
    // The depth of the decoded sound; the packet table counts its bytes in the same 16-bit terms.
    x.bitsPerSample = 16;
    return f;
  }
  // Compressed packets are plain bytes to the guest and are copied without swapping.
  u32 Bytes(const std::vector<u8>& bytes) {
    const u32 data = Alloc(static_cast<u32>(bytes.size()));
    std::memcpy(memory::TranslateRaw(data), bytes.data(), bytes.size());
    return data;
  }
  // The table's entries in guest order.
  u32 Table(const std::vector<u32>& entries) {
    // One 32-bit entry per packet, so the entry of packet i lies at table + 4 * i; a buffer that
    // starts at a later packet passes that address.
    const u32 table = Alloc(static_cast<u32>(entries.size() * 4));
    for (size_t i = 0; i < entries.size(); ++i) {
      Store<u32>(table + static_cast<u32>(i) * 4, entries[i]);
    }
    return table;
  }
  // Like Submit, but with a packet table record as the second argument. Here table must point at
  // the entry of this buffer's first packet, and count is the number of packets the caller claims,
  // which a test may set higher than the data holds.
  s32 SubmitPackets(u32 voice, u32 data, u32 bytes, u32 table, u32 count, u32 flags, u32 context) {
    const u32 r = Alloc(sizeof(BufferRecord));
    BufferRecord& b = *memory::Translate<BufferRecord>(r);
    b.flags = flags;
    b.bytes = bytes;
    b.data = data;
    b.context = context;
    const u32 t = Alloc(sizeof(PacketTableRecord));
    memory::Translate<PacketTableRecord>(t)->table = table;
    memory::Translate<PacketTableRecord>(t)->count = count;
    return tol::abi::GuestVirtualCall<s32>(voice, voice_slot::kSubmitBuffer, r, t);
  }
};

// Splits one encoded stream over two buffers and expects the sound to run on as if decoded in one
// piece, to end at the length in the table instead of at the end of the padding, and to give its
// callbacks in order.
TEST_F(XwmaTest, TwoBuffersOfAStreamComeOutAsLibavcodecDecodesThemUpToTheTablesLength) {
  constexpr u32 kFrames = 9000;
  for (u32 channels : {1u, 2u}) {
    SCOPED_TRACE(channels);
    const WmaFixture w = EncodeWma(channels, 48000, kFrames);
    const u32 packets = static_cast<u32>(w.packets.size() / w.blockAlign);
    ASSERT_GE(packets, 4u);
    const std::vector<f32> reference = ReferenceWma(w);
    ASSERT_GE(reference.size() / channels, kFrames) << "the encoder's padding decodes too";
    // The fixture is the signal: the decoded first channel follows the
    // 750 Hz sine at some delay.
    f64 best = 0;
    // The decoder's delay is not known, so every lag up to 4095 is tried and the best normalised
    // match kept; 1 would be a perfect sine. The window starts at frame 2048, past the beginning
    // of the signal, and the furthest index read is 4047 + 4095 = 8142, inside the 9000 frames
    // checked above.
    for (u32 lag = 0; lag < 4096; ++lag) {
      f64 dot = 0, energy = 0, source = 0;
      for (u32 n = 2048; n < 4048; ++n) {
        const f64 s = 0.5 * std::sin(2.0 * 3.14159265 * 750.0 * n / 48000);
        const f64 d = reference[static_cast<size_t>(n + lag) * channels];
        dot += s * d;
        energy += d * d;
        source += s * s;
      }
      // The small term keeps the division defined when the decoded window is silent.
      best = std::max(best, dot / std::sqrt(energy * source + 1e-12));
    }
    EXPECT_GT(best, 0.95) << "the encoder was given the sine";

    // Set before the voice is made, since the voice decodes with the flags from the settings.
    CurrentEngineSettings().xwmaDecoderFlags = w.flags;
    Create();
    Master();
    const u32 callback = Callback();
    u32 voice = 0;
    ASSERT_EQ(Source(XwmaFormat(w), &voice, 2.0f, callback), kOk);
    // Turned on after the voice exists, so its format is not logged and the two submissions are
    // the whole log.
    EnableSubmissionLog(true);
    const u32 data = Bytes(w.packets);
    const u32 table = Table(w.table);
    // Half the packets, rounded down; with at least four packets both buffers get two or more.
    const u32 first = packets / 2;
    ASSERT_EQ(SubmitPackets(voice, data, first * w.blockAlign, table, first, 0, 1), kOk);
    // Data and table both move on by the first buffer's packets. The entries still count from the
    // stream's start, so this buffer's own length is its last entry less the last entry of the
    // buffer before.
    ASSERT_EQ(SubmitPackets(voice, data + first * w.blockAlign, (packets - first) * w.blockAlign, table + 4 * first,
                            packets - first, kEndOfStream, 2),
              kOk);
    const std::vector<SubmissionEvent> log = TakeSubmissionLog();
    EnableSubmissionLog(false);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].samples + log[1].samples, kFrames) << "the table's last entry cuts the padding";
    ASSERT_EQ(Call(voice, voice_slot::kStart), kOk);
    // A hundred frames past the stream's end, so that padding that slipped through would be heard.
    const std::vector<f32> out = sink_.Pull(kFrames + 100);
    ASSERT_EQ(out.size(), (kFrames + 100) * 2u);
    for (u32 n = 0; n < kFrames; ++n) {
      for (u32 c = 0; c < 2; ++c) {
        // A mono voice goes to both sides.
        const f32 expected = reference[static_cast<size_t>(n) * channels + (channels == 1 ? 0 : c)];
        // Voice and output share a rate and the volumes are 1, so the decoded floats should come
        // through almost bit for bit. Rounding to 16 bits on the way would already miss this
        // tolerance.
        ASSERT_NEAR(out[static_cast<size_t>(n) * 2 + c], expected, 1e-6f) << "frame " << n << " channel " << c;
      }
    }
    for (u32 i = kFrames * 2; i < out.size(); ++i) {
      ASSERT_EQ(out[i], 0.0f) << "nothing after the stream, sample " << i;
    }
    {
      std::lock_guard lock(g_seen_lock);
      // Two buffer ends and one stream end, since only the second buffer carries the end-of-stream
      // flag.
      ASSERT_EQ(g_seen.size(), 3u);
      EXPECT_EQ(g_seen[0].context, 1u);
      EXPECT_EQ(g_seen[1].context, 2u);
      EXPECT_EQ(g_seen[2].slot, callback_slot::kStreamEnd);
      // The next channel count uses the same global record and expects three events again.
      g_seen.clear();
    }
    tol::abi::GuestVirtualCall<u32>(engine_, engine_slot::kRelease);
    engine_ = 0;
  }
}

// First come submissions the engine must turn down at once, then two it must accept and play to
// their end although the contents are wrong: noise in place of packets, and a table longer than
// its data.
TEST_F(XwmaTest, DamagedDataAndTablesFailCleanly) {
  const WmaFixture w = EncodeWma(2, 48000, 6000);
  const u32 packets = static_cast<u32>(w.packets.size() / w.blockAlign);
  ASSERT_GE(packets, 2u);
  CurrentEngineSettings().xwmaDecoderFlags = w.flags;
  Create();
  Master();
  const u32 callback = Callback();
  u32 voice = 0;
  ASSERT_EQ(Source(XwmaFormat(w), &voice, 2.0f, callback), kOk);
  const u32 table = Table(w.table);
  const u32 data = Bytes(w.packets);
  // Records the engine cannot read are refused.
  EXPECT_LT(SubmitPackets(voice, data, w.blockAlign, 0xFFFFFFF0u, 8, 0, 0), 0) << "table past guest memory";
  // One byte short of a packet leaves no whole packet to play.
  EXPECT_LT(SubmitPackets(voice, data, w.blockAlign - 1, table, 1, 0, 0), 0) << "less than one packet";
  orv::testing::ScopedLogCapture capture;
  // Noise for packets: whatever the decoder makes of it is bounded, and the
  // buffer still ends.
  std::vector<u8> noise(w.packets.size());
  std::mt19937 random(3);
  for (u8& b : noise) {
    b = static_cast<u8>(random());
  }
  // The noise goes in with the valid table, so its length is plausible and it is the decoding that
  // runs into trouble.
  ASSERT_EQ(SubmitPackets(voice, Bytes(noise), static_cast<u32>(noise.size()), table, packets, kEndOfStream, 7), kOk);
  // A table that claims more packets than the data holds plays the data's.
  ASSERT_EQ(SubmitPackets(voice, data, w.blockAlign, table, packets, kEndOfStream, 8), kOk);
  ASSERT_EQ(Call(voice, voice_slot::kStart), kOk);
  // More than the 6000 frames of the first buffer and the single packet of the second, so both
  // have to end within this pull.
  const std::vector<f32> out = sink_.Pull(20000);
  for (f32 s : out) {
    // Noise may decode to anything, but the output must stay finite and within full scale.
    ASSERT_TRUE(std::isfinite(s) && std::fabs(s) <= 1.0f);
  }
  EXPECT_TRUE(capture.Contains("xWMA voice")) << "the damage is logged";
  std::lock_guard lock(g_seen_lock);
  // Both buffers are flagged as ends of streams, so each gives a buffer end followed by a stream
  // end. That puts the contexts at places 0 and 2.
  ASSERT_EQ(g_seen.size(), 4u) << "both buffers ended with their stream ends";
  EXPECT_EQ(g_seen[0].context, 7u);
  EXPECT_EQ(g_seen[2].context, 8u);
}

// Constant signals make the sum easy to read: 1000 - 3000 = -2000 in every sample. Were one voice
// to replace the other, the result would be 1000 or -3000.
TEST_F(AudioEngineTest, TwoVoicesAtOnceSum) {
  Create();
  Master();
  const std::vector<s16> a(2 * 100, 1000);
  const std::vector<s16> b(2 * 100, -3000);
  u32 first = 0;
  u32 second = 0;
  ASSERT_EQ(Source(PcmFormat(2, 48000), &first), kOk);
  ASSERT_EQ(Source(PcmFormat(2, 48000), &second), kOk);
  ASSERT_EQ(Submit(first, Pcm(a), 400), kOk);
  ASSERT_EQ(Submit(second, Pcm(b), 400), kOk);
  ASSERT_EQ(Call(first, voice_slot::kStart), kOk);
  ASSERT_EQ(Call(second, voice_slot::kStart), kOk);
  const std::vector<f32> out = sink_.Pull(100);
  ASSERT_EQ(out.size(), 200u);
  for (f32 s : out) {
    ASSERT_NEAR(s * 32768.0f, -2000.0f, 0.01f);
  }
}

// The source is a ramp that rises by 100 a sample, so an output value tells the position it was
// read from: 250 means position 2.5.
TEST_F(AudioEngineTest, TheFrequencyRatioReadsTheSourceAtAFractionalPositionUpToItsMaximum) {
  Create();
  Master();
  std::vector<s16> ramp;
  for (s16 i = 0; i < 64; ++i) {
    ramp.push_back(static_cast<s16>(i * 100));
  }
  u32 voice = 0;
  ASSERT_EQ(Source(PcmFormat(1, 48000), &voice, 2.0f), kOk);
  ASSERT_EQ(Submit(voice, Pcm(ramp), 128), kOk);
  ASSERT_EQ(tol::abi::GuestVirtualCall<s32>(voice, voice_slot::kSetFrequencyRatio, 0.5f, 0u), kOk);
  ASSERT_EQ(Call(voice, voice_slot::kStart), kOk);
  std::vector<f32> out = sink_.Pull(8);
  ASSERT_EQ(out.size(), 16u);
  for (u32 f = 0; f < 8; ++f) {
    // At ratio 0.5 frame f reads position f / 2, which holds 50 * f: 0, 50, 100 and so on. The odd
    // frames fall between two samples and show that the voice interpolates.
    EXPECT_NEAR(out[f * 2] * 32768.0f, 50.0f * f, 0.01f) << "half speed: halfway values between samples, frame " << f;
  }
  // Asks for more than the maximum of 2.0 the voice was made with. The call still succeeds, and
  // the reading below shows the limit was applied.
  ASSERT_EQ(tol::abi::GuestVirtualCall<s32>(voice, voice_slot::kSetFrequencyRatio, 8.0f, 0u), kOk);
  const u32 ratio = Alloc(4);
  ASSERT_EQ(tol::abi::GuestVirtualCall<s32>(voice, voice_slot::kGetFrequencyRatio, ratio), kOk);
  EXPECT_EQ(Load<f32>(ratio), 2.0f) << "clamped to the voice's maximum";
  out = sink_.Pull(4);
  for (u32 f = 0; f < 4; ++f) {
    // Eight frames at half speed left the position at 4, so playing goes on from 400, and at
    // double speed it climbs by 200 a frame. A ratio change must not move the position.
    EXPECT_NEAR(out[f * 2] * 32768.0f, 400.0f + 200.0f * f, 0.01f) << "double speed, frame " << f;
  }
}

// Three buffers of ten frames, of which the second ends a stream. Their contexts 1, 2 and 3
// identify them in the callbacks and in the voice's state.
TEST_F(AudioEngineTest, CallbacksRunOnTheWorkerInSubmissionOrderAndNoneAfterDestroy) {
  Create();
  Master();
  const u32 callback = Callback();
  u32 voice = 0;
  ASSERT_EQ(Source(PcmFormat(1, 48000), &voice, 1.0f, callback), kOk);
  const u32 data = Pcm(std::vector<s16>(10, 5));
  ASSERT_EQ(Submit(voice, data, 20, 0, 1), kOk);
  ASSERT_EQ(Submit(voice, data, 20, kEndOfStream, 2), kOk);
  ASSERT_EQ(Submit(voice, data, 20, 0, 3), kOk);
  ASSERT_EQ(Call(voice, voice_slot::kStart), kOk);
  // Buffers end after frames 10 and 20, and the third is left with five of its ten frames to play.
  // The checks below need the callbacks of this span to have run by the time the pull returns.
  sink_.Pull(25);
  const u32 state = Alloc(sizeof(VoiceStateRecord));
  ASSERT_EQ(tol::abi::GuestVirtualCall<s32>(voice, voice_slot::kGetState, state), kOk);
  EXPECT_EQ(Load<u32>(state + 4), 1u) << "the third buffer still queued";
  EXPECT_EQ(Load<u32>(state), 3u) << "its context";
  // Counts across buffers, 10 + 10 + 5, and is not reset by the stream end after the second.
  EXPECT_EQ(Load<u64>(state + 8), 25u);
  {
    std::lock_guard lock(g_seen_lock);
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].slot, callback_slot::kBufferEnd);
    EXPECT_EQ(g_seen[0].context, 1u);
    EXPECT_EQ(g_seen[1].context, 2u);
    EXPECT_EQ(g_seen[2].slot, callback_slot::kStreamEnd) << "the stream end follows the flagged buffer's end";
    for (const CallbackSeen& s : g_seen) {
      EXPECT_NE(s.thread, std::this_thread::get_id()) << "callbacks run on the engine's worker";
    }
  }
  tol::abi::GuestVirtualCall<void>(voice, voice_slot::kDestroy);
  // The third buffer had five frames left, so 20 more would have ended it had the voice lived. An
  // unchanged count of three therefore means its callback was really held back.
  sink_.Pull(20);
  std::lock_guard lock(g_seen_lock);
  EXPECT_EQ(g_seen.size(), 3u) << "no callback after destroy returned";
}

// A voice call finds its voice through the slot its guest object keeps.
// The slot is guest data: a wrong one finds no voice rather than another
// voice, and a freed slot serves the next voice made.
TEST_F(AudioEngineTest, AVoiceCallActsOnlyOnItsOwnVoice) {
  Create();
  Master();
  u32 a = 0, b = 0;
  ASSERT_EQ(Source(PcmFormat(1, 48000), &a), kOk);
  ASSERT_EQ(Source(PcmFormat(1, 48000), &b), kOk);
  const u32 out = Alloc(4);
  // Each reading goes through the same cell, so the value is loaded before the next call
  // overwrites it.
  auto volume_of = [&](u32 voice) {
    EXPECT_EQ(tol::abi::GuestVirtualCall<s32>(voice, voice_slot::kGetVolume, out), kOk);
    return Load<f32>(out);
  };
  // The word at +8 of the voice's guest object, where the slot is kept; the test overwrites it as
  // stray guest code could.
  const u32 slot_at = a + 8;
  const u32 slot = Load<u32>(slot_at);
  // Three kinds of wrong slot: one in use by another voice, the largest number, and one well
  // beyond those handed out. None may reach a voice, so each call has to answer kInvalidCall.
  for (const u32 wrong : {Load<u32>(b + 8), 0xFFFFFFFFu, slot + 1000}) {
    Store<u32>(slot_at, wrong);
    EXPECT_EQ(tol::abi::GuestVirtualCall<s32>(a, voice_slot::kSetVolume, 0.25f, 0u), kInvalidCall) << wrong;
  }
  // Put back before anything else uses the voice; the calls below and the destroy have to find it
  // again.
  Store<u32>(slot_at, slot);
  EXPECT_EQ(volume_of(b), 1.0f) << "the other voice is left alone";
  ASSERT_EQ(tol::abi::GuestVirtualCall<s32>(a, voice_slot::kSetVolume, 0.5f, 0u), kOk);
  EXPECT_EQ(volume_of(a), 0.5f);

  tol::abi::GuestVirtualCall<void>(a, voice_slot::kDestroy);
  u32 c = 0;
  ASSERT_EQ(Source(PcmFormat(1, 48000), &c), kOk);
  // Read from the new voice's own object: c takes over the slot that a gave up, and the volume
  // calls after this show that the slot now leads to c while b keeps its own volume.
  EXPECT_EQ(Load<u32>(c + 8), slot) << "the freed slot is reused";
  ASSERT_EQ(tol::abi::GuestVirtualCall<s32>(c, voice_slot::kSetVolume, 0.75f, 0u), kOk);
  EXPECT_EQ(volume_of(c), 0.75f);
  EXPECT_EQ(volume_of(b), 1.0f);
}

// A thread's voice calls remember the engine they found; an engine made
// after another was released, even at the same guest address, is found
// afresh.
TEST_F(AudioEngineTest, VoiceCallsFindAnEngineMadeAfterAReleasedOne) {
  // Makes its engines directly, not through Create, since it needs to compare their addresses
  // between the two rounds. Both rounds run on one thread, because it is this thread's memory of
  // the first engine that must not survive.
  const u32 engine_out = Alloc(4);
  const u32 out = Alloc(4);
  u32 first = 0;
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(AudioEngineCreate(engine_out, 0, 0), kOk);
    engine_ = Load<u32>(engine_out);
    if (round == 0) {
      first = engine_;
    } else {
      // The test depends on the address coming back: with a different one, an outdated memory of
      // the first engine would not match and nothing would be shown.
      EXPECT_EQ(engine_, first) << "the released engine's guest object is reused";
    }
    Master();
    u32 voice = 0;
    ASSERT_EQ(Source(PcmFormat(1, 48000), &voice), kOk);
    ASSERT_EQ(tol::abi::GuestVirtualCall<s32>(voice, voice_slot::kSetVolume, 0.5f, 0u), kOk) << round;
    ASSERT_EQ(tol::abi::GuestVirtualCall<s32>(voice, voice_slot::kGetVolume, out), kOk) << round;
    EXPECT_EQ(Load<f32>(out), 0.5f);
    if (round == 0) {
      // A count of 0 means this was the last reference, so the engine is really gone. The second
      // round's engine stays in engine_ for TearDown.
      EXPECT_EQ(tol::abi::GuestVirtualCall<u32>(engine_, engine_slot::kRelease), 0u);
      engine_ = 0;
    }
  }
}

// A buffer-end callback that, once the test thread has begun destroying
// its voice, asks the engine for the voice's state: a destroy that held
// the engine's lock while it waits for this callback would never return.
std::atomic<bool> g_in_callback{false};
// Set by the test thread just before it calls destroy, and the signal the callback waits for.
std::atomic<bool> g_destroy_begun{false};
// Starts at 0, which equals kOk, so a negative value afterwards proves that the callback made its
// call and was answered.
std::atomic<s32> g_state_answer{0};
// Plain values: the voice and its state record are set before the voice starts, and so before the
// callback can read them.
u32 g_blocking_voice = 0;
u32 g_state_record = 0;
// Holds the voice's buffer end open until the destroy is under way, then calls back into the
// engine from inside it. It records nothing in g_seen, so that list stays free for the stream end
// alone.
void BlockingBufferEnd(u32 /*callback*/, u32 /*context*/) {
  g_in_callback = true;
  while (!g_destroy_begun) {
    std::this_thread::yield();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the destroy reach its wait
  // Needs the engine to itself for a moment. It returns only if the destroying thread is not
  // holding the engine while it waits.
  g_state_answer = tol::abi::GuestVirtualCall<s32>(g_blocking_voice, voice_slot::kGetState, g_state_record);
}

TEST_F(AudioEngineTest, DestroyWaitsForACallbackInFlightWithoutHoldingTheEngine) {
  Create();
  Master();
  const u32 table = Alloc(32);
  // A table of its own in place of Callback(), since the buffer-end slot has to hold the blocking
  // function.
  Store<u32>(table + callback_slot::kBufferEnd, runtime::RegisterHostFunction(tol::abi::GuestEntry<BlockingBufferEnd>));
  Store<u32>(table + callback_slot::kStreamEnd, runtime::RegisterHostFunction(tol::abi::GuestEntry<OnStreamEnd>));
  const u32 callback = Alloc(8);
  Store<u32>(callback, table);
  ASSERT_EQ(Source(PcmFormat(1, 48000), &g_blocking_voice, 1.0f, callback), kOk);
  g_state_record = Alloc(sizeof(VoiceStateRecord));
  ASSERT_EQ(Submit(g_blocking_voice, Pcm(std::vector<s16>(4, 1)), 8, kEndOfStream), kOk);
  ASSERT_EQ(Call(g_blocking_voice, voice_slot::kStart), kOk);
  // Pulled on another thread, because the callback this sets off does not return until the test
  // thread sets g_destroy_begun; a pull made here would wait for ever.
  std::thread puller([this] { sink_.Pull(8); });
  while (!g_in_callback) {
    std::this_thread::yield();
  }
  // Raised before the call and not after it, as the destroy does not return while the callback
  // runs. The callback's short sleep covers the time between this store and the wait inside the
  // destroy.
  g_destroy_begun = true;
  tol::abi::GuestVirtualCall<void>(g_blocking_voice, voice_slot::kDestroy);
  puller.join();
  EXPECT_LT(g_state_answer.load(), 0) << "the callback reached the engine; the voice was already gone";
  std::lock_guard lock(g_seen_lock);
  // The buffer was flagged as a stream's end, so a stream-end callback was due right after the
  // blocking one. The destroy must cancel it.
  EXPECT_TRUE(g_seen.empty()) << "the stream end of the destroyed voice never ran";
}

// Goes through formats the engine has to refuse: two with a compressed tag it cannot play as
// given, two with a zero field and one with an unknown tag. Where a row names a log line, that
// line has to appear as well.
TEST_F(AudioEngineTest, FormatsWithoutADecoderOrWithBadFieldsAreRefused) {
  Create();
  Master();
  orv::testing::ScopedLogCapture capture;
  // The engine says why at debug level; its caller names the sound.
  spdlog::logger* audio = tol::GetLoggerRaw(tol::RegisterLogCategory("audio"));
  // Kept so that the level can be put back once the messages are collected; the logger is shared
  // beyond this test.
  const spdlog::level::level_enum level = audio->level();
  audio->set_level(spdlog::level::debug);
  struct Row {
    const char* name;
    u16 tag;
    u16 channels;
    u16 align;
    const char* line;
  };
  const Row rows[] = {
      {"XMA2", kFormatXma2, 2, 2048, "format 0x166, codec kind 8: no decoder, voice refused"},
      {"xWMA of three channels", kFormatXwma, 3, 2048,
       "xWMA format with 3 channels and 192000 bytes per second, voice refused"},
      {"no channels", kFormatPcm, 0, 2, nullptr},
      {"block alignment 0", kFormatPcm, 1, 0, nullptr},
      {"unknown kind", 0x0055, 2, 4, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts from a valid stereo PCM format and changes three fields. The byte rate stays 48000 *
    // 2 * 2 = 192000, the number the three-channel row's log line quotes.
    const u32 f = PcmFormat(2, 48000);
    WaveFormat& w = *memory::Translate<WaveFormat>(f);
    w.tag = row.tag;
    w.channels = row.channels;
    w.blockAlign = row.align;
    u32 voice = 0;
    EXPECT_LT(Source(f, &voice), 0);
    // The voice cell must still be null, so a caller that ignores the status does not get hold of
    // half a voice.
    EXPECT_EQ(voice, 0u);
    EXPECT_LT(Source(f, &voice), 0) << "refused again, logged once";
    if (row.line != nullptr) {
      EXPECT_TRUE(capture.Contains(row.line));
    }
  }
  const std::vector<std::string> messages = capture.Messages();
  audio->set_level(level);
  // The XMA2 row was refused twice but may be logged once, or a game that keeps trying would flood
  // the log.
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "format 0x166, codec kind 8: no decoder, voice refused"), 1);
  // Sixteen stereo frames, 32 samples, all exactly zero.
  EXPECT_EQ(sink_.Pull(16), std::vector<f32>(32, 0.0f)) << "nothing reaches the output";
}

// Each submission breaks one rule and is otherwise plausible, and at the end the queue must be
// empty: a refused buffer may not be left half queued.
TEST_F(AudioEngineTest, BuffersOutsideGuestMemoryOrTheirFramesAreRefused) {
  Create();
  Master();
  u32 voice = 0;
  ASSERT_EQ(Source(PcmFormat(1, 48000), &voice), kOk);
  EXPECT_LT(Submit(voice, 0, 100), 0) << "no data";
  // 0xFFFFFF00 + 0x200 is 0x100000100, which wraps to 0x100 in 32 bits. A check on the wrapped end
  // alone would let it pass.
  EXPECT_LT(Submit(voice, 0xFFFFFF00u, 0x200), 0) << "data wrapping past the end of guest memory";
  EXPECT_LT(Submit(voice, Alloc(4), 0), 0) << "no bytes";
  const u32 r = Alloc(sizeof(BufferRecord));
  BufferRecord& b = *memory::Translate<BufferRecord>(r);
  // 20 bytes of mono 16-bit sound are ten frames, numbered 0 to 9.
  b.bytes = 20;
  b.data = Alloc(20);
  // The first frame past the data, so the smallest play begin that has to fail.
  b.playBegin = 10;
  EXPECT_LT(tol::abi::GuestVirtualCall<s32>(voice, voice_slot::kSubmitBuffer, r, 0u), 0) << "play begin past the data";
  // Made valid again, so that the loop is the one thing wrong with the next submission.
  b.playBegin = 0;
  b.loopCount = 1;
  b.loopBegin = 4;
  // Frames 4 to 23 of a buffer that has ten.
  b.loopLength = 20;
  EXPECT_LT(tol::abi::GuestVirtualCall<s32>(voice, voice_slot::kSubmitBuffer, r, 0u), 0) << "a loop past the data";
  const u32 state = Alloc(sizeof(VoiceStateRecord));
  ASSERT_EQ(tol::abi::GuestVirtualCall<s32>(voice, voice_slot::kGetState, state), kOk);
  EXPECT_EQ(Load<u32>(state + 4), 0u) << "nothing queued";
}

// Checks what the loop count means: the number of repeats after the first time through, not the
// total number of passes.
TEST_F(AudioEngineTest, ALoopPlaysItsRegionAgainAsOftenAsCounted) {
  Create();
  Master();
  u32 voice = 0;
  ASSERT_EQ(Source(PcmFormat(1, 48000), &voice), kOk);
  const u32 r = Alloc(sizeof(BufferRecord));
  BufferRecord& b = *memory::Translate<BufferRecord>(r);
  b.bytes = 8;
  b.data = Pcm({100, 200, 300, 400});
  // The region is frames 1 and 2, that is 200 and 300. Played once and repeated twice it gives six
  // frames; with the 100 before and the 400 after it the buffer lasts eight.
  b.loopBegin = 1;
  b.loopLength = 2;
  b.loopCount = 2;
  ASSERT_EQ(tol::abi::GuestVirtualCall<s32>(voice, voice_slot::kSubmitBuffer, r, 0u), kOk);
  ASSERT_EQ(Call(voice, voice_slot::kStart), kOk);
  const std::vector<f32> out = sink_.Pull(10);
  // The last two zeros show that the buffer ends after its loop and its remaining frame.
  const std::vector<f32> expected = {100, 200, 300, 200, 300, 200, 300, 400, 0, 0};
  for (u32 f = 0; f < 10; ++f) {
    EXPECT_NEAR(out[f * 2] * 32768.0f, expected[f], 0.01f) << "frame " << f;
  }
}

// The source sends to the mastering voice and to a submix that itself feeds the mastering voice,
// so its sound arrives by two paths. The submix also carries a reverb that is switched off, to
// show that such an effect lets its input through and still keeps its parameters.
TEST_F(AudioEngineTest, SubmixVoicesSumIntoTheMasteringVoice) {
  Create();
  const u32 master = Master();
  const u32 out = Alloc(4);
  const u32 reverb = Alloc(4);
  ASSERT_EQ(AudioEngineCreateReverb(reverb, 0), kOk);
  const u32 descriptor = Alloc(sizeof(EffectDescriptor));
  memory::Translate<EffectDescriptor>(descriptor)->effect = Load<u32>(reverb);
  memory::Translate<EffectDescriptor>(descriptor)->initialState = 0;  // off: the input goes on as it is
  const u32 chain = Alloc(sizeof(EffectChain));
  memory::Translate<EffectChain>(chain)->count = 1;
  memory::Translate<EffectChain>(chain)->effects = descriptor;
  ASSERT_EQ(
      tol::abi::GuestVirtualCall<s32>(engine_, engine_slot::kCreateSubmixVoice, out, 2u, 48000u, 0u, 0u, 0u, chain),
      kOk);
  const u32 submix = Load<u32>(out);
  // The reverb's parameter block is kept as given.
  const u32 parameters = Alloc(12);
  // A recognisable word at the end of a 12-byte block, shorter than the reverb's full 52 bytes.
  // Reading it back shows the bytes were kept even while the effect is off.
  Store<u32>(parameters + 8, 0xDEADBEEF);
  ASSERT_EQ(tol::abi::GuestVirtualCall<s32>(submix, voice_slot::kSetEffectParameters, 0u, parameters, 12u, 0u), kOk);
  const u32 back = Alloc(12);
  ASSERT_EQ(tol::abi::GuestVirtualCall<s32>(submix, voice_slot::kGetEffectParameters, 0u, back, 12u), kOk);
  EXPECT_EQ(Load<u32>(back + 8), 0xDEADBEEFu);
  // Halves only the path through the submix, so the two paths can be told apart in the sum: 1000 +
  // 500 = 1500. A missing submix path would give 1000, a missing direct one 500.
  ASSERT_EQ(tol::abi::GuestVirtualCall<s32>(submix, voice_slot::kSetVolume, 0.5f, 0u), kOk);

  const u32 list = SendListOf({master, submix});
  const u32 source_out = Alloc(4);
  ASSERT_EQ(tol::abi::GuestVirtualCall<s32>(engine_, engine_slot::kCreateSourceVoice, source_out, PcmFormat(2, 48000),
                                            0u, 1.0f, 0u, list, 0u),
            kOk);
  const u32 voice = Load<u32>(source_out);
  ASSERT_EQ(Submit(voice, Pcm(std::vector<s16>(2 * 16, 1000)), 64), kOk);
  ASSERT_EQ(Call(voice, voice_slot::kStart), kOk);
  const std::vector<f32> mixed = sink_.Pull(16);
  for (f32 s : mixed) {
    ASSERT_NEAR(s * 32768.0f, 1500.0f, 0.01f) << "direct 1000 and half of it through the submix";
  }
  // The source goes first, so that it is no longer sending to the submix when that is destroyed.
  tol::abi::GuestVirtualCall<void>(voice, voice_slot::kDestroy);
  tol::abi::GuestVirtualCall<void>(submix, voice_slot::kDestroy);
}

// A reverb submix voice fed by a source voice and by nothing else.
TEST_F(AudioEngineTest, AReverbSubmixGivesAnImpulseATailAsItsParametersSay) {
  struct Row {
    const char* name;
    f32 wetDry;
    f32 decay;
    bool tail;
  };
  // The two wet rows differ in decay time alone, so any difference between their tails comes from
  // that. The dry row has the long decay and must still leave no tail.
  const Row rows[] = {
      {"all wet, short", 100.0f, 0.2f, true},
      {"all wet, long", 100.0f, 2.0f, true},
      {"all dry", 0.0f, 2.0f, false},
  };
  // One entry per wet row in row order: first the short decay, then the long one.
  std::vector<f64> tails;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Create();
    const u32 master = Master();
    const u32 reverb = Alloc(4);
    ASSERT_EQ(AudioEngineCreateReverb(reverb, 0), kOk);
    const u32 descriptor = Alloc(sizeof(EffectDescriptor));
    memory::Translate<EffectDescriptor>(descriptor)->effect = Load<u32>(reverb);
    memory::Translate<EffectDescriptor>(descriptor)->initialState = 1;
    memory::Translate<EffectDescriptor>(descriptor)->outputChannels = 2;
    const u32 chain = Alloc(sizeof(EffectChain));
    memory::Translate<EffectChain>(chain)->count = 1;
    memory::Translate<EffectChain>(chain)->effects = descriptor;
    const u32 out = Alloc(4);
    ASSERT_EQ(
        tol::abi::GuestVirtualCall<s32>(engine_, engine_slot::kCreateSubmixVoice, out, 2u, 48000u, 0u, 0u, 0u, chain),
        kOk);
    const u32 submix = Load<u32>(out);
    tol::abi::GuestVirtualCall<u32>(Load<u32>(reverb), effect_slot::kRelease);  // the chain holds it now
    // Starts as all zeros, so the parameters not set below are 0.
    ReverbParameterBlock block{};
    block.wetDryMix = row.wetDry;
    block.reflectionsDelay = 5;
    block.reverbDelay = 5;
    block.roomFilterFrequency = 5000.0f;
    block.decayTime = row.decay;
    block.density = 100.0f;
    block.roomSize = 100.0f;
    const u32 parameters = Alloc(sizeof(block));
    std::memcpy(memory::TranslateRaw(parameters), &block, sizeof(block));
    ASSERT_EQ(tol::abi::GuestVirtualCall<s32>(submix, voice_slot::kSetEffectParameters, 0u, parameters,
                                              static_cast<u32>(sizeof(block)), 0u),
              kOk);
    // The submix is the one destination, with no direct path to the mastering voice; whatever is
    // heard has gone through the reverb.
    const u32 list = SendListOf({submix});
    const u32 source_out = Alloc(4);
    ASSERT_EQ(tol::abi::GuestVirtualCall<s32>(engine_, engine_slot::kCreateSourceVoice, source_out, PcmFormat(2, 48000),
                                              0u, 1.0f, 0u, list, 0u),
              kOk);
    const u32 voice = Load<u32>(source_out);
    std::vector<s16> impulse(2 * 16, 0);
    // One frame at half of full scale on both channels, 16384 / 32768 = 0.5, followed by 15 frames
    // of silence.
    impulse[0] = impulse[1] = 16384;
    ASSERT_EQ(Submit(voice, Pcm(impulse), 64), kOk);
    ASSERT_EQ(Call(voice, voice_slot::kStart), kOk);
    // One second of output, far more than the 16 source frames: the reverb has to keep sounding
    // after its input has ended.
    const std::vector<f32> mixed = sink_.Pull(48000);
    ASSERT_EQ(mixed.size(), 96000u);
    f64 energy = 0;
    // Starts at frame 16, where the source buffer is over, so what is summed here is tail and not
    // the impulse.
    for (size_t i = 2 * 16; i < mixed.size(); ++i) {
      ASSERT_TRUE(std::isfinite(mixed[i]));
      energy += static_cast<f64>(mixed[i]) * mixed[i];
    }
    if (!row.tail) {
      EXPECT_EQ(mixed[0], 0.5f) << "the dry impulse as it came in";
      EXPECT_EQ(energy, 0.0) << "nothing after it";
    } else {
      EXPECT_EQ(mixed[0], 0.0f) << "all wet: the impulse itself is not heard";
      EXPECT_GT(energy, 0.0);
      // The share of the tail's energy that comes after half a second.
      f64 late = 0;
      // The samples are interleaved stereo, so index 48000 is frame 24000, half a second in.
      for (size_t i = 48000; i < mixed.size(); ++i) {
        late += static_cast<f64>(mixed[i]) * mixed[i];
      }
      // A share instead of an absolute energy, so the overall loudness of a row does not matter.
      // With the usual meaning of decay time, 60 dB of fall, half a second brings a 2 s tail down
      // by 15 dB, to a share of about 0.03, and a 0.2 s tail by 150 dB; the limits below lie well
      // between the two.
      tails.push_back(late / energy);
    }
    tol::abi::GuestVirtualCall<void>(voice, voice_slot::kDestroy);
    tol::abi::GuestVirtualCall<void>(submix, voice_slot::kDestroy);
    tol::abi::GuestVirtualCall<u32>(engine_, engine_slot::kRelease);
    engine_ = 0;
    (void)master;
  }
  ASSERT_EQ(tails.size(), 2u);
  EXPECT_LT(tails[0], 1e-6) << "a 0.2 s decay has died away";
  EXPECT_GT(tails[1], 1e-2) << "a 2 s decay still rings";
}

// Places one emitter around a listener at the origin who faces +z with +y up, and checks the level
// each speaker gets. The later part checks that changing the speaker mask on one instance leaves
// nothing behind from the mask before.
TEST_F(AudioEngineTest, TheCalculatorPansOverTheChannelMask) {
  const u32 instance = Alloc(sizeof(Calculator3D));
  AudioEngineInitialize3D(kSpeakerStereo, 343.5f, instance);
  const u32 listener = Alloc(sizeof(Listener3D));
  Listener3D& l = *memory::Translate<Listener3D>(listener);
  l.front.z = 1.0f;
  l.top.y = 1.0f;
  const u32 emitter = Alloc(sizeof(Emitter3D));
  Emitter3D& e = *memory::Translate<Emitter3D>(emitter);
  e.channelCount = 1;
  // At this scaler, distance 1 is full level and distance 2 is half, which the last row of the
  // table uses.
  e.curveDistanceScaler = 1.0f;
  const u32 levels = Alloc(8 * 4);
  const u32 result = Alloc(sizeof(Result3D));
  struct Row {
    const char* name;
    f32 x, z;
    f32 left, right;
  };
  // Straight ahead, both speakers get the square root of a half, so the squares of their levels
  // add up to 1, the same power as one speaker alone at full level.
  const f32 half = std::sqrt(0.5f);
  const Row rows[] = {
      {"straight ahead", 0, 1, half, half},
      {"hard right", 1, 0, 0, 1},
      {"hard left", -1, 0, 1, 0},
      {"ahead at twice the scaler", 0, 2, half / 2, half / 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    e.position.x = row.x;
    e.position.z = row.z;
    Result3D& r = *memory::Translate<Result3D>(result);
    // Cleared for each row, so a value left over from the row before cannot pass for a result; the
    // level address and the channel counts then have to be set again.
    std::memset(&r, 0, sizeof(r));
    r.levels = levels;
    r.sourceChannels = 1;
    r.destinationChannels = 2;
    AudioEngineCalculate3D(instance, listener, emitter, kCalculateMatrix | kCalculateDoppler, result);
    EXPECT_NEAR(Load<f32>(levels), row.left, 1e-5f);
    EXPECT_NEAR(Load<f32>(levels + 4), row.right, 1e-5f);
    EXPECT_FLOAT_EQ(r.dopplerFactor, 1.0f) << "nothing moves";
  }
  // Another mask on the same thread pans over its own speakers, and the
  // first one's again after it.
  auto hard_right = [&](u32 mask, u32 channels) {
    // Sets up the same instance anew with the given mask, keeping the listener and the emitter.
    AudioEngineInitialize3D(mask, 343.5f, instance);
    e.position.x = 1;
    e.position.z = 0;
    Result3D& r = *memory::Translate<Result3D>(result);
    std::memset(&r, 0, sizeof(r));
    r.levels = levels;
    r.sourceChannels = 1;
    r.destinationChannels = channels;
    AudioEngineCalculate3D(instance, listener, emitter, kCalculateMatrix, result);
    std::vector<f32> out(channels);
    for (u32 c = 0; c < channels; ++c) {
      out[c] = Load<f32>(levels + c * 4);
    }
    return out;
  };
  const std::vector<f32> surround = hard_right(kSpeaker51, 6);
  // Channels follow the order of the mask's bits: front left, front right, centre, low frequency,
  // back left, back right. So the two nonzero levels are at places 1 and 5.
  const f32 expected[6] = {0, half, 0, 0, 0, half};  // between the front and back right speakers
  for (u32 c = 0; c < 6; ++c) {
    EXPECT_NEAR(surround[c], expected[c], 1e-5f) << "5.1 channel " << c;
  }
  // Back to the first mask after the other one. Speaker positions remembered from 5.1 would share
  // the sound out differently from 0 and 1.
  const std::vector<f32> stereo = hard_right(kSpeakerStereo, 2);
  EXPECT_NEAR(stereo[0], 0.0f, 1e-5f);
  EXPECT_NEAR(stereo[1], 1.0f, 1e-5f);
}

// A steady tone from a zero crossing, as the title's sound files hold them.
std::vector<s16> Tone(u32 rate, u32 hz, u32 samples, s16 peak, u32 from = 0) {
  // The parameter from is where this piece starts in an endless tone, so pieces made with
  // consecutive starts join without a jump in phase.
  std::vector<s16> out(samples);
  for (u32 i = 0; i < samples; ++i) {
    const double phase = 2.0 * 3.14159265358979323846 * hz * static_cast<double>(from + i) / rate;
    out[i] = static_cast<s16>(std::lround(peak * std::sin(phase)));
  }
  return out;
}

// The data chunk of a RIFF file the builder wrote.
std::vector<u8> DataChunk(const std::vector<u8>& riff) {
  // Walks the chunks after the 12-byte RIFF header. Each has a 4-byte name and a 4-byte size, and
  // the loop goes on only while a whole chunk header fits.
  for (size_t at = 12; at + 8 <= riff.size();) {
    // Put together from single bytes because RIFF sizes are little-endian. The top byte is widened
    // to unsigned first, so the shift by 24 cannot run into a sign bit.
    const u32 size = riff[at + 4] | (riff[at + 5] << 8) | (riff[at + 6] << 16) | (static_cast<u32>(riff[at + 7]) << 24);
    if (std::memcmp(riff.data() + at, "data", 4) == 0) {
      // Clipped to the end of the file, so a size that claims too much does not read past the
      // bytes.
      return std::vector<u8>(riff.begin() + static_cast<std::ptrdiff_t>(at + 8),
                             riff.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(riff.size(), at + 8 + size)));
    }
    at += 8 + size;
  }
  return {};
}

// The largest change between two neighbouring output frames of the left
// channel in [from, to), in 16-bit units, and the frame it comes at.
struct Step {
  f32 size = 0;
  size_t frame = 0;
};
// Compares each frame with the one before it, so the step into frame from is included and frame 0,
// which has no predecessor, is left out. Of equal steps the first is reported.
Step LargestStep(const std::vector<f32>& stereo, size_t from, size_t to) {
  Step largest;
  for (size_t f = std::max<size_t>(from, 1); f < to && 2 * f < stereo.size(); ++f) {
    const f32 step = std::fabs(stereo[2 * f] - stereo[2 * (f - 1)]) * 32768.0f;
    if (step > largest.size) {
      largest = {step, f};
    }
  }
  return largest;
}

// A looped tone whose periods fill its loop exactly, and a tone streamed in
// buffers, read through the 48 kHz mix across their seams and a stop: no
// step between two frames may be larger than the tone's own largest step
// (its peak times 2π f / 48000), less a little for what the codec and the
// interpolation add. A loop or buffer end that holds its last frame
// instead of moving on toward the next, or a stop that ends the sound at
// the sample it reached, makes a step up to twice that, or the peak.
TEST_F(AudioEngineTest, ALoopSeamABufferEdgeAndAStopStepNoFurtherThanTheToneItself) {
  constexpr u32 kOutput = 48000;
  struct Row {
    const char* name;
    u32 rate;
    u32 hz;
    s16 peak;
    bool adpcm;       // else 16-bit PCM
    u32 loopSamples;  // 0: streamed in buffers of kStreamBuffer frames
    f32 slack;        // what the codec may add to a step, in 16-bit units
    bool letGo;       // destroyed right after the stop, in the same pass
  };
  // Four such buffers last 65536 / 22050, about 2.97 s, longer than what is played before the
  // stop.
  constexpr u32 kStreamBuffer = 16384;
  // The tones are chosen to fit their loops: 300 Hz at 24000 Hz is 80 samples a period and 300
  // periods a loop, and 441 Hz at 22050 Hz is 50 samples and 441 periods. Any step at a seam is
  // then the engine's doing and not the signal's.
  const Row rows[] = {
      {"the match's hum: one second of MS-ADPCM at 24 kHz, looped", 24000, 300, 12000, true, 24000, 40.0f, false},
      {"the hum stopped and let go at once, as the match's hand-back does", 24000, 300, 12000, true, 24000, 40.0f,
       true},
      {"a PCM loop at 22.05 kHz", 22050, 441, 8000, false, 22050, 2.0f, false},
      {"the music: PCM at 22.05 kHz streamed in buffers", 22050, 441, 8000, false, 0, 2.0f, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Create();
    Master();
    u32 voice = 0;
    if (row.adpcm) {
      // 24000 samples are exactly 48 blocks of 500, so the encoded loop has no padding that would
      // break the tone at its seam.
      const std::vector<u8> data =
          DataChunk(orv::tools::AdpcmEncodedWaveFile(row.rate, 256, Tone(row.rate, row.hz, row.loopSamples, row.peak)));
      ASSERT_EQ(data.size() % 256, 0u) << "whole blocks";
      const u32 address = Alloc(static_cast<u32>(data.size()));
      std::memcpy(memory::TranslateRaw(address), data.data(), data.size());
      ASSERT_EQ(Source(AdpcmFormat(1, row.rate, 256), &voice), kOk);
      ASSERT_EQ(Submit(voice, address, static_cast<u32>(data.size()), kEndOfStream, 0, kLoopForever), kOk);
    } else if (row.loopSamples != 0) {
      ASSERT_EQ(Source(PcmFormat(1, row.rate), &voice), kOk);
      ASSERT_EQ(Submit(voice, Pcm(Tone(row.rate, row.hz, row.loopSamples, row.peak)), row.loopSamples * 2, kEndOfStream,
                       0, kLoopForever),
                kOk);
    } else {
      ASSERT_EQ(Source(PcmFormat(1, row.rate), &voice), kOk);
      // Each buffer takes the tone up where the one before left it, and only the last is flagged
      // as the stream's end.
      for (u32 b = 0; b < 4; ++b) {
        ASSERT_EQ(Submit(voice, Pcm(Tone(row.rate, row.hz, kStreamBuffer, row.peak, b * kStreamBuffer)),
                         kStreamBuffer * 2, b == 3 ? kEndOfStream : 0u),
                  kOk);
      }
    }
    ASSERT_EQ(Call(voice, voice_slot::kStart), kOk);
    // Two and a half seconds: two loop seams, or four buffer edges; the
    // stop falls a quarter period past a whole number of periods, at the
    // tone's peak, where cutting it would step the furthest.
    const u32 periods = (5 * row.hz + 1) / 2;
    // For 300 Hz, periods is 750 and 750.25 periods end at frame 120040, where the sine peaks. The
    // added 1 makes that frame the last one pulled, so the stop comes straight after the peak.
    const u32 before = static_cast<u32>(std::lround((periods + 0.25) * kOutput / row.hz)) + 1;
    std::vector<f32> out = sink_.Pull(before);
    ASSERT_EQ(out.size(), size_t{before} * 2);
    // Confirms that the stop really falls where a cut would be loudest; otherwise the check of the
    // fade would prove little.
    ASSERT_GT(std::fabs(out[2 * (before - 1)]) * 32768.0f, row.peak * 0.9f) << "the stop comes at the peak";
    // As the sound voice stops: what is queued behind the buffer playing
    // is dropped, then the voice stops.
    ASSERT_EQ(Call(voice, voice_slot::kFlushBuffers), kOk);
    ASSERT_EQ(Call(voice, voice_slot::kStop), kOk);
    // With the voice destroyed at once, the fade has to outlive the voice it belongs to.
    if (row.letGo) {
      tol::abi::GuestVirtualCall<void>(voice, voice_slot::kDestroy);
    }
    // 50 ms, ten times the length of the fade, so the silence behind it is covered as well.
    const std::vector<f32> after = sink_.Pull(kOutput / 20);
    out.insert(out.end(), after.begin(), after.end());

    // The steepest slope of a sine, at its zero crossing, per output frame: about 471 units for
    // the 300 Hz tone at peak 12000 and 462 for the 441 Hz tone at peak 8000.
    const f32 own = static_cast<f32>(row.peak * 2.0 * 3.14159265358979323846 * row.hz / kOutput);
    const Step played = LargestStep(out, 0, before);
    EXPECT_LE(played.size, own + row.slack)
        << "while it plays, at frame " << played.frame << " (the tone's own step " << own << ")";
    // Starts one frame before the stop so that the step from the last playing frame to the first
    // fading one is surely included. A hard cut there would show as a step of nearly the whole
    // peak.
    const Step stopping = LargestStep(out, before - 1, out.size() / 2);
    EXPECT_LE(stopping.size, own + row.slack) << "at the stop, at frame " << stopping.frame;
    // 48000 * 5 / 1000 = 240 frames of fade, after which every frame must be exactly silent.
    const size_t fade_end = before + kOutput * 5 / 1000;
    for (size_t f = fade_end; f < out.size() / 2; ++f) {
      ASSERT_EQ(out[2 * f], 0.0f) << "silent " << f - before << " frames after the stop";
    }
    tol::abi::GuestVirtualCall<u32>(engine_, engine_slot::kRelease);
    engine_ = 0;
  }
}

// A voice stopped and started again in the same pass goes on where it
// stopped, with no fade and nothing played twice.
TEST_F(AudioEngineTest, AStopAndStartInOnePassGoesOnWhereItStopped) {
  // Uses a ramp that rises by 10 a frame, so each output value names the source frame it came
  // from.
  Create();
  Master();
  u32 voice = 0;
  ASSERT_EQ(Source(PcmFormat(1, 48000), &voice), kOk);
  std::vector<s16> ramp;
  for (s16 i = 0; i < 200; ++i) {
    ramp.push_back(static_cast<s16>(i * 10));
  }
  ASSERT_EQ(Submit(voice, Pcm(ramp), 400), kOk);
  ASSERT_EQ(Call(voice, voice_slot::kStart), kOk);
  std::vector<f32> out = sink_.Pull(50);
  // No frames are pulled between the stop and the start, so both take effect before the next mix.
  // Frame 50 must then be 500: a smaller value would mean frames were played twice or a fade had
  // begun, a larger one that some were skipped.
  ASSERT_EQ(Call(voice, voice_slot::kStop), kOk);
  ASSERT_EQ(Call(voice, voice_slot::kStart), kOk);
  const std::vector<f32> more = sink_.Pull(50);
  out.insert(out.end(), more.begin(), more.end());
  for (u32 f = 0; f < 100; ++f) {
    EXPECT_NEAR(out[2 * f] * 32768.0f, 10.0f * f, 0.01f) << "frame " << f;
  }
}

// The one test here that runs through a real output object instead of the null sink. Nobody pulls,
// so it has to wait for the device's own pace and poll for results.
TEST_F(AudioEngineTest, TheSdlOutputPlaysAPcmVoiceThroughItsCallback) {
  // Has to come before the audio system is created, since SDL picks its driver when it opens. The
  // dummy driver needs no sound hardware.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::unique_ptr<audio::AudioSystem> output = audio::sdl::SDLAudioSystem::Create(nullptr);
  auto* sdl = static_cast<audio::sdl::SDLAudioSystem*>(output.get());
  ASSERT_TRUE(sdl->available()) << "the dummy driver opens a device";
  CurrentEngineSettings().output = sdl;
  Create();
  Master();
  u32 voice = 0;
  ASSERT_EQ(Source(PcmFormat(1, 48000), &voice, 1.0f, Callback()), kOk);
  ASSERT_EQ(Submit(voice, Pcm(std::vector<s16>(1024, 2000)), 2048, kEndOfStream, 9), kOk);
  ASSERT_EQ(Call(voice, voice_slot::kStart), kOk);
  // The device drains the ring at its own pace; the buffer's end comes once
  // the worker has mixed it.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(g_seen_lock);
      // The lock is held just for the look at the size; keeping it through the sleep would block
      // the callbacks being waited for.
      if (g_seen.size() == 2) {
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    std::lock_guard lock(g_seen_lock);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].context, 9u);
    EXPECT_EQ(g_seen[1].slot, callback_slot::kStreamEnd);
  }
  // Waited for separately: the callbacks tell that the worker has mixed the buffer, which can be
  // before the device has taken any of it. Both waits give up after about five seconds.
  for (int i = 0; i < 500 && sdl->frames_played() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(sdl->frames_played(), 0u) << "the device's callback took mixed frames";
  // Released here and not left to TearDown, because output is a local of this test and would be
  // destroyed before TearDown runs, while the engine still mixed into it.
  tol::abi::GuestVirtualCall<u32>(engine_, engine_slot::kRelease);
  engine_ = 0;
}

}  // namespace

namespace {

// A mono source sending to the mastering voice and two submixes, and the
// matrices it is given: those of a 3-D voice update, and refused ones.
class VoiceMatrixRunTest : public AudioEngineTest {
 protected:
  // Builds on the base SetUp, which must come first as it installs the sink. The submixes are made
  // without a send list; the source lists all three destinations by name, so a matrix can be set
  // for each.
  void SetUp() override {
    AudioEngineTest::SetUp();
    Create();
    master_ = Master();
    for (u32& submix : submixes_) {
      const u32 out = Alloc(4);
      ASSERT_EQ(
          tol::abi::GuestVirtualCall<s32>(engine_, engine_slot::kCreateSubmixVoice, out, 2u, 48000u, 0u, 0u, 0u, 0u),
          kOk);
      submix = Load<u32>(out);
    }
    const u32 list = SendListOf({master_, submixes_[0], submixes_[1]});
    const u32 out = Alloc(4);
    ASSERT_EQ(tol::abi::GuestVirtualCall<s32>(engine_, engine_slot::kCreateSourceVoice, out, PcmFormat(1, 48000), 0u,
                                              1.0f, 0u, list, 0u),
              kOk);
    source_ = Load<u32>(out);
    // A second voice with no send list. It serves as a voice that is no destination of source_,
    // and as one the run does not cover.
    ASSERT_EQ(Source(PcmFormat(1, 48000), &other_), kOk);
  }

  // What a caller can observe of a series of matrix calls, gathered so that two series can be
  // compared as a whole.
  struct Outcome {
    std::vector<s32> statuses;
    std::vector<std::string> log;
    std::vector<f32> matrices;  // read back, destination after destination
  };
  // The table's calls in a row, under a run on the source or not.
  Outcome Apply(bool in_run) {
    struct Row {
      u32 voice;
      u32 destination;
      u32 sources, destinations;
      bool levels_in_memory;
    };
    // Five calls should succeed and the three after the sends should be refused, each for its own
    // reason. The last two rows step to another voice and back to show that a run that has ended
    // does not get in the way of later calls.
    const Row rows[] = {
        {source_, master_, 1, 2, true},                                       // the output matrix
        {source_, submixes_[0], 1, 2, true},                                  // the sends
        {source_, submixes_[1], 1, 2, true},  {source_, other_, 1, 2, true},  // not a destination of the voice
        {source_, master_, 2, 2, true},                                       // the wrong source channels
        {source_, submixes_[0], 1, 2, false},                                 // levels outside guest memory
        {other_, master_, 1, 2, true},                                        // another voice: the run ends
        {source_, submixes_[1], 1, 2, true},                                  // and its voice still takes calls
    };
    const u32 levels = Alloc(16);
    Outcome o;
    EnableSubmissionLog(true);
    // Empties the log, so that it holds the events of this series alone.
    TakeSubmissionLog();
    {
      // Held by pointer so the same code serves with and without a run. The block ends the run
      // before the log is taken and the matrices are read back.
      std::unique_ptr<VoiceMatrixRun> run = in_run ? std::make_unique<VoiceMatrixRun>(source_) : nullptr;
      // Starts at an exact binary fraction and rises by 1/16 a row, with the second level three
      // times the first. All values are exact in float and differ between rows, so a matrix that
      // reached the wrong destination would show.
      f32 level = 0.125f;
      for (const Row& r : rows) {
        Store<f32>(levels, level);
        Store<f32>(levels + 4, level * 3.0f);
        level += 0.0625f;
        // From 0xFFFFFFFC only 4 bytes are left below the end of the 32-bit range, while two
        // levels need 8.
        o.statuses.push_back(tol::abi::GuestVirtualCall<s32>(r.voice, voice_slot::kSetOutputMatrix, r.destination,
                                                             r.sources, r.destinations,
                                                             r.levels_in_memory ? levels : 0xFFFFFFFCu, 0u));
      }
    }
    for (const SubmissionEvent& e : TakeSubmissionLog()) {
      o.log.push_back(e.ToString());
    }
    EnableSubmissionLog(false);
    const u32 back = Alloc(8);
    // Should find the last accepted levels of each destination: 0.125 and 0.375 for the mastering
    // voice, 0.1875 and 0.5625 for the first submix, 0.5625 and 1.6875 for the second, which the
    // last row sets again.
    for (u32 destination : {master_, submixes_[0], submixes_[1]}) {
      EXPECT_EQ(tol::abi::GuestVirtualCall<s32>(source_, voice_slot::kGetOutputMatrix, destination, 1u, 2u, back), kOk);
      o.matrices.push_back(Load<f32>(back));
      o.matrices.push_back(Load<f32>(back + 4));
    }
    return o;
  }

  u32 master_ = 0;
  u32 submixes_[2] = {};
  u32 source_ = 0;
  u32 other_ = 0;
};

// The series without a run is the yardstick: its statuses are checked against the table first,
// then the series under a run must match it in statuses, log text and matrices. No frames are
// pulled between the two, so the logged frame numbers agree as well.
TEST_F(VoiceMatrixRunTest, MatricesSetUnderARunActAndAreLoggedAsWithoutOne) {
  const Outcome plain = Apply(false);
  ASSERT_EQ(plain.statuses,
            (std::vector<s32>{kOk, kOk, kOk, kInvalidArgument, kInvalidArgument, kInvalidArgument, kOk, kOk}));
  const Outcome held = Apply(true);
  EXPECT_EQ(held.statuses, plain.statuses);
  EXPECT_EQ(held.log, plain.log);
  EXPECT_EQ(held.matrices, plain.matrices);
  // One entry for each accepted call: the first three rows and the last two.
  EXPECT_EQ(plain.log.size(), 5u) << "refused calls log nothing";
}

// Other calls of the thread end the run rather than wait on it: a voice
// destroyed, one made, the engine released, all under a run.
TEST_F(VoiceMatrixRunTest, OtherCallsOfTheThreadEndTheRunFirst) {
  const u32 levels = Alloc(8);
  {
    VoiceMatrixRun run(source_);
    // An ordinary voice call under the run: it must end the hold and succeed, and the matrix call
    // after it must work without one.
    EXPECT_EQ(tol::abi::GuestVirtualCall<s32>(source_, voice_slot::kSetVolume, 0.5f, 0u), kOk);
    EXPECT_EQ(tol::abi::GuestVirtualCall<s32>(source_, voice_slot::kSetOutputMatrix, master_, 1u, 2u, levels, 0u), kOk);
  }
  {
    VoiceMatrixRun run(source_);
    // Destroying a voice and making another change the engine's set of voices while the run still
    // names source_. The voice the run was made for must take calls afterwards.
    tol::abi::GuestVirtualCall<void>(other_, voice_slot::kDestroy);
    ASSERT_EQ(Source(PcmFormat(1, 48000), &other_), kOk);
    EXPECT_EQ(tol::abi::GuestVirtualCall<s32>(source_, voice_slot::kSetOutputMatrix, master_, 1u, 2u, levels, 0u), kOk);
  }
  {
    // Nothing to hold: no voice, and an object that is no engine's.
    VoiceMatrixRun none(0);
    // Zeroed guest memory that is no voice. Neither run holds anything, so the matrix call acts as
    // if they were not there, and both must also end without harm.
    VoiceMatrixRun stranger(Alloc(16));
    EXPECT_EQ(tol::abi::GuestVirtualCall<s32>(source_, voice_slot::kSetOutputMatrix, master_, 1u, 2u, levels, 0u), kOk);
  }
  // The mixer takes the lock again once the run is over.
  EXPECT_EQ(sink_.Pull(16).size(), 16u * 2u);
  {
    // The engine goes away while the run object still exists, so the run's destructor runs after
    // the release and must cope with having nothing left to let go. Zeroing engine_ keeps TearDown
    // from releasing again.
    VoiceMatrixRun run(source_);
    tol::abi::GuestVirtualCall<u32>(engine_, engine_slot::kRelease);
    engine_ = 0;
  }
}

// Runs on one thread while the engine mixes on its own.
TEST_F(VoiceMatrixRunTest, RunsOnAGameThreadAndTheMixGoOnTogether) {
  std::atomic<bool> done{false};
  const u32 levels = Alloc(8);
  // Copied out of the fixture for the thread to use.
  const u32 source = source_;
  const u32 destinations[3] = {master_, submixes_[0], submixes_[1]};
  std::thread game([&] {
    // Guest calls need a guest thread's state, which a bare std::thread does not have, so it is
    // set up for the life of this scope.
    tol::cpu::ScopedGuestThread thread("matrix runs");
    for (u32 i = 0; i < 2000; ++i) {
      // Made anew in each pass, so the lock is let go 2000 times and the mixer gets its chance
      // between runs. One run around the whole loop could shut the mixer out until the end.
      VoiceMatrixRun run(source);
      for (u32 destination : destinations) {
        Store<f32>(levels, static_cast<f32>(i));
        tol::abi::GuestVirtualCall<s32>(source, voice_slot::kSetOutputMatrix, destination, 1u, 2u, levels, 0u);
      }
    }
    done.store(true);
  });
  // Keeps the mix going for as long as the other thread sets matrices; full pulls show that
  // neither side starves or locks up the other.
  while (!done.load()) {
    ASSERT_EQ(sink_.Pull(16).size(), 16u * 2u);
  }
  // Joined before the locals the thread uses by reference go out of scope.
  game.join();
}

}  // namespace
