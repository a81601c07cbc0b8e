#include "port/game/render/draw/ui_particle_set.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "kit/core/state_reset.h"
#include "platform/crt/crt_random.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "port/game/core/memory/alloc_attributes.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/mesh/gpu_resource_range.h"

namespace {

constexpr u32 kStateSize = 16;
constexpr u32 kVertexSize = 24;
// The image's zero value, which the set starts its float at.
constexpr u32 kZeroConstant = 0x820E3A40;
// Physical memory of allocator A, not cleared: the set clears it itself.
constexpr u32 kVertexMemory = 0xA0004000;

// The state array's request: a count whose storage cannot be sized asks for
// what no allocator has rather than a wrapped small block.
u32 StateBytes(u32 count) { return count <= 0x0FFFFFFFu ? count * kStateSize : 0xFFFFFFFFu; }

f32 Spread(f32 a, f32 b, u32 n) { return static_cast<f32>(std::fabs(f64{a} - f64{b}) * static_cast<f64>(n)); }

// The widget's state B: the parameters in the key's placement words, the
// three counts and the eleven floats after them.
namespace parameter {
constexpr u32 kColour = 8;
constexpr u32 kOriginX = 12;
constexpr u32 kOriginY = 16;
constexpr u32 kExtentX = 20;
constexpr u32 kExtentY = 24;
constexpr u32 kEmissionRate = 44;
constexpr u32 kFirstLife = 48;
constexpr u32 kSecondLife = 52;
constexpr u32 kStartScale = 56;
constexpr u32 kEndScale = 60;
constexpr u32 kTimeStep = 64;
constexpr u32 kGravity = 68;
constexpr u32 kDrag = 72;
constexpr u32 kMinVelocityX = 76;
constexpr u32 kMinVelocityY = 80;
constexpr u32 kMaxVelocityX = 84;
constexpr u32 kMaxVelocityY = 88;
constexpr u32 kStartValue = 92;
}  // namespace parameter

// The attached object's state A: its colour and position.
constexpr u32 kObjectColour = 8;
constexpr u32 kObjectX = 12;
constexpr u32 kObjectY = 16;

// The layout: its reference size, then its vertex scale and offset.
constexpr u32 kLayoutWidth = 52;
constexpr u32 kLayoutHeight = 56;
constexpr u32 kLayoutScaleX = 60;
constexpr u32 kLayoutScaleY = 64;
constexpr u32 kLayoutOffsetX = 68;
constexpr u32 kLayoutOffsetY = 72;

// The rate is particles a second at the game's 60 frames a second; rand's
// range maps onto [0, 1]; the fade takes the start alpha to 0 over the
// second life.
constexpr f32 kEmissionTimeConstant = 1.0f / 60.0f;
constexpr f32 kRandomScale = 1.0f / 32767.0f;
constexpr f32 kColourScale = 1.0f;

constexpr u32 kStreamCount = 15;

// The buffer each set's last update wrote, by the set's address: the next
// update reads its particles from there (the set's 124 bytes are all
// taken). Reading the buffer two frames old instead would restart every
// particle from where it was two updates before.
std::unordered_map<u32, u8>& LastWritten() {
  static std::unordered_map<u32, u8> map;
  return map;
}
const tol::StateResetRegistrar kResetLastWritten("UiParticleSetLastWritten", [] { LastWritten().clear(); });

u32 FrameCounter() {
  const u32 device = DrawDevice();
  return device != 0u ? u32{Translate<GpuDevice>(device)->frameCounter} : 0u;
}

u32 HeaderAddress(u32 set, u32 k) { return set + offsetof(UiParticleSet, buffers) + 32 * k; }
u32 HeaderData(u32 header) { return Translate<GpuBuffer>(header)->fetch0 & ~3u; }

f32 Rand01() { return static_cast<f32>(crt::rand()) * kRandomScale; }

// A channel back into its byte: clamped to 0..255, the fraction dropped.
u32 ChannelByte(f32 v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<u32>(v);
}

u32 ByteOf(u32 colour, u32 k) { return (colour >> (24 - 8 * k)) & 0xFFu; }

// The start colour, each channel scaled by the attached object's.
u32 SpawnColour(u32 start, u32 object) {
  if (object == 0u) return start;
  const u32 other = Load<u32>(object + kObjectColour);
  u32 colour = 0;
  for (u32 k = 0; k < 4; ++k) colour |= (ByteOf(start, k) * ByteOf(other, k) / 255u) << (24 - 8 * k);
  return colour;
}

}  // namespace

