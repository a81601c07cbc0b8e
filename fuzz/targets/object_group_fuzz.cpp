// Sound groups loaded in place: a group record, its member chain and its
// member records from the input, fenced off behind, fixed up against the
// block that holds them. Whatever the input, the group then holds a chain
// of exactly its count of nodes, every node and member record inside the
// block, or no members at all.

#include "fuzz/fuzz_support.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/objects/owned_object_group.h"
#include "port/game/sound/service/service_object.h"
#include "port/generated/default/port_addresses.h"
#include "testing/bare_registry.h"
#include "testing/guest_guards.h"
#include "testing/image_builder.h"

namespace {

constexpr u32 kRegistry = orv::testing::kScratchStart;
constexpr u32 kTable = kRegistry + 0x400;

// A registry without objects: every member identifier resolves to none.
void SetUp() { orv::testing::InstallBareRegistry(kRegistry, kTable); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  orv::fuzz::InputReader in(data, size);
  const u8 options = in.U8();
  const auto bytes = in.Rest();
  if (bytes.empty()) {
    return 0;
  }
  orv::testing::GuardedInput input(bytes, 4);
  const u32 group = input.address();
  const RecordBlock block{group, group + input.size()};
  // Offsets from the block's start, or (option bit 0) stored as addresses.
  const u32 delta = (options & 1) != 0 ? 0u : group;
  if (OwnedObjectGroup::FixUpAfterLoadWithin(group, delta, kRegistry, block) != 0) {
    return 0;
  }
  const PooledList& list = Translate<OwnedObjectGroup>(group)->members;
  if (list.count < 0) {
    orv::fuzz::Fail("an accepted group has a negative member count");
  }
  u32 node = list.sentinel;
  if (node == 0u) {
    orv::fuzz::Fail("an accepted group has no list head");
  }
  const bool fresh_head = !block.Holds(node, sizeof(PooledListNode));
  for (s32 i = 0; i < list.count; ++i) {
    node = Translate<PooledListNode>(node)->next;
    if (fresh_head || !block.Holds(node, sizeof(PooledListNode))) {
      orv::fuzz::Fail("an accepted group's chain leaves its block");
    }
    const u32 entry = Translate<PooledListNode>(node)->value;
    if (entry != 0u && !block.Holds(entry, sizeof(GroupEntry))) {
      orv::fuzz::Fail("an accepted group's member record lies outside its block");
    }
  }
  if (Translate<PooledListNode>(node)->next != 0u) {
    orv::fuzz::Fail("an accepted group's chain is longer than its count");
  }
  // The walks of play see the same chain.
  OwnedObjectGroup::QueryMembers(group);
  OwnedObjectGroup::FindNode(group, 0x41);
  return 0;
}
