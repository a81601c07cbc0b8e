/*
 * Builds the definition reader's objects in memory the caller provides: a shared helper clears the
 * object and writes its named header, and the Construct methods then add the fields that are not
 * zero. The voice pool's entries are allocated separately by SetEntryCount.
 */
#include "port/game/sound/definitions/defined_objects.h"

#include <cstring>

#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/service/memory_arena.h"

namespace {

template <typename T>
T& At(u32 object) {
  return *Translate<T>(object);
}

// The base header with identifier 0, the rest of the object cleared.
void Header(u32 object, u32 size, u32 type_name_id) {
  // Has to come first, since clearing later would wipe the header.
  std::memset(Translate<u8>(object), 0, size);
  NamedObject::ConstructBase(object, 0);
  At<NamedObject>(object).typeNameId = type_name_id;
}

}  // namespace

u32 DefinedObjectA::Construct(u32 object) {
  Header(object, kSize, DefinedObjectATypeId());
  return object;
}

u32 DefinedObjectB::Construct(u32 object) {
  Header(object, kSize, DefinedObjectBTypeId());
  return object;
}

u32 DefinedObjectC::Construct(u32 object) {
  Header(object, kSize, DefinedObjectCTypeId());
  return object;
}

u32 DefinedObjectD::Construct(u32 object, u32 owner) {
  Header(object, kSize, NamedObjectTypeId());
  At<DefinedObjectD>(object).owner = owner;
  return object;
}

u32 DefinedObjectD::SetEntryCount(u32 object, s32 n) {
  DefinedObjectD& d = At<DefinedObjectD>(object);
  // Worked out in 64 bits so that a large count cannot wrap: 0x0FFFFFFF entries take 0xFFFFFFF0
  // bytes and pass, 0x10000000 would take 2^32 and are refused.
  const u64 bytes = static_cast<u64>(static_cast<s64>(n)) * kEntrySize;
  if (n < 0 || bytes > 0xFFFFFFFFull) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Voice pool {:08X}: entry count {} refused; no entries made", object, n);
    return 0;
  }
  const u32 entries = n == 0 ? 0 : AllocateFrameworkMemory(static_cast<u32>(bytes));
  d.entries = entries;
  // Keeps count at 0 whenever there is no array behind it.
  d.count = entries == 0 ? 0 : n;
  if (entries != 0) {
    std::memset(Translate<u8>(entries), 0, static_cast<size_t>(bytes));
  }
  return 0;
}

u32 ChainRecord::Construct(u32 object) {
  Header(object, kSize, ChainRecordTypeId());
  ChainRecord& r = At<ChainRecord>(object);
  r.unit = 1.0f;
  r.value = 1.0f;
  return object;
}
