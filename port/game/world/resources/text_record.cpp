/*
 * Unpacks the compressed blocks of a text file a few slices at a time, then hands the results to
 * the asset and sprite code. Init starts block 0; each Step feeds the current block's inflate
 * stream and starts the next block when that one ends, until IsReady reports the done state and
 * Publish can run. An absent or damaged block leaves address 0 in its slot, by which later stages
 * skip it. The zlib state lives on the host in a map keyed by record address, so ending a block or
 * unloading a record must also remove its entry. Records can also be linked into a global list
 * searched by key.
 */
#include "port/game/world/resources/text_record.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "kit/core/state_reset.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/world/resources/chunk_handlers.h"

namespace {

GuestGlobal<be<u32>> g_list_head("text record list");

// The host inflate stream of each record whose block is being inflated.
struct HostStream {
  z_stream z{};
  bool ended = false;  // Z_STREAM_END seen
  bool failed = false;
};
// Map nodes keep their address while other records come and go, which matters because zlib's
// internal state may point back to its z_stream.
std::map<u32, HostStream>& Streams() {
  static std::map<u32, HostStream> streams;
  return streams;
}
// z_stream has no destructor, so inflateEnd must run on each stream before the map is cleared or
// zlib's memory is lost.
const tol::StateResetRegistrar kReset("text record streams", [] {
  for (auto& [record, s] : Streams()) {
    inflateEnd(&s.z);
  }
  Streams().clear();
});

void EndStream(u32 record) {
  auto it = Streams().find(record);
  if (it != Streams().end()) {
    inflateEnd(&it->second.z);
    Streams().erase(it);
  }
}

// Blocks 2 and 5 are the ones Publish registers as texture files. This one test picks allocator,
// release call and bounce mode, so the three stay in step.
bool InAllocatorB(u32 block) { return block == 2 || block == 5; }

SceneBundleFile& Slot(u32 record, u32 block) { return TextRecord::At(record).chunkState.files[block]; }

u32 AllocateBlock(u32 block, u32 size, bool aligned_entry) {
  // Rounds up to a multiple of 64: 100 becomes 128, while 64 stays 64. The slot still records the
  // exact unpacked size, not this one.
  u32 rounded = (size + 63) & ~63u;
  if (InAllocatorB(block)) {
    return aligned_entry ? AllocatorB().AllocateAligned(rounded, 4096, 0)
                         : AllocatorB().AllocateFromTopAligned(rounded, 4096, 0);
  }
  return aligned_entry ? AllocatorA().AllocateAligned(rounded, 64, 0)
                       : AllocatorA().AllocateFromTopAligned(rounded, 64, 0);
}

void FreeBlock(u32 block, u32 address) {
  if (InAllocatorB(block)) {
    FreeSecondary(address);
  } else {
    FreeAligned(address);
  }
}

// The block is left out: its buffer goes and its slot reads absent.
void DropBlock(u32 record, u32 block, const char* why) {
  TextRecord& r = TextRecord::At(record);
  TOL_LOG_ERROR(GetCoreLogCategory(), "Text record {:#010x}: block {} {}; it is left out", r.key.value(), block, why);
  SceneBundleFile& slot = Slot(record, block);
  if (slot.address != 0) {
    FreeBlock(block, slot.address);
  }
  // Address 0 makes Publish and UnloadTextResources pass over the block, and remaining 0 lets Step
  // move on to the next one.
  slot.address = 0;
  slot.size = 0;
  r.remaining = 0;
  r.output = 0;
  EndStream(record);
}

// The current block has had all its input: it holds exactly its unpacked
// size only when the stream ended there.
void FinishBlock(u32 record, u32 block) {
  auto it = Streams().find(record);
  if (it == Streams().end()) {
    return;
  }
  HostStream& s = it->second;
  u32 expected = Slot(record, block).size;
  if (s.failed || !s.ended || s.z.total_out != expected) {
    // The message is built in full before DropBlock runs, which erases the stream that s refers
    // to.
    DropBlock(record, block,
              fmt::format("inflated to {} of {} bytes without its end", s.z.total_out, expected).c_str());
    return;
  }
  EndStream(record);
}

// Copies the counters into the guest record for show after each slice; inflating itself works from
// the host stream.
void Mirror(u32 record, const z_stream& z) {
  GuestZStream& g = TextRecord::At(record).stream;
  g.availIn = z.avail_in;
  g.totalIn = static_cast<u32>(z.total_in);
  g.availOut = z.avail_out;
  g.totalOut = static_cast<u32>(z.total_out);
}

// One slice of input through the stream.
void InflateSlice(u32 record, u32 n) {
  TextRecord& r = TextRecord::At(record);
  HostStream& s = Streams()[record];
  s.z.next_in = Translate<Bytef>(r.input);
  s.z.avail_in = n;
  r.input = r.input + n;
  if (r.bounce == 0) {
    // Output was set up when the block started; drain while it progresses.
    while (s.z.avail_in > 0 && !s.ended && !s.failed) {
      // Bytes consumed plus bytes produced measure progress. If the sum stands still, for instance
      // because the output is full while input remains, the loop stops instead of spinning on
      // Z_BUF_ERROR.
      uLong before = s.z.total_in + s.z.total_out;
      int ret = inflate(&s.z, Z_NO_FLUSH);
      s.ended = ret == Z_STREAM_END;
      s.failed = ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR;
      if (s.z.total_in + s.z.total_out == before) {
        break;
      }
    }
  } else {
    // Here inflate writes to a host array and the block receives finished bytes by memcpy. The
    // output position is carried in r.output from slice to slice.
    std::array<u8, kInflateSlice> bounce;
    const SceneBundleFile& slot = Slot(record, static_cast<u32>(s32{r.blockState}));
    u32 block_end = slot.address + slot.size;
    for (;;) {
      s.z.next_out = bounce.data();
      s.z.avail_out = kInflateSlice;
      int ret = inflate(&s.z, Z_NO_FLUSH);
      s.ended = s.ended || ret == Z_STREAM_END;
      s.failed = s.failed || (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR);
      u32 produced = kInflateSlice - s.z.avail_out;
      if (produced > block_end - r.output) {
        // More than the block holds: damage, never written past its end.
        s.failed = true;
        produced = block_end - r.output;
      }
      std::memcpy(Translate<u8>(r.output), bounce.data(), produced);
      r.output = r.output + produced;
      // A bounce array that was not filled means inflate has nothing more to give for this input.
      // A full one may leave output pending inside zlib even with the input used up, so another
      // round is needed.
      if (s.z.avail_out != 0 || s.failed || s.ended) {
        break;
      }
    }
  }
  Mirror(record, s.z);
}

}  // namespace

