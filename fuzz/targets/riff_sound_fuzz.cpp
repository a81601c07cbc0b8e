// RIFF sound images: an image from the input, fenced off behind, walked
// bounded by its size into a sound-data record with a format extension and
// a streamed sound's packet-table buffer. Whatever the record takes from a
// sound held in memory lies inside the image. A streamed image is then read
// as a stream's header: its ring geometry stays inside the ring and its data
// start inside the header.

#include <cstring>

#include "fuzz/fuzz_support.h"
#include "port/game/sound/objects/sound_voice.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/streamed_sound.h"
#include "testing/guest_guards.h"
#include "testing/image_builder.h"

namespace {

constexpr u32 kRecord = orv::testing::kScratchStart;
constexpr u32 kExtension = kRecord + 0x100;
constexpr u32 kTableBuffer = kRecord + 0x200;  // 16 KB, a streamed sound's
constexpr u32 kVoice = kTableBuffer + 0x4000;
constexpr u32 kStream = kVoice + 0x200;
constexpr u32 kRing = kStream + 0x4400;

// The header walked again as a stream's, with a voice of no engine (so it
// never starts: the geometry is what is looked at).
void PrepareStream(u32 header, u32 bytes) {
  std::memset(Translate<u8>(kRecord), 0, sizeof(WaveData));
  std::memset(Translate<u8>(kExtension), 0, sizeof(WaveFormatRecord));
  WaveData& w = *Translate<WaveData>(kRecord);
  WaveFormatRecord& e = *Translate<WaveFormatRecord>(kExtension);
  e.typeNameId = WaveFormatTypeId();
  w.formatRecord = kExtension;
  w.streamedFlag = 1;
  std::memset(Translate<u8>(kStream), 0, sizeof(StreamedSound));
  StreamedSound& s = *Translate<StreamedSound>(kStream);
  SoundVoice::Construct(kVoice, 0, 0);
  s.base.common.params.dataRecord = kRecord;
  s.voice = kVoice;
  s.buffer = kRing;
  s.bufferSize = StreamedSound::kRingSize;
  StreamedSound::PrepareStreamRing(kStream, header, bytes, kStream + offsetof(StreamedSound, packetTable));
  if (u64{s.bufferUsed} > StreamedSound::kRingSize || s.bufferUsed != 3 * u64{s.chunkSize}) {
    orv::fuzz::Fail("a stream's three chunks do not fit its ring");
  }
  if (s.chunkSize != 0u && u32{w.dataStart} > bytes) {
    orv::fuzz::Fail("a stream's data starts past its header");
  }
}

void SetUp() {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  orv::fuzz::InputReader in(data, size);
  const u8 options = in.U8();
  const auto bytes = in.Rest();
  if (bytes.empty()) {
    return 0;
  }
  orv::testing::GuardedInput input(bytes, 8);
  std::memset(Translate<u8>(kRecord), 0, sizeof(WaveData));
  std::memset(Translate<u8>(kExtension), 0, sizeof(WaveFormatRecord));
  WaveData& w = *Translate<WaveData>(kRecord);
  WaveFormatRecord& e = *Translate<WaveFormatRecord>(kExtension);
  e.typeNameId = WaveFormatTypeId();
  w.formatRecord = kExtension;
  w.streamedFlag = options & 1;
  if (w.streamedFlag != 0) {
    e.other.packetTable = kTableBuffer;
  }
  WaveData::ParseRiffImage(0, kRecord, input.address(), input.size(), 1);
  const u64 end = u64{input.address()} + input.size();
  if (w.streamedFlag == 0 && w.dataPointer != 0u && u64{w.dataPointer} + w.dataSize > end) {
    orv::fuzz::Fail("a memory sound's data runs past its image");
  }
  if (w.codecKind != WaveData::kXma2 && w.streamedFlag == 0 && e.other.packetTable != 0u &&
      u64{e.other.packetTable} + e.other.packetTableSize > end) {
    orv::fuzz::Fail("a packet table runs past its image");
  }
  if (w.codecKind != WaveData::kXma2 && w.streamedFlag != 0 && e.other.packetTableSize > 16384u) {
    orv::fuzz::Fail("a streamed packet table larger than its buffer");
  }
  if (w.streamedFlag != 0) {
    PrepareStream(input.address(), input.size());
  }
  return 0;
}
