// World files of the node family: a file from the input, held in a block of
// allocator A as the resource manager leaves it, loaded into a set, which is
// destroyed with the reader. A load that succeeds or fails gives back every
// block it took.

#include <fmt/format.h>

#include "fuzz/fuzz_support.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/world/nodes/node_set_reader.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

void SetUp() { InitGlobalAllocators(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  const orv::fuzz::HeapUsage before = orv::fuzz::UsageOfAllocatorA();
  const u32 file = orv::fuzz::InAllocatorA({data, size});
  const u32 reader = AllocateMemory(sizeof(NodeSetReader));
  if (file == 0 || reader == 0) {
    return 0;
  }
  NodeSetReader::Construct(reader);
  const u32 set = NodeSetReader::Load(reader, file, static_cast<u32>(size), 0, 1);
  FreeMemory(file);
  NodeSetReader::Destruct(reader);
  if (set != 0) {
    TypeNodeSet::DeletingDestructor(set, 1);
  }
  FreeMemory(reader);
  const orv::fuzz::HeapUsage now = orv::fuzz::UsageOfAllocatorA();
  if (!(now == before)) {
    orv::fuzz::Fail(fmt::format("a world load left {} bytes in {} blocks (was {} in {})", now.bytes, now.blocks,
                                before.bytes, before.blocks));
  }
  return 0;
}
