/*
 * Runs the cube map pool against a recorded GPU device. A test builds render views in guest
 * memory, gives them lights, makes one the light-constant view and binds slots, which assigns pool
 * records. RenderDynamicCubeMaps then stands for the end of a frame, while RenderCubeMap paints a
 * single record directly. Results are read from the recorded calls, the pool's records and each
 * view's constantSlots. The pool, the painting objects and the current view are globals, so the
 * fixture sets them afresh around each test.
 */
#include "port/game/render/shaders/dynamic_cube_maps.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/resources/material_parameters.h"
#include "testing/golden_file.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// A device, the twenty cube textures made, and views built in place.
class CubeMapTest : public orv::testing::GuestTest {
 protected:
  // The pool is emptied before CreateDeviceObjects and not after it: the texture headers made
  // there live inside the pool's records, and clearing later would wipe them.
  void SetUp() override {
    GuestTest::SetUp();
    InitGlobalAllocators();
    auto* p = Translate<GpuPresentParameters>(image_.Reserve(sizeof(GpuPresentParameters)));
    p->backBufferWidth = 1280;
    p->backBufferHeight = 720;
    const u32 device = image_.Reserve(4, 4);
    ASSERT_EQ(GpuCreateDevice(0, 1, 0, 3, p, Translate<be<u32>>(device)), kGpuOk);
    DrawDevice() = Load<u32>(device);
    CubeMaps() = CubeMapPool{};
    Renderer::CreateDeviceObjects();
    // -1 means no cube is on the sampler. A 0 here would name record 0 as already bound, and the
    // first bind of that record would be taken for a repeat.
    CubeMapObjects().lastBound = -1;
    CubeMapObjects().resetRequest = 0;
    // Drops the calls made while creating the device and its objects, so that a test counts only
    // its own.
    GpuRecorder::Get().ClearCalls();
  }
  void TearDown() override {
    // The view lies in this test's image memory, so its address must not stay current for the next
    // test.
    CameraDataView() = 0;
    GuestTest::TearDown();
  }
  u32 NewView() {
    const u32 view = image_.Reserve(sizeof(RenderView), 16);
    *Translate<RenderView>(view) = RenderView{};
    // 0 is a valid record index, so a zeroed slot would claim record 0. Each slot has to be marked
    // as unassigned explicitly.
    for (u8& s : Translate<RenderView>(view)->constantSlots) {
      s = RenderView::kNoSlot;
    }
    return view;
  }
  // A light of the kind with intensity w and colour (x, y, z), its node
  // pointing along (0, 0, 2).
  void AddLight(u32 view, u32 kind, f32 w, f32 x, f32 y, f32 z) {
    RenderView& v = *Translate<RenderView>(view);
    const u32 record = image_.Reserve(sizeof(MaterialParamDef), 16);
    *Translate<MaterialParamDef>(record) = MaterialParamDef{};
    MaterialParamDef& d = *Translate<MaterialParamDef>(record);
    // The kind is the first word of the record; the painting continues only while it finds the
    // directional kind there.
    Store<u32>(record, kind);
    // The fields are 32-bit words, so the float's bit pattern is stored and not its converted
    // value: 2.0f goes in as 0x40000000.
    d.w = std::bit_cast<u32>(w);
    d.x = std::bit_cast<u32>(x);
    d.y = std::bit_cast<u32>(y);
    d.z = std::bit_cast<u32>(z);
    RenderViewEntry& e = v.entries[v.entryCount];
    e.record = record;
    e.instance = 0;
    // The third row has length 2 and not 1, so a painting that forgot to normalise the direction
    // would show 2 in its constants.
    e.nodeMatrix = image_.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});
    v.entryCount = v.entryCount + 1;
  }
  size_t Count(const char* name) { return GpuRecorder::Get().CallsNamed(name).size(); }
  orv::testing::ImageBuilder image_;
};

