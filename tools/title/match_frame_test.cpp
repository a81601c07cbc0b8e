// The title's match frames read back from the graphics runtime: the frame
// loop renders the match through the frame renderer's passes (pre-scene,
// scene, post-scene, final), each into the render target the frame
// renderer names, and after the hand-back the frame draws the front end
// alone.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/core/big_endian_bytes.h"
#include "kit/system/call_log.h"
#include "platform/gpu/gpu_frame_record.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/draw/depth_restore_pass.h"
#include "port/game/render/draw/frame_render_targets.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/draw/sprite_batch.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/resources/mesh.h"
#include "port/game/render/resources/render_resource.h"
#include "port/game/script/scene/slot_record.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/system/startup/synthetic_title.h"
#include "port/game/world/match/match_draw_items.h"
#include "port/game/world/match/match_flow.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/match/sprite_bank.h"
#include "port/game/world/nodes/type_node_set.h"
#include "port/game/world/objects/model_object.h"
#include "tools/title/match_title.h"
#include "tools/title/title_test_support.h"

namespace {

using orv::title::testing::TitleTest;
namespace fr = FrameRenderer;
namespace mt = orv::title::match;
namespace pad = tol::input::buttons;

// A frame's draws, each with the pass it was drawn in: the match's own
// rendering runs from its target preparation to the frame's, the scene
// pass from its sprite batch's first Begin; the frame's passes follow.
struct PassDraw {
  std::string pass;
  GpuDrawRecord draw;
};
struct RecordedFrame {
  std::vector<std::string> calls;
  std::vector<PassDraw> draws;
  std::vector<std::string> PassOrder() const {
    std::vector<std::string> order;
    for (const PassDraw& d : draws) {
      if (order.empty() || order.back() != d.pass) order.push_back(d.pass);
    }
    return order;
  }
  std::vector<GpuDrawRecord> In(const std::string& pass) const {
    std::vector<GpuDrawRecord> out;
    for (const PassDraw& d : draws) {
      if (d.pass == pass) out.push_back(d.draw);
    }
    return out;
  }
  size_t Count(const std::string& call) const {
    size_t n = 0;
    for (const std::string& c : calls) n += c == call ? 1 : 0;
    return n;
  }
  // The view's scene draw: the calls between the frame's pre-scene and
  // post-scene passes, the last ones of the frame.
  std::pair<size_t, size_t> FrameSceneSpan() const {
    size_t start = 0;
    size_t end = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i] == "FrameRenderer::PrepareTargets") start = i;
      if (calls[i] == "FrameRenderer::PostScenePass") end = i;
    }
    return {start, end};
  }
};

// A recorded draw's viewport ("x,y,WxH" among its states): left, top,
// right, bottom; none without one.
std::optional<std::array<f32, 4>> Viewport(const GpuFrameDraw& d) {
  for (const auto& [name, value] : d.states) {
    if (name != "viewport") continue;
    u32 x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(value.c_str(), "%u,%u,%ux%u", &x, &y, &w, &h) != 4) return std::nullopt;
    return std::array<f32, 4>{f32(x), f32(y), f32(x + w), f32(y + h)};
  }
  return std::nullopt;
}

u32 Colour(u32 set) { return set != 0 ? u32{Translate<RenderTargetSet>(set)->colourSurface} : 0u; }
u32 ColourTexture(u32 set) {
  return set != 0 ? TextureRecord::Header(Translate<RenderTargetSet>(set)->colourTexture) : 0u;
}
u32 RestoreSurface(u32 downsampler) { return Translate<DepthRestorePass>(downsampler)->colourSurface; }

std::vector<u32> Targets(const std::vector<GpuDrawRecord>& draws) {
  std::vector<u32> out;
  for (const GpuDrawRecord& d : draws) out.push_back(d.state->render_targets[0]);
  return out;
}

class MatchFrameTest : public TitleTest {
 protected:
  // The stage node, then the model of every shown heads-up display slot.
  std::vector<u32> ShownStageModels() {
    const MatchMode& m = MatchMode::At(Match());
    std::vector<u32> shown = {m.stageNodes.models};
    for (const OverlaySlot& slot : m.overlay.slots) {
      if (slot.state != 0) shown.push_back(slot.model);
    }
    return shown;
  }

  // One frame recorded by pass, then presented: with the runtime's frame
  // recorder on, what it kept of the frame.
  std::pair<RecordedFrame, GpuFrameRecord> RecordAndPresent() {
    RecordedFrame frame = Record(0);
    GpuPresent(DeviceInstance()->value(), 0, nullptr);
    return {std::move(frame), GpuFrameRecorder::Get().frames().back()};
  }
  // The same for one frame in play with the sheet's page named, the
  // recorder off again after it.
  std::pair<RecordedFrame, GpuFrameRecord> RecordSheetFrame(u32 page) {
    GpuFrameRecorder& frames = GpuFrameRecorder::Get();
    frames.SetRecording(true);
    frames.Name(page, "sheet page");
    auto recorded = RecordAndPresent();
    frames.SetRecording(false);
    return recorded;
  }