// guest 0x824C9430
u32 UiParticleSet::Init(u32 set, u32 count, u32 definition) {
  UiParticleSet& s = *Translate<UiParticleSet>(set);
  std::memset(&s, 0, sizeof(UiParticleSet));
  s.count = count;
  s.drawingResource = definition;
  s.live = 0;
  s.accumulator = Load<f32>(kZeroConstant);
  LastWritten().erase(set);
  if (GlobalAllocatorAPointer().get() == 0) {
    InitGlobalAllocators();
  }
  s.states = AllocatorA().Allocate(StateBytes(count), 0);
  // A layout whose particle definition is missing gets no spread rather
  // than reads at address 0.
  if (definition != 0u) {
    s.spreadX = Spread(Load<f32>(definition + 4), Load<f32>(definition + 12), Load<u32>(definition + 36));
    s.spreadY = Spread(Load<f32>(definition + 8), Load<f32>(definition + 24), Load<u32>(definition + 40));
  }

  // A layout's count may ask for more than there is: then the set owns
  // nothing and draws nothing, and the widget keeps a valid set.
  const u64 vertex_bytes = u64{count} * kVertexSize;
  u32 buffers[3] = {};
  bool failed = s.states == 0u || vertex_bytes > 0xFFFFFFFFu;
  for (u32 k = 0; k < 3 && !failed; ++k) {
    buffers[k] = AllocateWithAttributes(static_cast<u32>(vertex_bytes), kVertexMemory);
    failed = buffers[k] == 0u;
  }
  if (failed) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Particle set {:08X}: no memory for {} particles; it has none", set, count);
    for (const u32 b : buffers) {
      FreeWithAttributes(b, kVertexMemory);
    }
    if (s.states != 0u) {
      AllocatorA().Free(s.states);
      s.states = 0;
    }
    s.count = 0;
    return set;
  }
  const u32 bytes = static_cast<u32>(vertex_bytes);
  for (u32 k = 0; k < 3; ++k) {
    tol::memory::Fill(buffers[k], 0, bytes);
    const u32 header = set + offsetof(UiParticleSet, buffers) + 32 * k;
    // A header the runtime refuses (no data to describe) stays empty, and
    // its buffer goes back: nothing would ever free it.
    if (GpuInitBufferHeader(bytes, 4, 0, 0, header) != 0u) {
      GpuRelocateResourceHeader(header, buffers[k]);
    } else {
      FreeWithAttributes(buffers[k], kVertexMemory);
    }
  }
  return set;
}
GUEST_FUNCTION(0x824C9430, UiParticleSet::Init);