// Follows one record through its life: assigned and marked pending by the first bind, painted and
// unmarked by the frame's end, then bound again without a new painting.
TEST_F(CubeMapTest, AFirstBindAssignsAndBindsARecordThatTheFrameEndPaintsOnce) {
  const u32 view = NewView();
  AddLight(view, 3, 2.0f, 1, 1, 1);
  SetCameraDataView(view);
  BindDynamicCubeMap(2);
  BindDynamicCubeMap(2);
  // The slot stores the index of the pool record, and the first record handed out is 0.
  EXPECT_EQ(Translate<RenderView>(view)->constantSlots[2], 0);
  EXPECT_EQ(CubeMaps().count.value(), 1u);
  EXPECT_EQ(CubeMaps().records[0].owner.value(), view);
  EXPECT_EQ(CubeMaps().records[0].slotParameter.value(), CubeMapSlotParameters()[2].value());
  EXPECT_EQ(CubeMaps().records[0].pending.value(), 1u);
  const auto binds = GpuRecorder::Get().CallsNamed("GpuSetTexture");
  ASSERT_EQ(binds.size(), 1u) << "the same pair twice binds once";
  // Argument 0 is the device, 1 the sampler and 2 the guest address of the texture header inside
  // the record.
  EXPECT_EQ(binds[0].args.at(1), kCubeMapSampler);
  EXPECT_EQ(binds[0].args.at(2), tol::memory::HostToGuest(&CubeMaps().records[0].texture));

  RenderDynamicCubeMaps();
  EXPECT_EQ(Count("GpuResolve"), 6u) << "six faces";
  EXPECT_EQ(Count("GpuDrawPrimitiveFromMemory"), 6u) << "one light per face";
  EXPECT_EQ(CubeMaps().records[0].pending.value(), 0u);
  EXPECT_EQ(GpuRecorder::Get().sampler_state(kCubeMapSampler, GpuSamplerState::kMinFilter), 1u);
  EXPECT_EQ(GpuRecorder::Get().sampler_state(kCubeMapSampler, GpuSamplerState::kMagFilter), 1u);
  GpuRecorder::Get().ClearCalls();
  // The view still holds record 0, so this bind only puts the cube back on the sampler. It does
  // not mark the record pending, which is why the next frame end resolves nothing.
  BindDynamicCubeMap(2);
  EXPECT_EQ(Count("GpuSetTexture"), 1u) << "the frame end forgot the bound cube";
  RenderDynamicCubeMaps();
  EXPECT_EQ(Count("GpuResolve"), 0u) << "painted once per assignment";
}

// 5 is the first slot past the top and -1 the first below it; the last bind has a valid slot but
// no view. A refused bind must not use up a record either, so the count is checked too.
TEST_F(CubeMapTest, OutOfRangeSlotsAndNoViewBindNothing) {
  const u32 view = NewView();
  SetCameraDataView(view);
  BindDynamicCubeMap(5);
  BindDynamicCubeMap(-1);
  SetCameraDataView(0);
  BindDynamicCubeMap(0);
  EXPECT_EQ(Count("GpuSetTexture"), 0u);
  EXPECT_EQ(CubeMaps().count.value(), 0u);
}

TEST_F(CubeMapTest, TheTwentyFirstPairTakesRecordZeroAndTheFrameEndDropsEveryOwnersSelections) {
  std::vector<u32> views;
  // Ten views with two slots each fill the twenty records exactly, without wrapping yet.
  for (u32 i = 0; i < 10; ++i) {
    views.push_back(NewView());
    SetCameraDataView(views.back());
    BindDynamicCubeMap(0);
    BindDynamicCubeMap(4);
  }
  EXPECT_EQ(CubeMaps().count.value(), 20u);
  const u32 extra = NewView();
  SetCameraDataView(extra);
  BindDynamicCubeMap(1);
  // The count starts again at 1 because record 0 has been handed out anew. The first view's slot 0
  // still names that record although its owner is now the extra view, which is why the selections
  // have to be dropped.
  EXPECT_EQ(CubeMaps().count.value(), 1u);
  EXPECT_EQ(Translate<RenderView>(extra)->constantSlots[1], 0);
  EXPECT_EQ(CubeMaps().records[0].owner.value(), extra);
  RenderDynamicCubeMaps();
  for (const u32 v : views) {
    for (const u8 s : Translate<RenderView>(v)->constantSlots) {
      EXPECT_EQ(s, RenderView::kNoSlot);
    }
  }
  // The view that caused the wrap loses its fresh selection as well; it gets a record again at its
  // next bind.
  for (const u8 s : Translate<RenderView>(extra)->constantSlots) {
    EXPECT_EQ(s, RenderView::kNoSlot);
  }
  EXPECT_EQ(CubeMapObjects().resetRequest, 0);
}

