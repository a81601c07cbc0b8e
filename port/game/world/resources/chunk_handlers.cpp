/*
 * Keeps the class chosen for each chunk code, creates the handlers that carry those classes, and
 * walks scene-data spans calling them. Registration copies a code's current class into a one-word
 * handler object and stores its address in a registry map. The walks look up each header's code
 * there and call the handler through its class table, stepping over codes without a handler. Sizes
 * come from the data itself, so they are checked before each step, and a bad one ends the walk
 * with a log line.
 */
#include "port/game/world/resources/chunk_handlers.h"

#include "port/game/core/classes/guest_code_call.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/world/resources/relocation_types.h"

namespace {

// The position of a code here is also its index in the class array below, so the two stay
// parallel.
constexpr std::array<u32, 10> kChunkCodes = {kChunkKfrm, kChunkScne, kChunkObjs, kChunkFont, kChunkText,
                                             kChunkPtex, kChunkFore, kChunkColi, kChunkBdat, kChunkLogc};

GuestGlobal<std::array<be<u32>, kChunkCodes.size()>> g_handler_classes("ChunkHandler classes");

void IgnoreChunk() {}

// Four entries cover byte offsets 0, 4, 8 and 12, so the load, finish and release slots can all be
// called.
const GuestClassTable<4> kIgnoringHandlerClass("ChunkHandler ignoring class",
                                               {GUEST_CLASS_ENTRY(IgnoreChunk), GUEST_CLASS_ENTRY(IgnoreChunk),
                                                GUEST_CLASS_ENTRY(IgnoreChunk), GUEST_CLASS_ENTRY(IgnoreChunk)});

int CodeIndex(u32 code) {
  for (size_t i = 0; i < kChunkCodes.size(); ++i) {
    if (kChunkCodes[i] == code) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// A failed allocation passes through as 0, which the walks treat as no handler.
u32 NewHandler(u32 code, u32 block) {
  if (block != 0) {
    Store<u32>(block, ChunkHandlerClass(code));
  }
  return block;
}

// The map answers a missing key with its head node, so that node must be ruled out before a value
// is read.
u32 FindIn(const OrderedMap& map, u32 code) {
  u32 node = map.Find(code);
  return node == map.Head() ? 0 : Load<u32>(node + offsetof(OrderedMapNode, value));
}

// Takes the high byte first, so 0x4B46524D reads "KFRM". Unprintable bytes become '?', which keeps
// damaged codes from garbling the log.
std::string CodeText(u32 code) {
  std::string s(4, '?');
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>(code >> (24 - 8 * i));
    s[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return s;
}

// A chunk of at least `minimum` bytes that lies wholly inside [p, end):
// reads its size word, or logs why the walk stops there.
bool ChunkFits(const char* walk, u32 p, u32 end, u32 minimum, u32& size) {
  if (end - p < minimum) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "{} walk: {} bytes left at {:08X}, a chunk needs {}; the walk stops", walk,
                  end - p, p, minimum);
    return false;
  }
  size = Load<u32>(p + 4);
  // The lower bound guarantees that a walk moves forward; the upper bound keeps it from jumping
  // over the end, which the loops test only for equality. Comparing with the bytes left avoids
  // adding size to p, a sum that could wrap.
  if (size < minimum || size > end - p) {
    TOL_LOG_ERROR(GetCoreLogCategory(),
                  "{} walk: chunk '{}' at {:08X} gives size {} with {} bytes left; the walk stops", walk,
                  CodeText(Load<u32>(p)), p, size, end - p);
    return false;
  }
  return true;
}

bool SpanValid(const char* walk, ChunkSpan span) {
  // The sum is taken in 64 bits so that it cannot wrap. A span may end exactly at 4 GiB:
  // 0xFFFFFFF0 + 16 makes the 32-bit end 0, and the walks still work because they use != and
  // unsigned subtraction.
  if (span.address == 0 || u64{span.address} + span.size > 0x100000000ull) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "{} walk: span {:08X}+{} is not in memory; nothing is walked", walk,
                  span.address, span.size);
    return false;
  }
  return true;
}

}  // namespace