GuestGlobal<be<u32>>& TextRecordListHead() { return g_list_head; }

// Publish and UnloadTextResources must get the same name for a block, since the file record is
// found again by its path. Key 0x1F with block 2 gives text0000001fa.tex.
std::string TextBlockName(u32 block, u32 key) {
  return block == 2 ? fmt::format("text{:08x}a.tex", key) : fmt::format("text{:08x}b.tex", key);
}

void TextRecord::Init(u32 record, u32 data, u8 alloc_flag, u32 key) {
  TextRecord& r = At(record);
  SceneBundle::Reset(record + offsetof(TextRecord, chunkState));
  r.allocFlag = alloc_flag;
  r.data = data;
  // Reads the data address and the allocation flag, so both are set before this call.
  LoadCompressedBlock(record, 0);
  r.key = key;
  r.next = 0;
}

// Sets a block up for inflating, or only records the state when the number is outside the blocks,
// which is how the done state is reached. On each early return after the reset, remaining is 0 and
// the slot is empty, so the next Step goes straight to the following block.
void TextRecord::LoadCompressedBlock(u32 record, s32 block) {
  TextRecord& r = At(record);
  EndStream(record);
  r.blockState = block;
  if (block < 0 || block >= kTextBlocksDone) {
    return;
  }
  u32 d = static_cast<u32>(block);
  r.bounce = InAllocatorB(d) ? 1 : 0;
  r.output = 0;
  r.remaining = 0;
  Slot(record, d) = {};
  be<u32> file_size = 0;
  if (r.data == 0 || AllocatorA().GetBlockSize(r.data, &file_size) == 0 || file_size < kTextTableSize) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Text record: its file at {:#x} has no block table", r.data.value());
    return;
  }
  const TextBlockEntry& e = *Translate<TextBlockEntry>(r.data + d * sizeof(TextBlockEntry));
  // An unpacked size of 0 marks a block the file does not have; it is passed over without an
  // error.
  if (e.unpacked == 0) {
    return;
  }
  // The offset may not point into the block table, and the end is summed in 64 bits: 0xFFFFFFF0 +
  // 0x20 would wrap to 0x10 in 32 bits and seem to fit.
  if (e.packed == 0 || e.offset < kTextTableSize || u64{e.offset} + e.packed > file_size) {
    TOL_LOG_ERROR(GetCoreLogCategory(),
                  "Text record {:#010x}: block {} of {} bytes at {} lies outside its {}-byte file", r.key.value(), d,
                  e.packed.value(), e.offset.value(), file_size.value());
    return;
  }
  u32 buffer = AllocateBlock(d, e.unpacked, r.allocFlag != 0);
  if (buffer == 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Text record: no memory for block {} of {} bytes", d, e.unpacked.value());
    return;
  }
  HostStream& s = Streams()[record];
  s = HostStream{};
  // This output setup serves the direct path for the whole block; the bounce path replaces
  // next_out and avail_out on each round.
  s.z.next_out = Translate<Bytef>(buffer);
  s.z.avail_out = e.unpacked;
  if (inflateInit(&s.z) != Z_OK) {
    Streams().erase(record);
    FreeBlock(d, buffer);
    return;
  }
  // A nonzero remaining is set only now that the stream exists, because InflateSome takes it as
  // the sign that there is one.
  r.remaining = e.packed;
  r.input = r.data + e.offset;
  r.output = buffer;
  Slot(record, d) = {be<u32>(buffer), be<u32>(e.unpacked), be<u32>(0u)};
}