// guest 0x824C8A28
void UiParticleSet::Update(u32 set, u32 state_b, u32 parent_state_a, u32 layout, f32 step) {
  UiParticleSet& s = *Translate<UiParticleSet>(set);
  const u32 capacity = s.count;
  // A set without storage has nothing to move; without its layout there is
  // no reference size to move by.
  if (capacity == 0u || s.states == 0u || layout == 0u) return;
  const u32 write = FrameCounter() % 3;
  const auto last = LastWritten().find(set);
  const u32 read = last != LastWritten().end() ? u32{last->second} : (write + 1) % 3;
  const u32 write_header = HeaderAddress(set, write);
  const u32 read_header = HeaderAddress(set, read);
  if (HeaderData(write_header) == 0u || HeaderData(read_header) == 0u) return;
  const u32 out = GpuResourceApplyRange(write_header, 0, 0, 0);
  const u32 in = read != write ? GpuResourceApplyRange(read_header, 0, 0, 0) : out;
  UiParticleVertex* const vertices_in = Translate<UiParticleVertex>(in);
  UiParticleVertex* const vertices_out = Translate<UiParticleVertex>(out);
  UiParticleState* const states = Translate<UiParticleState>(s.states);

  namespace p = parameter;
  const s32 first_life = Load<s32>(state_b + p::kFirstLife);
  const s32 second_life = Load<s32>(state_b + p::kSecondLife);
  const f32 first = static_cast<f32>(first_life);
  const f32 start_scale = Load<f32>(state_b + p::kStartScale);
  const f32 scale_change = Load<f32>(state_b + p::kEndScale) - start_scale;
  const f32 size_step_x = scale_change * f32{s.spreadX} / first;
  const f32 size_step_y = scale_change * f32{s.spreadY} / first;
  const u32 start_colour = Load<u32>(state_b + p::kColour);
  const f32 fade_step = static_cast<f32>(ByteOf(start_colour, 3)) * kColourScale / static_cast<f32>(second_life);
  const f32 time_step = Load<f32>(state_b + p::kTimeStep);
  const f32 damping = 1.0f - time_step * Load<f32>(state_b + p::kDrag);
  const f32 gravity_step = time_step * Load<f32>(state_b + p::kGravity);
  const f32 width = Load<f32>(layout + kLayoutWidth);
  const f32 height = Load<f32>(layout + kLayoutHeight);
  const s64 drop_below = -s64{second_life};

  // Kept particles move up over the dropped ones; a place is only written
  // once it has been read, so reading and writing one buffer is safe.
  const u32 live = std::min<u32>(s.live, capacity);
  u32 kept = 0;
  for (u32 i = 0; i < live; ++i) {
    const UiParticleVertex v = vertices_in[i];
    const UiParticleState st = states[i];
    const s32 life = st.life;
    if (s64{life} < drop_below) continue;
    UiParticleVertex nv = v;
    UiParticleState ns = st;
    nv.x = f32{v.x} + f32{st.velocityX} * width * time_step;
    nv.y = f32{v.y} + f32{st.velocityY} * height * time_step;
    ns.velocityX = f32{st.velocityX} * damping;
    ns.velocityY = (f32{st.velocityY} - gravity_step) * damping;
    nv.sizeX = f32{v.sizeX} + size_step_x;
    nv.sizeY = f32{v.sizeY} + size_step_y;
    if (life < 0) {
      const u32 colour = v.colour;
      const u32 alpha = ChannelByte(static_cast<f32>(ByteOf(colour, 3)) - fade_step);
      nv.colour = (colour & 0xFFFFFF00u) | alpha;
    }
    nv.value = f32{v.value} + f32{st.growth};
    ns.life = static_cast<s32>(static_cast<u32>(life) - 1u);
    vertices_out[kept] = nv;
    states[kept] = ns;
    ++kept;
  }

  // A negative rate owes nothing; particles a full pool has no place for
  // are not owed later.
  const s32 rate = std::max(Load<s32>(state_b + p::kEmissionRate), 0);
  f32 accumulator = f32{s.accumulator} + static_cast<f32>(rate) * kEmissionTimeConstant;
  const f64 due = std::floor(f64{accumulator});
  const u32 room = capacity - kept;
  u32 n = 0;
  if (due >= static_cast<f64>(room)) {
    n = room;
    accumulator = static_cast<f32>(f64{accumulator} - due);
  } else if (due > 0.0) {
    n = static_cast<u32>(due);
    accumulator = accumulator - static_cast<f32>(n);
  }

  const u32 colour = SpawnColour(start_colour, parent_state_a);
  f32 origin_x = Load<f32>(state_b + p::kOriginX);
  f32 origin_y = Load<f32>(state_b + p::kOriginY);
  if (parent_state_a != 0u) {
    origin_x = origin_x + Load<f32>(parent_state_a + kObjectX);
    origin_y = origin_y + Load<f32>(parent_state_a + kObjectY);
  }
  const f32 extent_x = Load<f32>(state_b + p::kExtentX);
  const f32 extent_y = Load<f32>(state_b + p::kExtentY);
  const f32 min_vx = Load<f32>(state_b + p::kMinVelocityX);
  const f32 min_vy = Load<f32>(state_b + p::kMinVelocityY);
  const f32 span_vx = Load<f32>(state_b + p::kMaxVelocityX) - min_vx;
  const f32 span_vy = Load<f32>(state_b + p::kMaxVelocityY) - min_vy;
  const f32 start_value = Load<f32>(state_b + p::kStartValue);
  for (u32 k = 0; k < n; ++k) {
    UiParticleVertex& v = vertices_out[kept + k];
    UiParticleState& st = states[kept + k];
    v.x = origin_x * width + Rand01() * extent_x;
    v.y = origin_y * height + Rand01() * extent_y;
    st.velocityX = min_vx + Rand01() * span_vx;
    st.velocityY = min_vy + Rand01() * span_vy;
    st.growth = step;
    st.life = first_life;
    v.sizeX = start_scale;
    v.sizeY = start_scale;
    v.value = start_value;
    v.colour = colour;
  }
  s.live = kept + n;
  s.accumulator = accumulator;
  LastWritten()[set] = static_cast<u8>(write);

  GpuResourceReleaseData(write_header);
  if (read != write) GpuResourceReleaseData(read_header);
}
GUEST_FUNCTION(0x824C8A28, UiParticleSet::Update);

