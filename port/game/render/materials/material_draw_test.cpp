/*
 * Draws materials on a recording GPU test device and checks which shader pair is asked for and
 * what state is left behind. A test makes a material, writes the request it expects the draw to
 * build and inserts ready-built cache entries under that request's keys, so a draw that builds
 * another request misses and answers 0. A successful full draw keeps its pair in the material, and
 * tests switch the cache's look-ups off to prove that a later draw used that pair. Results are
 * read from the recorder's calls, the device record and process-wide caches, which outlast a draw
 * and so are reset before one is measured.
 */
#include "port/game/render/materials/material_draw.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "kit/core/function_table.h"
#include "kit/core/guest_abi.h"
#include "kit/core/guest_layout.h"
#include "kit/system/call_log.h"
#include "port/game/render/draw/draw_state_fast.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/materials/material_test_support.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/resources/mesh.h"
#include "port/game/render/shaders/dynamic_cube_maps.h"
#include "port/game/render/shaders/shader_key_fields.h"
#include "port/game/render/shaders/shader_test_support.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "testing/golden_file.h"
#include "testing/gpu_test_device.h"

namespace {

using material_test::Device;
using shader_test::ShaderCacheFixture;

// The float parameter count of the test materials: the stand-in builder
// gives a shader the count as its one constant-table word, and 74 is the
// end of a kept list, so SetVertex writes no block.
constexpr u32 kParameters = 74;

// Holds one mesh, batch, selection record and parameter block that the test's materials share.
// What tells materials apart is the flag words and the hash that the Material helper gives them.
// The helpers are meant to be used in order: pass settings first, then Material, Request and
// Insert, and Draw last, because Request reads the pass settings at the moment it is called.
class MaterialDrawTest : public ShaderCacheFixture {
 protected:
  void SetUp() override {
    ShaderCacheFixture::SetUp();
    material_test::MakeDevice(image_);
    GpuRecorder::Get().SetRecording(true);
    // The pass settings, switches and current-object words are process-wide, so a value that an
    // earlier test left would change the request flags or the set of textures here. With them
    // zeroed, a plain material's request holds little more than its own flag words.
    GlobalMaterialPassSettings() = MaterialPassSettings{};
    GlobalMaterialSwitchBytes() = MaterialSwitchBytes{};
    CurrentRenderTargetSet() = 0;
    CurrentDrawObject() = 0;
    CurrentSceneNode() = 0;
    AlphaRefCache() = 0;
    MaterialDrawImageValues() = MaterialDrawValues{};
    // Three chunks of 33 words. The word at +4 is evaluated parameter 0, and its 0.5 is what the
    // per-draw blend test later compares with limits of 1.0 and 0.5. The other words stay 0.
    chunks_ = image_.Reserve(132 * 3, 4);
    for (u32 i = 0; i < 33 * 3; ++i) {
      Store<u32>(chunks_ + 4 * i, 0);
    }
    Store<f32>(chunks_ + 4, 0.5f);
    // Ten words, filled with ones except for the last, which gets a value of its own. The shader
    // keys take words from this record, so its contents matter as well as its address. The
    // selection test changes words 8 and 9 to show that.
    selection_ = image_.Reserve(40, 4);
    for (u32 i = 0; i < 40; i += 4) {
      Store<u32>(selection_ + i, 0xFFFFFFFF);
    }
    Store<u32>(selection_ + 36, 0x5E1EC7);
    mesh_ = image_.Reserve(sizeof(Mesh), 16);
    *Translate<Mesh>(mesh_) = Mesh{};
    Translate<Mesh>(mesh_)->stride = 24;
    // The depth-only and fixed-variant requests carry this word as their featureBits, which is why
    // those tests expect 0x41 there. The full draw puts its draw flags in that field instead.
    Translate<Mesh>(mesh_)->vertexFlags = 0x41;
    batch_ = image_.Reserve(sizeof(MeshBatch), 16);
    *Translate<MeshBatch>(batch_) = MeshBatch{};
    Translate<MeshBatch>(batch_)->mesh = mesh_;
    // The two-word stream description handed to MaterialDraw. Its first word agrees with the
    // mesh's stride of 24, and the golden log prints both words.
    strides_ = image_.Words({24, 12});
  }
  void TearDown() override {
    // Both words may hold addresses in this test's image memory, so they are cleared before the
    // base fixture is torn down and cannot lead a later test to an object that is gone.
    CurrentDrawObject() = 0;
    CurrentSceneNode() = 0;
    ShaderCacheFixture::TearDown();
  }