// Returns 1 when the current block needs no more input, 0 while some is left. With kInflateSlice +
// 10 bytes remaining, the first pass feeds a full slice and the second the last 10.
u32 TextRecord::InflateSome(u32 record) {
  TextRecord& r = At(record);
  for (u32 pass = 0; pass < kInflateSlicesPerStep; ++pass) {
    if (r.blockState > 5 || r.remaining == 0) {
      continue;
    }
    u32 n = std::min<u32>(r.remaining, kInflateSlice);
    InflateSlice(record, n);
    r.remaining = r.remaining - n;
    // Read before FinishBlock, which removes the stream. A failure ends the block at once and its
    // unread input is dropped.
    bool failed = Streams()[record].failed;
    if (r.remaining == 0 || failed) {
      r.remaining = 0;
      FinishBlock(record, static_cast<u32>(s32{r.blockState}));
      return 1;
    }
  }
  return r.remaining == 0 ? 1 : 0;
}

// At most one block is finished per call; the block started here gets its first input on the next
// call.
void TextRecord::Step(u32 record) {
  if (InflateSome(record) != 0) {
    LoadCompressedBlock(record, At(record).blockState + 1);
  }
}

u32 TextRecord::IsReady(u32 record) { return At(record).blockState == kTextBlocksDone ? 1 : 0; }

// Adds at the end, so FindByKey meets older records first. The record must not be listed yet,
// because clearing its next would cut off those behind it.
void TextRecord::Append(u32 record) {
  At(record).next = 0;
  if (g_list_head.get() == 0) {
    g_list_head.get() = record;
    return;
  }
  u32 last = g_list_head.get();
  while (At(last).next != 0) {
    last = At(last).next;
  }
  At(last).next = record;
}

u32 TextRecord::FindByKey(u32 key) {
  for (u32 r = g_list_head.get(); r != 0; r = At(r).next) {
    if (At(r).key == key) {
      return r;
    }
  }
  return 0;
}

