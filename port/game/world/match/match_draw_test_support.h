#pragma once

// What the match's drawing tests share: a zeroed match record on a zeroed
// node set with a design rectangle, the image constants and the drawing's
// tuning values set to round numbers.

#include <cstring>
#include <vector>

#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_draw_constants.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/match/match_node_set.h"
#include "port/game/core/ui/ui_data_set.h"
#include "port/game/world/nodes/type_node_set.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace match_draw_test {

class DrawFixture : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    image_.FloatAt(match_constant::kZero, 0.0f);
    image_.FloatAt(match_constant::kOne, 1.0f);
    mode_ = image_.Reserve(sizeof(MatchMode), 16);
    set_ = image_.Reserve(sizeof(TypeNodeSet), 16);
    M().nodeSet = set_;
    SetDesign(0.0f, 0.0f, 900.0f, 600.0f);
    GetSideTuning().centreFactor = 0.5f;
    MatchDrawTuning& k = GetMatchDrawTuning();
    k.borderWidth = 10.0f;
    k.borderTotal = 20.0f;
    k.alphaScale = 255.0f;
  }

  void SetDesign(f32 left, f32 top, f32 right, f32 bottom) {
    const u32 rect = match_set::DesignRect(set_);
    Store<f32>(rect, left);
    Store<f32>(rect + 4, top);
    Store<f32>(rect + 8, right);
    Store<f32>(rect + 12, bottom);
  }

  MatchMode& M() { return MatchMode::At(mode_); }

  // The graphics device, made the one the two-dimensional drawing uses.
  u32 CreateDevice() {
    auto* p = Translate<GpuPresentParameters>(image_.Reserve(sizeof(GpuPresentParameters)));
    p->backBufferWidth = 1280;
    p->backBufferHeight = 720;
    EXPECT_EQ(GpuCreateDevice(0, 1, 0, 3, p, &*DeviceInstance()), kGpuOk);
    DrawDevice() = DeviceInstance().get().value();
    return DrawDevice();
  }

  // A sheet as a loaded resource holder keeps it: its sorted table of
  // {identifier, definition} pairs, every part in an allocation of its own.
  struct SheetSprite {
    u32 id;
    u32 texture;
    u32 width, height;
    f32 corners[6];
  };
  u32 Sheet(const std::vector<SheetSprite>& sprites) {
    const u32 sheet = AllocateMemory(sizeof(UiDataSet));
    std::memset(Translate<u8>(sheet), 0, sizeof(UiDataSet));
    const u32 entries = AllocateMemory(8 * static_cast<u32>(sprites.size()));
    for (u32 i = 0; i < sprites.size(); ++i) {
      const SheetSprite& d = sprites[i];
      const u32 def = AllocateMemory(sizeof(SpriteDefinition));
      std::memset(Translate<u8>(def), 0, sizeof(SpriteDefinition));
      auto& r = *Translate<SpriteDefinition>(def);
      r.key = d.id;
      for (u32 c = 0; c < 6; ++c) {
        r.corners[c] = d.corners[c];
      }
      r.textureWidth = d.width;
      r.textureHeight = d.height;
      r.texture = d.texture;
      Store<u32>(entries + 8 * i, d.id);
      Store<u32>(entries + 8 * i + 4, def);
    }
    const u32 table = sheet + offsetof(UiDataSet, textureIndex);
    Store<u32>(table, entries);
    Store<u32>(table + 4, static_cast<u32>(sprites.size()));
    return sheet;
  }

  u32 NewBank() {
    const u32 bank = AllocateMemory(SpriteBank::kSize);
    SpriteBank::Construct(bank);
    return bank;
  }

  orv::testing::ImageBuilder image_;
  u32 mode_ = 0;
  u32 set_ = 0;
};

}  // namespace match_draw_test