  // One whole frame with its graphics calls and draws. What earlier frames
  // handed to the shader workers has ended first: a build that ends while
  // this frame runs would make its shader in this frame's calls.
  RecordedFrame Record(u16 buttons) {
    SettleBackgroundWork();
    GpuRecorder& gpu = GpuRecorder::Get();
    gpu.SetRecording(false);
    gpu.SetRecording(true);
    gpu.SetDrawSnapshots(true);
    RecordedFrame frame;
    {
      tol::system::ScopedCallLog log;
      pads_->Set(0, {buttons});
      app_->Update();
      app_->RenderFrame();
      app_->RunActions();
      frame.calls = log.calls();
    }
    const std::vector<GpuDrawRecord> draws = gpu.draws();
    gpu.SetRecording(false);
    // The frame's own preparation is its last one; the match's comes before.
    size_t frame_start = 0;
    for (size_t i = 0; i < frame.calls.size(); ++i) {
      if (frame.calls[i] == "FrameRenderer::PrepareTargets") frame_start = i;
    }
    std::string pass = "before";
    size_t next = 0;
    for (size_t i = 0; i < frame.calls.size(); ++i) {
      const std::string& call = frame.calls[i];
      const std::string owner = i < frame_start ? "match " : "frame ";
      if (call == "FrameRenderer::PrepareTargets") {
        pass = owner + "pre-scene";
      } else if (call.rfind("SpriteBatch::Begin", 0) == 0 && pass == "match pre-scene") {
        pass = "match scene";
      } else if (call == "FrameRenderer::PostScenePass") {
        pass = owner + "post-scene";
      } else if (call == "FrameRenderer::FinalPass") {
        pass = owner + "final";
      } else if (call.rfind("GpuDraw", 0) == 0) {
        EXPECT_LT(next, draws.size()) << "a draw call without its record";
        if (next < draws.size()) frame.draws.push_back({pass, draws[next++]});
      }
    }
    EXPECT_EQ(next, draws.size()) << "every recorded draw was made in the frame";
    return frame;
  }
};

TEST_F(MatchFrameTest, AFrameInPlayDrawsThroughThePassesEachIntoTheTargetTheFrameRendererNames) {
  orv::testing::ScopedLogCapture log;
  PlayUntilPlaying();
  const MatchMode& m = MatchMode::At(Match());
  ASSERT_NE(m.frameTarget, 0u);
  ASSERT_TRUE(std::isfinite(f32{m.transform[0]}) && f32{m.transform[0]} > 0.0f)
      << "the world's design rectangle fits the target";

  const RecordedFrame frame = Record(0);
  const FrameTargetRecord& st = FrameTargetState();
  const u32 scene = fr::ViewRenderTargetSet(0);
  ASSERT_NE(scene, 0u) << "view 0 has its targets";

  // The match renders first, into its own target, then the frame renders
  // view 0 and composites it; the front end's layout, still active, draws
  // in the frame's overlay after the final pass.
  EXPECT_EQ(frame.PassOrder(), (std::vector<std::string>{"match scene", "match post-scene", "match final",
                                                         "frame pre-scene", "frame post-scene", "frame final"}));

  // The scene: the match's draws into view 0's scene target, which the
  // pre-scene pass selected.
  const std::vector<GpuDrawRecord> drawn = frame.In("match scene");
  ASSERT_FALSE(drawn.empty());
  for (u32 target : Targets(drawn)) EXPECT_EQ(target, Colour(scene)) << "into the scene target";

  // The post-scene pass: the scene depth into half A's depth (two draws of
  // the restore), the last eighth image added into half A, the scene depth
  // into half B, then the quarter and eighth images.
  const std::vector<u32> post = Targets(frame.In("match post-scene"));
  const u32 down_a = RestoreSurface(st.downsamplerA[0]);
  const u32 down_b = RestoreSurface(st.downsamplerB[0]);
  EXPECT_EQ(post, (std::vector<u32>{down_a, down_a, Colour(fr::HalfTargetA(0)), down_b, down_b,
                                    Colour(fr::QuarterTarget(0)), Colour(fr::EighthTarget(0))}));

  // The final pass composites the scene image into the match's target, the
  // set the match gives the passes to draw into.
  const std::vector<GpuDrawRecord> final_draws = frame.In("match final");
  ASSERT_EQ(final_draws.size(), 1u) << "one view, one composite";
  EXPECT_EQ(final_draws[0].state->render_targets[0], Colour(m.frameTarget));
  EXPECT_EQ(final_draws[0].state->textures[0], ColourTexture(scene)) << "of the scene image";
  EXPECT_EQ(final_draws[0].state->textures[2], ColourTexture(fr::HalfTargetA(0)));
  EXPECT_EQ(final_draws[0].state->textures[3], ColourTexture(fr::QuarterTarget(0)));
  EXPECT_EQ(final_draws[0].state->textures[4], ColourTexture(fr::EighthTarget(0)));

  // The frame's own view 0: the same post-scene targets, then the composite
  // into the back buffer the system object selects (none in this test).
  EXPECT_EQ(Targets(frame.In("frame post-scene")), post);
  ASSERT_FALSE(frame.In("frame final").empty());
  EXPECT_EQ(frame.In("frame final")[0].state->textures[0], ColourTexture(scene));

  // Every draw of the frame renderer's passes has its shaders, made at
  // start-up: none is made again in play.
  for (const PassDraw& d : frame.draws) {
    if (d.pass == "match scene") continue;
    EXPECT_NE(d.draw.state->vertex_shader, 0u) << d.pass;
    EXPECT_NE(d.draw.state->pixel_shader, 0u) << d.pass;
  }
  for (const char* create : {"GpuCreateVertexShader", "GpuCreatePixelShader"}) {
    EXPECT_EQ(frame.Count(create), 0u) << create;
    EXPECT_EQ(Record(0).Count(create), 0u) << create << ", next frame";
  }

  for (int level : log.Levels()) {
    EXPECT_LT(level, static_cast<int>(spdlog::level::warn)) << "a fault on the way";
  }
}