  // A texture stage (filter 0, clamped) with a texture record of its own.
  u32 Stage() {
    // A new texture record for each call, so two stages never share a texture address.
    const u32 texture = image_.Reserve(60, 16);
    for (u32 i = 0; i < 60; i += 4) {
      Store<u32>(texture + i, 0);
    }
    return image_.Words({0, texture, 0});
  }
  // The samplers the draw bound textures to, sampler 14's scene depth aside
  // when `all` is false.
  static std::vector<u32> BoundSamplers(bool all = true) {
    // Goes by the calls and not by what they bind: a GpuSetTexture with texture 0 is listed too.
    // That is how the unbinding of sampler 14 shows up as a leading 14 in the expected lists, and
    // how its absence can be checked.
    std::vector<u32> samplers;
    for (const GpuCall& c : GpuRecorder::Get().CallsNamed("GpuSetTexture")) {
      if (all || c.args.at(1) != 14) {
        samplers.push_back(static_cast<u32>(c.args.at(1)));
      }
    }
    return samplers;
  }
  // A material with the flag words, two textures and the test's
  // parameters; nothing cached.
  u32 Material(u32 flags, u32 flags0 = 0) {
    const u32 m = image_.Reserve(kMeshPartSize, 16);
    for (u32 i = 0; i < kMeshPartSize; i += 4) {
      Store<u32>(m + i, 0);
    }
    MeshPart& p = *Translate<MeshPart>(m);
    p.flags0 = flags0;
    p.flags = flags;
    // A new hash for each material gives it pixel keys of its own, so a pair inserted for one
    // material cannot answer for another. The counter goes up before use, so the first material
    // gets 0xDE5C0001.
    p.block.hash = 0xDE5C0000 + (++materials_);
    // The same value for each material made here, so two materials can have equal vertex keys and
    // share a vertex entry. A test that needs a vertex entry of its own has to change this word
    // before it builds the request.
    p.block.last = 0x7E47;
    p.floatParameterCount = kParameters;
    p.parameterChunks = chunks_;
    p.classByte = -1;
    p.textureCount = 2;
    p.textures = image_.Words({Stage(), Stage()});
    p.name = image_.Text("TestMaterial");
    return m;
  }
  // The request MaterialDraw builds for the material with these flag words.
  ShaderDescription Request(u32 material, u32 flags, u32 word3, u32 draw_flags, u32 receiver) {
    ShaderDescription d{};
    // The address of the material's own geometry block, 8 bytes into the record. The request
    // carries the address and not the words, so a later change to the block changes the keys made
    // from the same request.
    d.geometry = material + 8;
    d.parameters = selection_;
    d.flags = flags;
    d.vertexKind = word3;
    d.featureBits = draw_flags;
    d.stageFields = GlobalMaterialPassSettings().passWords[0];
    // The pass's second word is split into two halves: 0x00120034 gives 0x0012 here and 0x0034 in
    // keyHalf. The first word goes whole into stageFields.
    d.stageBitPairs = static_cast<u16>(GlobalMaterialPassSettings().passWords[1] >> 16);
    d.keyHalf = static_cast<u16>(GlobalMaterialPassSettings().passWords[1] & 0xFFFF);
    d.modeWord = receiver;
    d.floatCount = kParameters;
    return d;
  }
  struct Pair {
    u32 pixel;
    u32 vertex;
  };
  // Built entries keyed by the request, linked into the current set.
  Pair Insert(const ShaderDescription& d, std::vector<u32> pixel_table = {}, std::vector<u32> vertex_table = {}) {
    // Makes one pixel and one vertex entry whose shaders already exist, so a look-up finds them
    // with nothing to build. The keys are written at the start of each entry before it is linked
    // in, because the cache searches by key. Empty tables mean that the draw has no constants to
    // upload for that shader.
    const u32 request = Description(d);
    const u32 p = AllocatorA().Allocate(sizeof(PixelShaderCacheEntry), 0);
    *Translate<PixelShaderCacheEntry>(p) = PixelShaderCacheEntry{};
    ShaderCache::MakePixelKey(p, request);
    const auto pixel_code = orv::testing::PlaceTestMicrocode(image_, true);
    Translate<PixelShaderCacheEntry>(p)->shader =
        GpuCreatePixelShader(DrawDevice(), pixel_code.address, pixel_code.size);
    SetTable(p + offsetof(PixelShaderCacheEntry, bindingCount), pixel_table);
    ShaderCache::InsertPixelEntry(p);
    const u32 v = AllocatorA().Allocate(sizeof(VertexShaderCacheEntry), 0);
    *Translate<VertexShaderCacheEntry>(v) = VertexShaderCacheEntry{};
    ShaderCache::MakeVertexKey(v, request);
    const auto vertex_code = orv::testing::PlaceTestMicrocode(image_, false);
    // The vertex shader exists from here on, but the entry is not yet bound to a stream layout.
    // The cache does that at the entry's first look-up, so a host look-up made before then has to
    // answer nothing.
    Translate<VertexShaderCacheEntry>(v)->shader =
        GpuCreateVertexShader(DrawDevice(), vertex_code.address, vertex_code.size);
    SetTable(v + offsetof(VertexShaderCacheEntry, bindingCount), vertex_table);
    ShaderCache::InsertVertexEntry(v);
    return {p, v};
  }
  // A binding block of the words after the count word at `at`.
  static void SetTable(u32 at, const std::vector<u32>& words) {
    // Without words the entry keeps a count of 0 and no block. Otherwise the count goes to `at`
    // and the block's address to the word after it: {1, 74} stores a count of 2 and the address of
    // 8 bytes holding 1 and 74.
    if (words.empty()) {
      return;
    }
    const u32 block = AllocatorA().Allocate(4 * static_cast<u32>(words.size()), 0);
    for (size_t i = 0; i < words.size(); ++i) {
      Store<u32>(block + 4 * static_cast<u32>(i), words[i]);
    }
    Store<u32>(at, static_cast<u32>(words.size()));
    Store<u32>(at + 4, block);
  }
  // The current set's entries for the request, 0 for none.
  u32 PixelEntryFor(const ShaderDescription& d) {
    // The key is needed just for the search, so it lives in a stack frame that is released on
    // return. The search starts at the current set's root, which means entries must be looked for
    // before the set is switched.
    GuestStackFrame key(kPixelShaderKeySize);
    ShaderCache::MakePixelKey(key.address(), Description(d));
    return ShaderCache::FindPixelEntry(ShaderCacheState().PixelRootSlot(), key.address());
  }
  u32 VertexEntryFor(const ShaderDescription& d) {
    GuestStackFrame key(kVertexShaderKeySize);
    ShaderCache::MakeVertexKey(key.address(), Description(d));
    return ShaderCache::FindVertexEntry(ShaderCacheState().VertexRootSlot(), key.address());
  }
  static u32 PixelShader(u32 entry) { return Translate<PixelShaderCacheEntry>(entry)->shader; }
  static u32 VertexShader(u32 entry) { return Translate<VertexShaderCacheEntry>(entry)->shader; }
  // The names of the calls that are not the graphics runtime's.
  static std::vector<std::string> Neighbours(const tol::system::ScopedCallLog& log) {
    std::vector<std::string> names;
    for (const std::string& c : log.calls()) {
      if (!c.starts_with("Gpu")) {
        names.push_back(c);
      }
    }
    return names;
  }
  u32 Draw(u32 material, u32 draw_flags = 0, u8 lit = 0, u8 accent = 0, u32 receiver = 0) {
    // The layout and the extra object are fixed at 0. The batch, strides and selection come from
    // the fixture, so the requests of two calls differ only by the material and the arguments
    // given here.
    return MaterialDraw(material, draw_flags, 0, strides_, batch_, selection_, lit, accent, receiver, 0);
  }
  // With 0 the cache's look-ups answer 0, so a draw can answer 1 only through the pair kept in its
  // material. Tests turn it back on before they need another first draw.
  static void SetLookups(u8 on) { ShaderCacheState().lookupSwitch = on; }
  // The draw's own form of a request: its words in host order, the blocks
  // read at their addresses.
  static shader_key::HostDescription HostOf(const ShaderDescription& d) {
    shader_key::HostDescription h;
    h.geometry = d.geometry;
    h.parameters = d.parameters;
    h.flags = d.flags;
    h.vertexKind = d.vertexKind;
    h.featureBits = d.featureBits;
    h.stageFields = d.stageFields;
    h.stageBitPairs = d.stageBitPairs;
    h.keyHalf = d.keyHalf;
    h.modeWord = d.modeWord;
    h.floatCount = d.floatCount;
    return h;
  }
  // What a draw leaves behind: the device's state and record, the material
  // and the caches.
  struct DrawLeft {
    GpuDrawState state;
    u32 blend_control = 0;  // as set, whatever the device mode
    std::vector<u8> device_record;
    std::vector<u8> material;
    MaterialStateWords cache{};
    u32 alpha_ref = 0;
    draw_state::BoundShaders bound{};
  };
  static DrawLeft WhatIsLeft(u32 material) {
    DrawLeft o;
    o.state = GpuRecorder::Get().draw_state();
    o.blend_control = GpuRecorder::Get().blend_control(0);
    const u8* device = Translate<u8>(DrawDevice());
    // The device and material records are copied byte for byte, because the next draw under
    // comparison writes to the same two records and would otherwise change both sides.
    o.device_record.assign(device, device + sizeof(GpuDevice));
    const u8* record = Translate<u8>(material);
    o.material.assign(record, record + kMeshPartSize);
    o.cache = MaterialStateCache();
    o.alpha_ref = AlphaRefCache();
    o.bound = draw_state::g_bound_shaders.get();
    return o;
  }
  static void ExpectTheSameLeft(const DrawLeft& a, const DrawLeft& b) {
    EXPECT_EQ(a.state.render_states, b.state.render_states);
    EXPECT_EQ(a.blend_control, b.blend_control);
    EXPECT_EQ(a.state.textures, b.state.textures);
    EXPECT_EQ(a.state.vertex_shader, b.state.vertex_shader);
    EXPECT_EQ(a.state.pixel_shader, b.state.pixel_shader);
    // Compared as a bool with a label, so that a failure names the record and does not print
    // bytes. The three small structures below are compared as raw memory.
    EXPECT_TRUE(a.device_record == b.device_record) << "the device record's bytes";
    EXPECT_TRUE(a.material == b.material) << "the material's bytes";
    EXPECT_EQ(std::memcmp(&a.cache, &b.cache, sizeof(MaterialStateWords)), 0);
    EXPECT_EQ(a.alpha_ref, b.alpha_ref);
    EXPECT_EQ(std::memcmp(&a.bound, &b.bound, sizeof(draw_state::BoundShaders)), 0);
  }
  // Every word a draw may set starts elsewhere, with the recorder on while
  // the words are set.
  static void ScrambleDrawState(u8 force_opaque, u8 depth_override, u32 depth_value) {
    GpuRecorder::Get().SetRecording(true);
    const u32 device = DrawDevice();
    // The values 7, 9 and 0x0BAD0BAD differ from what the tests expect a draw to set. A setter
    // that a draw skips therefore leaves a word that stands out when two outcomes are compared.
    GpuSetCullMode(device, 7);
    GpuSetDepthWriteEnable(device, 9);
    GpuSetAlphaTestEnable(device, 9);
    GpuSetAlphaFunc(device, 9);
    GpuSetAlphaRef(device, 9);
    GpuSetBlendControl(device, 0, 0x0BAD0BAD);
    GpuSetVertexShader(device, 0);
    GpuSetPixelShader(device, 0);
    Device().fetchConstants[14].words[0] = 0xFFFFFFFF;
    Device().fetchConstantDirty = 0;
    // Has to be cleared together with the two device shaders set to 0 above. A draw skips the
    // shader calls for a pair it believes is bound already, so a stale record here would leave the
    // device without shaders.
    draw_state::g_bound_shaders.get() = draw_state::BoundShaders{};
    // No reference that the tests give a material equals this, so the next draw has to set its
    // reference. Left at 0, the cache would make a material with reference 0 skip the call.
    AlphaRefCache() = 0xFFFFFFFF;
    MaterialStateCache() = MaterialStateWords{};
    ForceOpaqueSwitch() = force_opaque;
    DepthWriteOverride() = depth_override;
    DepthWriteOverrideValue() = depth_value;
  }

