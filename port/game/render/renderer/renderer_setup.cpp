/*
 * Builds the renderer's shared start-up state and answers lookups on it afterwards.
 * InitRenderGlobals makes an item pool and writes eight named script values, keeping each slot's
 * guest address so that later readers need no name lookup; PublishDisplayFlag does the same for a
 * ninth. CreateStandardVertexLayouts turns 24 table indices into feature keys, fills the
 * key-to-index map and makes a GPU layout for each, so it has to run before
 * StandardVertexLayoutFor can answer. The accessors return references to the stored globals, so a
 * write through one is seen by the other users.
 */
#include "port/game/render/renderer/renderer_setup.h"

#include <bit>
#include <cstring>

#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/camera/render_item_pool.h"
#include "port/game/render/renderer/screen_quad.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/vm/global_value.h"

namespace {

GuestGlobal<be<u32>> g_device(0x8267D0F8);
GuestGlobal<std::array<be<u32>, 7>> g_setting_references("RenderSettingReferences");
GuestGlobal<be<u32>> g_int_setting("RenderSettingsIntValue");
GuestGlobal<be<u32>> g_display_flag("DisplayFlagValue");
GuestGlobal<be<u32>> g_startup_item_pool("StartupItemPool");
GuestGlobal<u8> g_startup_flag("RenderStartupFlag");
GuestGlobal<std::array<be<u32>, kStandardVertexLayoutCount>> g_layouts("StandardVertexLayouts");
GuestGlobal<StreamDescription> g_particle_draw_params("ParticleDrawParams");

constexpr u32 kStartupPoolCapacity = 10;
constexpr f32 kHalf = 0.5f;

// Finds or makes the named value, keeps its slot in `reference` and writes
// the initial value over whatever the slot held.
void Publish(std::string_view name, be<u32>& reference, u32 payload, s32 type) {
  ScriptValue* slot = GlobalValue::Acquire(NameId(name));
  reference = tol::memory::HostToGuest(slot);
  // Release has to come before the two stores, because it acts on the payload and type the slot
  // still holds.
  slot->Release();
  slot->payload = payload;
  slot->type = type;
}

// The payload is a raw 32-bit word, so the float's bits are stored unconverted: 0.5f goes in as
// 0x3F000000.
void PublishFloat(std::string_view name, be<u32>& reference, f32 value) {
  Publish(name, reference, std::bit_cast<u32>(value), ScriptType::Float);
}

// Elements of the particle layouts.
struct ElementKind {
  u32 type;
  u8 usage;
  u8 usageIndex;
};
constexpr u8 kUsagePosition = 0;
constexpr u8 kUsageTexcoord = 5;
constexpr u8 kUsageColor = 10;
constexpr ElementKind kPosition0 = {0x001A2360u, kUsagePosition, 0};
constexpr ElementKind kColor0 = {0x00182886u, kUsageColor, 0};
constexpr ElementKind kTexcoord0 = {0x002C83A4u, kUsageTexcoord, 0};
constexpr ElementKind kTexcoord1 = {0x002C235Fu, kUsageTexcoord, 1};
constexpr ElementKind kTexcoord2 = {0x002C235Fu, kUsageTexcoord, 2};
constexpr ElementKind kTexcoord5 = {0x00182886u, kUsageTexcoord, 5};
constexpr u32 kElementSize = 12;

// Writes one record with the high byte of each number first, whatever the host's byte order:
// stream (2 bytes), offset (2), type (4), a zero, usage, usage index, a zero.
void PutElement(u8* out, u16 stream, u16 offset, u32 type, u8 usage, u8 usage_index) {
  const u8 record[kElementSize] = {static_cast<u8>(stream >> 8),
                                   static_cast<u8>(stream),
                                   static_cast<u8>(offset >> 8),
                                   static_cast<u8>(offset),
                                   static_cast<u8>(type >> 24),
                                   static_cast<u8>(type >> 16),
                                   static_cast<u8>(type >> 8),
                                   static_cast<u8>(type),
                                   0,
                                   usage,
                                   usage_index,
                                   0};
  std::memcpy(out, record, kElementSize);
}

// Table index to feature flags: 0x00-0x0B, then 0x10-0x1B.
constexpr u32 KeyOfIndex(u32 index) { return index < 12 ? index : index + 4; }

}  // namespace