// The scene pass draws the board's node icons and the units with the
// sprites the match made from its sheet: every such draw binds the sheet's
// page and lies inside the world's design rectangle, in design units (the
// sprite batch's own quads, which no vertex shader moves).
TEST_F(MatchFrameTest, TheScenePassDrawsTheBoardAndTheUnitsFromTheSheetsPage) {
  orv::testing::ScopedLogCapture log;
  PlayUntilPlaying();
  const MatchMode& m = MatchMode::At(Match());
  const u32 page = SheetPage();
  ASSERT_NE(page, 0u) << "the sheet is loaded";
  for (u32 i = 0; i < kSpriteCount; ++i) {
    ASSERT_NE(m.sprites[i], 0u) << "sprite " << i << " of the model part table";
    const Sprite& s = *Translate<Sprite>(m.sprites[i]);
    EXPECT_EQ(u32{Translate<SpritePage>(s.page)->texture}, page) << i;
    EXPECT_FLOAT_EQ(f32{s.quadWidth}, synthetic_title::PartSpriteWidth(i)) << i;
  }

  const auto [frame, record] = RecordSheetFrame(page);

  size_t on_page = 0;
  for (const GpuDrawRecord& d : frame.In("match scene")) on_page += d.state->textures[0] == page ? 1 : 0;
  // The board's ten cell markers, the item's fill icon, the unit's sprite
  // and the kind-4 items' two.
  EXPECT_EQ(on_page, mt::kCellCount + 4);
  size_t named = 0;
  for (const GpuFrameDraw& d : record.draws) {
    if (d.textures.empty() || d.textures[0] != std::pair<u32, std::string>{0, "sheet page"}) continue;
    ++named;
    ASSERT_TRUE(d.first && d.last);
    EXPECT_EQ(d.count, 4u) << "one quad";
    // The sprite set's transform, set through its constant table, takes
    // the design units to the match view's pixels.
    EXPECT_TRUE(d.transformed) << d.Text();
    const std::array<f32, 4> view = Viewport(d).value_or(std::array<f32, 4>{});
    ASSERT_GT(view[2], view[0]) << "the match's view has a viewport: " << d.Text();
    for (const GpuFramePoint& p : {*d.first, *d.last}) {
      EXPECT_GE(p.x, view[0]) << d.Text();
      EXPECT_LE(p.x, view[2]) << d.Text();
      EXPECT_GE(p.y, view[1]) << d.Text();
      EXPECT_LE(p.y, view[3]) << d.Text();
    }
  }
  EXPECT_EQ(named, on_page) << "the frame's record names the same draws";

  for (int level : log.Levels()) {
    EXPECT_LT(level, static_cast<int>(spdlog::level::warn)) << "a fault on the way";
  }
}

// The sheet's draws of one frame in play as the frame record keeps them,
// each one quad, and where a point of the design rectangle lands in the
// record's units: design units while the record keeps the sprite batch's
// quads raw, the target's pixels through the match's fit once it moves
// them.
class MatchSpritesTest : public MatchFrameTest {
 protected:
  std::vector<GpuFrameDraw> SheetDraws() {
    const u32 page = SheetPage();
    EXPECT_NE(page, 0u) << "the sheet is loaded";
    const auto [frame, record] = RecordSheetFrame(page);
    // Each quad's colour, the record's, in its vertices' second colour.
    colours_.clear();
    for (const GpuDrawRecord& d : frame.In("match scene")) {
      if (d.state->textures[0] != page) continue;
      EXPECT_GE(d.vertices.size(), sizeof(SpriteGroupVertex)) << "a quad from memory";
      if (d.vertices.size() >= sizeof(SpriteGroupVertex)) {
        colours_.push_back(tol::LoadBigEndian32(&d.vertices[offsetof(SpriteGroupVertex, colourB)]));
      }
    }
    std::vector<GpuFrameDraw> out;
    for (const GpuFrameDraw& d : record.draws) {
      if (d.textures.empty() || d.textures[0] != std::pair<u32, std::string>{0, "sheet page"}) continue;
      EXPECT_TRUE(d.first && d.last);
      EXPECT_EQ(d.count, 4u) << "one quad";
      if (d.first && d.last) out.push_back(d);
    }
    EXPECT_EQ(colours_.size(), out.size());
    return out;
  }
  // The colours of the last SheetDraws, in the same order.
  std::vector<u32> colours_;
  GpuFramePoint Place(const GpuFrameDraw& d, f32 x, f32 y) const {
    if (!d.transformed) return {x, y};
    const MatchMode& m = MatchMode::At(Match());
    return {x * f32{m.transform[0]} + y * f32{m.transform[4]} + f32{m.transform[12]},
            x * f32{m.transform[1]} + y * f32{m.transform[5]} + f32{m.transform[13]}};
  }
  f32 Length(const GpuFrameDraw& d, f32 design) const {
    return d.transformed ? design * f32{MatchMode::At(Match()).scale} : design;
  }
  // The draw whose quad is centred on the design point (sprites pivot on
  // their picture's centre, so a quad's opposite corners, its first and
  // last vertices, are symmetric about its anchor); none when no draw is.
  static const GpuFrameDraw* CentredOn(const std::vector<GpuFrameDraw>& draws, GpuFramePoint at, f32 tolerance,
                                       std::vector<bool>* taken) {
    for (size_t i = 0; i < draws.size(); ++i) {
      const GpuFrameDraw& d = draws[i];
      if ((*taken)[i]) continue;
      if (std::fabs((d.first->x + d.last->x) / 2 - at.x) <= tolerance &&
          std::fabs((d.first->y + d.last->y) / 2 - at.y) <= tolerance) {
        (*taken)[i] = true;
        return &d;
      }
    }
    return nullptr;
  }
};

