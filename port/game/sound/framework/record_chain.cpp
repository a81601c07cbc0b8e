#include "port/game/sound/framework/record_chain.h"

#include "port/game/core/classes/guest_code_call.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/framework/type_names.h"
#include "port/generated/default/port_addresses.h"

namespace {

RecordChain& C(u32 chain) { return *Translate<RecordChain>(chain); }
PooledListNode& N(u32 node) { return *Translate<PooledListNode>(node); }

// The walk all four routines share: from the sentinel, each later node once,
// in list order, stepping over nodes without an object. The step answers
// true to end the walk there. A list holding more nodes than the count said
// at the start, or a cycle, would never end: such a walk stops after that
// many nodes and says so.
template <typename Step>
void Walk(u32 chain, const char* routine, Step step) {
  RecordChain& c = C(chain);
  const u32 limit = static_cast<u32>(static_cast<s32>(c.list.count));
  c.list.cursor = c.list.sentinel;
  c.list.previous = c.list.sentinel;
  u32 visited = 0;
  while (true) {
    const u32 node = c.list.cursor;
    if (node == 0) {
      return;
    }
    c.list.previous = node;
    c.list.cursor = N(node).next;
    if (c.list.cursor == 0 || c.list.count == 0) {
      return;
    }
    if (visited == limit) {
      TOL_LOG_WARN(GetCoreLogCategory(),
                   "{}: the chain at {:08X} holds more nodes than its count of {} (or a cycle); the walk stops",
                   routine, chain, limit);
      return;
    }
    ++visited;
    const u32 object = N(c.list.cursor).value;
    if (object != 0 && step(c, object)) {
      return;
    }
  }
}

void LowerTo(u32 address, u32 value) {
  if (Load<u32>(address) > value) {
    Store<u32>(address, value);
  }
}

const StaticInitialiserRegistrar g_second_random(0x823C9D40, &InitSecondRandomGenerator);

}  // namespace

// guest 0x823C9D68
void RecordChain::DestroyAll(u32 chain) {
  Walk(chain, "RecordChain::DestroyAll", [](RecordChain& c, u32 object) {
    CallClassSlotIfKnown(object, 0, 0u);
    if (c.list.sentinel != 0) {
      const u32 position = c.list.previous;
      N(position).next = N(c.list.cursor).next;
      c.list.cursor = position;
      c.list.count = c.list.count - 1;
    }
    return false;
  });
}
GUEST_FUNCTION(0x823C9D68, RecordChain::DestroyAll);

// guest 0x823C9E50
void RecordChain::ResetCursors(u32 chain) {
  Walk(chain, "RecordChain::ResetCursors", [](RecordChain& c, u32 object) {
    const u32 value = c.resetValue;
    Store<u32>(object + kFirstPosition, value);
    LowerTo(object + kFirstLimit, value);
    Store<u32>(object + kSecondPosition, value);
    LowerTo(object + kSecondLimit, value);
    return false;
  });
}
GUEST_FUNCTION(0x823C9E50, RecordChain::ResetCursors);

// guest 0x823C9F08
void RecordChain::ClearCursors(u32 chain) {
  Walk(chain, "RecordChain::ClearCursors", [](RecordChain&, u32 object) {
    Store<u32>(object + kFirstLimit, 0);
    Store<u32>(object + kSecondLimit, 0);
    return false;
  });
}
GUEST_FUNCTION(0x823C9F08, RecordChain::ClearCursors);

// guest 0x823C9F98
u32 RecordChain::FindById(u32 chain, u32 id) {
  u32 found = 0;
  Walk(chain, "RecordChain::FindById", [&](RecordChain&, u32 object) {
    if (Load<u32>(object + 8) == id) {
      found = object;
      return true;
    }
    return false;
  });
  return found;
}
GUEST_FUNCTION(0x823C9F98, RecordChain::FindById);

// guest 0x823C9D58
u32 GetFrameworkDefaultRecord() { return kFrameworkDefaultRecord; }
GUEST_FUNCTION(0x823C9D58, GetFrameworkDefaultRecord);

RandomState& SecondRandom() { return *Translate<RandomState>(kSecondRandomAddress); }

// guest 0x823C9D40
void InitSecondRandomGenerator() { SecondRandom().index = kRandomUnseeded; }
GUEST_FUNCTION(0x823C9D40, InitSecondRandomGenerator);
