// Avatar asset results: the result and the GPU data laid into the two
// buffers of an avatar record's request as the platform writes them (each
// listed pointer word made an address into the buffer it names), then one
// record's parts prepared and another's built into a definition with one
// mesh node, and both released. The allocators end where they started and
// nothing outside the buffers is read (the buffers lie in their own blocks).
//
// Input: a big-endian u32 result size, the result, a u32 GPU size, the GPU
// data, then pointer words of three bytes each: a flags byte (bit 0 the
// word lies in the GPU data, bit 1 it points into it) and a big-endian
// u16 offset of the word.

#include <algorithm>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "platform/online/platform_avatar.h"
#include "platform/online/platform_requests.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/net/avatar/avatar_model.h"
#include "port/game/render/resources/render_resource.h"
#include "testing/render_resource_builder.h"

namespace {

constexpr u32 kMaxResult = 0x10000;
constexpr u32 kMaxGpu = 0x40000;

// A definition of three nodes, the first with the mesh node, named by
// bones 0, 1 and 2 of the platform's names.
u32 PlaceDefinition() {
  orv::testing::RenderResourceBuilder b;
  b.AddNode({.firstChild = 1, .flags = 0x0008}).AddNode({.nextSibling = 2}).AddNode({});
  const std::vector<u8> bytes = b.Stored();
  const u32 block = orv::fuzz::InAllocatorA(bytes);
  const HoldingAllocation whole{block, static_cast<u32>(bytes.size())};
  RenderResource::FixupWithin(block, block, block, whole, whole);
  return block;
}

u32 NewRecord(u32 definition, u32 metadata) {
  const u32 model = AllocateMemory(kAvatarModelSize);
  if (model == 0) {
    orv::fuzz::Fail("no memory for an avatar record");
  }
  std::memset(tol::memory::Translate<u8>(model), 0, kAvatarModelSize);
  tol::memory::Translate<AvatarModel>(model)->metadata = metadata;
  AvatarAssets::Create(model);
  tol::memory::Translate<AvatarModel>(model)->targetModel = definition;
  return model;
}

void ReleaseRecord(u32 model) {
  GuestStackFrame holder(4);
  tol::memory::Store<u32>(holder.address(), model);
  AvatarModel::Release(holder.address());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope;
  orv::fuzz::InputReader in(data, size);
  AvatarAssetSet set;
  const u32 result_size = std::min(in.U32(), kMaxResult);
  const auto result = in.Bytes(result_size);
  set.result.assign(result.begin(), result.end());
  const u32 gpu_size = std::min(in.U32(), kMaxGpu);
  const auto gpu = in.Bytes(gpu_size);
  set.gpu.assign(gpu.begin(), gpu.end());
  while (in.left() >= 3) {
    const u8 flags = in.U8();
    const u16 at = in.U16();
    set.pointers.push_back({(flags & 1) != 0, at, (flags & 2) != 0});
  }
  if (set.result.empty()) set.result.resize(4);
  if (set.gpu.empty()) set.gpu.resize(4);
  PlatformSetAvatarAssets(set);
  SetAvatarLibraryReady();

  const u32 definition = PlaceDefinition();
  const u32 metadata = AllocateMemory(kAvatarMetadataSize);
  const orv::fuzz::HeapUsage a_before = orv::fuzz::UsageOfAllocatorA();
  const orv::fuzz::HeapUsage b_before = orv::fuzz::UsageOfAllocatorB();

  const u32 prepared = NewRecord(definition, metadata);
  const u32 built = NewRecord(definition, metadata);
  PlatformAdvanceRequests();
  if (tol::memory::Translate<AvatarModel>(prepared)->request[0] == 0u) {
    AvatarModel::PrepareParts(prepared);
  }
  ReleaseRecord(prepared);
  AvatarModel::BuildParts(built);
  ReleaseRecord(built);

  if (orv::fuzz::UsageOfAllocatorA() != a_before || orv::fuzz::UsageOfAllocatorB() != b_before) {
    orv::fuzz::Fail("the avatar records left memory behind");
  }
  FreeMemory(metadata);
  FreeMemory(definition);
  PlatformSetAvatarAssets(std::nullopt);
  return 0;
}
