// The post-process parameter sets: read from a fixture table inside a
// fixture package on the real file layer (kind 1 as a single file, the
// program's table giving the kind to the scene bundle until the image is
// read), and copied into the final pass's constant block.

#include <gtest/gtest.h>

#include <cmath>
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

namespace {

using orv::testing::ImageBuilder;
using orv::testing::RecordTableBuilder;
using orv::testing::ScopedFileRoots;
using Bytes = std::vector<u8>;

const u32 kFloat = NameId(kRecordValueTypeNames[0]);

// A sub-record whose value for Pi is base + i, for the parameters listed.
RecordTableBuilder::SubRecord Set(u32 k, float base, u32 first = 0, u32 last = kPostProcessParamCount - 1) {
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

TEST_F(PostProcessParamsTest, TheThreeSetsAreReadByTheirParametersIdentifiers) {
  RecordTableBuilder b;
  b.Record(0x12345678, {Set(0, 500.0f)});  // a record of another name first
  b.Record(NameId(kMainRecordName), {Set(2, 300.0f), Set(0, 100.0f), Set(1, 200.0f, 0, 11)});
  const Bytes file = b.Build();
  LoadFrom(&file);
  for (u32 i = 0; i < kPostProcessParamCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(P(0, i), 100.0f + static_cast<f32>(i));
    EXPECT_EQ(P(1, i), i <= 11 ? 200.0f + static_cast<f32>(i) : 0.0f) << "a value the set lacks reads as 0";
    EXPECT_EQ(P(2, i), 300.0f + static_cast<f32>(i));
  }
}

TEST_F(PostProcessParamsTest, AMissingSubRecordGivesZerosAndItsFactorIsOne) {
  Fill(1, 7.0f);
  RecordTableBuilder b;
  b.Record(NameId(kMainRecordName), {Set(0, 1.0f), Set(2, 1.0f)});
  const Bytes file = b.Build();
  LoadFrom(&file);
  for (u32 i = 0; i < kPostProcessParamCount; ++i) {
    EXPECT_EQ(P(1, i), 0.0f) << i;
  }
  PostProcessParams::Apply(1);
  EXPECT_EQ(f32{PostProcessConstantBlock().c[5][0]}, 1.0f);
}

TEST_F(PostProcessParamsTest, FilesThatCannotBeReadKeepTheEarlierSets) {
  RecordTableBuilder other;
  other.Record(0x12345678, {Set(0, 1.0f)});
  RecordTableBuilder good;
  good.Record(NameId(kMainRecordName), {Set(0, 1.0f), Set(1, 1.0f), Set(2, 1.0f)});
  Bytes past_block = good.Build();
  past_block[RecordTableBuilder::kRecordCountWord] = 0x01;  // 16 million records
  const Bytes no_main = other.Build();
  const Bytes table = good.Build();
  struct Case {
    const char* what;
    const Bytes* file;
    // The program's own load-step table, whose kind-1 routine is the scene
    // bundle's: a good table file still arrives as a bundle record.
    bool programKinds;
  };
  const Case cases[] = {
      {"no main record", &no_main, false},
      {"a record count past the block", &past_block, false},
      {"no such file", nullptr, false},
      {"a scene bundle record", &table, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartFileLayer();
    if (c.programKinds) {
      InstallResourceLoaders();
    }
    for (u32 k = 0; k < kPostProcessSetCount; ++k) {
      Fill(k, 5.0f + static_cast<f32>(k));
    }
    orv::testing::ScopedLogCapture log;
    LoadFrom(c.file);
    for (u32 k = 0; k < kPostProcessSetCount; ++k) {
      for (u32 i = 0; i < kPostProcessParamCount; ++i) {
        ASSERT_EQ(P(k, i), 5.0f + static_cast<f32>(k)) << k << " " << i;
      }
    }
    if (c.programKinds) {
      // Every run of the program meets this: it is told, not warned of.
      EXPECT_TRUE(log.Contains("is not a record table"));
      for (int level : log.Levels()) {
        EXPECT_LT(level, static_cast<int>(spdlog::level::warn));
      }
      // The bundle record is left as its routine made it: published.
      const u32 name = image_.Text(std::string(kPostProcessResourceName));
      const u32 bundle = ResourceManager::GetByName(0, layer_, name);
      ASSERT_NE(bundle, 0u);
      EXPECT_EQ(Load<u8>(bundle + 1), 1u) << "the bundle's published byte";
      EXPECT_EQ(Load<u32>(bundle) >> 16, 0x0101u) << "nothing of the record was rewritten";
    }
  }
}

TEST_F(PostProcessParamsTest, ApplyWritesTheTabledComponentsAndNothingElse) {
  constexpr f32 kSentinel = -12345.0f;
  for (auto& v : PostProcessConstantBlock().c) {
    for (auto& f : v) {
      f = kSentinel;
    }
  }
  for (u32 i = 0; i < kPostProcessParamCount; ++i) {
    PostProcessParamSets()[2].p[i] = 0.5f * static_cast<f32>(i);
  }
  PostProcessParams::Apply(2);
  const auto& c = PostProcessConstantBlock().c;
  auto p = [](u32 i) { return 0.5f * static_cast<f32>(i); };
  struct Slot {
    u32 vector;
    u32 component;
    f32 expected;
  };
  const Slot slots[] = {
      {0, 0, p(0)},      {0, 1, p(1)},      {0, 2, kSentinel}, {0, 3, kSentinel}, {1, 0, p(2)},      {1, 1, p(3)},
      {1, 2, p(4)},      {1, 3, p(5)},      {2, 0, p(6)},      {2, 1, p(7)},      {2, 2, p(8)},      {2, 3, p(9)},
      {3, 0, p(10)},     {3, 1, p(11)},     {3, 2, p(12)},     {3, 3, p(13)},     {4, 0, p(14)},     {4, 1, p(15)},
      {4, 2, p(16)},     {4, 3, p(17)},     {5, 1, p(18)},     {5, 2, p(19)},     {5, 3, p(20)},     {6, 0, kSentinel},
      {6, 1, kSentinel}, {6, 2, kSentinel}, {6, 3, kSentinel}, {7, 0, p(21)},     {7, 1, kSentinel}, {7, 2, kSentinel},
      {7, 3, kSentinel},
  };
  for (const Slot& s : slots) {
    EXPECT_EQ(f32{c[s.vector][s.component]}, s.expected) << "C" << s.vector << "[" << s.component << "]";
  }
  EXPECT_EQ(f32{PostProcessScalarBlock().e[0]}, p(22));
  EXPECT_EQ(f32{PostProcessScalarBlock().e[1]}, p(23));
  EXPECT_EQ(f32{PostProcessScalarBlock().e[2]}, p(24));

  // A set index above 2 changes nothing.
  Fill(0, 0.0f);
  PostProcessParams::Apply(3);
  EXPECT_EQ(f32{c[0][0]}, p(0));
}

TEST_F(PostProcessParamsTest, TheNormalisingFactorSumsTheEightWeightsInTheGamesOrder) {
  struct Case {
    const char* what;
    f32 weights[8];  // P10..P17
    f32 factor;
  };
  const Case cases[] = {
      {"eight weights of 1", {1, 1, 1, 1, 1, 1, 1, 1}, 1.0f / 9.0f},
      {"no weights", {0, 0, 0, 0, 0, 0, 0, 0}, 1.0f},
      // P16 + P17 cancel first, so P10 survives; summed from P10 up, it
      // would be lost in 1e8 and the factor would be 1.
      {"an order that matters", {1, 0, 0, 0, 0, 0, 1e8f, -1e8f}, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill(0, 0.0f);
    for (u32 i = 0; i < 8; ++i) {
      PostProcessParamSets()[0].p[10 + i] = c.weights[i];
    }
    PostProcessParams::Apply(0);
    EXPECT_EQ(f32{PostProcessConstantBlock().c[5][0]}, c.factor);
  }
}

}  // namespace
