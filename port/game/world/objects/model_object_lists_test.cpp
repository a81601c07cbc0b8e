// The vector walk of the object lists over model objects: the model
// class's own operation, called without the register record, leaves what
// its table entry leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/world/objects/model_object.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

class ObjectChainTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    models_ = std::make_unique<orv::testing::RecordingClass>(image_);
  }
  ObjectLists& Lists() {
    if (lists_ == 0) {
      lists_ = image_.Reserve(sizeof(ObjectLists));
    }
    return *Translate<ObjectLists>(lists_);
  }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<orv::testing::RecordingClass> models_;
  u32 lists_ = 0;
};

// The walk calls the model class's own operation without the register
// record, and not at all for a hidden model while no call is recorded:
// over one table of models (hidden, shown, one of another class between
// them) it must leave what the table call leaves, model by model: the
// world matrices, the flags and the calls in their order, with the calls
// recorded and without.
TEST_F(ObjectChainTest, TheBroadcastCallsTheModelClassAsItsTableEntryDoes) {
  struct Row {
    bool recording_class;
    u32 flags;
    GuestVector4 position;
    GuestVector4 rotation;
  };
  namespace f = model_flag;
  const Row rows[] = {
      {false, 0, {1, 2, 3, 1}, {0, 0, 0, 1}},
      {false, f::kShown | f::kTransformWritten, {1, 2, 3, 1}, {0, 0, 0.6f, 0.8f}},
      {true, f::kShown, {}, {}},
      {false, f::kShown, {4, 5, 6, 1}, {0.5f, 0.5f, 0.5f, 0.5f}},  // no transform written: the matrix stays
      {false, f::kSnapPending, {7, 8, 9, 1}, {0, 0, 0, 1}},
      {false, f::kShown | f::kTransformWritten, {-1, 0.25f, 2, 1}, {0.1f, -0.7f, 0.1f, 0.7f}},
  };
  const u32 vector = image_.Floats({0.25f, 0.5f, 0.75f, 1.0f});
  // Two equal chains: one through the walk, one through the table.
  auto chain = [&] {
    std::vector<u32> models;
    u32 next = 0;
    for (size_t i = std::size(rows); i-- > 0;) {
      const Row& r = rows[i];
      const u32 model = image_.Reserve(sizeof(ModelObject));
      ModelObject::Construct(model, 0);
      ModelObject& m = ModelObject::At(model);
      if (r.recording_class) {
        m.classTable = models_->table();
      }
      m.flags = r.flags;
      m.previousPosition = GuestVector4{0, 0, 0, 1};
      m.position = r.position;
      m.previousRotation = GuestVector4{0, 0, 0, 1};
      m.rotation = r.rotation;
      for (u32 k = 0; k < 16; ++k) m.world[k] = static_cast<f32>(k);
      m.next = next;
      next = model;
      models.insert(models.begin(), model);
    }
    return models;
  };
  const std::vector<u32> walked = chain();
  const std::vector<u32> called = chain();
  const std::vector<u32> unrecorded = chain();
  Lists().models = unrecorded.front();
  ObjectLists::BroadcastVector(&Lists(), vector);
  const size_t unrecorded_calls = models_->CallsTo(model_slot::kUpdateAndDrawNoHook).size();
  Lists().models = walked.front();
  std::vector<std::string> walk_log, table_log;
  {
    tol::system::ScopedCallLog log;
    ObjectLists::BroadcastVector(&Lists(), vector);
    walk_log = log.calls();
  }
  const size_t walk_calls = models_->CallsTo(model_slot::kUpdateAndDrawNoHook).size() - unrecorded_calls;
  {
    tol::system::ScopedCallLog log;
    for (const u32 model : called) {
      GuestVirtualCall<void>(model, model_slot::kUpdateAndDrawNoHook, 0u, vector);
    }
    table_log = log.calls();
  }
  EXPECT_EQ(walk_log, table_log);
  EXPECT_EQ(std::count(walk_log.begin(), walk_log.end(), "ModelObject::UpdateAndDrawNoHook"),
            static_cast<long>(std::size(rows)) - 1);
  EXPECT_EQ(walk_calls, 1u) << "the other class's model reached its own slot";
  EXPECT_EQ(unrecorded_calls, 1u) << "the other class's model reached its own slot unrecorded";
  for (size_t i = 0; i < std::size(rows); ++i) {
    const ModelObject& b = ModelObject::At(called[i]);
    for (const auto* walk : {&walked, &unrecorded}) {
      const ModelObject& a = ModelObject::At((*walk)[i]);
      EXPECT_EQ(std::memcmp(&a.world, &b.world, sizeof(a.world)), 0) << "model " << i;
      EXPECT_EQ(u32{a.flags}, u32{b.flags}) << "model " << i;
    }
  }
  EXPECT_NE(f32{ModelObject::At(walked[1]).world[12]}, 12.0f) << "a shown model's matrix was rebuilt";
}

}  // namespace
