/*
 * Converts sound records in guest memory between identifiers and record addresses, and reverses
 * their bytes for storage. The entry points without a block assume a complete record and pass on
 * to the variants that take one. There each field access is first checked against the block, so a
 * record cut short is converted as far as it reaches. Storing must follow the links before it
 * reverses bytes, and reverse before it moves the header down. The list reset, the registry
 * forwarders and the search for a holding block stand apart from that path.
 */
#include "port/game/sound/service/record_links.h"

#include <algorithm>

#include "platform/crt/crt_string.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/pooled_containers.h"
#include "port/game/sound/service/sound_framework.h"

namespace {

RecordBlock WholeRecord(u32 record) { return {record, record + StoredRecordLinks::kRecordSize}; }

// The test covers the whole field, not just its start. In a 60-byte block a word at +56 fits,
// while one at +60 starts at the end with no bytes left and is refused. Callers skip a refused
// field and go on with the next.
bool Inside(const RecordBlock& block, u32 record, u32 offset, u32 width) {
  if (block.Holds(record + offset, width)) {
    return true;
  }
  TOL_LOG_WARN(GetCoreLogCategory(), "Sound record {:08X}: field +{} lies outside its block [{:08X}, {:08X})", record,
               offset, block.start, block.end);
  return false;
}

// Reversing the loaded value reverses the bytes in memory whichever order Load and Store use:
// 0x11223344 becomes 0x44332211.
template <typename T>
void Reverse(u32 address) {
  if constexpr (sizeof(T) == 4) {
    Store<u32>(address, tol::ByteSwap(Load<u32>(address)));
  } else {
    Store<u16>(address, tol::ByteSwap(Load<u16>(address)));
  }
}

// The fields of the body from +12 and of the rest of the record, by offset
// from the record's start.
struct Field {
  u32 offset;
  u32 width;
};
constexpr Field kBodyHalves[] = {{80, 2}, {82, 2}};
constexpr Field kBodyTail[] = {{84, 4}, {88, 4}};
constexpr Field kTail[] = {{96, 4}, {100, 2}, {108, 2}, {112, 4}, {116, 4}};
constexpr u32 kBodyStart = 12;
// Seventeen words from +12 end with the one at +76, so the halves at +80 follow directly. The link
// fields +36, +48 and +52 are among these words and need no entries of their own.
constexpr u32 kBodyWords = 17;

void SwapField(u32 record, const Field& f, const RecordBlock& block) {
  if (!Inside(block, record, f.offset, f.width)) {
    return;
  }
  if (f.width == 4) {
    Reverse<u32>(record + f.offset);
  } else {
    Reverse<u16>(record + f.offset);
  }
}

// Reversal is its own inverse: a second call over the same block restores the body.
void SwapBody(u32 record, const RecordBlock& block) {
  for (u32 i = 0; i < kBodyWords; ++i) {
    SwapField(record, {kBodyStart + i * 4, 4}, block);
  }
  for (const Field& f : kBodyHalves) SwapField(record, f, block);
  for (const Field& f : kBodyTail) SwapField(record, f, block);
}

}  // namespace

void StoredRecordLinks::LinkStoredIds(u32 record, u32, u32 registry) {
  LinkStoredIdsWithin(record, WholeRecord(record), registry);
}
GUEST_FUNCTION(0x823EA620, StoredRecordLinks::LinkStoredIds);

void StoredRecordLinks::LinkStoredIdsWithin(u32 record, RecordBlock block, u32 registry) {
  // The owner's old content is overwritten unread. StoreLinksAsIdsWithin does not turn this field
  // back into an identifier.
  if (Inside(block, record, kOwner, 4)) {
    Store<u32>(record + kOwner, registry);
  }
  struct Link {
    u32 offset;
    u32 (*find)(u32, u32);
  };
  const Link links[] = {
      {kLinkedSlotEntry, ObjectRegistry::FindByIdLocked},
      {kDataRecord, ObjectRegistry::FindDataRecord},
      {kRegisteredLink, ObjectRegistry::FindById},
      {kSource, ObjectRegistry::FindById},
  };
  for (const Link& link : links) {
    if (!Inside(block, record, link.offset, 4)) {
      continue;
    }
    // The same field holds an identifier before and an address after, so a second run without
    // storing in between would search for addresses as if they were identifiers. Zero means no
    // link and is not looked up.
    if (const u32 id = Load<u32>(record + link.offset); id != 0) {
      Store<u32>(record + link.offset, link.find(registry, id));
    }
  }
}

void StoredRecordLinks::StoreLinksAsIds(u32 record, u32, u32 flag) {
  StoreLinksAsIdsWithin(record, WholeRecord(record), flag);
}
GUEST_FUNCTION(0x823EA6B0, StoredRecordLinks::StoreLinksAsIds);

