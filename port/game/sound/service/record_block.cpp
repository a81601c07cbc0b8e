// The record-block loader: framework records stored one after another in a
// block read from a data file, used in place. Every record is checked to
// lie inside the block before it is read, and every step to the next one
// must move forward and stay inside the block: a block from a user's disk
// that breaks either ends the walk with a log line.

#include <cstring>

#include "port/game/sound/framework/framework_types.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/objects/owned_object.h"
#include "port/game/sound/service/object_registry.h"

namespace {

enum class Kind { kBank, kLinked, kAttenuated, kGroup, kUnknown };

struct KindInfo {
  u32 linkSlot;
  // The bytes read of the record before it is stepped over.
  u32 size;
  // The record's text pointer (0 = none), or 0 for kinds without one.
  u32 textWord;
  bool takesRegistry;
};
constexpr KindInfo kInfo[] = {
    {32, 24, 12, false},                                     // bank: next is record + 24 without a text
    {40, 60, 40, true},                                      // linked record: record + 60
    {owned_object_slot::kResolveIdentifiers, 216, 0, true},  // attenuated object: record + 216
    {owned_object_slot::kResolveIdentifiers, 204, 0, true},  // owned object group: past its member chain from +192
};
constexpr u32 kGroupChainWord = 192;
constexpr u32 kChainNodeSize = 8;
constexpr u32 kChainNextWord = 4;

Kind KindOf(u32 type_name_id) {
  if (type_name_id == Load<u32>(kBankTypeWord)) return Kind::kBank;
  if (type_name_id == Load<u32>(kLinkedRecordTypeWord)) return Kind::kLinked;
  if (type_name_id == Load<u32>(kAttenuatedObjectTypeWord)) return Kind::kAttenuated;
  if (type_name_id == Load<u32>(kOwnedObjectGroupTypeWord)) return Kind::kGroup;
  return Kind::kUnknown;
}

u32 AlignUp4(u32 address) { return (address + 3u) & ~3u; }
bool Fits(u32 p, u32 size, u32 end) { return p <= end && size <= end - p; }

void Refuse(const char* what, u32 p, u32 start, u32 end) {
  TOL_LOG_WARN(GetCoreLogCategory(), "Sound record block {:08X}..{:08X}: {} at {:08X}; the rest is not loaded", start,
               end, what, p);
}

// Where the record after the one at p begins, 0 when its text or its chain
// leaves the block.
u32 NextRecord(Kind kind, u32 p, u32 start, u32 end) {
  const KindInfo& info = kInfo[static_cast<int>(kind)];
  if (kind == Kind::kGroup) {
    u32 node = Load<u32>(p + kGroupChainWord);
    if (node == 0) {
      return p + info.size;
    }
    u32 floor = p + info.size;
    while (true) {
      // Each node lies past the last, so the walk ends.
      if (node < floor || !Fits(node, kChainNodeSize, end)) {
        Refuse("a group chain leaving the block", p, start, end);
        return 0;
      }
      const u32 next = Load<u32>(node + kChainNextWord);
      if (next == 0) {
        return node + kChainNodeSize;
      }
      floor = node + kChainNodeSize;
      node = next;
    }
  }
  if (info.textWord == 0) {
    return p + info.size;
  }
  const u32 text = Load<u32>(p + info.textWord);
  if (text == 0) {
    return p + info.size;
  }
  if (text < p + info.size || text >= end) {
    Refuse("a text outside the block", p, start, end);
    return 0;
  }
  const void* nul = std::memchr(Translate<char>(text), 0, end - text);
  if (nul == nullptr) {
    Refuse("an unterminated text", p, start, end);
    return 0;
  }
  const u32 length = static_cast<u32>(static_cast<const char*>(nul) - Translate<char>(text));
  return text + length + 2;
}

}  // namespace

// guest 0x823E8C90
void ObjectRegistry::LoadRecordBlock(u32 registry, u32 start, u32 end, u32 pass) {
  if (start == 0 || end == 0 || start >= end) {
    return;
  }
  u32 p = AlignUp4(start);
  while (p < end) {
    if (!Fits(p, 8, end)) {
      Refuse("a record header cut off", p, start, end);
      return;
    }
    const u32 type_name_id = Load<u32>(p + 4);
    const Kind kind = KindOf(type_name_id);
    if (kind == Kind::kUnknown || (pass != 0 && kind != Kind::kBank)) {
      return;
    }
    const KindInfo& info = kInfo[static_cast<int>(kind)];
    if (!Fits(p, info.size, end)) {
      Refuse("a record cut off", p, start, end);
      return;
    }
    const bool linked = kind != Kind::kBank || pass != 0;
    if (linked) {
      const u32 table = FrameworkTypes::DispatchTableFor(type_name_id);
      if (table == 0) {
        Refuse("a record of a class without a table", p, start, end);
        return;
      }
      Store<u32>(p, table);
      if (info.takesRegistry) {
        GuestVirtualCall<u32>(p, info.linkSlot, start, registry);
      } else {
        GuestVirtualCall<u32>(p, info.linkSlot, start);
      }
    }
    // The record's text is checked before the registry takes the record:
    // a bank named by a text outside the block would be loaded by it.
    const u32 next = NextRecord(kind, p, start, end);
    if (next == 0) {
      return;
    }
    if (linked) {
      switch (kind) {
        case Kind::kBank:
          AddBank(registry, p);
          break;
        case Kind::kLinked:
          AddLinkedRecord(registry, p);
          break;
        default:
          InsertSorted(registry, p);
          break;
      }
    }
    p = AlignUp4(next);
  }
}
GUEST_FUNCTION(0x823E8C90, ObjectRegistry::LoadRecordBlock);