// Walks the links rather than the records, so the list head needs no special case. A record that
// is not listed ends the walk at the 0 link and changes nothing.
void TextRecord::RemoveFromList(u32 record) {
  be<u32>* link = &g_list_head.get();
  while (*link != 0 && *link != record) {
    link = &At(*link).next;
  }
  if (*link == record) {
    *link = At(record).next;
  }
}

// Runs its body once per record: it needs all blocks done, and dispatched blocks a second pass.
void TextRecord::Publish(u32 record) {
  TextRecord& r = At(record);
  SceneBundle& state = r.chunkState;
  if (r.blockState != kTextBlocksDone || state.dispatched != 0) {
    return;
  }
  u32 state_address = record + offsetof(TextRecord, chunkState);
  u32 sprites = state_address + offsetof(SceneBundle, sprites);
  state.loaded = 1;
  CurrentSceneBundle().get() = state_address;
  // The path needs a guest address, so it is put in a stack frame with its terminator;
  // AddFileRecord copies it, and the frame may end with the lambda.
  auto add_file = [&](u32 block) {
    std::string name = TextBlockName(block, r.key);
    GuestStackFrame frame(static_cast<u32>(name.size() + 1));
    std::memcpy(Translate<char>(frame.address()), name.c_str(), name.size() + 1);
    SpriteLibrary::AddFileRecord(sprites, state.files[block].address, frame.address(), state.files[block].size);
  };
  auto dispatch = [&](u32 block) {
    AssetChunks::DispatchAll({state.files[block].address, state.files[block].size},
                             {state.files[block + 1].address, state.files[block + 1].size});
  };
  // Textures bind to the file registered last, so block 2 is registered before blocks 0 and 1 are
  // dispatched, and block 5 only after that. Registering both first would bind the first pair's
  // textures to the wrong file.
  if (state.files[2].address != 0) {
    add_file(2);
  }
  if (state.files[0].address != 0 && state.files[1].address != 0) {
    dispatch(0);
  }
  if (state.files[5].address != 0) {
    add_file(5);
  }
  if (state.files[3].address != 0 && state.files[4].address != 0) {
    dispatch(3);
  }
  state.dispatched = 1;
  CurrentSceneBundle().get() = 0;
}

// Chunks are released and file records removed while the buffers still exist; only then are the
// buffers freed.
void UnloadTextResources(u32 record) {
  TextRecord& r = TextRecord::At(record);
  SceneBundle& state = r.chunkState;
  u32 state_address = record + offsetof(TextRecord, chunkState);
  u32 sprites = state_address + offsetof(SceneBundle, sprites);
  EndStream(record);
  CurrentSceneBundle().get() = state_address;
  for (u32 block : {0u, 2u, 3u, 5u}) {
    if (state.files[block].address == 0) {
      continue;
    }
    if (block == 0 || block == 3) {
      // Only a chunk file that was dispatched (its companion was there too).
      if (state.dispatched != 0 && state.files[block + 1].address != 0) {
        AssetChunks::ReleaseAll({state.files[block].address, state.files[block].size});
      }
    } else {
      std::string name = TextBlockName(block, r.key);
      GuestStackFrame frame(static_cast<u32>(name.size() + 1));
      std::memcpy(Translate<char>(frame.address()), name.c_str(), name.size() + 1);
      SpriteLibrary::RemoveFileRecord(sprites, frame.address());
    }
  }
  CurrentSceneBundle().get() = 0;
  for (u32 block = 0; block < kTextBlockCount; ++block) {
    if (state.files[block].address != 0) {
      FreeBlock(block, state.files[block].address);
      state.files[block].address = 0;
    }
  }
  if (state.tailPair[1] != 0) {
    state.tailPair[0] = 0;
    state.tailPair[1] = 0;
  }
  // Can come after the buffers are freed because Clear works on the library's own records and does
  // not read the texture headers inside the blocks.
  SpriteLibrary::Clear(sprites);
}
