/*
 * Begin prepares block 0, and each Advance feeds the current block some input and, once
 * InflateStep answers 1, prepares the next. Preparing block 6 only moves currentBlock there, which
 * is the state IsLoaded and Publish wait for. The zlib streams live on the host in one map keyed
 * by the resource's address, while the guest record carries a mirror of their counts. A block that
 * cannot be used keeps a slot address of 0, and the later stages pass over it. UnloadTextResources
 * withdraws what was published before it frees the buffers.
 */
#include "port/game/world/ui/packed_block_resource.h"

#include <zlib.h>

#include <array>
#include <memory>
#include <unordered_map>

#include <fmt/format.h>

#include "kit/core/state_reset.h"
#include "port/game/core/inflate/bounce_inflate.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/world/chunks/asset_chunks.h"
#include "port/game/world/ui/ui_texture_index.h"

namespace {

PackedBlockResource& ResourceAt(u32 resource) { return *Translate<PackedBlockResource>(resource); }

// The host side of a block's inflation, from LoadCompressedBlock to the
// block's end (or the resource's unload).
struct HostInflate {
  z_stream stream{};
  u32 blockEnd = 0;  // one past the block buffer's unpacked bytes
  InflateProgress progress;
};

// Each stream sits behind a unique_ptr because zlib's state points back at its z_stream: the
// record must stay at the address inflateInit saw, also when it is handed to the map.
std::unordered_map<u32, std::unique_ptr<HostInflate>>& Streams() {
  static std::unordered_map<u32, std::unique_ptr<HostInflate>> streams;
  return streams;
}

// Does nothing for a resource without a stream, so callers need not check. inflateEnd has to come
// before the erase, since destroying a z_stream does not free zlib's own memory.
void EndStream(u32 resource) {
  auto& streams = Streams();
  if (auto it = streams.find(resource); it != streams.end()) {
    inflateEnd(&it->second->stream);
    streams.erase(it);
  }
}

// Only host memory is given up; the guest records keep their counts. A resource caught in
// mid-block then finds no stream at its next InflateStep, which ends the block.
void EndAllStreams() {
  for (auto& [resource, inflate] : Streams()) {
    inflateEnd(&inflate->stream);
  }
  Streams().clear();
}
const tol::StateResetRegistrar kReset("packed resource inflate streams", &EndAllStreams);

bool IsNamedBlock(s32 block) { return block == 2 || block == 5; }

// The mode picks between two allocators of the same kind of memory, and the block number picks the
// kind. Note that the two 64-byte aligned calls take their arguments in opposite order.
u32 AllocateBlock(s32 block, u32 size, bool allocation_mode) {
  if (IsNamedBlock(block)) {
    return allocation_mode ? AllocateSecondaryPages(size) : AllocateSecondaryPagesFromTop(size);
  }
  return allocation_mode ? AllocateAligned(64, size) : AllocateLoadBuffer(size, 64);
}

// The mode is not needed here, but the block number must be the one the buffer was allocated for,
// as it alone chooses which memory the address goes back to.
void FreeBlock(s32 block, u32 address) {
  if (IsNamedBlock(block)) {
    FreeSecondary(address);
  } else {
    FreeAligned(address);
  }
}

// The two positions come in as guest addresses because the host stream holds host pointers, which
// mean nothing in the guest record.
void MirrorStream(PackedBlockResource& r, const z_stream& s, u32 next_in, u32 next_out) {
  r.stream.nextIn = next_in;
  r.stream.availIn = s.avail_in;
  r.stream.totalIn = static_cast<u32>(s.total_in);
  r.stream.nextOut = next_out;
  r.stream.availOut = s.avail_out;
  r.stream.totalOut = static_cast<u32>(s.total_out);
  r.stream.adler = static_cast<u32>(s.adler);
  r.stream.dataType = s.data_type;
}

// The block's end: it is good only when its stream ended with exactly the
// unpacked size; otherwise it is treated as absent, like a block whose
// buffer could not be obtained.
void FinishBlock(u32 resource, HostInflate& h) {
  PackedBlockResource& r = ResourceAt(resource);
  const s32 block = r.currentBlock;
  UiBlockSlot& slot = r.dataSet.blocks[block];
  // All three tests are needed. With slot.size 1000, a stream that ends after 900 bytes fails on
  // the size, and one that has given 1000 bytes but never reached its end mark fails on `ended`.
  const bool complete = h.progress.ended && !h.progress.failed && static_cast<u32>(h.stream.total_out) == slot.size;
  if (!complete) {
    TOL_LOG_ERROR(GetCoreLogCategory(),
                  "Packed resource {:08X}: block {} unpacked to {} of {} bytes ({}); the block is left out",
                  u32{r.identifier}, block, static_cast<u32>(h.stream.total_out), u32{slot.size},
                  h.progress.failed ? "damaged stream" : "stream not complete");
    if (slot.address != 0) {
      FreeBlock(block, slot.address);
    }
    slot.address = 0;
    slot.size = 0;
    r.output = 0;
  }
  // This destroys `h`, so neither this function nor its caller may touch it afterwards.
  EndStream(resource);
}

}  // namespace