// Affects only handlers registered later, as existing ones hold their own copy of the class.
// Unknown codes are ignored, and a class of 0 returns the code to the ignoring class.
void SetChunkHandlerClass(u32 code, u32 class_table) {
  int i = CodeIndex(code);
  if (i >= 0) {
    g_handler_classes.get()[i] = class_table;
  }
}

u32 ChunkHandlerClass(u32 code) {
  int i = CodeIndex(code);
  if (i < 0) {
    return 0;
  }
  u32 table = g_handler_classes.get()[i];
  return table != 0 ? table : kIgnoringHandlerClass.address();
}

void RegisterAssetChunkHandler(u32 code) { RegisterAssetChunkHandler(code, ChunkHandlerClass(code)); }

void RegisterAssetChunkHandlers() {
  for (u32 code : {kChunkKfrm, kChunkScne, kChunkObjs, kChunkFont, kChunkText}) {
    RegisterAssetChunkHandler(code);
  }
}

void RegisterSceneChunkHandlers() {
  OrderedMap map = SceneDataChunkRegistry::Map();
  for (u32 code : {kChunkFore, kChunkColi, kChunkBdat, kChunkLogc}) {
    // A present code keeps its first handler. The game allocated a handler
    // first and dropped it for a code already registered.
    if (map.Find(code) == map.Head()) {
      u32 handler = NewHandler(code, AllocatorA().Allocate(sizeof(ChunkHandler), 0));
      map.InsertNode(map.AllocateNode(code, handler));
    }
  }
  for (u32 type : kSceneRelocationTypes) {
    // A type that is already present keeps its routine; the others are entered with routine 0.
    if (RelocationTypes::Find(type) == 0) {
      RelocationTypes::Register(type, 0);
    }
  }
}

u32 FindSceneDataChunkHandler(u32 code) { return FindIn(SceneDataChunkRegistry::Map(), code); }

void SceneDataChunks::DispatchAll(ChunkSpan a, ChunkSpan b) {
  if (a.size == 0 || !SpanValid("Scene-data chunk", a)) {
    return;
  }
  const u32 end = a.address + a.size;
  u32 h = a.address;
  while (h != end) {
    u32 h_size = 0;
    if (!ChunkFits("Scene-data chunk", h, end, kChunkPayloadOffset, h_size)) {
      return;
    }
    u32 d = h + h_size;
    u32 d_size = 0;
    // The data chunk is checked before the handler is looked up, so a header whose partner is
    // absent or damaged is never half loaded.
    if (!ChunkFits("Scene-data chunk", d, end, kCompanionDataOffset, d_size)) {
      return;
    }
    u32 handler = FindSceneDataChunkHandler(Load<u32>(h));
    if (handler != 0) {
      CallClassSlotIfKnown(handler, ChunkHandler::kLoadSlot, h + kChunkPayloadOffset, d + kCompanionDataOffset);
      CallClassSlotIfKnown(handler, ChunkHandler::kFinishSlot, h + kChunkPayloadOffset, Load<u32>(h + 8), b.address);
    }
    h = d + d_size;
  }
}

// Unlike the dispatch, this steps one chunk at a time. Data chunks are looked up by their own code
// too, so a pair whose two chunks carry a registered code gets two release calls.
void SceneDataChunks::ReleaseAll(ChunkSpan a, ChunkSpan /*b*/) {
  if (a.size == 0 || !SpanValid("Scene-data chunk", a)) {
    return;
  }
  const u32 end = a.address + a.size;
  u32 p = a.address;
  while (p != end) {
    u32 size = 0;
    if (!ChunkFits("Scene-data chunk", p, end, kChunkPayloadOffset, size)) {
      return;
    }
    u32 handler = FindSceneDataChunkHandler(Load<u32>(p));
    if (handler != 0) {
      CallClassSlotIfKnown(handler, ChunkHandler::kReleaseSlot, p + kChunkPayloadOffset, Load<u32>(p + 8));
    }
    p += size;
  }
}
