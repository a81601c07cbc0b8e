#pragma once

// The fixture of the resource loaders' tests: a file layer over scoped
// file roots, the chunk registries with recording handlers, and the
// acquire, wait and release of an entry by name. The tests of each kind
// live with the kind's code.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "port/game/core/memory/global_allocator.h"
#include "port/game/world/resources/chunk_handlers.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_loader.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/chunkfile/chunk_file_builder.h"

namespace orv::testing {

using orv::tools::Bytes;

struct Handled {
  std::string op;
  u32 payload;
  u32 second;
  u32 third;
};

inline std::vector<Handled>& HandlerCalls() {
  static std::vector<Handled> calls;
  return calls;
}

inline void HandlerUnused(u32) {}
inline void HandlerLoad(u32, u32 payload, u32 data) {
  HandlerCalls().push_back({"load", payload, data, Load<u32>(data)});
}
inline void HandlerFinish(u32, u32 payload, u32 parameter, u32 base) {
  HandlerCalls().push_back({"finish", payload, parameter, base});
}
inline void HandlerRelease(u32, u32 payload, u32 parameter) {
  HandlerCalls().push_back({"release", payload, parameter, 0});
}

inline u32 UsedBytes(bool allocator_b) {
  HeapStatistics s{};
  if (allocator_b) {
    AllocatorB().GetStatistics(&s);
  } else {
    AllocatorA().GetStatistics(&s);
  }
  return s.usedBytes;
}

class ResourceLoaderFixture : public orv::testing::GuestTest {
 protected:
  // The asset chunks' handler classes, set before the file layer
  // registers its asset handlers from them.
  virtual void SetAssetHandlerClasses() {}

  void SetUp() override {
    GuestTest::SetUp();
    HandlerCalls().clear();
    roots_ = std::make_unique<ScopedFileRoots>();
    AssetChunkRegistry::Construct();
    SceneDataChunkRegistry::Construct();
    u32 recording = image_.DispatchTable(
        {ImageBuilder::Bind(GuestEntry<&HandlerUnused>), ImageBuilder::Bind(GuestEntry<&HandlerLoad>),
         ImageBuilder::Bind(GuestEntry<&HandlerFinish>), ImageBuilder::Bind(GuestEntry<&HandlerRelease>)});
    SetChunkHandlerClass(kChunkColi, recording);
    SetAssetHandlerClasses();
    RegisterSceneChunkHandlers();
    layer_ = FileSystem::Create();
    FileSystem::Init(layer_);
  }
  void TearDown() override {
    FileSystem::Destroy();
    roots_.reset();
    GuestTest::TearDown();
  }

  u32 Text(std::string_view s) { return image_.Text(s); }
  void Acquire(const std::string& name, u32 kind) { ResourceManager::Acquire(layer_, Text(name), kind, 1); }
  void Release(const std::string& name) { ResourceManager::Release(layer_, Text(name)); }
  u32 EntryOf(const std::string& name) {
    return ResourceManager::FindEntry(layer_, ResourceManager::KeyOf(Text(name)));
  }
  ResourceEntry& E(const std::string& name) { return *Translate<ResourceEntry>(EntryOf(name)); }
  u8 Wait(const std::string& name) {
    ResourceManager::WaitForResource(layer_, Text(name));
    return E(name).state == kResourceLoaded ? 1 : 0;
  }
  // A missing file fails the load of each kind.
  void ExpectMissingFilesFail(std::initializer_list<u32> kinds) {
    for (u32 kind : kinds) {
      std::string name = "missing" + std::to_string(kind) + ".bin";
      Acquire(name, kind);
      EXPECT_EQ(Wait(name), 0) << kind;
      EXPECT_EQ(E(name).state, kResourceFailed) << kind;
      Release(name);
    }
  }
  Bytes GuestBytes(u32 address, u32 size) {
    Bytes b(size);
    tol::memory::Read(b.data(), address, size);
    return b;
  }

  ImageBuilder image_;
  std::unique_ptr<ScopedFileRoots> roots_;
  u32 layer_ = 0;
};

}  // namespace orv::testing