// Any block but 2 gets the second name, so callers pass only 2 or 5. Identifier 0x1A2B gives
// 00001A2B.pk2. Publishing and unloading both build the name anew, so the identifier must not
// change between them.
std::string PackedBlockName(u32 block, u32 identifier) {
  return block == 2 ? fmt::format("{:08X}.pk2", identifier) : fmt::format("{:08X}.pk5", identifier);
}

// guest 0x82488300
void PackedBlockResource::LoadCompressedBlock(u32 resource, s32 block) {
  PackedBlockResource& r = ResourceAt(resource);
  // Set before the range check, so that a call with 6 records that all blocks are done.
  r.currentBlock = block;
  if (block >= static_cast<s32>(kPackedBlockCount) || block < 0) {
    return;
  }
  EndStream(resource);  // a block left unfinished gives its stream up
  r.bounce = IsNamedBlock(block) ? 1 : 0;
  r.output = 0;
  // Every early return below leaves remaining and the slot at 0. The next InflateStep then answers
  // 1 at once, and Advance goes on to the following block.
  r.remaining = 0;
  UiBlockSlot& slot = r.dataSet.blocks[block];
  slot.address = 0;
  slot.size = 0;

  const u32 file = r.fileImage;
  u32 file_size = 0;
  if (!LoadedBlockSize(file, &file_size) || file_size < kPackedTableSize) {
    TOL_LOG_ERROR(GetCoreLogCategory(),
                  "Packed resource {:08X}: file image {:08X} is not a loaded file of at "
                  "least {} bytes; block {} is left out",
                  u32{r.identifier}, file, kPackedTableSize, block);
    return;
  }
  const PackedBlockEntry entry = *Translate<PackedBlockEntry>(file + static_cast<u32>(block) * 12);
  const u32 unpacked = entry.unpacked;
  if (unpacked == 0) {
    return;
  }
  const u32 offset = entry.offset;
  const u32 packed = entry.packed;
  // Testing the offset first keeps the subtraction from wrapping, and subtracting avoids a 32-bit
  // sum that could wrap. In a 120-byte file, offset 100 with 50 packed bytes fails, as only 20 are
  // left.
  if (offset > file_size || packed > file_size - offset) {
    TOL_LOG_ERROR(GetCoreLogCategory(),
                  "Packed resource {:08X}: block {} at +{} of {} bytes lies outside the "
                  "{}-byte file; the block is left out",
                  u32{r.identifier}, block, offset, packed, file_size);
    return;
  }
  // The rounding below adds 63: a size of 0xFFFFFFC1 would wrap to 0 and ask for an empty buffer.
  if (unpacked > 0xFFFFFFFFu - 63) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Packed resource {:08X}: block {} of {} bytes is too large; left out",
                  u32{r.identifier}, block, unpacked);
    return;
  }
  // Rounded up to whole 64-byte units: 100 bytes take 128.
  const u32 buffer = AllocateBlock(block, (unpacked + 63) & ~63u, r.allocationMode != 0);
  if (buffer == 0) {
    return;
  }
  auto h = std::make_unique<HostInflate>();
  if (inflateInit(&h->stream) != Z_OK) {
    // The slot does not hold the buffer yet, so an unload could not find it; it has to be freed
    // here.
    FreeBlock(block, buffer);
    return;
  }
  h->stream.next_out = Translate<Bytef>(buffer);
  h->stream.avail_out = unpacked;  // the unpacked size, not the rounded one
  h->blockEnd = buffer + unpacked;
  r.remaining = packed;
  r.input = file + offset;
  r.output = buffer;
  r.stream = GuestZStream{};
  MirrorStream(r, h->stream, 0, buffer);
  slot.address = buffer;
  slot.size = unpacked;
  Streams()[resource] = std::move(h);
}
GUEST_FUNCTION(0x82488300, PackedBlockResource::LoadCompressedBlock);