// The board's cells: the slot record lists every cell of the title's board
// (all open ground, mode 0) with the cell's centre, and the frame draws one
// marker quad from the sheet's page on each, a quarter turn round and as
// wide as the model part table makes sprite 27.
TEST_F(MatchSpritesTest, TheBoardsCellsAreDrawnAsMarkersAtTheCentresTheSlotRecordLists) {
  orv::testing::ScopedLogCapture log;
  PlayUntilPlaying();
  const MatchMode& m = MatchMode::At(Match());
  const u32 set = m.nodeSet;
  ASSERT_EQ(m.slotRecord.board, set);
  const std::vector<GpuFrameDraw> draws = SheetDraws();

  const SlotRecord& slots = m.slotRecord;
  EXPECT_EQ(slots.counts[0], 0u) << "no uncategorised cell is listed";
  EXPECT_EQ(slots.counts[1], mt::kCellCount) << "the free cells' list holds every cell";
  EXPECT_EQ(slots.counts[2], 0u);
  EXPECT_EQ(slots.counts[3], 0u);
  std::vector<bool> taken(draws.size(), false);
  std::vector<bool> listed(mt::kCellCount, false);
  GuestStackFrame centre(8);
  const f32 width = synthetic_title::PartSpriteWidth(27);
  for (u32 i = 0; i < slots.counts[1]; ++i) {
    const BoardCellEntry& e = Translate<BoardCellEntry>(slots.listStarts[0])[i];
    const u32 cell = e.cell;
    ASSERT_LT(cell, mt::kCellCount);
    EXPECT_FALSE(listed[cell]) << "cell " << cell << " is listed once";
    listed[cell] = true;
    // The entry keeps the cell's x at +4 and its y at +8.
    TypeNodeSet::GetCellPosition(set, static_cast<s32>(cell), centre.address(), centre.address() + 4);
    const f32 x = e.y;
    const f32 y = e.x;
    EXPECT_FLOAT_EQ(x, Load<f32>(centre.address())) << "cell " << cell;
    EXPECT_FLOAT_EQ(y, Load<f32>(centre.address() + 4)) << "cell " << cell;
    EXPECT_GT(x - width / 2, mt::kDesignRect[0]);
    EXPECT_LT(x + width / 2, mt::kDesignRect[2]);
    EXPECT_GT(y - width / 2, mt::kDesignRect[1]);
    EXPECT_LT(y + width / 2, mt::kDesignRect[3]);

    const GpuFrameDraw* d = draws.empty() ? nullptr : CentredOn(draws, Place(draws[0], x, y), 1e-3f, &taken);
    ASSERT_NE(d, nullptr) << "a marker on cell " << cell;
    // Turned a quarter: the first corner's edge runs up, the second down
    // the quad's other side.
    EXPECT_NEAR(d->last->x - d->first->x, Length(*d, width), 1e-3f) << "cell " << cell;
    EXPECT_NEAR(std::fabs(d->last->y - d->first->y), Length(*d, width), 1e-3f) << "cell " << cell;
  }
  size_t markers = 0;
  for (bool t : taken) markers += t ? 1 : 0;
  EXPECT_EQ(markers, mt::kCellCount) << "one marker a cell";

  for (int level : log.Levels()) {
    EXPECT_LT(level, static_cast<int>(spdlog::level::warn)) << "a fault on the way";
  }
}

