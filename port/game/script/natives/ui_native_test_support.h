#pragma once

// What the UI native tests share: a native called on a call record whose
// argument words past the count hold stale values, widgets of a recording
// class registered by key and tag, hand-made layouts in the layout tree and
// data sets with text and sprite tables.

#include <bit>
#include <memory>
#include <vector>

#include "port/game/core/maps/avl_tree.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/script/vm/native_call.h"
#include "port/game/world/ui/sorted_key_table.h"
#include "port/game/world/ui/ui_canvas.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_test_support.h"
#include "port/game/world/ui/ui_widget.h"
#include "testing/recording_class.h"

namespace native_test {

inline ScriptValue Int(s32 v) { return ScriptValue{static_cast<u32>(v), ScriptType::Int}; }
inline ScriptValue Id(u32 v) { return ScriptValue{v, ScriptType::UInt}; }
inline ScriptValue Float(f32 v) { return ScriptValue{std::bit_cast<u32>(v), ScriptType::Float}; }

// The widgets' record, large enough for the pointer kind's corners.
inline constexpr u32 kWidgetSize = 336;
inline constexpr u32 kKindRecordSize = 48;

class UiNativeTest : public ui_test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    recorder_ = std::make_unique<orv::testing::RecordingClass>(image_);
    vm_ = image_.Reserve(sizeof(ScriptVm), 16);
    record_ = image_.Reserve(sizeof(NativeCallRecord), 8);
    types_ = image_.Reserve(16, 4);
    payloads_ = image_.Reserve(64, 4);
  }
  void TearDown() override {
    recorder_.reset();
    UiTest::TearDown();
  }

  // Calls the native; the words past the arguments hold stale values.
  ScriptValue Call(NativeFunction native, const std::vector<ScriptValue>& args, bool first_call = true) {
    for (u32 i = 0; i < 16; ++i) {
      Store<u8>(types_ + i, static_cast<u8>(ScriptType::Int));
      Store<u32>(payloads_ + 4 * i, 0xDEAD0000 + i);
    }
    for (u32 i = 0; i < args.size(); ++i) {
      Store<u8>(types_ + i, static_cast<u8>(args[i].type.value()));
      Store<u32>(payloads_ + 4 * i, args[i].payload);
    }
    NativeCallRecord& r = Record();
    r.functionId = 0;
    r.firstCall = first_call ? 1 : 0;
    r.argumentTypes = types_;
    r.argumentPayloads = payloads_;
    r.argumentCount = static_cast<u32>(args.size());
    r.result = ScriptValue{};
    Vm()->runState = ScriptRunState::Running;
    native(Vm(), &r);
    return r.result;
  }
  NativeCallRecord& Record() { return *Translate<NativeCallRecord>(record_); }
  ScriptVm* Vm() { return Translate<ScriptVm>(vm_); }

  // A widget of the recording class, registered under `key`, with a
  // definition tagged `tag` and a zeroed kind record of its own.
  u32 Widget(u32 key, u32 tag, u32 set = 0) {
    const u32 w = image_.Reserve(kWidgetSize, 16);
    UiWidget::Construct(w);
    UiWidget& widget = *Translate<UiWidget>(w);
    widget.classTable = recorder_->table();
    const u32 kind = image_.Reserve(kKindRecordSize, 4);
    widget.definitionEntry = Definition(key, tag, kind, set);
    widget.definitionSet = set;
    Store<u32>(w + 260, kind);
    widget.registryNode.key = key;
    EXPECT_EQ(KeyedRegistry::Insert(w + KeyedRegistry::kNodeOffset), 1u);
    return w;
  }
  static u32 Kind(u32 widget) { return Load<u32>(widget + 260); }

  // A layout in the layout tree, not active, with the data set.
  u32 Layout(u32 id, u32 data_set) {
    const u32 layout = image_.Reserve(sizeof(UiLayout), 16);
    UiLayout& l = *Translate<UiLayout>(layout);
    l.identifier = id;
    l.definitionSet = data_set;
    EXPECT_EQ(UiLayoutTree::Insert(kUiLayoutTreeRoot, layout), 1);
    return layout;
  }
  // A data set whose text table holds the pairs and whose sprite table
  // holds the sprite pairs.
  u32 DataSet(std::vector<std::pair<u32, u32>> texts, std::vector<std::pair<u32, u32>> sprites = {}) {
    const u32 set = NewDataSet();
    if (!texts.empty()) {
      PushTableFront(set + offsetof(UiDataSet, valueTables), PairTable(texts));
    }
    const u32 sprite_table = set + offsetof(UiDataSet, textureIndex) + offsetof(UiTextureIndex, sprites);
    Translate<SortedKeyTable>(sprite_table)->growthStep = 16;
    for (auto [key, value] : sprites) {
      EXPECT_EQ(SortedKeyTable::Insert(sprite_table, key, value), 1u);
    }
    return set;
  }
  // A loaded table of {key, value} pairs {+0 next, +4 previous, +8 count, +12 pairs}.
  u32 PairTable(const std::vector<std::pair<u32, u32>>& pairs) {
    const u32 table = image_.Reserve(kUiTableRecords + static_cast<u32>(pairs.size()) * 8, 4);
    Store<s32>(table + 8, static_cast<s32>(pairs.size()));
    for (u32 i = 0; i < pairs.size(); ++i) {
      Store<u32>(table + kUiTableRecords + i * 8, pairs[i].first);
      Store<u32>(table + kUiTableRecords + i * 8 + 4, pairs[i].second);
    }
    return table;
  }

  std::unique_ptr<orv::testing::RecordingClass> recorder_;
  u32 vm_ = 0;
  u32 record_ = 0;
  u32 types_ = 0;
  u32 payloads_ = 0;
};

}  // namespace native_test
