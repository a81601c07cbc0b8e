// The streaming thread: one per started streamed sound, reading its file
// in overlapped chunks into the three slots of the stream's ring and
// handing each filled chunk to the stream's voice, never more than three
// ahead of what the voice has played.

#include <algorithm>
#include <mutex>

#include "kit/core/guest_atomic.h"
#include "platform/os/platform_sync.h"
#include "platform/os/system_info.h"
#include "port/game/sound/objects/sound_voice.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/service_object.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/sound/service/streamed_sound.h"

namespace {

namespace memory = tol::memory;

constexpr u32 kOpen = 0;
constexpr u32 kReadHeader = 1;
constexpr u32 kParseHeader = 2;
constexpr u32 kRewind = 3;
// IsStreamReady takes the published values 4 to 7 as ready, so the numbering is shared with it; a
// state inserted before this one would shift that range.
constexpr u32 kWaitForRoom = 4;
constexpr u32 kDeliver = 5;
constexpr u32 kDrain = 6;
constexpr u32 kEnd = 7;

// The streaming thread's request counts, which the loaders wait on.
void CountIssued() {
  memory::AtomicAddU32(ServiceRunStateAddress() + offsetof(SoundServiceRunState, requestsIssued), 1);
}
void CountCompleted() {
  memory::AtomicAddU32(ServiceRunStateAddress() + offsetof(SoundServiceRunState, requestsCompleted), 1);
}

// What the thread keeps in its registers.
struct ThreadState {
  u32 request = 0;
  u32 state = kOpen;
  // Counts chunks over the whole life of the thread. A loop does not reset it, because it is
  // compared with the voice's count of completed buffers.
  u32 produced = 0;
  u32 ring = 0;
  u32 position = 0;
  u32 remaining = 0;
  u32 asked = 0;             // bytes the read in flight asked for
  bool outstanding = false;  // a counted read not yet settled

  StreamRequest& R() const { return *Translate<StreamRequest>(request); }
  u32 File() const { return request + offsetof(StreamRequest, file); }
  bool Running() const { return memory::AtomicLoadU8(request + offsetof(StreamRequest, running)) != 0; }

  // A read through the file record; counted when it was issued.
  u32 Read(u32 buffer, u32 count) {
    // Zero means the read was accepted. Only then do the issue count and asked change, so a
    // refused read leaves nothing for Poll to settle.
    const u32 answer = AsyncFile::Read(File(), buffer, count, 0, 1);
    if (answer == 0) {
      CountIssued();
      outstanding = true;
      asked = count;
    }
    return answer;
  }
  // 1 while the read is pending; once settled, its count is taken.
  u32 Poll() {
    if (AsyncFile::PollRead(File()) != 0) {
      return 1;
    }
    // The flag lets each counted read be completed once; polling again after it has settled leaves
    // the count alone.
    if (outstanding) {
      outstanding = false;
      CountCompleted();
    }
    return 0;
  }
  void CloseAndEnd() {
    AsyncFile::Close(File());
    state = kEnd;
  }