// The unit: its sprite is the one the image's unit table names for its kind
// and side, its quad as wide as the model part table makes that sprite
// times the appear curve at its growth; grown, the quad is the sprite's
// whole width, and half way in (growth 0.5) the image's curve
// t((tA - B)t + C) gives 0.5 x ((0.5 - 3) x 0.5 + 3) = 0.875 of it. No sprite
// of the frame is drawn with no area or wholly clear (the agents the unit
// sends out fade in from their first frame).
TEST_F(MatchSpritesTest, TheUnitsQuadHasTheSizeItsSpriteAndTheAppearCurveGive) {
  orv::testing::ScopedLogCapture log;
  PlayUntilPlaying();
  const u32 set = MatchMode::At(Match()).nodeSet;
  ASSERT_EQ(TypeNodeSet::GetKindCount(set, 2), 1) << "the world's one unit";
  const u32 unit = TypeNodeSet::GetChild(set, 2, 0);
  const u8 kind = Load<u8>(unit + match_item::kKind);
  const u8 side = Load<u8>(unit + match_item::kSide);
  const MatchDrawTuning tuning = synthetic_title::MatchDrawValues();
  const u32 sprite = tuning.unitSpriteA[2 * kind + side];
  EXPECT_EQ(sprite, synthetic_title::kUnitSpriteFirst + 2u * kind + side);
  const f32 x = Load<f32>(unit + match_item::kX);
  const f32 y = Load<f32>(unit + match_item::kY);
  EXPECT_FLOAT_EQ(Load<f32>(unit + match_item::kGrowth), 1.0f) << "the world's unit is in play from the start";
  EXPECT_EQ(Load<f32>(unit + match_item::kHighlight), 0.0f) << "no pulse";

  const struct {
    const char* name;
    f32 growth;
    f32 share;  // of the sprite's width
  } kCases[] = {{"grown", 1.0f, 1.0f}, {"half way in", 0.5f, 0.875f}};
  for (const auto& c : kCases) {
    Store<f32>(unit + match_item::kGrowth, c.growth);
    const std::vector<GpuFrameDraw> draws = SheetDraws();
    ASSERT_FALSE(draws.empty()) << c.name;
    // The unit stands on a cell, whose marker is drawn before it, and the
    // kind-4 items it sends out start where it stands, drawn after it.
    std::vector<bool> taken(draws.size(), false);
    const GpuFrameDraw* marker = CentredOn(draws, Place(draws[0], x, y), 1e-3f, &taken);
    ASSERT_NE(marker, nullptr) << c.name << ": its cell's marker";
    const GpuFrameDraw* d = CentredOn(draws, Place(draws[0], x, y), 1e-3f, &taken);
    ASSERT_NE(d, nullptr) << c.name << ": the unit's quad";
    // Upright (a kind other than 0 takes no facing): its first corner at
    // the top left, the last at the bottom right.
    const f32 size = Length(*d, synthetic_title::PartSpriteWidth(sprite) * c.share);
    EXPECT_NEAR(d->last->x - d->first->x, size, 1e-4f) << c.name;
    EXPECT_NEAR(std::fabs(d->last->y - d->first->y), size, 1e-4f) << c.name;
    for (size_t i = 0; i < draws.size(); ++i) {
      const GpuFrameDraw& any = draws[i];
      EXPECT_NE(any.first->x, any.last->x) << c.name << ": a sprite without width: " << any.Text();
      EXPECT_NE(any.first->y, any.last->y) << c.name << ": a sprite without height: " << any.Text();
      EXPECT_NE(colours_[i] >> 24, 0u) << c.name << ": a sprite drawn clear: " << any.Text();
    }
  }

  for (int level : log.Levels()) {
    EXPECT_LT(level, static_cast<int>(spdlog::level::warn)) << "a fault on the way";
  }
}

TEST_F(MatchFrameTest, AfterTheHandBackTheFrameDrawsTheFrontEndAndNoMatchDrawIsLeft) {
  orv::testing::ScopedLogCapture log;
  PlayUntilPlaying();
  const u32 match_target = Colour(MatchMode::At(Match()).frameTarget);
  for (u32 i = 0; i < 400 && MatchMode::At(Match()).phase != match_flow::kPhaseResult; ++i) RunFullFrame(0);
  ASSERT_EQ(MatchMode::At(Match()).phase, match_flow::kPhaseResult);
  for (u32 i = 0; i < 5 && GameStateObject::GetController(State()) != 0; ++i) RunFullFrame(pad::kStart);
  ASSERT_EQ(GameStateObject::GetController(State()), 0u) << "the finished match hands back";

  const RecordedFrame frame = Record(0);
  EXPECT_EQ(frame.PassOrder(), (std::vector<std::string>{"frame pre-scene", "frame post-scene", "frame final"}))
      << "the match renders nothing of its own";
  EXPECT_EQ(frame.Count("FrameRenderer::PrepareTargets"), 1u);
  for (const std::string& call : frame.calls) {
    EXPECT_NE(call.rfind("SpriteBatch::", 0), 0u) << "no match sprite: " << call;
  }
  for (const PassDraw& d : frame.draws) {
    EXPECT_NE(d.draw.state->render_targets[0], match_target) << "nothing into the released target";
  }
  // The front end's footer bar, prompt and logo, after the composite.
  const std::vector<GpuDrawRecord> last = frame.In("frame final");
  ASSERT_EQ(last.size(), 4u) << "the composite, the footer's bar, the prompt, the logo";
  EXPECT_EQ(last[1].count, 4 * orv::title::front_end::kFooterQuads);
  EXPECT_EQ(last[2].count, 4 * orv::title::front_end::PromptGlyphQuads());
  EXPECT_EQ(last[3].count, 4u);

  for (int level : log.Levels()) {
    EXPECT_LT(level, static_cast<int>(spdlog::level::warn)) << "a fault on the way";
  }
}