TEST_F(CubeMapTest, SlotsAreChosenByTheMidpointsOfTheTable) {
  // The midpoints of this table are 1.5, 3, 6 and 12. A value on a midpoint goes to the higher
  // slot, so 1.49 gives slot 0 and 1.5 gives slot 1, while 0 and 99 fall to the end slots.
  const f32 t[5] = {1, 2, 4, 8, 16};
  for (u32 i = 0; i < 5; ++i) {
    CubeMapSlotParameters()[i] = t[i];
  }
  const struct {
    f32 value;
    u32 slot;
  } cases[] = {{0.0f, 0}, {1.49f, 0}, {1.5f, 1}, {2.9f, 1}, {3.0f, 2}, {6.0f, 3}, {11.9f, 3}, {12.0f, 4}, {99.0f, 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(SelectCubeMapSlot(c.value), c.slot) << c.value;
  }
}

// The light of intensity 8 stands behind one of another kind, so it must be neither drawn nor
// taken as the brightest. If it were, the scale checked below would be 4 / 8 instead of 4 / 4.
TEST_F(CubeMapTest, PaintingDrawsEachLeadingDirectionalLightOnEveryFace) {
  const u32 view = NewView();
  AddLight(view, 3, 2.0f, 1, 0.5f, 0.25f);
  AddLight(view, 3, 4.0f, 1, 1, 1);
  AddLight(view, 2, 9.0f, 1, 1, 1);  // not directional: the walk stops
  AddLight(view, 3, 8.0f, 1, 1, 1);
  SetCameraDataView(view);
  BindDynamicCubeMap(0);
  GpuRecorder::Get().ClearCalls();
  RenderCubeMap(0);
  EXPECT_EQ(Count("GpuClear"), 6u);
  EXPECT_EQ(Count("GpuDrawPrimitiveFromMemory"), 12u) << "two lights on six faces";
  const auto constants = GpuRecorder::Get().CallsNamed("GpuSetShaderFloatConstants");
  // Each of the six faces sets its basis once and then one group per light: 6 * (1 + 2) = 18.
  ASSERT_EQ(constants.size(), 18u) << "the face basis, then each light's two registers";
  EXPECT_EQ(constants[0].args.at(1), 0u);
  // The basis fills three registers from 0 (right, up, forward), so the light's registers start at
  // 3.
  EXPECT_EQ(constants[0].args.at(3), 3u);
  EXPECT_EQ(constants[1].args.at(1), 3u);
  // The brightest leading light (intensity 4) scales its colour by 4 / 4;
  // its node's third row (0, 0, 2) normalised, with the slot parameter.
  const GpuDevice& d = *Translate<GpuDevice>(DrawDevice());
  // The device keeps the registers of the last draw, which is the second light. The first light's
  // colour would have been scaled by 2 / 4, giving 0.5, 0.25, 0.125.
  for (u32 c = 0; c < 4; ++c) {
    EXPECT_EQ(d.pixelConstants[3][c].value(), c < 3 ? 1.0f : 4.0f) << c;
  }
  EXPECT_EQ(d.pixelConstants[4][2].value(), 1.0f);
  EXPECT_EQ(d.pixelConstants[4][3].value(), CubeMapSlotParameters()[0].value());
  const CubeMapState& s = CubeMapObjects();
  // The indices are face, basis vector and component: the right vector of face 0 and the forward
  // vector of face 5 both have z = -1.
  EXPECT_EQ(s.faceBasis[0][0][2].value(), -1.0f);
  EXPECT_EQ(s.faceBasis[5][2][2].value(), -1.0f);
  const auto draws = GpuRecorder::Get().CallsNamed("GpuDrawPrimitiveFromMemory");
  EXPECT_EQ(draws[0].args.at(1), 8u);
  EXPECT_EQ(draws[0].args.at(2), 3u);
  EXPECT_EQ(draws[0].args.at(4), 8u);
}

// Neither 0 nor -1 is above 0, so there is no brightest intensity to divide by. The faces are
// still cleared and resolved, so nothing painted earlier stays in the texture.
TEST_F(CubeMapTest, WithoutALitLeadingLightTheFacesStayCleared) {
  const u32 view = NewView();
  AddLight(view, 3, 0.0f, 1, 1, 1);
  AddLight(view, 3, -1.0f, 1, 1, 1);
  SetCameraDataView(view);
  BindDynamicCubeMap(3);
  GpuRecorder::Get().ClearCalls();
  RenderDynamicCubeMaps();
  EXPECT_EQ(Count("GpuClear"), 6u);
  EXPECT_EQ(Count("GpuResolve"), 6u);
  EXPECT_EQ(Count("GpuDrawPrimitiveFromMemory"), 0u) << "no light: 1 / 0 is not painted";
}

TEST_F(CubeMapTest, ARemovedViewLosesItsRecords) {
  const u32 view = NewView();
  Translate<RenderView>(view)->identifier = 0x1234;
  AddLight(view, 3, 1.0f, 1, 1, 1);
  // Linked at the list's head, then taken out.
  Translate<RenderView>(view)->next = Load<u32>(kRenderViewListHead);
  // The old head was saved in the view's next link first; storing the head before that would lose
  // the rest of the list.
  Store<u32>(kRenderViewListHead, view);
  SetCameraDataView(view);
  BindDynamicCubeMap(0);
  RenderViewList::RemoveById(0x1234);
  // Removal only moves the view to the removed list. Its memory is still there, and its record is
  // still pending when the frame ends.
  ASSERT_EQ(RenderViewList::RemovedViews(), view);
  GpuRecorder::Get().ClearCalls();
  RenderDynamicCubeMaps();
  EXPECT_EQ(CubeMaps().records[0].owner.value(), 0u);
  EXPECT_EQ(Count("GpuResolve"), 0u) << "a view about to be freed is not painted";
}

// One RenderCubeMap of a record whose view leads with two directional
// lights, as testdata/one_cube_map.log gives it.
TEST_F(CubeMapTest, OneCubeMapWithTwoLightsMatchesItsGoldenLog) {
  const u32 view = NewView();
  AddLight(view, 3, 2.0f, 1, 0.5f, 0.25f);
  AddLight(view, 3, 4.0f, 0.5f, 1, 1);
  // Gives the second light a third row of (0, 3, 4), whose length is 5, so its normalised
  // direction is (0, 0.6, 0.8) and differs from the first light's.
  Translate<RenderView>(view)->entries[1].nodeMatrix = image_.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 3, 4, 0, 0, 0, 0, 1});
  // A fixed parameter keeps the logged constants independent of the table's own value. It is set
  // before the bind because the record copies it when assigned.
  CubeMapSlotParameters()[1] = 2.0f;
  SetCameraDataView(view);
  BindDynamicCubeMap(1);
  // Snapshots keep the registers and vertices of each draw; without them a draw has no state to
  // log below.
  GpuRecorder::Get().SetDrawSnapshots(true);
  GpuRecorder::Get().ClearCalls();
  RenderCubeMap(0);
  GpuRecorder::Get().SetDrawSnapshots(false);
  // The device (every call's first argument) is left out, and the objects,
  // surface and memory this run made are named, not numbered.
  const std::map<std::string, std::set<size_t>> addresses = {{"GpuSetVertexShader", {1}},
                                                             {"GpuSetPixelShader", {1}},
                                                             {"GpuSetViewport", {1}},
                                                             {"GpuSetScissorRect", {1}},
                                                             {"GpuSetRenderTargetThunk", {2}},
                                                             {"GpuSetShaderFloatConstants", {2}},
                                                             {"GpuDrawPrimitiveFromMemory", {3}},
                                                             {"GpuResolve", {3}},
                                                             {"GpuSetVertexLayout", {1}}};
  std::vector<std::string> lines;
  for (const GpuCall& c : GpuRecorder::Get().calls()) {
    std::string line = c.name;
    const auto named = addresses.find(c.name);
    for (size_t i = 1; i < c.args.size(); ++i) {
      const bool address = named != addresses.end() && named->second.count(i) != 0;
      line += address ? std::string(" <address>") : " " + std::to_string(c.args[i]);
    }
    lines.push_back(line);
  }
  const auto draws = GpuRecorder::Get().draws();
  for (size_t k = 0; k < draws.size(); ++k) {
    std::string line = "draw " + std::to_string(k) + " pixel registers";
    ASSERT_TRUE(draws[k].state.has_value());
    for (const GpuConstantGroup& g : draws[k].state->pixel_constants) {
      line += " group " + std::to_string(g.group) + ":";
      // The default float format is the shortest text that reads back to the same value, so the
      // log is exact and does not vary in trailing digits.
      for (const f32 v : g.values) line += " " + fmt::format("{}", v);
    }
    line += " quad:";
    // Vertex data is big-endian, so the first byte of each four becomes the highest: BF 80 00 00
    // gives -1, the quad's low corner.
    for (size_t b = 0; b + 4 <= draws[k].vertices.size(); b += 4) {
      u32 bits = 0;
      for (size_t j = 0; j < 4; ++j) bits = bits << 8 | draws[k].vertices[b + j];
      line += " " + fmt::format("{}", std::bit_cast<f32>(bits));
    }
    lines.push_back(line);
  }
  orv::testing::ExpectGoldenLines(std::filesystem::path(SHADERS_TESTDATA) / "one_cube_map.log", lines,
                                  "the cube map's draws");
}

}  // namespace