// guest 0x824880C0
u32 PackedBlockResource::InflateStep(u32 resource) {
  PackedBlockResource& r = ResourceAt(resource);
  for (u32 pass = 0; pass < kInflateSlicesPerStep; ++pass) {
    if (r.currentBlock > 5 || r.currentBlock < 0 || r.remaining == 0) {
      continue;
    }
    auto it = Streams().find(resource);
    if (it == Streams().end()) {
      r.remaining = 0;  // no stream to feed: the block ends as it is
      return 1;
    }
    HostInflate& h = *it->second;
    const u32 n = r.remaining < kInflateSlice ? u32{r.remaining} : kInflateSlice;
    const u32 slice = r.input;
    h.stream.next_in = Translate<Bytef>(slice);
    h.stream.avail_in = n;
    // Input and remaining move on by the whole slice, whatever zlib took from it; bytes it left
    // are not offered again in a later pass.
    r.input = slice + n;
    // zlib's answers are kept: the game ignored them.
    if (r.bounce == 0) {
      InflateHeld(h.stream, h.progress);
    } else {
      std::array<u8, kInflateSlice> bounce;
      u32 cursor = r.output;
      InflateThroughBounce(h.stream, bounce, cursor, h.blockEnd, h.progress);
      r.output = cursor;
    }
    // A bounced block's position is the cursor just written back. For the others r.output stays at
    // the buffer's start, so the position is worked out from the total.
    const u32 next_out = r.bounce != 0
                             ? u32{r.output}
                             : u32{r.dataSet.blocks[r.currentBlock].address} + static_cast<u32>(h.stream.total_out);
    MirrorStream(r, h.stream, slice + (n - h.stream.avail_in), next_out);
    r.remaining = r.remaining - n;
    if (h.progress.failed) {
      r.remaining = 0;  // the rest of a damaged stream is not fed
    }
    if (r.remaining == 0) {
      FinishBlock(resource, h);
      return 1;
    }
  }
  return r.remaining == 0 ? 1 : 0;
}
GUEST_FUNCTION(0x824880C0, PackedBlockResource::InflateStep);

// To be called only until IsLoaded answers 1. At block 6 nothing remains, so InflateStep answers 1
// again and currentBlock would become 7, which neither IsLoaded nor Publish accepts.
void PackedBlockResource::Advance(u32 resource) {
  if (InflateStep(resource) == 1) {
    LoadCompressedBlock(resource, ResourceAt(resource).currentBlock + 1);
  }
}

u32 PackedBlockResource::IsLoaded(u32 resource) { return ResourceAt(resource).currentBlock == 6 ? 1 : 0; }

void PackedBlockResource::Begin(u32 resource, u32 file_image, u32 identifier, u8 allocation_mode) {
  PackedBlockResource& r = ResourceAt(resource);
  ClearChunkReadState(resource + offsetof(PackedBlockResource, dataSet));
  // Mode and file image must be in place before the call below, which reads both. Begin also has
  // to come before Append: it zeroes `next`, which would cut off the records behind a linked one.
  r.allocationMode = allocation_mode;
  r.fileImage = file_image;
  r.identifier = identifier;  // before the first block, so that its log lines name the resource
  LoadCompressedBlock(resource, 0);
  r.next = 0;
}

void PackedBlockResource::Append(u32 resource) {
  ResourceAt(resource).next = 0;
  // `link` is the address of a pointer, first the head and then a record's `next`, so an empty
  // list needs no case of its own. A record may be appended once only: appending B again to A, B
  // would store B in its own `next` and close a loop.
  u32 link = kPackedResourceListHead;
  while (Load<u32>(link) != 0) {
    link = Load<u32>(link) + offsetof(PackedBlockResource, next);
  }
  Store<u32>(link, resource);
}

// guest 0x82487FD8
void PackedBlockResource::RemoveFromList(u32 resource) {
  // Walks the pointers rather than the records, so the head is unlinked like any other. A resource
  // not in the list changes nothing.
  for (u32 link = kPackedResourceListHead; Load<u32>(link) != 0;
       link = Load<u32>(link) + offsetof(PackedBlockResource, next)) {
    if (Load<u32>(link) == resource) {
      Store<u32>(link, ResourceAt(resource).next);
      return;
    }
  }
}
GUEST_FUNCTION(0x82487FD8, PackedBlockResource::RemoveFromList);

u32 PackedBlockResource::FindById(u32 identifier) {
  for (u32 r = Load<u32>(kPackedResourceListHead); r != 0; r = ResourceAt(r).next) {
    if (ResourceAt(r).identifier == identifier) {
      return r;
    }
  }
  return 0;
}