// The stage scene the match loaded: the stage node with its camera, whose
// view the mode's camera took, and a model for every slot of the heads-up
// display, the first side's and the clock's enabled and open in play, the
// absent second side's not; each frame in play draws the stage node and the
// open slots' models inside the match's scene pass, and the hand-back
// tears the stage down, leaving nothing of it to draw.
TEST_F(MatchFrameTest, TheStageNodeAndTheOpenHeadsUpDisplayModelsAreDrawnInPlayAndTornDownAfter) {
  orv::testing::ScopedLogCapture log;
  PlayUntilPlaying();
  const MatchMode& m = MatchMode::At(Match());
  ASSERT_NE(m.stageScene, 0u) << "the start-up stored the stage scene";
  const u32 stage = m.stageNodes.models;
  ASSERT_NE(stage, 0u);
  const u32 stage_instance = ModelObject::At(stage).firstInstance;
  ASSERT_NE(stage_instance, 0u);
  ASSERT_NE(m.cameraSource, 0u) << "the stage node's camera";
  EXPECT_EQ(m.cameraSource, Load<u32>(RenderInstance::At(stage_instance).cameras));
  EXPECT_EQ(u32{Translate<CameraBase>(m.cameraSource)->identifier}, mt::kStageCameraId);
  ASSERT_NE(m.camera, 0u);
  EXPECT_EQ(m.stageShown, 1u);

  std::vector<u32> second_side;
  for (u32 at = SideSlotsSecond(); Load<u8>(at) < kOverlaySlotCount; ++at) {
    second_side.push_back(Load<u8>(at));
  }
  ASSERT_FALSE(second_side.empty());
  EXPECT_EQ(m.overlay.mode, 2) << "open in play";
  std::vector<u32> shown;
  for (u32 i = 0; i < kOverlaySlotCount; ++i) {
    SCOPED_TRACE(i);
    const OverlaySlot& slot = m.overlay.slots[i];
    ASSERT_NE(slot.model, 0u) << "every slot has its model";
    const bool second = std::find(second_side.begin(), second_side.end(), i) != second_side.end();
    EXPECT_EQ(slot.enabled, second ? 0 : 1) << "the absent second side's slots are off";
    EXPECT_EQ(slot.state, second ? 0 : 2);
    if (slot.state != 0) shown.push_back(slot.model);
  }

  // The view's scene draw reaches the stage between the frame's pre-scene
  // and post-scene passes: the stage node, then the open slots' models.
  const RecordedFrame frame = Record(0);
  const auto [scene_start, scene_end] = frame.FrameSceneSpan();
  ASSERT_LT(scene_start, scene_end);
  std::vector<size_t> drawn;
  for (size_t i = 0; i < frame.calls.size(); ++i) {
    if (frame.calls[i] == "DrawNodeChildren") drawn.push_back(i);
  }
  EXPECT_EQ(drawn.size(), 1 + shown.size()) << "the stage node and every open slot's model";
  for (size_t i : drawn) {
    EXPECT_GT(i, scene_start);
    EXPECT_LT(i, scene_end);
  }

  for (u32 i = 0; i < 400 && MatchMode::At(Match()).phase != match_flow::kPhaseResult; ++i) RunFullFrame(0);
  for (u32 i = 0; i < 5 && GameStateObject::GetController(State()) != 0; ++i) RunFullFrame(pad::kStart);
  ASSERT_EQ(GameStateObject::GetController(State()), 0u) << "the finished match hands back";
  EXPECT_EQ(m.stageScene, 0u);
  EXPECT_EQ(m.stageNodes.models, 0u) << "the stage node is destroyed";
  EXPECT_EQ(m.camera, 0u);
  EXPECT_EQ(m.cameraSource, 0u);
  for (const OverlaySlot& slot : m.overlay.slots) EXPECT_EQ(slot.model, 0u);
  EXPECT_EQ(Record(0).Count("DrawNodeChildren"), 0u) << "no stage or heads-up display draw is left";

  for (int level : log.Levels()) {
    EXPECT_LT(level, static_cast<int>(spdlog::level::warn)) << "a fault on the way";
  }
}

}  // namespace