  u32 chunks_ = 0;
  // Both Draw and Request read this field, so pointing it at another block moves the draw and the
  // expected keys together.
  u32 selection_ = 0;
  u32 mesh_ = 0;
  u32 batch_ = 0;
  u32 strides_ = 0;
  // How many materials the test has made so far; it is the source of their distinct hashes.
  u32 materials_ = 0;
};

// Each row draws a new material once, with its expected request already in the cache. A wrong flag
// would build different keys, miss, and make the draw answer 0, so the answer of 1 is itself most
// of the check.
TEST_F(MaterialDrawTest, RequestsFromTheMaterialThePassAndTheArguments) {
  struct Case {
    const char* name;
    u32 flags;
    u32 flags0;
    u32 draw_flags;
    u8 lit;
    u8 accent;
    u32 receiver;
    u8 first_option;
    u8 second_option;
    u32 pass_receiver;
    u8 accent_suppress;
    u8 soft_feature;
    u32 options;
    // The flag word that the draw must arrive at from the material, the pass, the switches and the
    // arguments together.
    u32 request_flags;
    // The expected vertexKind. It comes from the material's flags0, less the bits that cannot be
    // used in this draw.
    u32 request_word3;
  };
  // Some rows worked through: firstOption gives 0x80, and secondOption with a lit draw gives
  // 0x200, together 0x280. With material flag 0x10 the same options add nothing, and only the
  // receiver's 0x2 joins, giving 0x12. Material flag 0x800 brings 0x80 even with firstOption at 0,
  // giving 0x880. In the last row no instance is being drawn, so 0x20000 leaves the flags and 0x40
  // leaves flags0, and 0x41 becomes 0x1.
  const Case cases[] = {
      {"plain", 0x1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1, 0},
      {"a receiver word sets 0x2 and clears 0x4000000", 0x4000000, 0, 0, 0, 0, 7, 0, 0, 0, 0, 1, 0, 0x2, 0},
      {"a receiver with the pass's receiver word", 0, 0, 0, 0, 0, 7, 0, 0, 1, 0, 0, 0, 0x1002, 0},
      {"0x10 keeps the pass's options out", 0x10, 0, 0, 1, 0, 7, 1, 1, 1, 0, 0, 0, 0x12, 0},
      {"the pass's options", 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0x280, 0},
      {"material flag 0x800, unlit", 0x800, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x880, 0},
      {"accent", 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x400, 0},
      {"accent suppressed", 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0},
      {"draw flag 0x2", 0, 0, 0x2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1000, 0},
      {"soft feature kept", 0x4000000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0x4000000, 0},
      {"soft feature off by option bit 0", 0x4000000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0},
      {"soft feature off by its switch", 0x4000000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"no instance block without a drawn instance", 0x20000, 0x41, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0x1002, 0x1},
  };
  GlobalMaterialPassSettings().passWords[0] = 0xA5A5;
  GlobalMaterialPassSettings().passWords[1] = 0x00120034;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MaterialPassSettings& pass = GlobalMaterialPassSettings();
    pass.firstOption = c.first_option;
    pass.secondOption = c.second_option;
    pass.receiver = c.pass_receiver;
    GlobalMaterialSwitchBytes().accentSuppress = c.accent_suppress;
    GlobalMaterialSwitchBytes().softFeature = c.soft_feature;
    const u32 m = Material(c.flags, c.flags0);
    Store<u32>(m + mesh_part::kOptions, c.options);
    const ShaderDescription request = Request(m, c.request_flags, c.request_word3, c.draw_flags, c.receiver);
    // Has to come before the draw: a miss would queue a build and answer 0.
    Insert(request);
    ASSERT_EQ(Draw(m, c.draw_flags, c.lit, c.accent, c.receiver), 1u);
    // The entries are searched for again instead of being taken from Insert. These materials share
    // their block's last word, so a row's vertex key can equal that of an earlier row, whose entry
    // may then be the one found.
    EXPECT_EQ(Translate<MeshPart>(m)->pixelEntry.value(), PixelEntryFor(request)) << "the pixel key is the request's";
    EXPECT_EQ(Translate<MeshPart>(m)->vertexEntry.value(), VertexEntryFor(request))
        << "the vertex key is the request's";
  }
  EXPECT_EQ(shader_test::g_builds.load(), 0u) << "every lookup hit";
}

TEST_F(MaterialDrawTest, TheDrawnInstancesParameterBlockIsPointedAt) {
  const u32 instance = image_.Reserve(sizeof(RenderInstance), 16);
  *Translate<RenderInstance>(instance) = RenderInstance{};
  // The word at +16 of the instance's batch part is the block's address, and 0xB10C must reach the
  // vector kernel's argument unchanged.
  Store<u32>(MeshBatchPart(instance) + 16, 0xB10C);
  Store<u8>(MeshBatchPart(instance) + 24, 1);
  // With an instance being drawn, the request keeps flag 0x20000 and word 0x40. The last row of
  // the request cases loses both because this word is 0 there.
  CurrentDrawObject() = instance;
  const u32 m = Material(0x20000, 0x40);
  const Pair pair = Insert(Request(m, 0x20000, 0x40, 0, 0));
  tol::system::ScopedCallLog log;
  ASSERT_EQ(Draw(m), 1u);
  EXPECT_EQ(Translate<MeshPart>(m)->pixelEntry.value(), pair.pixel);
  EXPECT_EQ(VectorKernelArgument().get().value(), 0xB10Cu);
  EXPECT_EQ(material_test::Device().pixelConstantDirty.value(), 0u) << "the built pixel shader has no table";
}

TEST_F(MaterialDrawTest, AKeptPairIsUsedWithoutALookupUntilTheSetChanges) {
  const u32 m = Material(0);
  Insert(Request(m, 0, 0, 0, 0));
  ASSERT_EQ(Draw(m), 1u);
  SetLookups(0);  // every lookup would answer 0 now
  GpuRecorder::Get().ClearCalls();
  EXPECT_EQ(Draw(m), 1u) << "the kept pair, no lookup";
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuSetPixelShader").size(), 0u) << "already bound";
  // The accent argument adds 0x400 to the request, so the kept pair's keys no longer match. The
  // draw turns to the cache, which answers 0 while look-ups are off.
  EXPECT_EQ(Draw(m, 0, 0, 1), 0u) << "other keys ask again";
  // The failed draw before this one must not drop the kept pair: with the first keys again, it
  // still serves.
  EXPECT_EQ(Draw(m), 1u);
  // A kept pair belongs to the generation it was found in. Raising the number makes the draw
  // reject the pair although its keys still match, which protects it from using entries of a
  // shader set that has been replaced.
  std::atomic_ref<u32>(ShaderCacheState().setGeneration).fetch_add(1);
  EXPECT_EQ(Draw(m), 0u) << "a pair of an earlier set is asked for again";
  SetLookups(1);
}

// The draw keeps the selection block's host place while draws pass the
// same block: a kept pair is still compared with the words as they are
// now, for a block at 0 (zeros), one across the high range's start (read
// word by word) and one inside the high range, one after another.
TEST_F(MaterialDrawTest, AKeptPairIsComparedWithTheSelectionWordsAsTheyAreNow) {
  // The block is 40 bytes, so starting it 36 bytes before the high range puts words 0 to 8 below
  // the boundary and word 9 exactly on it. The two words changed further down then lie on either
  // side. Returning to the fixture's block at the end checks that a remembered host place is
  // renewed when the address changes back.
  const struct {
    const char* what;
    u32 selection;
  } rows[] = {
      {"the fixture's block", selection_},
      {"no block", 0},
      {"a block across the high range's start", tol::layout::kHighRangeStart - 36},
      {"a block in the high range", tol::layout::kHighRangeStart + 0x100},
      {"the fixture's block again", selection_},
  };
  const u32 fixture_selection = selection_;
  for (const auto& row : rows) {
    selection_ = row.selection;
    // The blocks in the high range get the same contents as the fixture's record. Address 0 is
    // left alone, and the fixture's block is already filled.
    if (row.selection != 0 && row.selection != fixture_selection) {
      for (u32 i = 0; i < 40; i += 4) {
        Store<u32>(row.selection + i, 0xFFFFFFFF);
      }
      Store<u32>(row.selection + 36, 0x5E1EC7);
    }
    // A new material for each row, so no pair kept for the previous block can answer the first
    // draw.
    const u32 m = Material(0);
    const ShaderDescription d = Request(m, 0, 0, 0, 0);
    const Pair pair = Insert(d);
    ASSERT_EQ(Draw(m), 1u) << row.what;
    SetLookups(0);
    EXPECT_EQ(Draw(m), 1u) << row.what << ": the kept pair";
    if (row.selection != 0) {
      for (const u32 word : {8u, 9u}) {
        const u32 at = row.selection + 4 * word;
        const u32 saved = Load<u32>(at);
        // The address stays the same and one bit of the contents changes: word 9 goes from
        // 0x5E1EC7 to 0x5E1ED7. A draw that remembered the words, and not just where they are,
        // would go on using the kept pair and answer 1.
        Store<u32>(at, saved ^ 0x10u);
        EXPECT_FALSE(ShaderCache::KeysMatch(d, pair.pixel, pair.vertex)) << row.what << " word " << word;
        EXPECT_EQ(Draw(m), 0u) << row.what << ": word " << word << " changed, the pair asked for again";
        Store<u32>(at, saved);
        // Restoring the word makes the kept pair match again, so the refused draw has left it in
        // the material.
        EXPECT_EQ(Draw(m), 1u) << row.what << ": word " << word << " back";
      }
    }
    // The next row's first draw has to find its pair through the cache.
    SetLookups(1);
  }
  selection_ = fixture_selection;
}

