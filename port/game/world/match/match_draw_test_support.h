#pragma once

// What the match's drawing tests share: a zeroed match record on a zeroed
// node set with a design rectangle, the image constants and the drawing's
// tuning values set to round numbers.

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/sprite_batch.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_draw_constants.h"
#include "port/game/world/match/match_draw_items.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/match/match_node_set.h"
#include "port/game/world/nodes/type_node_set.h"
#include "port/game/world/ui/ui_data_set.h"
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

// A match with its 37 sprites, each on a texture of its own, one design unit
// wide and high with its first corner at the anchor, and the sprite batch
// begun on the graphics device; Drawn reads back what a flush drew.
class SpriteFixture : public DrawFixture {
 protected:
  static constexpr u32 kTextureBase = 0x7E000000;

  void SetUp() override {
    DrawFixture::SetUp();
    CreateDevice();
    std::vector<SheetSprite> sprites;
    for (u32 i = 0; i < kSpriteCount; ++i) {
      sprites.push_back({i + 1, kTextureBase + 0x100 * (i + 1), 64, 64, {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f}});
    }
    const u32 sheet = Sheet(sprites);
    M().spriteBank = NewBank();
    const u32 pivot = image_.Floats({0.0f, 0.0f});
    for (u32 i = 0; i < kSpriteCount; ++i) {
      M().sprites[i] = SpriteBank::CreateSprite(M().spriteBank, sheet, i + 1, 1.0f, pivot);
      EXPECT_NE(M().sprites[i], 0u) << "sprite " << i;
    }
    SpriteBatch::Begin(0, 0);
  }