namespace {

// The batches a model's stage-scene resource draws, in node order: each
// mesh node's one batch (0 for a mesh node of another count).
std::vector<u32> ModelBatches(u32 model) {
  const u32 instance = ModelObject::At(model).firstInstance;
  if (instance == 0) return {};
  const RenderResource& resource = *Translate<RenderResource>(RenderInstance::At(instance).definition);
  std::vector<u32> out;
  for (u32 i = 0; i < resource.nodeCount; ++i) {
    const u32 node = Load<u32>(resource.nodeTable + 4 * i);
    if ((Translate<HierarchyNode>(node)->flags & mt::kRenderNodeMeshFlag) == 0) continue;
    const MeshNode& mesh = *Translate<MeshNode>(Load<u32>(node + offsetof(HierarchyNode, objectOrCount)));
    out.push_back(mesh.batchCount == 1u ? u32{Load<u32>(mesh.batchTable)} : 0u);
  }
  return out;
}

// The stage scene's models carry a quad each (the stage two, the second
// turned away), in the model-file format: in play the stage's batches and
// every open slot's reach the material
// draw with their own part (the shader set the file names, one stage on
// the file's texture, which the match's Begin replaced by its frame
// target's, the board's picture) inside the view's scene draw. Until the
// part's shaders are built a draw asks for them and draws nothing; once
// built, each becomes one indexed draw of the quad on that texture. After
// the hand-back no stage batch is drawn.
TEST_F(MatchFrameTest, TheStageSceneModelsBatchesReachTheMaterialDrawWithTheirPart) {
  orv::testing::ScopedLogCapture log;
  PlayUntilPlaying();
  const std::vector<u32> shown = ShownStageModels();
  ASSERT_GT(shown.size(), 1u);
  std::vector<std::string> expected;
  std::vector<u32> textures;
  std::vector<u32> stages;
  const u32 board = Translate<RenderTargetSet>(MatchMode::At(Match()).frameTarget)->colourTexture;
  std::vector<u32> batches;
  for (const u32 model : shown) {
    const std::vector<u32> own = ModelBatches(model);
    EXPECT_EQ(own.size(), model == shown[0] ? 2u : 1u) << "the stage's two cards, a slot model's one";
    batches.insert(batches.end(), own.begin(), own.end());
  }
  for (const u32 batch : batches) {
    ASSERT_NE(batch, 0u) << "every shown model's mesh nodes hold one batch each";
    const MeshBatch& b = *Translate<MeshBatch>(batch);
    const MeshPart& part = *Translate<MeshPart>(b.materialPart);
    EXPECT_EQ(std::string(Translate<char>(part.name)), mt::kStageMaterialName);
    ASSERT_EQ(u32{part.textureCount}, 1u);
    const u32 texture = Translate<MaterialTextureStage>(Load<u32>(part.textures))->texture;
    EXPECT_EQ(texture, board) << "the match's frame target's texture in place of the stage's own";
    EXPECT_EQ(u32{b.indexCount}, 2u) << "a quad of two triangles";
    EXPECT_EQ(u32{Translate<Mesh>(b.mesh)->stride}, 32u);
    expected.push_back(fmt::format("MaterialDraw {:08X} {:08X}", u32{b.materialPart}, batch));
    textures.push_back(TextureRecord::Header(texture));
    stages.push_back(Load<u32>(part.textures));
  }
  // Each replaced texture is the stage's own, whose name hashes to the
  // target's identifier, kept to be given back.
  const TextureRestoreList& saved = MatchMode::At(Match()).savedValues;
  ASSERT_EQ(u32{saved.count}, 2 + kOverlaySlotCount) << "one replaced texture a card of the stage's table";
  EXPECT_EQ(NameId(mt::kStageTextureName), game_mode::kTargetATextureId);
  std::vector<u32> recorded;
  for (u32 i = 0; i < saved.count; ++i) {
    recorded.push_back(Load<u32>(saved.pairs + 8 * i));
    const u32 own = Load<u32>(saved.pairs + 8 * i + 4);
    EXPECT_EQ(std::string(Translate<char>(Load<u32>(own))), mt::kStageTextureName);
  }
  for (const u32 stage : stages) {
    EXPECT_NE(std::find(recorded.begin(), recorded.end(), stage), recorded.end()) << "every shown stage's";
  }

  for (u32 round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const RecordedFrame frame = Record(0);
    const auto [scene_start, scene_end] = frame.FrameSceneSpan();
    ASSERT_LT(scene_start, scene_end);
    std::vector<std::string> material_draws;
    for (size_t i = 0; i < frame.calls.size(); ++i) {
      if (frame.calls[i].rfind("MaterialDraw ", 0) == 0) {
        material_draws.push_back(frame.calls[i]);
        EXPECT_GT(i, scene_start);
        EXPECT_LT(i, scene_end);
      }
    }
    EXPECT_EQ(material_draws, expected)
        << "the stage node, its turned card, then every open slot's model, each with its part";
    // A draw on a stage texture is a stage batch whose shaders were there.
    size_t stage_draws = 0;
    size_t built = 0;
    for (const PassDraw& d : frame.draws) {
      if (std::find(textures.begin(), textures.end(), d.draw.state->textures[0]) == textures.end()) continue;
      ++stage_draws;
      EXPECT_EQ(d.pass, "frame pre-scene") << "drawn in the view's scene draw";
      EXPECT_EQ(d.draw.count, 6u) << "the quad's six indices";
    }
    for (const u32 batch : batches) {
      built += Translate<MeshPart>(Translate<MeshBatch>(batch)->materialPart)->pixelEntry != 0u ? 1 : 0;
    }
    EXPECT_EQ(stage_draws, built) << "a batch draws once its part holds its shaders, and only then";
  }

  for (u32 i = 0; i < 400 && MatchMode::At(Match()).phase != match_flow::kPhaseResult; ++i) RunFullFrame(0);
  for (u32 i = 0; i < 5 && GameStateObject::GetController(State()) != 0; ++i) RunFullFrame(pad::kStart);
  ASSERT_EQ(GameStateObject::GetController(State()), 0u) << "the finished match hands back";
  const RecordedFrame after = Record(0);
  for (const std::string& call : after.calls) {
    EXPECT_NE(call.rfind("MaterialDraw ", 0), 0u) << "no stage batch is left to draw: " << call;
  }
  for (const PassDraw& d : after.draws) {
    EXPECT_EQ(std::find(textures.begin(), textures.end(), d.draw.state->textures[0]), textures.end());
  }
  for (int level : log.Levels()) {
    EXPECT_LT(level, static_cast<int>(spdlog::level::warn)) << "a fault on the way";
  }
}

}  // namespace

