#pragma once

// A stage scene for the overlay and the stage: a node list whose items carry
// definitions (each with an idle animation whose length the test sets and
// room for attachments), the overlay's child entry, and stand-in classes
// for the slot models and their players, so that every call to a model or a
// player is seen with its object and a player's busy answer is set per
// player.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/instance/id_table.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/match/match_flow.h"
#include "port/game/world/match/match_test_support.h"
#include "port/game/world/match/side_test_support.h"
#include "port/game/world/objects/model_instantiation.h"
#include "port/game/world/objects/model_object.h"
#include "testing/definition_list_builder.h"
#include "testing/recording_class.h"

namespace match_test {

template <typename Base>
class StageFixtureOf : public Base {
 protected:
  static constexpr u32 kIdleLength = 30;
  static constexpr u32 kDefinitionSize = 256;

  void SetUp() override {
    Base::SetUp();
    this->player_.reset();  // the players here are stand-ins of their own
    models_ = std::make_unique<orv::testing::RecordingClass>(this->image_);
    players_ = std::make_unique<orv::testing::RecordingClass>(this->image_);
    animations_ = std::make_unique<orv::testing::RecordingClass>(this->image_);
    attachments_ = std::make_unique<orv::testing::RecordingClass>(this->image_);
    players_->Answer(instance_group_slot::kTypeHash, kInstanceGroupTypeHash);
    players_->OnCall(instance_group_slot::kIsPlaying, [this](tol::PPCContext& c) {
      const u32 player = players_->calls().back().object;
      c.r[3].u64 = busy_.count(player) != 0 && busy_[player] ? 1 : 0;
    });
    animations_->Answer(8, kIdleLength);
    GetSideTuning().minusOne = -1.0f;
  }

  static u32 SlotName(u32 i) { return Load<u32>(OverlayModelNames() + 4 * i); }

  // An item of the stage scene (its definition) named `name`, holding the
  // idle animation unless told not to.
  u32 Item(u32 name, bool idle = true) {
    const u32 definition = AllocateMemory(kDefinitionSize);
    std::fill_n(Translate<u8>(definition), kDefinitionSize, 0);
    // A loaded definition's node records lie in allocations too.
    const u32 root = AllocateMemory(32);
    std::fill_n(Translate<u8>(root), 32, 0);
    Store<u32>(root + NodeList::kRecordNameOffset, name);
    const u32 block = AllocateMemory(orv::testing::kBindBlockSize);
    std::fill_n(Translate<u8>(block), orv::testing::kBindBlockSize, 0);
    orv::testing::BindItem(definition, block, root);
    if (idle) {
      const u32 entries = AllocateMemory(ResourceTable::kEntrySize);
      Store<u32>(entries, this->image_.Object(animations_->table(), 16));
      Store<u32>(entries + 4, 0);
      Store<u32>(entries + ResourceTable::kEntryIdOffset, match_flow::kIdleAnimation);
      Store<u32>(definition + ResourceTable::kCountOffset, 1);
      Store<u32>(definition + ResourceTable::kEntriesOffset, entries);
    }
    return definition;
  }

  // A scene of the given items, with a group table that holds the
  // overlay's entry when asked.
  u32 Scene(const std::vector<u32>& items, bool child_entry = true) {
    const u32 array = AllocateMemory(4 * static_cast<u32>(std::max<size_t>(items.size(), 1)));
    for (u32 i = 0; i < items.size(); ++i) {
      Store<u32>(array + 4 * i, items[i]);
    }
    const u32 entries = AllocateMemory(2 * sizeof(IdTableEntry));
    std::fill_n(Translate<u8>(entries), 2 * sizeof(IdTableEntry), 0);
    Store<u32>(entries, 0x11110000);
    Store<u32>(entries + sizeof(IdTableEntry), child_entry ? match_flow::kOverlayChildEntry : 0x22220000);
    return this->image_.Words({static_cast<u32>(items.size()), array, 0, 0, 2, entries});
  }

  // The overlay's scene: every slot's model except those left out.
  u32 OverlayScene(const std::vector<u32>& missing = {}, bool child_entry = true) {
    std::vector<u32> items;
    for (u32 i = 0; i < kOverlaySlotCount; ++i) {
      if (std::find(missing.begin(), missing.end(), i) == missing.end()) {
        items.push_back(Item(SlotName(i)));
      }
    }
    return Scene(items, child_entry);
  }

  // Every created slot model gets the stand-in classes: the model's, and a
  // player (with one track entry) in place of its own.
  void StandInModels(ModeOverlay& overlay) {
    for (OverlaySlot& slot : overlay.slots) {
      if (slot.model != 0u) {
        StandIn(slot.model);
      }
    }
  }
  void StandIn(u32 model) {
    ModelObject& m = ModelObject::At(model);
    if (m.component != 0u) {
      InstanceGroup::DeletingDestruct(m.component, 1);
    }
    const u32 player = this->image_.Object(players_->table(), sizeof(InstanceGroup));
    const u32 entry = this->image_.Reserve(64);
    InstanceGroup::At(player).activeLayers = entry;
    m.component = player;
    m.classTable = models_->table();
  }
  static u32 PlayerOf(u32 model) { return ModelObject::At(model).component; }
  static f32 TrackOf(u32 model) {
    return Load<f32>(InstanceGroup::At(PlayerOf(model)).activeLayers + kTrackEntryPosition);
  }

  // The animations started on a model's player: {clip, rate, loops, start}.
  struct Started {
    u32 clip;
    f32 rate;
    u32 loops;
    f32 start;
    bool operator==(const Started&) const = default;
  };
  std::vector<Started> PlaysOf(u32 model) const {
    std::vector<Started> out;
    for (const auto& call : players_->CallsTo(instance_group_slot::kPlay)) {
      if (call.object == PlayerOf(model)) {
        out.push_back({call.r[0], static_cast<f32>(call.f[0]), call.r[1], static_cast<f32>(call.f[2])});
      }
    }
    return out;
  }
  u32 CallsOn(const orv::testing::RecordingClass& c, u32 slot, u32 object) const {
    u32 n = 0;
    for (const auto& call : c.CallsTo(slot)) {
      n += call.object == object ? 1 : 0;
    }
    return n;
  }
  void SetBusy(u32 model, bool busy) { busy_[PlayerOf(model)] = busy; }

  std::unique_ptr<orv::testing::RecordingClass> models_;
  std::unique_ptr<orv::testing::RecordingClass> players_;
  std::unique_ptr<orv::testing::RecordingClass> animations_;
  std::unique_ptr<orv::testing::RecordingClass> attachments_;
  std::map<u32, bool> busy_;
};

using StageFixture = StageFixtureOf<MatchFixture>;

}  // namespace match_test