GuestGlobal<be<u32>>& DeviceInstance() { return g_device; }

be<u32>& RenderSettingReference(u32 index) { return g_setting_references.get()[index]; }
be<u32>& RenderSettingsIntValue() { return g_int_setting.get(); }
be<u32>& DisplayFlagValue() { return g_display_flag.get(); }
be<u32>& StartupItemPool() { return g_startup_item_pool.get(); }
u8& RenderStartupFlag() { return g_startup_flag.get(); }
GuestGlobal<std::array<be<u32>, kStandardVertexLayoutCount>>& StandardVertexLayouts() { return g_layouts; }
StreamDescription& ParticleDrawParams() { return g_particle_draw_params.get(); }

void InitRenderGlobals() {
  // A failed allocation leaves 0 here, so a later call tries again; once a pool exists it is kept.
  if (StartupItemPool() == 0) {
    const u32 pool = AllocateMemory(sizeof(RenderItemPool));
    if (pool != 0) {
      RenderItemPool::Init(pool, kStartupPoolCapacity);
    }
    StartupItemPool() = pool;
  }
  RenderSettings::CreateScreenQuadShaders();

  const auto& n = kRenderValueNames;
  // Name order and setting order differ: n[1] to n[4] fill references 3 to 6, while n[6] and n[7]
  // go back to references 1 and 2. A second run puts the initial values back over anything scripts
  // have written.
  PublishFloat(n[0], RenderSettingReference(0), kRenderSettingDefaultA);
  PublishFloat(n[1], RenderSettingReference(3), kHalf);
  PublishFloat(n[2], RenderSettingReference(4), kHalf);
  PublishFloat(n[3], RenderSettingReference(5), kHalf);
  PublishFloat(n[4], RenderSettingReference(6), 1.0f);
  Publish(n[5], RenderSettingsIntValue(), 0, ScriptType::Int);
  PublishFloat(n[6], RenderSettingReference(1), kRenderSettingDefaultB);
  PublishFloat(n[7], RenderSettingReference(2), kRenderSettingDefaultB);

  CurrentRenderTargetSet() = 0;
  RenderStartupFlag() = 1;
}

void PublishDisplayFlag(u8 flag) {
  // The name is acquired on the first call only; later calls reuse the kept slot and so do not
  // acquire it again.
  if (DisplayFlagValue() == 0) {
    DisplayFlagValue() = tol::memory::HostToGuest(GlobalValue::Acquire(NameId(kRenderValueNames[8])));
  }
  auto* slot = Translate<ScriptValue>(DisplayFlagValue());
  slot->Release();
  slot->payload = flag;
  slot->type = ScriptType::Int;
}

u32 IsDisplayFlagSet() {
  // Before the first publish there is no slot to translate, and the answer is 0.
  if (DisplayFlagValue() == 0) return 0;
  return Translate<ScriptValue>(DisplayFlagValue())->ToInt() != 0 ? 1 : 0;
}

void StreamDescription::Copy(u32 destination, u32 source) {
  // memmove allows the two descriptions to overlap or be the same one.
  std::memmove(Translate<StreamDescription>(destination), Translate<StreamDescription>(source),
               sizeof(StreamDescription));
}