// Meaningful once the block's turn is over: before that, a block present in the table has no
// buffer yet and counts as missing. A block number out of range is never missing.
bool PackedBlockResource::BlockMissing(u32 resource, s32 block) {
  const PackedBlockResource& r = ResourceAt(resource);
  if (block < 0 || block >= static_cast<s32>(kPackedBlockCount)) {
    return false;
  }
  if (r.dataSet.blocks[block].address != 0) {
    return false;
  }
  u32 file_size = 0;
  if (!LoadedBlockSize(r.fileImage, &file_size) || file_size < kPackedTableSize) {
    return true;
  }
  return Translate<PackedBlockEntry>(r.fileImage + static_cast<u32>(block) * sizeof(PackedBlockEntry))->unpacked != 0;
}

namespace {

u32 DataSetOf(u32 resource) { return resource + offsetof(PackedBlockResource, dataSet); }
u32 TextureIndexOf(u32 resource) { return DataSetOf(resource) + offsetof(UiDataSet, textureIndex); }

// The named block's name as a guest text, for as long as the frame lives.
struct GuestName {
  GuestStackFrame frame{kUiNamedRecordNameCapacity};
  GuestName(u32 block, u32 identifier) {
    const std::string name = PackedBlockName(block, identifier);
    // Leaves room for the closing 0 if the name has to be cut.
    const u32 length = static_cast<u32>(std::min<size_t>(name.size(), kUiNamedRecordNameCapacity - 1));
    tol::memory::Write(frame.address(), name.data(), length);
    Store<u8>(frame.address() + length, 0);
  }
  u32 address() const { return frame.address(); }
};

}  // namespace

// guest 0x824881D0
void PackedBlockResource::Publish(u32 resource) {
  PackedBlockResource& r = ResourceAt(resource);
  if (r.currentBlock != 6 || r.dataSet.published != 0) {
    return;
  }
  r.dataSet.publishing = 1;
  // The game cleared the pointer afterwards; a publication inside another
  // one (or an unload) gives the outer one back its data set.
  const u32 previous = CurrentUiDataSet().get();
  CurrentUiDataSet().get() = DataSetOf(resource);
  const UiBlockSlot* b = r.dataSet.blocks;
  // Pair 0 stands for blocks 0, 1 and 2, pair 3 for 3, 4 and 5. The named block is added first, so
  // it is in the index by the time the chunk stream is walked, and it is added even when the
  // stream or its companion is absent.
  for (u32 pair : {0u, 3u}) {
    const u32 named = pair + 2;
    if (b[named].address != 0) {
      GuestName name(named, r.identifier);
      UiTextureIndex::AddNamed(TextureIndexOf(resource), b[named].address, name.address(), b[named].size);
    }
    if (b[pair].address != 0 && b[pair + 1].address != 0) {
      LoadChunkStream({b[pair].address, b[pair].size}, {b[pair + 1].address, b[pair + 1].size});
    }
  }
  r.dataSet.published = 1;
  CurrentUiDataSet().get() = previous;
}
GUEST_FUNCTION(0x824881D0, PackedBlockResource::Publish);

// guest 0x824884E0
void UnloadTextResources(u32 resource) {
  PackedBlockResource& r = ResourceAt(resource);
  // Has to come before the buffers are freed, as the host stream still points into the current
  // one.
  EndStream(resource);  // unloaded before it was loaded: the inflation stops
  const u32 previous = CurrentUiDataSet().get();
  CurrentUiDataSet().get() = DataSetOf(resource);
  UiBlockSlot* b = r.dataSet.blocks;
  for (u32 pair : {0u, 3u}) {
    // Only a pair that was published: a stream whose companion block is
    // missing or damaged was never walked, and its chunks never checked.
    if (b[pair].address != 0 && b[pair + 1].address != 0 && r.dataSet.published != 0) {
      UnloadChunkStream({b[pair].address, b[pair].size});
    }
    if (b[pair + 2].address != 0) {
      GuestName name(pair + 2, r.identifier);
      UiTextureIndex::EraseNamed(TextureIndexOf(resource), name.address());
    }
  }
  CurrentUiDataSet().get() = previous;
  // Runs after the withdrawal above, which still needs the chunk stream in its buffer. It covers
  // all six slots, published or not, so an unload halfway through loading frees what was allocated
  // so far.
  for (u32 d = 0; d < kPackedBlockCount; ++d) {
    if (b[d].address != 0) {
      FreeBlock(static_cast<s32>(d), b[d].address);
      b[d].address = 0;
    }
  }
  r.output = 0;
  if (r.dataSet.keyTracks.records != 0) {
    r.dataSet.keyTracks.count = 0;
    r.dataSet.keyTracks.records = 0;
  }
  UiTextureIndex::Clear(TextureIndexOf(resource));
}
GUEST_FUNCTION(0x824884E0, UnloadTextResources);
