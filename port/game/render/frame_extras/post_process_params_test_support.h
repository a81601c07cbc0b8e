#pragma once

// The post-process parameter tests' fixture: a fixture table inside a
// fixture package on the real file layer, kind 1 as a single file.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "port/game/core/names/name_hash.h"
#include "port/game/render/frame_extras/post_process_params.h"
#include "port/game/render/frame_extras/record_table.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_loader.h"
#include "port/game/world/resources/resource_manager.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/record_table_builder.h"
#include "tools/package/package_builder.h"

namespace post_process_test {

using orv::testing::ImageBuilder;
using orv::testing::RecordTableBuilder;
using orv::testing::ScopedFileRoots;
using Bytes = std::vector<u8>;

inline const u32 kFloat = NameId(kRecordValueTypeNames[0]);

// A sub-record whose value for Pi is base + i, for the parameters listed.
inline RecordTableBuilder::SubRecord Set(u32 k, float base, u32 first = 0, u32 last = kPostProcessParamCount - 1) {
  RecordTableBuilder::SubRecord sub{.identifier = NameId(kPostProcessSetNames[k]), .values = {}};
  for (u32 i = first; i <= last; ++i) {
    sub.values.push_back(RecordTableBuilder::Float(kPostProcessParamIds[i], kFloat, base + static_cast<float>(i)));
  }
  return sub;
}

class PostProcessParamsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
    StartFileLayer();
  }
  // A fresh file layer: the data file stays referenced once loaded.
  void StartFileLayer() {
    if (layer_ != 0) {
      FileSystem::Destroy();
    }
    layer_ = FileSystem::Create();
    ASSERT_NE(layer_, 0u);
    FileSystem::Init(layer_);
    ResourceLoadStepTable().get()[kPostProcessResourceKind] =
        ImageBuilder::Bind(GuestEntry<&ResourceLoader::SingleFileStep>, "ResourceLoader::SingleFileStep");
    ResourceUnloadTable().get()[kPostProcessResourceKind] =
        ImageBuilder::Bind(GuestEntry<&ResourceLoader::SingleFileUnload>, "ResourceLoader::SingleFileUnload");
  }
  void TearDown() override {
    FileSystem::Destroy();
    roots_.reset();
    GuestTest::TearDown();
  }

  // Mounts a package holding the data file (when given) and loads.
  void LoadFrom(const Bytes* file) {
    orv::tools::PackageBuilder package;
    package.Add(std::string(kPostProcessResourceName), file != nullptr ? *file : Bytes{1, 2, 3, 4});
    const std::string name = "pp" + std::to_string(mounts_++) + ".pkg";
    ScopedFileRoots::Write(roots_->game() / name, package.Build());
    if (file != nullptr) {
      FileSystem::MountPackage(layer_, image_.Text(name));
    }
    PostProcessParams::Load();
  }
  static f32 P(u32 set, u32 i) { return PostProcessParamSets()[set].p[i]; }
  static void Fill(u32 set, f32 value) {
    for (auto& p : PostProcessParamSets()[set].p) {
      p = value;
    }
  }

  ImageBuilder image_;
  std::unique_ptr<ScopedFileRoots> roots_;
  u32 layer_ = 0;
  int mounts_ = 0;
};

}  // namespace post_process_test
