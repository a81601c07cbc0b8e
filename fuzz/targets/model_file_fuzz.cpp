// Model files: the main block and the data block, each in a guarded block
// of its own, fixed up in place. A refused file leaves both blocks byte for
// byte as they were and fixes up none of its render resources; an accepted
// one has every render resource it lists accepted, its lists inside the
// block, and is refused when fixed up a second time, writing nothing.
//
// Input: a big-endian u32 size of the main block, the main block (the model
// file at its start), then the data block (seeds from the model-table
// builder's model files).

#include <vector>

#include "fuzz/fuzz_support.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/resources/model_file.h"
#include "port/game/render/resources/render_resource.h"
#include "testing/guest_guards.h"

namespace {

void SetUp() { InitGlobalAllocators(); }

std::vector<u8> Read(const orv::testing::GuardedInput& in) {
  std::vector<u8> out(in.size());
  tol::memory::Read(out.data(), in.address(), in.size());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  orv::fuzz::InputReader in(data, size);
  const u32 main_size = in.U32();
  orv::testing::GuardedInput main(in.Bytes(main_size));
  orv::testing::GuardedInput physical(in.Rest());
  const std::vector<u8> main_before = Read(main);
  const std::vector<u8> physical_before = Read(physical);
  const HoldingAllocation main_block{main.address(), main.size()};
  const HoldingAllocation physical_block{physical.address(), physical.size()};
  const u32 file = main.address();
  const u32 answer = ModelFile::FixupWithin(file, file, physical.address(), main_block, physical_block);
  if (answer == 0) {
    if (Read(main) != main_before || Read(physical) != physical_before) {
      orv::fuzz::Fail("a refused model file was written");
    }
    return 0;
  }
  if (answer != file) {
    orv::fuzz::Fail("an accepted model file answered something else");
  }
  const ModelFile& f = *Translate<ModelFile>(file);
  if (f.resourceCount != 0u && !main_block.Holds(f.resources, 4 * f.resourceCount)) {
    orv::fuzz::Fail("the relocated resource list lies outside the block");
  }
  for (u32 i = 0; i < f.resourceCount; ++i) {
    const u32 resource = Load<u32>(f.resources + 4 * i);
    if (resource != 0 && (!main_block.Holds(resource, kRenderResourceSize) || RenderResource::Failed(resource))) {
      orv::fuzz::Fail("an accepted model file lists a render resource that is outside it or was refused");
    }
  }
  // Its head now holds addresses, which lead far past the block.
  const std::vector<u8> fixed = Read(main);
  if (ModelFile::FixupWithin(file, file, physical.address(), main_block, physical_block) != 0 || Read(main) != fixed) {
    orv::fuzz::Fail("a model file fixed up twice was relocated again");
  }
  return 0;
}
