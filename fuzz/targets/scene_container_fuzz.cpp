// Scene containers as a loader leaves them: the input in a block of
// allocator A, its offsets turned into addresses that stay inside it, then
// every group of its table instantiated into an object list (models and
// bare instances by name, without starting tracks) and the list destroyed. Whatever the
// counts and pointers say, nothing is read outside guest memory's checks,
// and the list's teardown gives back every block the instantiation took.

#include "fuzz/fuzz_support.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/world/objects/model_instantiation.h"
#include "testing/scene_container_file.h"

namespace {

void SetUp() { InitGlobalAllocators(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  if (size < 4) {
    return 0;
  }
  const u32 file = orv::fuzz::InAllocatorA({data, size});
  HoldingAllocation block;
  if (file == 0 || !FindHoldingAllocation(file, &block)) {
    return 0;
  }
  const u32 length = static_cast<u32>(size);
  auto holds = [file, length](u32 address, u32 bytes) {
    return address >= file && u64{address} + bytes <= u64{file} + length;
  };
  const u32 container = file + Load<u32>(file);
  // A loader refuses a file whose pointers lead outside it or name a record
  // that does not fit in it.
  bool outside = false;
  orv::testing::ForEachContainerPointer(container, length, holds, [&](u32 word, u32 bytes) {
    const u32 offset = Load<u32>(word);
    if (offset != 0) {
      outside = outside || !holds(file + offset, bytes);
      Store<u32>(word, file + offset);
    }
    return Load<u32>(word);
  });
  if (outside) {
    return 0;
  }
  const orv::fuzz::HeapUsage before = orv::fuzz::UsageOfAllocatorA();
  const u32 lists = AllocateMemory(sizeof(ObjectLists));
  if (lists == 0) {
    return 0;
  }
  ObjectLists& record = *Translate<ObjectLists>(lists);
  ObjectLists::Init(&record);
  ObjectLists::InstantiateGroups(&record, holds(container, 24) ? container : 0u, 0, 0, 0);
  ObjectLists::DestroyAll(&record);
  FreeMemory(lists);
  if (!(orv::fuzz::UsageOfAllocatorA() == before)) {
    orv::fuzz::Fail("destroying the instantiated lists did not give back every block");
  }
  return 0;
}