void StoredRecordLinks::StoreLinksAsIdsWithin(u32 record, RecordBlock block, u32 flag) {
  for (u32 offset : {kLinkedSlotEntry, kDataRecord, kRegisteredLink, kSource}) {
    if (!Inside(block, record, offset, 4)) {
      continue;
    }
    if (const u32 linked = Load<u32>(record + offset); linked != 0) {
      Store<u32>(record + offset, Load<u32>(linked + offsetof(NamedObject, identifier)));
    }
  }
  if ((flag & 0xFF) == 0) {
    return;
  }
  // The link fields are themselves reversed here, so this has to come after the loop, which
  // follows them as addresses.
  record_order::SwapRecordFieldsWithin(record, block);
  // The class table goes: the record then starts with its type-name
  // identifier.
  if (Inside(block, record, 0, 16)) {
    // Source +4..+15 and target +0..+11 overlap, which memmove allows. The word at +12 is left
    // behind and now equals the one at +8.
    crt::memmove(record, record + 4, 12);
  }
}

namespace record_order {

void SwapRecordFields(u32 record) { SwapRecordFieldsWithin(record, WholeRecord(record)); }
GUEST_FUNCTION(0x823EA510, SwapRecordFields);

void SwapRecordBody(u32 body) {
  const u32 record = body - kBodyStart;
  SwapBody(record, WholeRecord(record));
}
GUEST_FUNCTION(0x823EA238, SwapRecordBody);

void SwapRecordFieldsWithin(u32 record, RecordBlock block) {
  SwapField(record, {4, 4}, block);
  SwapField(record, {8, 4}, block);
  SwapBody(record, block);
  for (const Field& f : kTail) SwapField(record, f, block);
}

}  // namespace record_order

void ObjectList::ResetEntryStates(u32 list_address, u32 value, u16 stamp) {
  IndexedList& list = *Translate<IndexedList>(list_address);
  // The smaller of the two bounds the walk, so a size above the capacity cannot lead past the
  // array. Slots from size on are not visited, even if an earlier one is empty.
  const s32 count = list.size <= list.capacity ? s32{list.size} : s32{list.capacity};
  for (s32 i = 0; i < count; ++i) {
    // At receives only the list, so the cursor selects the element. It is left on the last index
    // visited.
    list.cursor = i;
    const u32 element = PooledArray::At(list_address);
    if (element == 0) {
      continue;
    }
    Store<u16>(element + EntryStateFields::kStampB, stamp);
    Store<u32>(element + EntryStateFields::kWord, 0);
    if (value != 0xFFFFFFFFu) {
      if (value == 0) {
        Store<u16>(element + EntryStateFields::kStampA, stamp);
      }
      Store<u32>(element + EntryStateFields::kValue, value);
    }
  }
}
GUEST_FUNCTION(0x823E8EA8, ObjectList::ResetEntryStates);

namespace {

// The registry's operation at the slot with the caller's registers, the
// registry put in r3; 1 without a registry.
void CallRegistrySlot(PPCContext& ctx, u32 slot) {
  const u32 registry = ObjectRegistry::Instance();
  if (registry == 0) {
    ctx.r[3].u64 = 1;
    return;
  }
  const u32 target = Load<u32>(Load<u32>(registry) + slot);
  PPCFunc* function = tol::runtime::LookupFunction(target);
  if (function == nullptr) {
    tol::abi::ReportUnresolvedCall(static_cast<u32>(ctx.lr), target);
  }
  // Only r3 is replaced. The caller's other argument registers reach the operation as they were,
  // and its result goes back in r3.
  ctx.r[3].u64 = registry;
  function(ctx, tol::memory::Base());
}

}  // namespace

void ObjectSystem::CallRegistrySlot48(PPCContext& ctx, u8*) { CallRegistrySlot(ctx, 48); }
GUEST_RAW_FUNCTION(0x823EAA48, ObjectSystem::CallRegistrySlot48);
void ObjectSystem::CallRegistrySlot60(PPCContext& ctx, u8*) { CallRegistrySlot(ctx, 60); }
GUEST_RAW_FUNCTION(0x823EAA70, ObjectSystem::CallRegistrySlot60);

bool FindHoldingBlock(u32 address, RecordBlock* out) {
  const ArenaTable& table = *Translate<ArenaTable>(ArenaTable::kAddress);
  if (table.arenas != 0u) {
    for (u32 i = 0; i < table.count && i < table.capacity; ++i) {
      const u32 arena = Load<u32>(table.arenas + 4 * i);
      if (arena == 0u) {
        continue;
      }
      const MemoryArena& a = *Translate<MemoryArena>(arena);
      const u32 base = a.base;
      const u32 size = a.size;
      // Comparing the distance from the base avoids forming base + size, which can pass 32 bits.
      if (size != 0u && address >= base && address - base < size) {
        out->start = base;
        // The sum is made in 64 bits and capped: base 0xFFFFF000 with size 0x1000 gives
        // 0xFFFFFFFF, where 32 bits would wrap to 0.
        out->end = static_cast<u32>(std::min<u64>(u64{base} + size, 0xFFFFFFFFull));
        return true;
      }
    }
  }
  HoldingAllocation holding;
  if (!FindHoldingAllocation(address, &holding)) {
    return false;
  }
  out->start = holding.start;
  out->end = static_cast<u32>(std::min<u64>(holding.end(), 0xFFFFFFFFull));
  return true;
}
