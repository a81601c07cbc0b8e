/*
 * Creates and frees the mode's render-target set and writes tuning values into the four
 * render-parameter records. ApplyRenderTuningOverrides fills three entries in each record from a
 * table of twelve floats and then sets a flag that turns further calls into no-ops. The record and
 * stride accessors return 0 for an index out of range.
 */
#include <array>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "port/game/world/scene_mode/scene_mode_constants.h"
#include "port/generated/default/port_addresses.h"

namespace sm = scene_mode;

namespace {

constexpr u32 kTargetWidth = 1024;
constexpr u32 kTargetHeight = 768;
constexpr u32 kDefaultFormat = 0xFFFFFFFF;

// The scene side's four render-parameter records: three entries each, the
// first at the stride, one stride apart.
constexpr u32 kEntriesPerRecord = 3;
constexpr u32 kRecordStrides[kSceneRenderParamRecordCount] = {128, 148, 160, 140};
// Ties the strides to the sizes of the tuning tables they walk: a change on one side alone stops
// the build instead of shifting the writes.
static_assert(kRecordStrides[0] == kTuningRecordSizes[0] && kRecordStrides[1] == kTuningRecordSizes[1] &&
              kRecordStrides[2] == kTuningRecordSizes[2] && kRecordStrides[3] == kTuningRecordSizes[3]);
const GuestGlobal<u8> g_render_tuning_override("RenderTuningOverride");

// The image's twelve tuning floats; the port's values.
const GuestGlobal<std::array<be<f32>, 12>> g_tuning_floats(
    "TuningFloats", {be<f32>(0.25f), be<f32>(0.5f), be<f32>(0.75f), be<f32>(1.0f), be<f32>(1.25f), be<f32>(1.5f),
                     be<f32>(2.0f), be<f32>(2.5f), be<f32>(3.0f), be<f32>(4.0f), be<f32>(0.125f), be<f32>(0.5f)});

// Numbers the floats from 1: T(1) is 0.25 and T(12) is the last element. The index is not checked,
// so n must be from 1 to 12.
f32 T(u32 n) { return g_tuning_floats.get()[n - 1]; }

constexpr u32 kRecordC = 2;
constexpr u32 kRecordD = 3;
// Counted from the start of the record, not of an entry. With a stride of 160 the third entry
// begins at 480, so 612 is byte 132 of that entry.
constexpr u32 kRecordCPoolOffset = 612;
constexpr u32 kRecordDCountOffset = 128;
constexpr u32 kRecordDCounts[kEntriesPerRecord] = {8, 8, 16};

}  // namespace

// The four records are the racers' tuning tables of the race scene.
u32 SceneRenderParamRecord(u32 index) { return index < kSceneRenderParamRecordCount ? RacerTuningTable(index) : 0u; }

u32 SceneRenderParamStride(u32 index) { return index < kSceneRenderParamRecordCount ? kRecordStrides[index] : 0u; }

// Hands out a reference: writing 0 makes the next ApplyRenderTuningOverrides write the values
// again, and any other value holds it off.
u8& RenderTuningOverride() { return g_render_tuning_override.get(); }

// Also what T(12) reads, so a value written here before the overrides are applied reaches offsets
// 16 and 20 of each record's third entry.
be<f32>& TuningFloat12() { return g_tuning_floats.get()[11]; }

void ApplyRenderTuningOverrides() {
  if (RenderTuningOverride() != 0) {
    return;
  }
  // Byte offset within an entry, then the tuning float of each entry.
  struct Field {
    u32 offset;
    u32 floats[kEntriesPerRecord];
  };
  // Each row is an offset and one float number per entry. Row {12, {3, 8, 6}} in record 1, second
  // entry: 148 * 2 + 12 = 308 receives T(8), which is 2.5.
  constexpr Field kFields[] = {
      {0, {6, 7, 10}}, {12, {3, 8, 6}}, {16, {1, 5, 12}}, {20, {1, 5, 12}}, {44, {2, 9, 11}}, {56, {4, 4, 4}},
  };
  for (u32 r = 0; r < kSceneRenderParamRecordCount; ++r) {
    const u32 record = SceneRenderParamRecord(r);
    const u32 stride = kRecordStrides[r];
    for (u32 e = 0; e < kEntriesPerRecord; ++e) {
      // The first stride of the record is left alone; entries lie at one, two and three strides.
      const u32 entry = record + stride * (e + 1);
      for (const Field& f : kFields) {
        Store<f32>(entry + f.offset, T(f.floats[e]));
      }
      if (r == kRecordD) {
        Store<u32>(entry + kRecordDCountOffset, kRecordDCounts[e]);
      }
    }
  }
  Store<f32>(SceneRenderParamRecord(kRecordC) + kRecordCPoolOffset, sm::kOne);
  RenderTuningOverride() = 1;
}

void SceneGameMode::CreateRenderTargets(u32 mode) {
  const u32 set = AllocateMemory(kRenderTargetSetSize);
  if (set != 0) {
    RenderTargetSet::Create(set, kTargetWidth, kTargetHeight, 0, 0, 1, 1, 1, 0, 0, 0, kDefaultFormat, kDefaultFormat);
  }
  // Stored even when the allocation gave 0, and Render then returns early. An earlier handle is
  // overwritten, so a set already held has to be released first.
  At(mode).renderTargets = set;
}

void SceneGameMode::ReleaseRenderTargets(u32 mode) {
  SceneGameMode& m = At(mode);
  if (m.renderTargets != 0u) {
    // The surfaces are released while the set's memory still exists. The handle is cleared last,
    // which makes a second call do nothing.
    RenderTargetSet::ReleaseSurfaces(m.renderTargets);
    FreeMemory(m.renderTargets);
    m.renderTargets = 0;
  }
}
GUEST_FUNCTION(orv::addr::kSceneGameModeReleaseRenderTargets, SceneGameMode::ReleaseRenderTargets);