// A kept pair is checked on the host: the same keys, compared as the
// guest keys are, for requests that differ in fields one key or both take
// or leave out.
TEST_F(MaterialDrawTest, AKeptPairIsComparedAsTheGuestKeysCompare) {
  const u32 m = Material(0);
  // Starts with bits set in several fields, so that a row can take a bit away as well as add one.
  const ShaderDescription base = Request(m, 0x200, 0x40, 0x8, 1);
  const Pair kept = Insert(base);
  // Bound to a layout, as its first look-up leaves it.
  ASSERT_EQ(ShaderCache::GetVertexShader(Description(base), 0, 0, 0, 0), kept.vertex);
  const u32 geometry = m + 8;
  // Marks a row that leaves the geometry block alone; it lies far beyond the block's last word
  // index.
  constexpr u32 kNone = 0xFFFF;
  // A pair matches only when both keys do, so one differing key is enough for false. With feature
  // bits 0x18 the added 0x10 is dropped from the pixel key, so the vertex key has to tell the
  // requests apart. With flag 0x2 it is the pixel key that differs.
  const struct {
    const char* what;
    void (*change)(ShaderDescription&);
    u32 geometry_word;  // a word of the geometry block changed first
    bool same;
  } rows[] = {
      {"the same request", [](ShaderDescription&) {}, kNone, true},
      {"the half-word +26, which the pixel order leaves out", [](ShaderDescription& d) { d.keyHalf = 0x1235; }, kNone,
       true},
      {"the stage fields with the mode word set", [](ShaderDescription& d) { d.stageFields = 0x77; }, kNone, false},
      {"a flag only the pixel key keeps", [](ShaderDescription& d) { d.flags = d.flags | 0x2; }, kNone, false},
      {"flag 0x80 folded into flag 1 by the vertex key", [](ShaderDescription& d) { d.flags = d.flags | 0x80; }, kNone,
       false},
      {"the second flag word's bit 8", [](ShaderDescription& d) { d.featureBits = 0; }, kNone, false},
      {"a second flag word bit the pixel key drops", [](ShaderDescription& d) { d.featureBits = 0x18; }, kNone, false},
      {"the mode word", [](ShaderDescription& d) { d.modeWord = 2; }, kNone, false},
      {"the count in no key", [](ShaderDescription& d) { d.floatCount = 99; }, kNone, true},
      {"plain values", [](ShaderDescription& d) { d.flags = d.flags | 0x10; }, kNone, false},
      {"the geometry block's first word", [](ShaderDescription&) {}, 0, false},
      {"the geometry block's last word", [](ShaderDescription&) {}, sizeof(GeometryBlock) / 4 - 1, false},
      {"the vertex key's selection word", [](ShaderDescription& d) { d.parameters = 0; }, kNone, false},
  };
  for (const auto& row : rows) {
    const u32 saved = row.geometry_word != kNone ? Load<u32>(geometry + 4 * row.geometry_word) : 0;
    if (row.geometry_word != kNone) {
      // The block is changed in place because the request holds just its address. The kept entry's
      // key has the words as they were when it was made, so the change shows as a mismatch. The
      // old word is put back at the end of the row, or later rows would fail for the wrong reason.
      Store<u32>(geometry + 4 * row.geometry_word, saved ^ 0x5A5A0001u);
    }
    ShaderDescription d = base;
    row.change(d);
    const u32 request = Description(d);
    // One frame for both keys, the pixel key first and the vertex key straight after it.
    GuestStackFrame keys(kPixelShaderKeySize + kVertexShaderKeySize);
    const u32 pixel_key = keys.address();
    const u32 vertex_key = pixel_key + kPixelShaderKeySize;
    ShaderCache::MakePixelKey(pixel_key, request);
    ShaderCache::MakeVertexKey(vertex_key, request);
    const PixelShaderKey host_pixel = ShaderCache::PixelKeyOf(d);
    const VertexShaderKey host_vertex = ShaderCache::VertexKeyOf(d);
    // The keys made on the host must equal the guest ones byte for byte, including byte order and
    // any unused bytes, because they are compared with keys stored in guest memory.
    EXPECT_EQ(std::memcmp(&host_pixel, Translate<u8>(pixel_key), kPixelShaderKeySize), 0) << row.what;
    EXPECT_EQ(std::memcmp(&host_vertex, Translate<u8>(vertex_key), kVertexShaderKeySize), 0) << row.what;
    const bool guest_same =
        ShaderCache::KeysEqualB(pixel_key, kept.pixel) == 0 && ShaderCache::KeysEqualA(vertex_key, kept.vertex) == 0;
    EXPECT_EQ(guest_same, row.same) << row.what;
    EXPECT_EQ(ShaderCache::KeysMatch(d, kept.pixel, kept.vertex), guest_same) << row.what;
    // The draw's own form: host words, the block read at its address or
    // through the material's pointer.
    shader_key::HostDescription h = HostOf(d);
    // Converting back to the guest form and comparing the bytes catches a field that the host form
    // forgot or stored in the wrong byte order.
    const ShaderDescription back = h.ToGuest();
    EXPECT_EQ(std::memcmp(&back, &d, sizeof(d)), 0) << row.what;
    EXPECT_EQ(shader_key::KeysMatch(h, kept.pixel, kept.vertex), guest_same) << row.what;
    h.geometryBlock = &Translate<MeshPart>(m)->block;
    EXPECT_EQ(shader_key::KeysMatch(h, kept.pixel, kept.vertex), guest_same) << row.what << " (block by pointer)";
    // The look-up from the host finds what the cache's own look-ups find.
    u32 found_pixel = 0;
    u32 found_vertex = 0;
    // The kept pair is the only one inserted, so this look-up succeeds for exactly those rows
    // whose keys match it.
    const bool found = shader_key::FindBuiltPair(h, found_pixel, found_vertex);
    EXPECT_EQ(found, guest_same) << row.what;
    if (found) {
      // The cache is asked only after a hit. On a miss its look-up could queue a build, which
      // would add entries and disturb the rows that follow.
      EXPECT_EQ(found_pixel, ShaderCache::GetPixelShader(request, 0)) << row.what;
      EXPECT_EQ(found_vertex, ShaderCache::GetVertexShader(request, 0, 0, 0, 0)) << row.what;
    }
    if (row.geometry_word != kNone) {
      Store<u32>(geometry + 4 * row.geometry_word, saved);
    }
  }
}

// While nothing records, a draw's setters store their words without the
// runtime's calls: the same draws, recorded or quiet, leave the same state,
// device record, caches and material, and only the recorded ones make calls.
TEST_F(MaterialDrawTest, AQuietDrawLeavesWhatARecordedDrawLeaves) {
  const struct Row {
    const char* what;
    u8 blend;
    u8 face;
    u8 alpha_ref;
    u32 options;
    u8 force_opaque;
    u32 depth_override;
    u32 depth_value;
    bool scene_depth;
    u32 textures;
  } rows[] = {
      {"opaque, both faces", 0, 2, 0, 0, 0, 0, 0, false, 2},
      {"alpha-tested, front faces", 1, 0, 64, 0, 0, 0, 0, false, 2},
      {"blended", 2, 1, 0, 0, 0, 0, 0, false, 0},
      {"multiplicative", 3, 3, 0, 0, 0, 0, 0, false, 2},
      {"additive", 4, 0, 0, 0, 0, 0, 0, false, 2},
      {"the unused mode", 5, 0, 0, 0, 0, 0, 0, false, 2},
      {"premultiplied", 6, 0, 0, 0, 0, 0, 0, false, 2},
      {"a mode past the table", 9, 0, 0, 0, 0, 0, 0, false, 2},
      {"forced opaque", 2, 0, 0, 0, 1, 0, 0, false, 2},
      {"a depth-write override on", 2, 0, 0, 0, 0, 1, 1, false, 2},
      {"a depth-write override off", 0, 0, 0, 0, 0, 1, 0, false, 2},
      {"forced depth writes", 2, 0, 0, 4, 0, 0, 0, false, 2},
      {"the scene depth sampled", 0, 0, 0, 0, 0, 0, 0, true, 2},
  };
  const u32 set = image_.Reserve(kRenderTargetSetSize, 16);
  *Translate<RenderTargetSet>(set) = RenderTargetSet{};
  Translate<RenderTargetSet>(set)->depthTexture = 0x7E070000;
  struct Outcome {
    std::vector<u32> answers;
    size_t calls = 0;
    DrawLeft left;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const u32 m = Material(0);
    MeshPart& p = *Translate<MeshPart>(m);
    p.blendMode = row.blend;
    p.faceMode = row.face;
    p.alphaRef = row.alpha_ref;
    p.textureCount = row.textures;
    Store<u32>(m + mesh_part::kOptions, row.options);
    // A depth of 1.0 lies above the default threshold of 0. Together with the switch and a current
    // target set it brings flag 0x200000 into the request inserted below, so the three have to be
    // set in step.
    Store<f32>(m + mesh_part::kSceneDepth, row.scene_depth ? 1.0f : 0.0f);
    Insert(Request(m, row.scene_depth ? 0x200000 : 0, 0, 0, 0));
    auto outcome = [&](bool recording) {
      // Comes before SetRecording because it turns the recorder on itself. The calls are cleared
      // after that, so the count covers the two draws and not this preparation.
      ScrambleDrawState(row.force_opaque, row.depth_override, row.depth_value);
      GlobalMaterialSwitchBytes().sceneDepthSwitch = row.scene_depth ? 1 : 0;
      CurrentRenderTargetSet() = row.scene_depth ? set : 0u;
      // Drops the pair kept by the previous outcome, so that both outcomes begin with a look-up
      // and go on with a kept pair.
      Translate<MeshPart>(m)->pixelEntry = 0;
      Translate<MeshPart>(m)->vertexEntry = 0;
      GpuRecorder::Get().SetRecording(recording);
      GpuRecorder::Get().ClearCalls();
      Outcome o;
      for (int draw = 0; draw < 2; ++draw) {  // looked up, then kept
        o.answers.push_back(Draw(m));
      }
      o.calls = GpuRecorder::Get().calls().size();
      o.left = WhatIsLeft(m);
      return o;
    };
    const Outcome recorded = outcome(true);
    const Outcome quiet = outcome(false);
    GpuRecorder::Get().SetRecording(true);
    // Two answers of 1: the looked-up draw and the kept one. Without this check, two outcomes that
    // both failed to draw could compare as equal.
    EXPECT_EQ(recorded.answers, (std::vector<u32>{1, 1}));
    EXPECT_EQ(quiet.answers, recorded.answers);
    EXPECT_GT(recorded.calls, 0u);
    EXPECT_EQ(quiet.calls, 0u);
    ExpectTheSameLeft(quiet.left, recorded.left);
  }
  // The fixture's own SetUp does not reset these three switches, so they are put back here.
  ForceOpaqueSwitch() = 0;
  DepthWriteOverride() = 0;
  DepthWriteOverrideValue() = 0;
}