// guest 0x824C9188
void UiParticleSet::Draw(u32 set, u32 layout) {
  const UiParticleSet& s = *Translate<UiParticleSet>(set);
  // Without its sprite frame or its layout a set has nothing to draw with.
  if (s.live == 0u || s.drawingResource == 0u || layout == 0u) {
    return;
  }
  const u32 header = HeaderAddress(set, FrameCounter() % 3);
  if (HeaderData(header) == 0u) return;
  const f32 scale_x = Load<f32>(layout + kLayoutScaleX);
  const f32 scale_y = Load<f32>(layout + kLayoutScaleY);
  // Rows 0, 1 and 3 map a position as the queue maps its quads; row 2 is
  // the reference size on screen, which the particle sizes are shares of.
  f32 matrix[16] = {};
  matrix[0] = scale_x;
  matrix[5] = scale_y;
  matrix[8] = Load<f32>(layout + kLayoutWidth) * scale_x;
  matrix[9] = Load<f32>(layout + kLayoutHeight) * scale_y;
  matrix[12] = Load<f32>(layout + kLayoutOffsetX);
  matrix[13] = Load<f32>(layout + kLayoutOffsetY);
  matrix[15] = 1.0f;
  const u32 live = std::min<u32>(s.live, s.count);
  DrawQueue::AddMeshItem(header, s.drawingResource, 4 * live, matrix, layout);
}
GUEST_FUNCTION(0x824C9188, UiParticleSet::Draw);

// guest 0x824C9340
void UiParticleSet::Release(u32 set) {
  UiParticleSet& s = *Translate<UiParticleSet>(set);
  if (s.states != 0u) {
    AllocatorA().Free(s.states);
    s.states = 0;
  }
  // No stream may keep a buffer that is about to go.
  if (const u32 device = DrawDevice(); device != 0u) {
    for (u32 stream = 0; stream < kStreamCount; ++stream) {
      GpuSetStreamSource(device, stream, 0, 0, 0, GpuStreamDirtyBit(stream));
    }
  }
  for (u32 k = 0; k < 3; ++k) {
    const u32 header = HeaderAddress(set, k);
    if (const u32 data = HeaderData(header); data != 0u) {
      GpuResourceApplyRange(header, 0, 0, 0);
      GpuResourceReleaseData(header);
      FreeWithAttributes(data, kVertexMemory);
    }
    tol::memory::Fill(header, 0, 32);
  }
  LastWritten().erase(set);
}
GUEST_FUNCTION(0x824C9340, UiParticleSet::Release);

s32 UiParticleSet::LastWrittenBuffer(u32 set) {
  const auto it = LastWritten().find(set);
  return it != LastWritten().end() ? static_cast<s32>(it->second) : -1;
}