  void Step();
};

// Does the work of one state and returns. A pending read returns with the state unchanged, so the
// next pass of StreamThreadMain polls it again.
void ThreadState::Step() {
  StreamRequest& r = R();
  AsyncFile& f = AsyncFile::At(File());
  switch (state) {
    case kOpen:
      state = AssetRef::ResolveByName(File(), request + offsetof(StreamRequest, fileName), 1) == 0 ? kReadHeader : kEnd;
      if (state == kEnd) {
        TOL_LOG_WARN(GetCoreLogCategory(), "Streamed sound {}: the file was not found; nothing streams", r.fileName);
      }
      return;
    case kReadHeader: {
      if (Poll() != 0) {
        return;
      }
      if (r.buffer == 0u || r.stream == 0u) {
        CloseAndEnd();
        return;
      }
      u32 size = StreamedSound::kHeaderSize;
      // A file shorter than the header room is asked only for what it has: 0x1000 bytes for a file
      // of 0x1000, not 0x4000.
      if (f.fileSize != kAsyncFileUnknownSize && static_cast<s32>(u32{f.fileSize}) < static_cast<s32>(size)) {
        size = f.fileSize;
      }
      if (Read(r.buffer, size) != 0) {
        CloseAndEnd();
        return;
      }
      state = kParseHeader;
      return;
    }
    case kParseHeader: {
      if (Poll() != 0) {
        return;
      }
      if (f.resultState != kAsyncReadCompleted) {
        TOL_LOG_WARN(GetCoreLogCategory(), "Streamed sound {}: its header could not be read; nothing streams",
                     r.fileName);
        CloseAndEnd();
        return;
      }
      const u32 stream = r.stream;
      if (StreamedSound::PrepareStreamRing(stream, r.buffer, f.resultValue,
                                           stream + offsetof(StreamedSound, packetTable)) != 0) {
        CloseAndEnd();
        return;
      }
      state = kRewind;
      return;
    }
    case kRewind:
      // The first pass and each loop both start here. produced and ring keep their values, since
      // chunks of the last pass may still be queued in the other slots.
      AsyncFile::Seek(File(), r.dataStart);
      position = 0;
      remaining = r.dataSize;
      state = kWaitForRoom;
      return;
    case kWaitForRoom:
      for (;;) {
        const u32 completed = SoundVoice::GetCompletedBufferCount(r.voice);
        // Room means fewer than three chunks are unplayed. With produced 3 and completed 0, 3 < 3
        // fails and the thread waits; when one buffer ends, 3 < 4 holds and slot 0, the oldest, is
        // filled again.
        if (produced < completed + StreamedSound::kRingSlots) {
          const u32 count = std::min<u32>(r.chunkSize, remaining);
          Read(r.buffer + ring * r.chunkSize, count);
          state = kDeliver;
          return;
        }
        PlatformWaitForSingleObject(r.wakeEvent, StreamedSound::kRoomWaitMilliseconds);
        // A stop leaves the state as it is; StreamThreadMain then sees the same byte and takes its
        // closing path.
        if (!Running()) {
          return;
        }
      }
    case kDeliver: {
      if (Poll() != 0) {
        return;
      }
      if (f.resultState != kAsyncReadCompleted) {
        TOL_LOG_WARN(GetCoreLogCategory(), "Streamed sound {}: a read failed at data offset {}; the stream ends",
                     r.fileName, u32{r.dataSize} - remaining);
        CloseAndEnd();
        return;
      }
      const u32 n = f.resultValue;
      remaining -= std::min(n, remaining);
      // A file that ends before its data size says: what came is the last.
      if (n < asked) {
        TOL_LOG_WARN(GetCoreLogCategory(),
                     "Streamed sound {}: the file ended {} bytes before its data did; that chunk is the last",
                     r.fileName, remaining);
        // If 0x10000 bytes were asked for and 0x8000 came, the 0x8000 still counted are dropped
        // here. That makes the chunk the last of this pass; a looping stream still rewinds.
        remaining = 0;
      }
      u8 last = 0;
      if (remaining != 0) {
        state = kWaitForRoom;
      } else {
        last = 1;
        state = r.loop != 0 ? kRewind : kDrain;
      }
      // The length passed is n, not the chunk size, so bytes left in the slot from an earlier
      // chunk are not handed over.
      SoundVoice::SubmitStreamChunk(r.voice, r.buffer + ring * r.chunkSize, n, position, last);
      produced += 1;
      ring = ring + 1 == StreamedSound::kRingSlots ? 0 : ring + 1;
      if (r.blockUnit != 0u) {
        // The position counts block units: a 0x20000-byte chunk with unit 2048 moves it by 64, so
        // chunks start at 0, 64, 128. The test above keeps a unit of 0 out of the division.
        position += r.chunkSize / r.blockUnit;
      }
      return;
    }
    case kDrain: {
      // The main thread's update and stop set the state under the voice's
      // lock.
      bool stopped = false;
      {
        // All chunks are with the voice but may still be playing. Staying here until it stops
        // keeps the thread alive, and UpdateStream waits for the thread's end to mark the sound
        // finished.
        SoundVoiceLock hold(r.voice);
        stopped = Translate<VoiceBase>(r.voice)->state == VoiceBase::kStopped;
      }
      if (stopped) {
        CloseAndEnd();
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace

// guest 0x823DD0D0
u32 StreamedSound::StreamThreadMain(u32 request) {
  ThreadState t;
  t.request = request;
  if (t.Running()) {
    for (;;) {
      t.Step();
      if (const u32 stream = t.R().stream; stream != 0) {
        memory::AtomicStoreU8(stream + offsetof(StreamedSound, threadState), static_cast<u8>(t.state));
      }
      if (t.state == kEnd) {
        return 1;
      }
      memory::AtomicStoreU32(kStreamThreadStateWord, t.state);
      PlatformSleep(kStepMilliseconds);
      if (!t.Running()) {
        break;
      }
    }
  }
  if (AsyncFile::At(t.File()).handle != kAsyncFileNoHandle) {
    // A stop can arrive while a read is still writing into the ring. Waiting here settles the read
    // count and lets whoever joins the thread know the buffer is no longer written.
    while (t.Poll() != 0) {
      PlatformSleep(kDrainMilliseconds);
    }
    AsyncFile::Close(t.File());
  }
  // CloseEndedThread can insist on exit code 1, so a stopped thread answers the same as one that
  // reached its end.
  return 1;
}
GUEST_FUNCTION(0x823DD0D0, StreamedSound::StreamThreadMain);

// guest 0x823DCF30
u32 StreamedSound::PrepareStreamRing(u32 object, u32 header, u32 bytes, u32 packet_table) {
  StreamedSound& s = *Translate<StreamedSound>(object);
  const u32 record = s.base.common.params.dataRecord;
  if (record == 0) {
    return 1;
  }
  WaveData& d = *Translate<WaveData>(record);
  const u32 extension = d.formatRecord;
  if (extension != 0) {
    Translate<WaveFormatRecord>(extension)->other.packetTable = packet_table;
  }
  const char* name = s.request.fileName;
  if (header == 0 || WaveData::ParseRiffImage(s.base.common.params.owner, record, header, bytes, 1) != 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Streamed sound {}: its header is not a RIFF sound; nothing streams", name);
    return 1;
  }
  // The data chunk's header has to be in the header bytes; its data may
  // run past them.
  if (d.dataStart < header || d.dataStart > header + bytes || d.dataSize == 0u) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Streamed sound {}: no data chunk in its first {} bytes; nothing streams", name,
                 bytes);
    return 1;
  }
  // The parse leaves dataStart as an address inside the header bytes. With the header at 0x1000
  // and the data at 0x103C it becomes offset 0x3C, which kRewind seeks to.
  d.dataStart = d.dataStart - header;
  d.dataEnd = d.dataStart + d.dataSize;
  const u32 unit = d.codecKind == WaveData::kXma2 ? kXma2BlockUnit
                   : extension != 0               ? (Translate<WaveFormatRecord>(extension)->other.blockAlign & 0xFFFFu)
                                                  : 0u;
  const u32 chunk = StreamChunkSize(d.channelCount, unit);
  if (chunk == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(),
                 "Streamed sound {}: block unit {} with {} channels gives no chunk; nothing streams", name, unit,
                 u32{d.channelCount});
    return 1;
  }
  s.chunkSize = chunk;
  s.bufferUsed = 3 * chunk;
  if (s.buffer != 0u) {
    // This wipes the header too, as it was read into the same buffer; whatever is needed from
    // those bytes has to be taken before.
    tol::memory::Fill(s.buffer, 0, 3 * chunk);
  }
  d.dataPointer = s.buffer;
  // From here the record describes the ring, not the file. The file's data length survives as
  // dataEnd minus dataStart, which the request takes below.
  d.dataSize = 3 * chunk;
  const u32 voice = s.voice;
  GuestVirtualCall<u32>(voice, voice_class_slot::kCreateSourceVoice, record, u32{s.base.common.params.positioningMode});
  u32 played = 0;
  {
    // The main thread sets the paused byte under the voice's lock, and
    // stores the listener the start reads under the listener's.
    SoundVoiceLock hold(voice);
    const std::lock_guard listener(ServiceObject::ListenerLock());
    played = SoundVoice::Play(voice, s.wakeEvent);
    // A pause that came before the voice started is applied here; one that comes later waits for
    // the lock and finds Play already called.
    if (s.paused != 0) {
      GuestVirtualCall<u32>(voice, framework_slot::kPause);
    }
  }
  if (played != 0) {
    return 1;
  }
  s.request.dataStart = d.dataStart;
  s.request.chunkSize = chunk;
  s.request.dataSize = d.dataEnd - d.dataStart;
  s.request.blockUnit = unit;
  return 0;
}
GUEST_FUNCTION(0x823DCF30, StreamedSound::PrepareStreamRing);
