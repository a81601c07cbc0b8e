#pragma once

// What the avatar tests share: the platform's asset set from the builder,
// a model definition with named nodes and mesh nodes, and records made the
// way the creators make them.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/online/platform_avatar.h"
#include "platform/online/platform_requests.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/net/avatar/avatar_data.h"
#include "port/game/net/avatar/avatar_model.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/resources/render_resource.h"
#include "testing/avatar_asset_builder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/render_resource_builder.h"

namespace avatar_test {

using orv::testing::AvatarAssetBuilder;
using orv::testing::RenderResourceBuilder;

inline u32 BoneHash(u32 bone) {
  const auto& name = AvatarData().boneNames[bone];
  return HashNameLookup2Bytes(reinterpret_cast<const u8*>(name.data()),
                              static_cast<u32>(strnlen(name.data(), name.size())), kNameSeed);
}

struct AllocatorUse {
  u32 bytes = 0;
  u32 blocks = 0;
  bool operator==(const AllocatorUse&) const = default;
};
inline AllocatorUse UseOfA() {
  GuestStackFrame frame(sizeof(HeapStatistics));
  AllocatorA().GetStatistics(frame.as<HeapStatistics>());
  return {frame.as<HeapStatistics>()->usedBytes, frame.as<HeapStatistics>()->usedBlocks};
}

class AvatarTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    SetAvatarLibraryReady();
    metadata_ = image_.Reserve(kAvatarMetadataSize, 4);
  }
  void TearDown() override {
    PlatformSetAvatarAssets(std::nullopt);
    PlatformFailAvatarAssetStarts(false);
    PlatformClearRequestScripts();
    GuestTest::TearDown();
  }

  // Nodes named by the bones given (-1: a name no bone has), linked as
  // siblings under node 0; `mesh_nodes` of them, from the first, carry a
  // mesh node. `loaded`: in a block of allocator A of its own, as a file
  // load leaves it.
  u32 Definition(const std::vector<int>& bones, u32 mesh_nodes = 1, bool loaded = false) {
    RenderResourceBuilder b;
    for (size_t i = 0; i < bones.size(); ++i) {
      RenderResourceBuilder::Node n;
      n.firstChild = i == 0 && bones.size() > 1 ? 1 : 0xFFFF;
      n.nextSibling = i > 0 && i + 1 < bones.size() ? static_cast<u16>(i + 1) : 0xFFFF;
      n.flags = i < mesh_nodes ? kRenderNodeMesh : 0;
      n.id = bones[i] >= 0 ? BoneHash(static_cast<u32>(bones[i])) : 0x0BADF00Du + static_cast<u32>(i);
      b.AddNode(n);
    }
    const std::vector<u8> bytes = b.Stored();
    const u32 block = loaded ? AllocatorA().Allocate(static_cast<u32>(bytes.size()), 0)
                             : image_.Reserve(static_cast<u32>(bytes.size()), 16);
    tol::memory::Write(block, bytes.data(), static_cast<u32>(bytes.size()));
    EXPECT_EQ(RenderResource::FixupWithin(block, block, block, HoldingAllocation{block, static_cast<u32>(bytes.size())},
                                          HoldingAllocation{block, static_cast<u32>(bytes.size())}),
              block);
    return block;
  }
  static u32 NodeAt(u32 definition, u32 i) {
    return Load<u32>(Translate<RenderResource>(definition)->nodeTable + 4 * i);
  }
  static MeshNode& MeshNodeOf(u32 definition, u32 i = 0) {
    return *Translate<MeshNode>(Translate<HierarchyNode>(NodeAt(definition, i))->objectOrCount);
  }

  // A record as the creators make it, its request started.
  u32 Create(u32 definition) {
    const u32 model = AllocateMemory(kAvatarModelSize);
    EXPECT_NE(model, 0u);
    std::memset(Translate<u8>(model), 0, kAvatarModelSize);
    Translate<AvatarModel>(model)->metadata = metadata_;
    AvatarAssets::Create(model);
    Translate<AvatarModel>(model)->targetModel = definition;
    return model;
  }
  // The record built once its request ended.
  u32 Built(u32 definition) {
    const u32 model = Create(definition);
    PlatformAdvanceRequests();
    AvatarModel::BuildParts(model);
    return model;
  }
  void Release(u32 model) {
    holder_ = image_.Reserve(4);
    Store<u32>(holder_, model);
    AvatarModel::Release(holder_);
  }
  static AvatarModel& M(u32 model) { return *Translate<AvatarModel>(model); }

  orv::testing::ImageBuilder image_;
  u32 metadata_ = 0;
  u32 holder_ = 0;
};

}  // namespace avatar_test