// Makes keyA from the listed entries and keyB from a fixed eight bytes, so the end marker affects
// only keyA. With entries 1 2 3, 1 2 4 and then 0xFF, the second repeats the first two bytes of
// the first, so keyA hashes just 1 2 3.
void StreamDescription::ComputeKeys(u32 description) {
  auto& d = *Translate<StreamDescription>(description);
  u8 listed[sizeof d.entries];
  u32 count = 0;
  for (const StreamEntry& e : d.entries) {
    if (e.bytes[0] == 0xFF) break;
    bool seen = false;
    for (u32 i = 0; i < count && !seen; ++i) {
      seen = listed[3 * i] == e.bytes[0] && listed[3 * i + 1] == e.bytes[1];
    }
    if (!seen) {
      // All three bytes are kept, so the third byte of the first of several duplicates is the one
      // that counts. At most eight entries arrive, which fills the 24-byte buffer exactly.
      std::memcpy(&listed[3 * count], e.bytes, 3);
      ++count;
    }
  }
  u8 seconds[8];
  for (u32 i = 0; i < 8; ++i) seconds[i] = d.entries[i].bytes[1];
  d.keyA = HashNameLookup2Bytes(listed, 3 * count, 0);
  d.keyB = HashNameLookup2Bytes(seconds, 8, 0);
}

u32 BuildStandardVertexElements(u32 index, u8* out) {
  const u32 key = KeyOfIndex(index);
  // Five places are enough because no key from KeyOfIndex has both 0x04 and 0x08. The longest,
  // such as 0x1B, has the position and four more elements.
  ElementKind kinds[5];
  u32 n = 0;
  kinds[n++] = kPosition0;
  if (key & 0x02) kinds[n++] = kColor0;
  if (key & 0x04) kinds[n++] = kTexcoord0;
  // Bit 0x08 is tested before 0x01, so key 0x09 gives position, texture set 2, then set 1. The
  // order decides the offsets below.
  if (key & 0x08) kinds[n++] = kTexcoord2;
  if (key & 0x01) kinds[n++] = kTexcoord1;
  if (key & 0x10) kinds[n++] = kTexcoord5;
  u16 offset = 0;
  for (u32 i = 0; i < n; ++i) {
    PutElement(out + i * kElementSize, 0, offset, kinds[i].type, kinds[i].usage, kinds[i].usageIndex);
    // The position takes 8 bytes and each other element 4, so key 0x03 gets offsets 0, 8 and 12.
    offset = static_cast<u16>(offset + (i == 0 ? 8 : 4));
  }
  PutElement(out + n * kElementSize, 0x00FF, 0, 0xFFFFFFFFu, 0, 0);
  return (n + 1) * kElementSize;
}

void CreateStandardVertexLayouts() {
  // Emptying the map first lets this run again without the 24 keys being inserted over old ones.
  VertexLayoutMap::Clear();
  struct Pair {
    be<u32> key;
    be<u32> index;
  };
  const OrderedMap map = VertexLayoutMap::Map();
  for (u32 i = 0; i < kStandardVertexLayoutCount; ++i) {
    map.InsertNode(map.AllocateNode(KeyOfIndex(i), i));
  }
  // Room for the longest layout: five elements and the end record, 72 bytes. The GPU call takes a
  // guest address, so the array is built in guest memory.
  GuestStackFrame elements(6 * kElementSize);
  for (u32 i = 0; i < kStandardVertexLayoutCount; ++i) {
    BuildStandardVertexElements(i, elements.as<u8>());
    g_layouts.get()[i] = GpuCreateVertexLayout(elements.address());
  }

  StreamDescription& p = ParticleDrawParams();
  p = StreamDescription{};
  // The first entry ends the list at once, so keyA is a hash of no bytes. The zero fill above must
  // come first, as keyB still reads all eight entries.
  p.entries[0] = {{0xFF, 0x00, 0xFF}};
  StreamDescription::ComputeKeys(g_particle_draw_params.address());
}

u32 StandardVertexLayoutIndex(u32 flags) {
  const OrderedMap map = VertexLayoutMap::Map();
  // Flags 0x23 become key 0x03. Other unknown bits stay in, so 0x40 finds nothing and Find answers
  // the head node.
  const u32 node = map.Find(flags & ~0x20u);
  return node == map.Head() ? kNoVertexLayout : u32{map.N(node).value};
}

u32 StandardVertexLayoutFor(u32 flags) {
  const u32 index = StandardVertexLayoutIndex(flags);
  // The check also guards the table, since kNoVertexLayout is far beyond its 24 places.
  return index == kNoVertexLayout ? 0 : u32{g_layouts.get()[index]};
}