// A draw of a kept pair that evaluates no values, uploads no pixel
// constants and has a final blend mode makes no frame and finishes on its
// own path; the draw that looked the pair up finishes on the general one.
// From the same state, both leave the same state, device record, material
// and caches, and make the same calls when recorded.
TEST_F(MaterialDrawTest, AKeptDrawWithoutValuesLeavesWhatTheLookedUpDrawLeaves) {
  const struct Row {
    const char* what;
    u8 blend;
    u8 face;
    u8 alpha_ref;
    u32 options;
    u8 force_opaque;
    u32 depth_override;
    u32 textures;
    u32 pass_textures = 0;
    bool vertex_constants = false;
    bool pixel_constants = false;
    // Not 0 lets the draw decide the blend mode itself. With the single-value option, the
    // material's mode 0 becomes mode 2 even though there are no values to evaluate.
    u8 blend_variant = 0;
    u32 blend_options = 0;
  } rows[] = {
      {"opaque, both faces", 0, 2, 0, 0, 0, 0, 0},
      {"alpha-tested with textures", 1, 0, 64, 0, 0, 0, 2},
      {"blended", 2, 1, 0, 0, 0, 0, 0},
      {"the unused mode", 5, 0, 0, 0, 0, 0, 2},
      {"a mode past the table", 9, 3, 0, 0, 0, 0, 0},
      {"forced opaque", 2, 0, 0, 0, 1, 0, 0},
      {"a depth-write override", 2, 0, 0, 0, 0, 1, 0},
      {"forced depth writes", 4, 0, 0, 4, 0, 0, 2},
      // Each of the rare binds alone, and all three.
      {"the pass's textures alone", 0, 0, 0, 0, 0, 0, 0, 2},
      {"vertex constants alone", 0, 0, 0, 0, 0, 0, 0, 0, true},
      {"textures, the pass's and vertex constants", 0, 0, 0, 0, 0, 0, 1, 1, true},
      {"pixel constants alone", 0, 0, 0, 0, 0, 0, 0, 0, false, true},
      // One value's option blends whatever the values: mode 2, not 0.
      {"a blend mode decided per draw alone", 0, 0, 0, 0, 0, 0, 0, 0, false, false, 1, combiner::kSingleValue},
  };
  struct Outcome {
    u32 answer = 0;
    u64 vertex_dirty = 0;
    u64 pixel_dirty = 0;
    std::vector<std::string> calls;
    DrawLeft left;
  };
  // Quiet and recorded draws store their state in different ways, so both are checked. A row has
  // the same vertex key in both passes. The quiet pass goes first and has the row's vertex entry
  // bound to a layout before calls are compared; a first bind would add a call to the looked-up
  // draw alone.
  for (const bool recording : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + (recording ? ", recorded" : ", quiet"));
      const u32 m = Material(0);
      MeshPart& p = *Translate<MeshPart>(m);
      // No parameters means no values to evaluate, which is one of the conditions for the kept
      // draw's short path.
      p.floatParameterCount = 0;
      p.blendMode = row.blend;
      p.faceMode = row.face;
      p.alphaRef = row.alpha_ref;
      p.textureCount = row.textures;
      Store<u32>(m + mesh_part::kOptions, row.options);
      p.blendVariant = row.blend_variant;
      Store<u32>(m + mesh_part::kBlendOptions, row.blend_options);
      // A vertex key of the material's own, so that its entry is the one
      // inserted here, with the row's table.
      p.block.last = 0x7E470000 + static_cast<u32>(&row - rows);
      MaterialPassSettings& pass = GlobalMaterialPassSettings();
      pass.extraTextureCount = row.pass_textures;
      // Two stages are always there, and the count above decides how many are used. They follow
      // the material's own: one texture each gives stages 0 and 1.
      pass.extraTextures = image_.Words({Stage(), Stage()});
      ShaderDescription d = Request(m, 0, 0, 0, 0);
      d.floatCount = 0;
      // The world's first row, then the list's end.
      // Code 7 with no current view: (0, 0, 0, 1) in pixel register 20.
      Insert(d, row.pixel_constants ? std::vector<u32>{7} : std::vector<u32>{},
             row.vertex_constants ? std::vector<u32>{1, kParameters} : std::vector<u32>{});
      auto draw = [&] {
        ScrambleDrawState(row.force_opaque, row.depth_override, 1);
        // The slots are emptied first, so the textures counted afterwards are those that this draw
        // bound.
        for (u32 s = 0; s < kGpuFetchSlotCount; ++s) {
          GpuSetTexture(DrawDevice(), s, 0, 0);
        }
        // Cleared so that the bits read after the draw tell which constants it uploaded itself.
        Device().vertexConstantDirty = 0;
        Device().pixelConstantDirty = 0;
        GpuRecorder::Get().SetRecording(recording);
        GpuRecorder::Get().ClearCalls();
        Outcome o;
        o.answer = Draw(m);
        o.vertex_dirty = Device().vertexConstantDirty;
        o.pixel_dirty = Device().pixelConstantDirty;
        for (const GpuCall& c : GpuRecorder::Get().calls()) {
          // Stored as text, because the recorder's list is cleared before the next draw that it is
          // compared with.
          o.calls.push_back(c.Describe());
        }
        GpuRecorder::Get().SetRecording(true);
        o.left = WhatIsLeft(m);
        return o;
      };
      const Outcome looked_up = draw();
      SetLookups(0);  // the second draw can only use the kept pair
      const Outcome kept = draw();
      SetLookups(1);
      // The pair dropped from the material, as a change of its shaders
      // leaves it: found again, built and bound, from keys made on the host.
      p.pixelEntry = 0;
      const Outcome found = draw();
      EXPECT_EQ(found.answer, 1u);
      // The draw that finds the pair again must act like the kept one, with no additional call to
      // show that a look-up took place.
      EXPECT_EQ(found.calls, kept.calls);
      ExpectTheSameLeft(found.left, kept.left);
      EXPECT_EQ(found.vertex_dirty, kept.vertex_dirty);
      EXPECT_EQ(found.pixel_dirty, kept.pixel_dirty);
      EXPECT_EQ(looked_up.answer, 1u);
      EXPECT_EQ(kept.answer, 1u);
      EXPECT_EQ(kept.calls, looked_up.calls);
      // Calls are present exactly when recording, which shows that the quiet pass really took the
      // quiet path.
      EXPECT_EQ(recording, !kept.calls.empty());
      ExpectTheSameLeft(kept.left, looked_up.left);
      u32 bound = 0;
      for (u32 s = 0; s < kGpuFetchSlotCount; ++s) {
        // Sampler 14 is left out because it belongs to the scene depth and not to the material's
        // or the pass's stages.
        bound += s != kSceneDepthSampler && kept.left.state.textures[s] != 0 ? 1 : 0;
      }
      EXPECT_EQ(bound, row.textures + row.pass_textures) << "the material's textures, then the pass's";
      EXPECT_EQ(kept.vertex_dirty, looked_up.vertex_dirty);
      EXPECT_EQ(kept.vertex_dirty != 0, row.vertex_constants);
      EXPECT_EQ(kept.pixel_dirty, looked_up.pixel_dirty);
      EXPECT_EQ(kept.pixel_dirty != 0, row.pixel_constants);
      if (row.blend_variant != 0) {
        EXPECT_EQ(MaterialStateCache().blendMode.value(), 2u) << "the mode decided by the draw";
      }
    }
  }
  GlobalMaterialPassSettings() = MaterialPassSettings{};
  ForceOpaqueSwitch() = 0;
  DepthWriteOverride() = 0;
  DepthWriteOverrideValue() = 0;
  GpuRecorder::Get().SetRecording(true);
}