namespace {

// The stage scene's draws in the frame record: in a frame in play the stage
// node's, its turned card's and every shown slot model's indexed draw, on
// its model's texture, is made inside view 0's viewport, which has the whole
// screen's area, one-sided, and carries where its first and last vertices
// land, those its first and last indices name through the batch's index
// buffer.
TEST_F(MatchFrameTest, TheStageSceneModelsAreDrawnInView0ThroughTheStagesCamera) {
  orv::testing::ScopedLogCapture log;
  PlayUntilPlaying();
  ASSERT_NE(ViewCamera(0), 0u);
  EXPECT_EQ(u32{Translate<CameraBase>(ViewCamera(0))->identifier}, mt::kStageCameraId)
      << "the title's match put the stage's camera into view slot 0";
  // Each quad about the screen's centre, as its camera sees it: half its
  // side over the half height the field of view spans at the distance.
  const double half_height =
      mt::kStageCameraDistance * std::tan(mt::kStageCameraFieldOfView * std::numbers::pi / 360.0);
  const double half_pixels = mt::kStageMeshHalfSize / half_height * 360.0;
  const std::vector<u32> shown = ShownStageModels();
  ASSERT_GT(shown.size(), 1u);
  GpuFrameRecorder& frames = GpuFrameRecorder::Get();
  frames.SetRecording(true);
  std::vector<u32> batches;
  for (const u32 model : shown) {
    const std::vector<u32> own = ModelBatches(model);
    batches.insert(batches.end(), own.begin(), own.end());
  }
  ASSERT_EQ(batches.size(), shown.size() + 1) << "the stage's turned card besides a card a shown model";
  for (const u32 batch : batches) {
    ASSERT_NE(batch, 0u);
    const u32 part = Translate<MeshBatch>(batch)->materialPart;
    const u32 texture = Translate<MaterialTextureStage>(Load<u32>(Translate<MeshPart>(part)->textures))->texture;
    frames.Name(texture + 4, "stage texture");
  }
  // The parts' shaders are built over the first frames in play.
  GpuFrameRecord record;
  for (u32 i = 0; i < 8 && record.draws.size() < batches.size(); ++i) {
    record = RecordAndPresent().second;
    std::erase_if(record.draws, [](const GpuFrameDraw& d) {
      return d.textures.empty() || d.textures[0] != std::pair<u32, std::string>{0, "stage texture"};
    });
  }
  frames.SetRecording(false);
  ASSERT_EQ(record.draws.size(), batches.size()) << "one draw a card";
  // The turned card lies right of the others, mirrored: its vertex 0, the
  // (-h, -h) corner, lands on its right side, h past its centre.
  const double turned_x = 640.0 + (mt::kStageTurnedCardOffset + mt::kStageMeshHalfSize) / half_height * 360.0;
  size_t turned = 0;
  for (const GpuFrameDraw& d : record.draws) {
    EXPECT_EQ(d.call, "GpuDrawIndexedPrimitive");
    EXPECT_EQ(d.count, 6u) << "the quad's six indices";
    const std::optional<std::array<f32, 4>> view = Viewport(d);
    ASSERT_TRUE(view) << d.Text();
    EXPECT_EQ(*view, (std::array<f32, 4>{0, 0, 1280, 720})) << "view 0's, the whole screen: " << d.Text();
    ASSERT_TRUE(d.first && d.last) << "the quad's first and last vertices, read through its indices: " << d.Text();
    EXPECT_NE(d.first->y, d.last->y) << "the first index names vertex 0, the last vertex 3, one side's ends: "
                                     << d.Text();
    EXPECT_NE(std::find(d.states.begin(), d.states.end(), std::pair<std::string, std::string>{"cull", "2"}),
              d.states.end())
        << "a one-sided card, its back faces culled: " << d.Text();
    // Vertex 0 is the quad's (-h, -h) corner, vertex 3 its (-h, h).
    const bool is_turned = d.first->x > 640.0 + half_pixels;
    turned += is_turned ? 1 : 0;
    const double x = is_turned ? turned_x : 640.0 - half_pixels;
    EXPECT_NEAR(d.first->x, x, 0.5) << d.Text();
    EXPECT_NEAR(d.last->x, x, 0.5) << d.Text();
    EXPECT_NEAR(d.first->y, 360.0 + half_pixels, 0.5) << d.Text();
    EXPECT_NEAR(d.last->y, 360.0 - half_pixels, 0.5) << d.Text();
  }
  EXPECT_EQ(turned, 1u) << "the stage's turned card, drawn once";

  for (int level : log.Levels()) {
    EXPECT_LT(level, static_cast<int>(spdlog::level::warn)) << "a fault on the way";
  }
}

}  // namespace