  struct Drawn {
    u32 sprite;  // entry of the match's sprite table
    u32 layer;
    f32 x, y;
    f32 sinScale, cosScale;  // sin x scale, cos x scale
    u32 colour;
    f32 vertexParam;
  };
  // The sprites a call of the match's drawing queued, as the bank's flush
  // draws them (the bank is flushed after the call).
  template <typename F>
  std::vector<Drawn> Drawing(F call) {
    tol::system::ScopedCallLog log;
    call();
    SpriteBank::Flush(M().spriteBank);
    return Parse(log.calls());
  }
  // The quads of the sprite lists in `lines` (a call log), read from the
  // vertices the device was given: the log's draws are the recording's
  // latest ones, in the same order.
  static std::vector<Drawn> Parse(const std::vector<std::string>& lines) {
    const std::vector<GpuDrawRecord> draws = GpuRecorder::Get().draws();
    size_t next = draws.size();
    for (const std::string& line : lines) {
      if (line == "GpuDrawPrimitiveFromMemory" && next > 0) {
        --next;
      }
    }
    const auto word = [](const std::vector<u8>& v, size_t at) {
      return u32{v[at]} << 24 | u32{v[at + 1]} << 16 | u32{v[at + 2]} << 8 | v[at + 3];
    };
    std::vector<Drawn> out;
    u32 sprite = 0;
    u32 layer = 0;
    bool in_list = false;
    for (const std::string& line : lines) {
      std::istringstream in(line);
      std::string name;
      in >> name;
      if (name == "SpriteBatch::BindSpriteTexture") {
        std::string t;
        in >> t;
        sprite = static_cast<u32>((std::stoul(t, nullptr, 16) - kTextureBase) / 0x100 - 1);
      } else if (name == "SpriteBatch::DrawSpriteList") {
        in >> layer;
        in_list = true;
      } else if (name.rfind("SpriteBatch::", 0) == 0) {
        in_list = false;
      } else if (name == "GpuDrawPrimitiveFromMemory" && next < draws.size()) {
        const GpuDrawRecord& r = draws[next++];
        if (!in_list || r.stride != sizeof(SpriteGroupVertex) || r.vertices.size() < 2 * r.stride) {
          continue;
        }
        const auto f = [&](size_t at) { return std::bit_cast<f32>(word(r.vertices, at)); };
        Drawn d{};
        d.sprite = sprite;
        d.layer = layer;
        d.x = f(0);
        d.y = f(4);
        d.cosScale = f(24) - d.x;
        d.sinScale = f(28) - d.y;
        d.colour = word(r.vertices, 20);
        d.vertexParam = f(16);
        out.push_back(d);
      }
    }
    return out;
  }
  // The call log with each draw from memory replaced by what it drew, read
  // from the vertices the device was given: "SpriteBatch::DrawRectangle x
  // y w h colour", "SpriteBatch::DrawStrip10 (x y colour)...",
  // "SpriteBatch::DrawQuad x y ... colour" or
  // "SpriteBatch::DrawTexturedRectangle x y w h uL vT uR vB colour".
  static std::vector<std::string> DrawnCalls(const std::vector<std::string>& lines) {
    const std::vector<GpuDrawRecord> draws = GpuRecorder::Get().draws();
    size_t next = draws.size();
    for (const std::string& line : lines) {
      if (line == "GpuDrawPrimitiveFromMemory" && next > 0) {
        --next;
      }
    }
    std::vector<std::string> out;
    for (const std::string& line : lines) {
      if (line != "GpuDrawPrimitiveFromMemory" || next >= draws.size()) {
        out.push_back(line);
        continue;
      }
      const GpuDrawRecord& r = draws[next++];
      const auto w = [&](size_t at) {
        return u32{r.vertices[at]} << 24 | u32{r.vertices[at + 1]} << 16 | u32{r.vertices[at + 2]} << 8 |
               r.vertices[at + 3];
      };
      const auto f = [&](size_t at) { return std::bit_cast<f32>(w(at)); };
      if (r.stride == 12 && r.count == 4) {
        out.push_back(
            fmt::format("SpriteBatch::DrawRectangle {} {} {} {} {:08X}", f(0), f(4), f(12) - f(0), f(28) - f(4), w(8)));
      } else if (r.stride == 12 && r.count == 10) {
        std::string text = "SpriteBatch::DrawStrip10";
        for (size_t k = 0; k < 10; ++k) {
          text += fmt::format(" ({} {} {:08X})", f(12 * k), f(12 * k + 4), w(12 * k + 8));
        }
        out.push_back(text);
      } else if (r.stride == 12 && r.count == 6) {
        std::string text = "SpriteBatch::DrawQuad";
        for (size_t k = 0; k < 6; ++k) {
          text += fmt::format(" {} {}", f(12 * k), f(12 * k + 4));
        }
        out.push_back(text + fmt::format(" {:08X}", w(8)));
      } else if (r.stride == 20 && r.count == 4) {
        out.push_back(fmt::format("SpriteBatch::DrawTexturedRectangle {} {} {} {} {} {} {} {} {:08X}", f(0), f(4),
                                  f(20) - f(0), f(44) - f(4), f(8), f(12), f(28), f(52), w(16)));
      } else {
        out.push_back(line);
      }
    }
    return out;
  }
  // Lines of the call log that start with `prefix`.
  static std::vector<std::string> Lines(const std::vector<std::string>& calls, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& c : calls) {
      if (c.rfind(prefix, 0) == 0) {
        out.push_back(c);
      }
    }
    return out;
  }

  // An item of the row, zeroed, at the set's end of that row.
  u32 Item(u32 row, f32 x = 0.0f, f32 y = 0.0f) {
    // Room for the largest item, a row-4 agent.
    const u32 item = image_.Reserve(192, 16);
    Store<f32>(item + match_item::kX, x);
    Store<f32>(item + match_item::kY, y);
    rows_[row].push_back(item);
    const u32 array = image_.Reserve(4 * static_cast<u32>(rows_[row].size()));
    for (u32 i = 0; i < rows_[row].size(); ++i) {
      Store<u32>(array + 4 * i, rows_[row][i]);
    }
    NodeSet(set_).kindNodes[row] = array;
    NodeSet(set_).kindCount[row] = static_cast<s32>(rows_[row].size());
    return item;
  }

  // The slot record's four marker groups, entries {cell, x, y}.
  struct Marker {
    s32 cell;
    f32 x, y;
  };
  void Markers(const std::vector<Marker> (&groups)[4]) {
    SlotRecord& r = M().slotRecord;
    for (u32 g = 0; g < 4; ++g) {
      const u32 list = image_.Reserve(12 * static_cast<u32>(groups[g].size() + 1));
      for (u32 i = 0; i < groups[g].size(); ++i) {
        Store<s32>(list + 12 * i, groups[g][i].cell);
        Store<f32>(list + 12 * i + 4, groups[g][i].x);
        Store<f32>(list + 12 * i + 8, groups[g][i].y);
      }
      if (g == 0) {
        r.buffer = list;
      } else {
        r.listStarts[g - 1] = list;
      }
      r.counts[g] = static_cast<u32>(groups[g].size());
    }
  }
  // Category bytes of the set's first cells.
  void Categories(const std::vector<u8>& bytes) {
    const u32 flags = image_.Reserve(static_cast<u32>(bytes.size()));
    for (u32 i = 0; i < bytes.size(); ++i) {
      Store<u8>(flags + i, bytes[i]);
    }
    NodeSet(set_).cellFlags = flags;
    NodeSet(set_).grid.cellCount = static_cast<s32>(bytes.size());
  }

  std::vector<u32> rows_[8];
};

}  // namespace match_draw_test