// The look-up from the host answers only a pair the cache's look-ups would
// answer with nothing to do; otherwise it changes nothing and the draw asks
// the cache, which binds, queues or answers 0.
TEST_F(MaterialDrawTest, TheHostLookUpLeavesWhatItCannotAnswerToTheCache) {
  const u32 m = Material(0);
  const ShaderDescription d = Request(m, 0, 0, 0, 0);
  const u32 request = Description(d);
  const shader_key::HostDescription h = HostOf(d);
  // Turns a refusal into a pair of zeros, so that hits and misses are checked in the same way.
  auto find = [&] {
    u32 p = 0;
    u32 v = 0;
    return shader_key::FindBuiltPair(h, p, v) ? std::pair{p, v} : std::pair{0u, 0u};
  };
  // The amount in use in both entry pools. A look-up that made an entry for a later build would
  // raise it.
  const u32 pool_used = PixelUsed() + VertexUsed();
  EXPECT_EQ(find(), std::pair(0u, 0u)) << "no entries";
  EXPECT_EQ(PixelUsed() + VertexUsed(), pool_used) << "nothing queued";
  EXPECT_EQ(ShaderCacheState().pixelRoots[0] | ShaderCacheState().pixelRoots[1], 0u) << "nothing entered";

  const Pair pair = Insert(d);
  EXPECT_EQ(find(), std::pair(0u, 0u)) << "the vertex entry not yet bound";
  EXPECT_EQ(Translate<VertexShaderCacheEntry>(pair.vertex)->bound, 0) << "left for the cache to bind";
  GpuRecorder::Get().ClearCalls();
  // The cache's own look-up does the bind that the host look-up left alone. After this one call
  // the same pair can be answered from the host.
  ASSERT_EQ(ShaderCache::GetVertexShader(request, 0, 0, 0, 0), pair.vertex);
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuBindVertexShaderToLayout").size(), 1u);
  EXPECT_EQ(find(), std::pair(pair.pixel, pair.vertex)) << "built and bound";

  SetLookups(0);
  EXPECT_EQ(find(), std::pair(0u, 0u)) << "lookups off";
  SetLookups(1);
  for (const bool pixel : {true, false}) {
    SCOPED_TRACE(pixel ? "the pixel shader building" : "the vertex shader building");
    be<u32>& shader = pixel ? Translate<PixelShaderCacheEntry>(pair.pixel)->shader
                            : Translate<VertexShaderCacheEntry>(pair.vertex)->shader;
    const u32 built = shader;
    // A shader word of 0 stands for an entry whose build has not finished. Either shader missing
    // is enough to refuse the whole pair, so a draw never gets half of one from here.
    shader = 0;
    EXPECT_EQ(find(), std::pair(0u, 0u));
    shader = built;
  }
  EXPECT_EQ(find(), std::pair(pair.pixel, pair.vertex));
  EXPECT_EQ(shader_test::g_builds.load(), 0u) << "no build was asked for";
}

TEST_F(MaterialDrawTest, AFallbackPairIsKeptAndTheFullPairAskedForAgain) {
  const u32 m = Material(0);
  // Only the fallback is in the cache: the full request's flags of 0 with 0x4080 added. The first
  // draw misses the full pair, uses this one and queues the full pixel shader. The second queues
  // the full vertex shader, and the third finds both. The waits between draws make each step's
  // result certain.
  const Pair fallback = Insert(Request(m, 0x4080, 0, 0, 0));
  ASSERT_EQ(Draw(m), 1u);
  EXPECT_EQ(Translate<MeshPart>(m)->pixelEntry.value(), fallback.pixel);
  EXPECT_EQ(Translate<MeshPart>(m)->vertexEntry.value(), fallback.vertex);
  WaitForBuilds();
  EXPECT_EQ(shader_test::g_builds.load(), 1u) << "the full pixel shader";
  ASSERT_EQ(Draw(m), 1u);
  EXPECT_EQ(Translate<MeshPart>(m)->vertexEntry.value(), fallback.vertex) << "the full vertex shader is building";
  WaitForBuilds();
  EXPECT_EQ(shader_test::g_builds.load(), 2u);
  ASSERT_EQ(Draw(m), 1u);
  EXPECT_NE(Translate<MeshPart>(m)->pixelEntry.value(), fallback.pixel) << "the full pair";
  EXPECT_NE(Translate<MeshPart>(m)->vertexEntry.value(), fallback.vertex);
}

TEST_F(MaterialDrawTest, AMissAnswersZeroHavingOnlyUnboundSampler14) {
  const u32 m = Material(0);
  // The build worker waits behind a held request, so the build the draw
  // queues makes no device calls while this thread's are read.
  ASSERT_EQ(ShaderWorker::Post(Gated(1), kShaderBuildWorkerMask), 0u);
  GpuRecorder::Get().ClearCalls();
  tol::system::ScopedCallLog log;
  EXPECT_EQ(Draw(m), 0u);
  const auto calls = GpuRecorder::Get().calls();
  const auto logged = log.calls();
  // The worker is released before the first ASSERT, which would leave the test at once on failure
  // and keep the worker waiting. The calls and the log are copied before that, so nothing the
  // build does can get into them.
  Open(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "GpuSetTexture");
  EXPECT_EQ(calls[0].args.at(1), 14u);
  EXPECT_EQ(calls[0].args.at(2), 0u);
  EXPECT_EQ(logged, (std::vector<std::string>{"GpuSetTexture"}));
  EXPECT_EQ(Translate<MeshPart>(m)->pixelEntry.value(), 0u);
  WaitForBuilds();
  EXPECT_EQ(shader_test::g_builds.load(), 1u) << "the first draw queues the pixel build only";
}

TEST_F(MaterialDrawTest, TheSceneDepthIsSampledOnlyFromTheCurrentSet) {
  GlobalMaterialSwitchBytes().sceneDepthSwitch = 1;
  const u32 m = Material(0);
  Store<f32>(m + mesh_part::kSceneDepth, 1.0f);
  // Inserted without flag 0x200000, which the draw must not ask for while there is no target set
  // to take the depth from.
  Insert(Request(m, 0, 0, 0, 0));
  EXPECT_EQ(Draw(m), 1u) << "no current set: no flag 0x200000";

  const u32 set = image_.Reserve(kRenderTargetSetSize, 16);
  *Translate<RenderTargetSet>(set) = RenderTargetSet{};
  Translate<RenderTargetSet>(set)->depthTexture = 0x7E070000;
  // The one word a script's set is begun into and the passes switch.
  Store<u32>(0x8267D084, set);
  // All ones, so the values read later must have been written by the draw: both clamp fields go
  // from 7 to 2, and the mip filter goes from 3 to 0.
  Device().fetchConstants[14].words[0] = 0xFFFFFFFF;
  Device().fetchConstants[14].words[3] = 0xFFFFFFFF;
  Device().fetchConstantDirty = 0;
  // The same material now needs a second pair. The one it kept without the flag no longer matches.
  Insert(Request(m, 0x200000, 0, 0, 0));
  GpuRecorder::Get().ClearCalls();
  ASSERT_EQ(Draw(m), 1u);
  std::vector<GpuCall> textures;
  for (const GpuCall& c : GpuRecorder::Get().CallsNamed("GpuSetTexture")) {
    if (c.args.at(1) == 14) {
      textures.push_back(c);
    }
  }
  // Just one call on sampler 14: when the depth is sampled, it is bound directly and not unbound
  // first.
  ASSERT_EQ(textures.size(), 1u);
  EXPECT_EQ(textures[0].args.at(2), 0x7E070004u) << "the texture header inside the record";
  const u32 w0 = Device().fetchConstants[14].words[0];
  EXPECT_EQ((w0 >> 10) & 7, 2u) << "clamped in x";
  EXPECT_EQ((w0 >> 13) & 7, 2u) << "clamped in y";
  EXPECT_EQ((Device().fetchConstants[14].words[3].value() >> 23) & 3, 0u) << "no mip filter";
  std::vector<u64> filtered;
  for (const GpuCall& c : GpuRecorder::Get().CallsNamed("GpuSetSamplerMinFilter")) {
    filtered.push_back(c.args.at(1));
  }
  EXPECT_EQ(filtered, (std::vector<u64>{14, 0, 1})) << "the scene depth, then the material's two stages";
  EXPECT_EQ(Device().fetchConstantDirty.value() & GpuFetchSlotDirtyBit(14), GpuFetchSlotDirtyBit(14));
}

