#include "port/game/world/chunks/asset_chunks.h"

#include <string>

#include "port/game/core/classes/guest_code_call.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"

namespace {

std::string TagText(u32 tag) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((tag >> shift) & 0xFF);
    text.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  }
  return text;
}

// The chunk at `at` when it lies whole inside [at, end): its header and
// payload fit and its size reaches a next header. Logs why not.
bool ChunkFits(u32 at, u32 end, u32* size) {
  const u32 left = end - at;
  if (left < sizeof(ChunkHeader)) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Chunk stream: {} bytes left at {:08X}, less than a chunk header", left, at);
    return false;
  }
  if (Load<u32>(at + offsetof(ChunkHeader, magic)) != kChunkMagic) {
    return false;  // the stream's own end mark
  }
  const u32 tag = Load<u32>(at + offsetof(ChunkHeader, tag));
  const u32 chunk_size = Load<u32>(at + offsetof(ChunkHeader, size));
  // Headers and payloads are records of words: a size off the word grid
  // would leave the next header, and every payload after it, misaligned.
  if (chunk_size < sizeof(ChunkHeader) || chunk_size > left || chunk_size % 4 != 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(),
                  "Chunk stream: chunk '{}' at {:08X} gives size {}, expected a multiple of 4 from 16 to {}",
                  TagText(tag), at, chunk_size, left);
    return false;
  }
  const u32 payload = Load<u32>(at + offsetof(ChunkHeader, payloadLength));
  if (payload > chunk_size - sizeof(ChunkHeader)) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Chunk stream: chunk '{}' at {:08X} gives payload {}, expected at most {}",
                  TagText(tag), at, payload, chunk_size - 16);
    return false;
  }
  *size = chunk_size;
  return true;
}

// Ends the stream at a chunk the load walk did not hand over: the release
// walk stops at a chunk without the magic, so it releases exactly the
// chunks before it, which their handlers checked.
void EndStreamAt(u32 at) { Store<u32>(at + offsetof(ChunkHeader, magic), 0); }

bool CompanionFits(u32 at, u32 end, u32* size) {
  const u32 left = end - at;
  const u32 chunk_size = left >= 8 ? Load<u32>(at + 4) : 0;
  if (left < kCompanionHeaderSize || chunk_size < kCompanionHeaderSize || chunk_size > left) {
    TOL_LOG_ERROR(GetCoreLogCategory(),
                  "Chunk data stream: data chunk at {:08X} gives size {}, expected 20 to {} ({} bytes left)", at,
                  chunk_size, left, left);
    return false;
  }
  *size = chunk_size;
  return true;
}

}  // namespace

u32 FindAssetChunkHandler(u32 code) {
  OrderedMap map = IntMap::Map();
  if (map.Head() == 0) {
    return 0;  // nothing registered yet
  }
  const u32 node = map.LowerBound(code);
  if (node == map.Head() || map.Key(node) != code) {
    return 0;
  }
  return Translate<OrderedMapNode>(node)->value;
}

void RegisterAssetChunkHandler(u32 code, u32 class_table) {
  OrderedMap map = IntMap::Map();
  if (map.Head() == 0) {
    IntMap::Construct();  // registered before the static initialisers ran
  }
  if (map.Find(code) != map.Head()) {
    return;
  }
  const u32 handler = AllocateMemory(4);
  if (handler != 0) {
    Store<u32>(handler, class_table);
  }
  map.InsertNode(map.AllocateNode(code, handler));
}

void AssetChunks::DispatchAll(ChunkSpan stream, ChunkSpan companion) {
  if (stream.size == 0) {
    return;
  }
  const u32 end = stream.address + stream.size;
  const u32 companion_end = companion.address + companion.size;
  if ((stream.address & 3) != 0) {
    // The release walk refuses it the same way.
    TOL_LOG_ERROR(GetCoreLogCategory(), "Chunk stream at {:08X} does not start on a word; nothing is loaded",
                  stream.address);
    return;
  }
  if (end < stream.address || companion_end < companion.address) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Chunk stream at {:08X} of {} bytes runs past the address space",
                  stream.address, stream.size);
    return;
  }
  u32 p = stream.address;
  u32 q = companion.address;
  while (p != end) {
    u32 size = 0;
    u32 data_size = 0;
    if (!ChunkFits(p, end, &size)) {
      return;
    }
    if (!CompanionFits(q, companion_end, &data_size)) {
      // The game's release walk went on over the rest of the stream, whose
      // payloads no handler had checked or relocated.
      EndStreamAt(p);
      return;
    }
    const ChunkHeader& h = *Translate<ChunkHeader>(p);
    // Looked up afresh for every chunk; a code without a handler is skipped.
    if (const u32 handler = FindAssetChunkHandler(h.tag); handler != 0) {
      CallClassSlotIfKnown(handler, kChunkHandlerLoadSlot, p + 16, q + kCompanionHeaderSize);
      CallClassSlotIfKnown(handler, kChunkHandlerFinishSlot, p + 16, u32{h.payloadLength});
    }
    p += size;
    q += data_size;
  }
}

void AssetChunks::ReleaseAll(ChunkSpan stream) {
  const u32 end = stream.address + stream.size;
  if (stream.size == 0 || end < stream.address || (stream.address & 3) != 0) {
    return;
  }
  for (u32 p = stream.address; p != end;) {
    u32 size = 0;
    if (!ChunkFits(p, end, &size)) {
      return;
    }
    const ChunkHeader& h = *Translate<ChunkHeader>(p);
    if (const u32 handler = FindAssetChunkHandler(h.tag); handler != 0) {
      CallClassSlotIfKnown(handler, kChunkHandlerReleaseSlot, p + 16, u32{h.payloadLength});
    }
    p += size;
  }
}
