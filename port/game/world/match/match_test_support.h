#pragma once

// What the match's pool and event tests share: a zeroed match record, the
// image constants, the unit rotation, and the effect model group as a node
// list of bound items named by the effect models.

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

#include "port/game/core/frame_state/tick_words.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/core/maths/static_vectors.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/loaded_file_test_support.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/match/match_pools.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/scene_types/animated_model.h"
#include "testing/definition_list_builder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/instance_group_double.h"

namespace match_test {

class MatchFixture : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    GlobalIdMap::Construct();
    image_.FloatAt(match_constant::kOne, 1.0f);
    image_.FloatAt(kUnitRotation + 12, 1.0f);  // (0, 0, 0, 1)
    mode_ = image_.Reserve(sizeof(MatchMode), 16);
    player_.emplace(InstanceGroupClassTable());
  }
  void TearDown() override {
    player_.reset();
    GuestTest::TearDown();
  }

  // A node list of bound items with the identifiers, its array in an
  // allocation as loaded lists are.
  u32 NodeListOf(const std::vector<u32>& names) {
    const u32 array = AllocateMemory(4 * static_cast<u32>(names.size()));
    for (u32 i = 0; i < names.size(); ++i) {
      const u32 record = loaded_file_test::Zeroed(64);
      Store<u32>(record + NodeList::kRecordNameOffset, names[i]);
      const u32 item = loaded_file_test::Zeroed(128);
      orv::testing::BindItem(item, loaded_file_test::Zeroed(orv::testing::kBindBlockSize), record);
      Store<u32>(array + 4 * i, item);
    }
    return image_.Words({static_cast<u32>(names.size()), array});
  }
  // Registers the effect model group with the models of the kinds given
  // (every kind by default).
  void RegisterEffectModels(std::vector<u32> kinds = {}) {
    if (kinds.empty()) {
      for (u32 k = 0; k < kEffectKindCount; ++k) {
        kinds.push_back(k);
      }
    }
    std::vector<u32> names;
    for (u32 k : kinds) {
      names.push_back(NameId(kEffectModelNames[k]));
    }
    GuestStackFrame result(8);
    GlobalIdMap::Insert(result.address(), image_.Words({kEffectModelGroup, NodeListOf(names), 0}));
  }

  MatchMode& M() { return MatchMode::At(mode_); }
  static AnimatedModel& R(u32 instance) { return AnimatedModel::At(instance); }

  // The live instances of a kind, oldest first.
  std::vector<u32> ActiveOf(u32 kind) { return Walk(M().effectActive[kind].head); }
  std::vector<u32> IdleOf(u32 kind) { return Walk(M().effectIdle[kind].head); }
  // A list that comes back to an instance it holds is broken: the walk
  // stops there and the test fails.
  static std::vector<u32> Walk(u32 head) {
    std::vector<u32> out;
    for (u32 i = head; i != 0; i = R(i).reserved0) {
      if (std::find(out.begin(), out.end(), i) != out.end()) {
        ADD_FAILURE() << "an effect list comes back to an instance after " << out.size() << " instances";
        break;
      }
      out.push_back(i);
    }
    return out;
  }
  u32 Instance(u32 kind, u32 j) { return M().effectArrays[kind] + j * sizeof(AnimatedModel); }

  static GuestVector4 At(f32 x, f32 y, f32 z) { return GuestVector4{x, y, z, 0.0f}; }

  orv::testing::ImageBuilder image_;
  std::optional<orv::testing::InstanceGroupDouble> player_;
  u32 mode_ = 0;
};

}  // namespace match_test