TEST_F(MaterialDrawTest, FaceModesAlphaReferenceAndForcedDepthWrites) {
  struct Case {
    u8 face;
    u32 cull;
  };
  // Cull mode 2 removes back faces and 0 removes none. Face mode 2 is the only one that gives 0,
  // while modes 0, 1 and 3 share a cull mode but are still stored as themselves.
  for (const Case c : {Case{0, 2}, Case{1, 2}, Case{2, 0}, Case{3, 2}}) {
    SCOPED_TRACE(c.face);
    const u32 m = Material(0);
    Translate<MeshPart>(m)->faceMode = c.face;
    Insert(Request(m, 0, 0, 0, 0));
    GpuRecorder::Get().ClearCalls();
    ASSERT_EQ(Draw(m), 1u);
    const auto culls = GpuRecorder::Get().CallsNamed("GpuSetCullMode");
    ASSERT_EQ(culls.size(), 1u);
    EXPECT_EQ(culls[0].args.at(1), c.cull);
    EXPECT_EQ(MaterialStateCache().faceMode.value(), c.face);
  }

  const u32 m = Material(0);
  Translate<MeshPart>(m)->alphaRef = 64;
  // Option bit 0x4 asks for depth writes whatever the blend mode sets.
  Store<u32>(m + mesh_part::kOptions, 4);
  Insert(Request(m, 0, 0, 0, 0));
  GpuRecorder::Get().ClearCalls();
  ASSERT_EQ(Draw(m), 1u);
  ASSERT_EQ(Draw(m), 1u);
  const auto refs = GpuRecorder::Get().CallsNamed("GpuSetAlphaRef");
  ASSERT_EQ(refs.size(), 1u) << "the second draw's reference is current";
  EXPECT_EQ(refs[0].args.at(1), 64u);
  const auto depth = GpuRecorder::Get().CallsNamed("GpuSetDepthWriteEnable");
  ASSERT_EQ(depth.size(), 4u) << "each draw: the blend mode's, then the forced one";
  EXPECT_EQ(depth[3].args.at(1), 1u);
  // The material's face mode is 0, so a 3 here shows that forcing depth writes put the cached
  // words back to the pass's reset values. The device no longer matches what the blend mode set,
  // and the next draw must not take it as current.
  EXPECT_EQ(MaterialStateCache().faceMode.value(), 3u);
  EXPECT_EQ(MaterialStateCache().blendMode.value(), 5u);
  EXPECT_EQ(MaterialStateCache().third.value(), 0xFFFFFFFFu);
}

TEST_F(MaterialDrawTest, StagesAndParameterCountsThatDoNotFit) {
  const u32 m = Material(0);
  MeshPart& p = *Translate<MeshPart>(m);
  // Fourteen material textures take stages 0 to 13. The pass's three would then take 14, 15 and
  // 16, and 16 is at the limit, so the last is not bound. Stage 14 goes to a pass texture here,
  // after the scene depth was unbound from it.
  p.textureCount = 14;
  p.textures = image_.Reserve(4 * 14, 4);
  for (u32 i = 0; i < 14; ++i) {
    Store<u32>(p.textures + 4 * i, Stage());
  }
  MaterialPassSettings& pass = GlobalMaterialPassSettings();
  pass.extraTextureCount = 3;
  pass.extraTextures = image_.Words({Stage(), Stage(), Stage()});
  p.classByte = 2;
  Insert(Request(m, 0, 0, 0, 0));
  const u32 view = image_.Reserve(sizeof(RenderView), 16);
  *Translate<RenderView>(view) = RenderView{};
  // No class has a cube slot at the start, so a 0 found in slot 2 after the draw was put there by
  // it.
  for (u8& s : Translate<RenderView>(view)->constantSlots) {
    s = RenderView::kNoSlot;
  }
  CameraDataView() = view;
  CubeMaps().count = 0;
  // Says that no cube is bound, so the draw has to bind one and the call can be counted.
  CubeMapObjects().lastBound = -1;
  tol::system::ScopedCallLog log;
  GpuRecorder::Get().ClearCalls();
  ASSERT_EQ(Draw(m), 1u);
  // Other tests here rely on there being no current view, and the fixture's own SetUp does not
  // clear this word.
  CameraDataView() = 0;
  // The scene depth's sampler unbound first, then the view's cube of class 2.
  std::vector<u32> expected = {14, kCubeMapSampler};
  for (u32 s = 0; s < 16; ++s) {
    expected.push_back(s);
  }
  EXPECT_EQ(BoundSamplers(), expected) << "the third extra texture would be stage 16";
  EXPECT_EQ(Translate<RenderView>(view)->constantSlots[2], 0) << "the class's slot took the pool's first cube";

  // One more than the limit of 130. The draw gives up before it touches anything, even the
  // unbinding of sampler 14 that an ordinary miss leaves behind.
  p.floatParameterCount = 131;
  log.Clear();
  GpuRecorder::Get().ClearCalls();
  EXPECT_EQ(Draw(m), 0u);
  EXPECT_TRUE(GpuRecorder::Get().names().empty()) << "more than 130 parameters: no draw";
  EXPECT_TRUE(log.calls().empty());
}

TEST_F(MaterialDrawTest, TheDepthOnlyVariants) {
  struct Case {
    const char* name;
    u32 batch_flags;
    u32 blend;
    u32 textures;
    u32 node_word;
    bool alpha_tested;
    u32 variant;
  };
  // The variant starts at 0x80000001; a node whose word is set adds 1, and an alpha test adds 2,
  // so both together give 0x80000004. The alpha test comes from batch flag 0x20 or from blend mode
  // 1, but needs at least one texture. The last row has both causes and no texture, and so gets
  // the opaque variant.
  const Case cases[] = {
      {"opaque", 0, 0, 2, 0, false, 0x80000001},
      {"opaque under a node that asks", 0, 0, 2, 1, false, 0x80000002},
      {"alpha-tested batch", 0x20, 0, 2, 0, true, 0x80000003},
      {"alpha-tested blend mode", 0, 1, 2, 1, true, 0x80000004},
      {"alpha-tested without textures", 0x20, 1, 0, 0, false, 0x80000001},
  };
  const u32 node = image_.Reserve(32, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 m = Material(0);
    Translate<MeshPart>(m)->blendMode = c.blend;
    Translate<MeshPart>(m)->textureCount = c.textures;
    Translate<MeshBatch>(batch_)->flags = c.batch_flags;
    // The word at +24 of the current scene node is the one that asks for the other variant.
    Store<u32>(node + 24, c.node_word);
    CurrentSceneNode() = node;
    ShaderDescription d{};
    // The selection words come from inside the batch, at +96, and the geometry address stays 0.
    // The depth shaders therefore do not depend on the material's geometry block.
    d.parameters = batch_ + 96;
    d.flags = 0x80000001;
    d.featureBits = 0x41;
    Insert(d);  // the pixel shader is asked for with word 3 still 0
    const u32 pixel = PixelEntryFor(d);
    d.vertexKind = c.variant;
    // A second pair, because the vertex shader is asked for with the variant in word 3. The pixel
    // entry was found above, while that word was still 0.
    Insert(d);
    const u32 vertex = VertexEntryFor(d);
    GpuRecorder::Get().ClearCalls();
    tol::system::ScopedCallLog log;
    EXPECT_EQ(MaterialDrawDepthOnly(m, batch_), 1u) << "its shaders were bound";
    const auto tests = GpuRecorder::Get().CallsNamed("GpuSetAlphaTestEnable");
    ASSERT_EQ(tests.size(), 1u);
    EXPECT_EQ(tests[0].args.at(1), c.alpha_tested ? 1u : 0u);
    EXPECT_EQ(GpuRecorder::Get().vertex_shader(), VertexShader(vertex));
    // An opaque material gets no pixel shader at all, as depth needs none. An alpha-tested one
    // needs it to discard pixels.
    EXPECT_EQ(GpuRecorder::Get().pixel_shader(), c.alpha_tested ? PixelShader(pixel) : 0u);
    const auto constants = GpuRecorder::Get().CallsNamed("GpuSetShaderConstantsF");
    ASSERT_EQ(constants.size(), 1u);
    EXPECT_EQ(constants[0].args.at(3), 4u);
    // At most the material's first texture is bound, on sampler 0. In the row where the alpha test
    // comes from the batch flag and the blend mode is 0, none is bound.
    EXPECT_EQ(BoundSamplers(), c.blend != 0 && c.textures != 0 ? std::vector<u32>{0} : std::vector<u32>{});
  }
  EXPECT_EQ(shader_test::g_builds.load(), 0u);
}

TEST_F(MaterialDrawTest, TheFixedVariant) {
  const u32 m = Material(0x8000010, 0x40);
  Translate<MeshPart>(m)->alphaRef = 9;
  ShaderDescription d{};
  d.geometry = m + 8;
  d.parameters = batch_ + 96;
  // The variant's own 0x80000003 together with the material's 0x8000000. The material's 0x10 does
  // not go in.
  d.flags = 0x88000003;
  d.featureBits = 0x41;
  d.floatCount = kParameters;
  Insert(d);
  GpuRecorder::Get().ClearCalls();
  tol::system::ScopedCallLog log;
  ASSERT_EQ(MaterialDrawFixedVariant(m, batch_), 1u);
  EXPECT_EQ(GpuRecorder::Get().pixel_shader(), PixelShader(PixelEntryFor(d)));
  EXPECT_EQ(Translate<MeshPart>(m)->pixelEntry.value(), 0u) << "the pair is not kept";
  EXPECT_EQ(BoundSamplers(), (std::vector<u32>{0, 1})) << "sampler 14 is left";
  EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuSetAlphaRef").size(), 1u);
  EXPECT_TRUE(Neighbours(log).empty()) << "no blend mode";
  // Without 0x8000000 the draw asks for flags that no entry has. This draw has no fallback, so it
  // answers 0.
  Translate<MeshPart>(m)->flags = 0x10;
  EXPECT_EQ(MaterialDrawFixedVariant(m, batch_), 0u) << "another variant's pixel shader is not there";
}

TEST_F(MaterialDrawTest, ThePixelConstantsFlagsAndAPerDrawBlendMode) {
  const u32 m = Material(0x100);
  Translate<MeshPart>(m)->blendMode = 2;
  Translate<MeshPart>(m)->blendVariant = 1;
  // The pixel shader gets one binding code, 7. With no current view it yields (0, 0, 0, 1) in
  // register 20.
  Insert(Request(m, 0x100, 0, 0x100, 0), {7});
  material_test::Device().pixelConstantDirty = 0;
  tol::system::ScopedCallLog log;
  ASSERT_EQ(Draw(m, 0x100, 1), 1u);
  // One dirty bit stands for four registers, so register 20 falls into group 20 / 4 = 5. Equality
  // also shows that no other group was touched.
  EXPECT_EQ(material_test::Device().pixelConstantDirty.value(), GpuConstantGroupDirtyBit(5))
      << "the pixel table's one code, 7, with no current view";
  EXPECT_EQ(material_test::Device().pixelConstants[20][3].value(), 1.0f);
  const auto control = GpuRecorder::Get().CallsNamed("GpuSetBlendControl");
  ASSERT_EQ(control.size(), 1u);
  EXPECT_EQ(control[0].args.at(2), 0x07060706u) << "the draw flag 1 decides the mode per draw: the mask blends";
  EXPECT_EQ(MaterialStateCache().blendMode.value(), 2u);

  // Opaque with its last combiner on evaluated parameter 0 (0.5): blended
  // below a limit of 1.0, opaque at a limit of 0.5.
  const u32 o = Material(0);
  Translate<MeshPart>(o)->blendVariant = 1;
  Store<u32>(o + mesh_part::kFirstListCount, 1);
  Store<u32>(o + mesh_part::kTables, image_.Words({0x0000B000}));
  Insert(Request(o, 0, 0, 0, 0));
  // The comparison is strict: 0.5 is below 1.0, so the draw blends with mode 2; 0.5 is not below
  // 0.5, so it stays opaque with mode 0. The same kept material gives both results, since the
  // limit is read at each draw.
  for (const f32 limit : {1.0f, 0.5f}) {
    SCOPED_TRACE(limit);
    BlendThresholdLast() = limit;
    GpuRecorder::Get().ClearCalls();
    ASSERT_EQ(Draw(o), 1u);
    EXPECT_EQ(MaterialStateCache().blendMode.value(), limit == 1.0f ? 2u : 0u);
  }
  // The limit is process-wide, so it goes back to 1.0 for the tests that follow.
  BlendThresholdLast() = 1.0f;
}

// The log of one full draw: the graphics calls with their arguments and the
// neighbours' calls in order; lines starting with '#' say how it was made.
TEST_F(MaterialDrawTest, OneDrawMatchesItsGoldenLog) {
  const u32 m = Material(0x800);
  MeshPart& p = *Translate<MeshPart>(m);
  p.classByte = 1;
  p.blendMode = 2;
  p.blendVariant = 0;
  p.alphaRef = 1;
  p.faceMode = 2;
  Insert(Request(m, 0x880, 0, 0, 0), {7}, {1, 74});
  material_test::FillTransformCache();
  // Cleared after the transform cache is filled and before the draw, so the masks written to the
  // log show this draw's uploads alone.
  Device().vertexConstantDirty = 0;
  Device().pixelConstantDirty = 0;
  GpuRecorder::Get().ClearCalls();
  tol::system::ScopedCallLog log;
  ASSERT_EQ(Draw(m), 1u);
  // The call log in order, each graphics call with the recorder's
  // arguments (the device left out; shader objects and texture headers
  // are this run's).
  const std::vector<GpuCall> gpu = GpuRecorder::Get().calls();
  // Walks the recorder's calls in step with the log. The log also has calls of other functions, so
  // the index moves on only when the names agree, and a line without a match keeps just its name.
  size_t next = 0;
  std::vector<std::string> lines;
  for (const std::string& name : log.calls()) {
    std::string line = name;
    if (next < gpu.size() && gpu[next].name == name) {
      const GpuCall& c = gpu[next++];
      if (name == "GpuSetVertexShader" || name == "GpuSetPixelShader") {
        line += " <shader>";
      } else if (name == "GpuBindVertexShaderToLayout") {
        // The argument is the address of the strides, which can differ from run to run. The two
        // words stored there are printed instead, here 24 and 12.
        const u32 strides = static_cast<u32>(c.args.at(3));
        line += " <shader> layout " + std::to_string(c.args.at(2)) + " strides " + std::to_string(Load<u32>(strides)) +
                " " + std::to_string(Load<u32>(strides + 4)) + " <shader>";
      } else {
        for (size_t i = 1; i < c.args.size(); ++i) {
          // A texture address is replaced by a fixed word, but 0 is printed as it is, so the log
          // still tells an unbinding from a binding.
          const bool header = name == "GpuSetTexture" && i == 2 && c.args[i] != 0;
          line += header ? std::string(" <header>") : " " + std::to_string(c.args[i]);
        }
      }
    }
    lines.push_back(line);
  }
  char dirty[40];
  std::snprintf(dirty, sizeof(dirty), "vertex registers dirty %016llX",
                static_cast<unsigned long long>(Device().vertexConstantDirty.value()));
  lines.push_back(dirty);
  lines.push_back("register 0: " + std::to_string(Device().vertexConstants[0][0].value()));
  std::snprintf(dirty, sizeof(dirty), "pixel registers dirty %016llX",
                static_cast<unsigned long long>(Device().pixelConstantDirty.value()));
  lines.push_back(dirty);
  std::string c20 = "pixel register 20:";
  for (u32 i = 0; i < 4; ++i) {
    c20 += " " + std::to_string(Device().pixelConstants[20][i].value());
  }
  lines.push_back(c20);
  orv::testing::ExpectGoldenLines(std::filesystem::path(MATERIALS_TESTDATA) / "one_material_draw.log", lines,
                                  "the material's draw");
}

u32 g_visited[4];
u32 g_visits = 0;
u32 CountVisit(u32, u32 texture) {
  // The index wraps at four, so a visitor that is called too often cannot write past the array.
  // The count itself goes on rising and shows the excess.
  g_visited[g_visits++ % 4] = texture;
  return texture == 0x222 ? 0x100 : 1;  // only the low byte answers
}

TEST_F(MaterialDrawTest, TextureSlotsAndTheTextureVisitor) {
  const u32 m = Material(0);
  MeshPart& p = *Translate<MeshPart>(m);
  p.textureCount = 3;
  // Four words for a count of 3: the last lies just past the material's slots and would show a
  // write that ignored the count.
  p.textures = image_.Words({0x111, 0x222, 0x333, 0x444});
  Material::SetTexture(m, 2, 0x999);
  Material::SetTexture(m, 3, 0x888);
  EXPECT_EQ(Load<u32>(p.textures + 8), 0x999u);
  EXPECT_EQ(Load<u32>(p.textures + 12), 0x444u) << "slot 3 is past the count";

  const u32 visit = tol::runtime::RegisterHostFunction(GuestEntry<&CountVisit>, 0, "CountVisit");
  // The visitor's first word points to its class table. The operation sits in the table's second
  // entry; the first is 0 because this test does not use it.
  const u32 visitor = image_.Words({image_.DispatchTable({0, visit})});
  g_visits = 0;
  EXPECT_EQ(Material::VisitTextures(m, visitor), 0u);
  // The second answer is 0x100, which is not 0 as a word but is 0 in its low byte, so the walk
  // stops there and the third texture is not visited.
  EXPECT_EQ(g_visits, 2u) << "the second answer's low byte is 0";
  EXPECT_EQ(g_visited[1], 0x222u);
}

}  // namespace
