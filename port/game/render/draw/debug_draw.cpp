/*
 * Collects debug geometry in vertex lists and shape records, divided into slots, and draws every
 * slot when Render runs. Init comes first: it makes the layouts and shaders from the record table
 * and prepares the lists. AddLine, AddBox and AddSphere then append world-space line vertices to
 * the slot chosen by SetCurrentSlot. Render leaves the counts alone, so the same geometry is drawn
 * again on the next pass until ResetSlot empties its slot. A single line or box that meets a bad
 * slot, missing storage or a full list is dropped whole.
 */
#include "port/game/render/draw/debug_draw.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "kit/host/logging.h"
#include "kit/system/call_log.h"
#include "platform/crt/crt_math.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "platform/os/debug_break.h"
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_constant_table.h"
#include "port/game/core/lists/engine_lists.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/system/system_services.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/render/renderer/render_log.h"
#include "port/game/render/renderer/transform_cache.h"

namespace {
GuestGlobal<u8> g_bounds_switch(0x8267CFC5);
// The shape records of both slots, one block made at start-up.
GuestGlobal<be<u32>> g_shape_items("DebugShapeItems");

// Eight bytes hold a six-character profile name and its terminator. The compiler is given the
// profile as a guest address, so the text has to live in guest memory.
struct ProfileText {
  char text[8];
};
GuestGlobal<ProfileText> g_vertex_profile("DebugVertexProfile", ProfileText{"vs_3_0"});
GuestGlobal<ProfileText> g_pixel_profile("DebugPixelProfile", ProfileText{"ps_3_0"});

// The screen matrix's constants: pixels with the origin at the top left.
struct ScreenConstants {
  be<f32> kx, ky, kz, tx, ty;
};
GuestGlobal<ScreenConstants> g_screen_constants("DebugScreenConstants",
                                                ScreenConstants{2.0f, -2.0f, 1.0f, -1.0f, 1.0f});

struct alignas(16) ScreenMatrix {
  be<f32> m[16];
};

// Each kind of bad state is reported once: lines arrive every frame.
void WarnOnce(std::atomic<bool>& said, const char* what, u32 value) {
  // The exchange returns the old value, so when several threads arrive together exactly one of
  // them logs. Relaxed order is enough because the flag guards no other data.
  if (!said.exchange(true, std::memory_order_relaxed)) {
    TOL_LOG_WARN(RenderLog(), "Debug drawer: {} ({})", what, value);
  }
}
// Drawing without a device or shaders happens in headless runs: a note, not
// a warning.
void NoteOnce(std::atomic<bool>& said, const char* what, u32 value) {
  if (!said.exchange(true, std::memory_order_relaxed)) {
    TOL_LOG_INFO(RenderLog(), "Debug drawer: {} ({})", what, value);
  }
}
std::atomic<bool> g_said_add_slot{false};
std::atomic<bool> g_said_set_slot{false};
std::atomic<bool> g_said_reset_slot{false};
// Shared by Render and DrawAlignedBox, so whichever meets the missing device first does the
// reporting for both.
std::atomic<bool> g_said_no_device{false};
std::atomic<bool> g_said_no_table{false};
std::atomic<bool> g_said_no_record{false};
std::atomic<bool> g_said_box_slot{false};
std::atomic<bool> g_said_box_table{false};

DebugVertexList& List(u32 address) { return *Translate<DebugVertexList>(address); }
be<u32>& ShapeCount(u32 slot) { return *Translate<be<u32>>(kDebugShapeCount + 4 * slot); }
be<u32>& CurrentSlot() { return *Translate<be<u32>>(kDebugCurrentSlot); }
DebugShaderRecord& Record(u32 index) {
  return *Translate<DebugShaderRecord>(kDebugShaderRecords + index * sizeof(DebugShaderRecord));
}
// Any slot other than 0 selects the second half, so the slot has to be checked before this is
// called.
u32 ListData(const DebugVertexList& l, u32 slot) { return slot == 0 ? l.firstHalf.value() : l.secondHalf.value(); }

// A record without text also ends the table: there is nothing to compile,
// and walking on would run through memory past the table.
bool IsEndRecord(const DebugShaderRecord& r) {
  const u32 text = r.sourceText;
  if (text == 0) {
    return true;
  }
  // The end is recognised by the text's content, not its address, so any copy of the marker string
  // ends the table.
  return std::strcmp(Translate<const char>(text), Translate<const char>(kDebugEndMarkerText)) == 0;
}

// The length handed to the compiler: the fixed one, but never past the
// text's end.
u32 SourceLength(u32 text) {
  if (text == 0) {
    return 0;
  }
  const char* p = Translate<const char>(text);
  // The scan stops at the fixed length, so a longer text is cut there and a shorter one gives its
  // real length.
  return static_cast<u32>(strnlen(p, kDebugShaderTextLength));
}

enum class Stage { kVertex, kPixel };

// Makes one stage's shader for a record and returns 0, or kDebugShaderFailed. A shader that
// already exists gains a reference instead of being compiled again, so running this twice on a
// record does not replace the handle.
u32 CreateShader(u32 record, Stage stage) {
  DebugShaderRecord& r = *Translate<DebugShaderRecord>(record);
  be<u32>& field = stage == Stage::kVertex ? r.vertexShader : r.pixelShader;
  if (field != 0) {
    GpuResource::AddRef(field);
    return 0;
  }
  GuestStackFrame frame(8);
  const u32 code_slot = frame.address();
  // The compiler leaves the address of its code object here; it is read back once the status shows
  // success.
  Store<u32>(code_slot, 0);
  const u32 text = r.sourceText;
  const u32 entry = stage == Stage::kVertex ? r.vertexEntry.value() : r.pixelEntry.value();
  const u32 profile = stage == Stage::kVertex ? g_vertex_profile.address() : g_pixel_profile.address();
  // The vertex stage alone asks for a constant table, because the matrix set at draw time is a
  // vertex shader constant. ConstantTable reads the result from this same address.
  const u32 constants = stage == Stage::kVertex ? kDebugConstantTable : 0u;
  const s32 status =
      ShaderCompilerCompileSource(text, SourceLength(text), 0, 0, entry, profile, 0, code_slot, 0, constants);
  // The record's field is still zero at this point, so a later call will try the compile again.
  if (status < 0) {
    return kDebugShaderFailed;
  }
  const u32 code = Load<u32>(code_slot);
  const u32 microcode = GuestVirtualCall<u32>(code, kShaderObjectDataSlot);
  const u32 size = ShaderCompilerObjectSize(code);
  const u32 system = GetSystemServices();
  if (system != 0) {
    GuestVirtualCall<u32>(system, system_slot::kGetDevice);
  }
  const u32 device = DrawDevice();
  // The microcode belongs to the code object, so the shader has to be created before that object
  // is released below.
  const u32 shader = stage == Stage::kVertex ? GpuCreateVertexShader(device, microcode, size)
                                             : GpuCreatePixelShader(device, microcode, size);
  // Stored even when it is zero, which leaves the record marked as unmade for UseRecord to find.
  field = shader;
  // Released on failure too: the code buffer is ours either way.
  GuestVirtualCall<void>(code, kShaderObjectReleaseSlot);
  return shader != 0 ? 0u : kDebugShaderFailed;
}

// Slots are unsigned, so a negative number passed by a caller arrives as a huge value and fails
// the same comparison.
bool ValidSlot(u32 slot, std::atomic<bool>& said, const char* what) {
  if (slot < kDebugSlotCount) {
    return true;
  }
  WarnOnce(said, what, slot);
  return false;
}

}  // namespace

u32 DebugShaderRecord::CreateVertexShader(u32 record) { return CreateShader(record, Stage::kVertex); }
u32 DebugShaderRecord::CreatePixelShader(u32 record) { return CreateShader(record, Stage::kPixel); }

// guest 0x824C2770
u32 DebugShaderRecord::AcquireVertexLayout(u32 record) {
  DebugShaderRecord& r = *Translate<DebugShaderRecord>(record);
  if (r.vertexLayout != 0) {
    GpuResource::AddRef(r.vertexLayout);
    return 0;
  }
  // The device is asked for but not used: layouts belong to no device.
  const u32 system = GetSystemServices();
  if (system != 0) {
    GuestVirtualCall<u32>(system, system_slot::kGetDevice);
  }
  r.vertexLayout = GpuCreateVertexLayout(r.vertexElements);
  return r.vertexLayout != 0 ? 0u : kDebugShaderFailed;
}
GUEST_FUNCTION(0x824C2770, DebugShaderRecord::AcquireVertexLayout);

// Walks the record table up to its end marker, then clears the shape counts and sets up the four
// vertex lists. A record that fails triggers a debug break, but if execution continues so does the
// loop, and the result is 1 either way. UseRecord later skips draws whose record is incomplete.
u32 DebugDraw::Init() {
  for (u32 i = 0;; ++i) {
    const DebugShaderRecord& r = Record(i);
    if (IsEndRecord(r)) {
      break;
    }
    const u32 record = kDebugShaderRecords + i * sizeof(DebugShaderRecord);
    if (DebugShaderRecord::AcquireVertexLayout(record) != 0) {
      PlatformDebugBreak();
    }
    if (DebugShaderRecord::CreateVertexShader(record) != 0) {
      PlatformDebugBreak();
    }
    if (DebugShaderRecord::CreatePixelShader(record) != 0) {
      PlatformDebugBreak();
    }
  }
  ShapeCount(0) = 0;
  ShapeCount(1) = 0;
  // Allocated once and kept, so a repeated Init reuses the block. If the allocation gives 0,
  // ShapeItems returns 0 and DrawShapes draws nothing.
  if (g_shape_items.get() == 0) {
    g_shape_items.get() = AllocatorA().Allocate(kDebugSlotCount * kDebugShapesPerSlot * sizeof(DebugShapeItem), 0);
  }
  DebugVertexList::Init(kDebugWorldTriangles);
  DebugVertexList::Init(kDebugWorldLines);
  DebugVertexList::InitSmall(kDebugScreenTriangles);
  DebugVertexList::InitSmall(kDebugScreenLines);
  return 1;
}

// Slot 1's records start kDebugShapesPerSlot records after those of slot 0, in the same block. The
// slot is not checked here.
u32 DebugDraw::ShapeItems(u32 slot) {
  const u32 block = g_shape_items.get();
  return block != 0 ? block + slot * kDebugShapesPerSlot * static_cast<u32>(sizeof(DebugShapeItem)) : 0u;
}

// Copies both points into the current slot during the call, so the caller may reuse their memory
// straight away, as AddSphere does for each segment.
void DebugDraw::AddLine(u32 from, u32 to, u32 colour_from, u32 colour_to) {
  DebugVertexList& l = List(kDebugWorldLines);
  const u32 s = CurrentSlot();
  if (!ValidSlot(s, g_said_add_slot, "line added with no such current slot")) {
    return;
  }
  const u32 n = l.drawer[s];
  // The sum is taken in 64 bits so that a count near the 32-bit limit cannot wrap and pass the
  // test. With a capacity of 100, a line at count 98 fits and fills the list, while one at count
  // 99 is dropped.
  if (u64{n} + 2 > l.capacity) {
    return;
  }
  const u32 data = ListData(l, s);
  if (data == 0) {
    return;
  }
  // A vertex is three floats and a colour word, 16 bytes, so with four vertices stored the next
  // line starts 64 bytes in.
  DebugVertex* v = Translate<DebugVertex>(data + 16 * n);
  l.drawer[s] = n + 2;
  v[0] = {Load<f32>(from), Load<f32>(from + 4), Load<f32>(from + 8), colour_from};
  v[1] = {Load<f32>(to), Load<f32>(to + 4), Load<f32>(to + 8), colour_to};
}

void DebugDraw::SetCurrentSlot(u32 slot) {
  if (ValidSlot(slot, g_said_set_slot, "no such slot to make current")) {
    CurrentSlot() = slot;
  }
}

// Clearing the counts is enough: the old vertices stay in memory, but they are no longer drawn and
// the next additions overwrite them.
void DebugDraw::ResetSlot(u32 slot) {
  if (!ValidSlot(slot, g_said_reset_slot, "no such slot to empty")) {
    return;
  }
  ShapeCount(slot) = 0;
  for (u32 list : {kDebugWorldTriangles, kDebugWorldLines, kDebugScreenTriangles, kDebugScreenLines}) {
    List(list).drawer[slot] = 0;
  }
}

void DebugDraw::SetStreamSource(u32 device, u32 stream, u32 buffer, u32 offset, u32 stride) {
  GpuSetStreamSource(device, stream, buffer, offset, stride, GpuStreamDirtyBit(stream));
}

// Returns a reference into guest memory, so a caller can set the switch as well as read it.
u8& DebugDrawBoundsSwitch() { return g_bounds_switch.get(); }

namespace {

// The box-edge table as the line-list box reads it: 32-bit corner numbers.
// False, with a warning, when one names no corner: the box would read
// outside its eight.
bool ReadBoxEdgeWords(u32 (&corner)[kDebugBoxEdgeCount]) {
  for (u32 k = 0; k < kDebugBoxEdgeCount; ++k) {
    corner[k] = Load<u32>(kDebugBoxEdgeTable + 4 * k);
    if (corner[k] >= kDebugBoxCornerCount) {
      WarnOnce(g_said_box_table, "box-edge table entry names no corner, boxes dropped", corner[k]);
      return false;
    }
  }
  return true;
}

struct Row {
  f32 x, y, z, w;
};
Row MatrixRow(u32 matrix, u32 row) {
  const u32 at = matrix + 16 * row;
  return {Load<f32>(at), Load<f32>(at + 4), Load<f32>(at + 8), Load<f32>(at + 12)};
}
// v * row + add, lane by lane, rounded at each step (not fused).
Row MultiplyAdd(f32 v, const Row& row, const Row& add) {
  return {v * row.x + add.x, v * row.y + add.y, v * row.z + add.z, v * row.w + add.w};
}
// A point (w = 1) through a matrix, one row at a time from the translation.
Row TransformPoint(f32 x, f32 y, f32 z, u32 matrix) {
  // Points are row vectors, with the translation in row 3. With identity axes and a translation of
  // (10, 0, 0), the point (2, 3, 4) becomes (12, 0, 0), then (12, 3, 0), then (12, 3, 4).
  Row t = MultiplyAdd(x, MatrixRow(matrix, 0), MatrixRow(matrix, 3));
  t = MultiplyAdd(y, MatrixRow(matrix, 1), t);
  return MultiplyAdd(z, MatrixRow(matrix, 2), t);
}

}  // namespace

// guest 0x824C21F0
void DebugDraw::AddBox(u32 outer, u32 inner, u32 color, DebugVector half_extents) {
  const u32 s = CurrentSlot();
  if (!ValidSlot(s, g_said_box_slot, "box added with no such current slot")) {
    return;
  }
  DebugVertexList& l = List(kDebugWorldLines);
  const u32 n = l.drawer[s];
  if (u64{n} + kDebugBoxEdgeCount > l.capacity) {
    return;
  }
  // A slot without storage keeps its count, as lines do: advancing it would
  // have the drawer draw from address 0.
  const u32 data = ListData(l, s);
  if (data == 0) {
    return;
  }
  u32 corner_of[kDebugBoxEdgeCount];
  if (!ReadBoxEdgeWords(corner_of)) {
    return;
  }
  const f32 ex = half_extents.x, ey = half_extents.y, ez = half_extents.z;
  // Subtracting from zero gives +0 for a zero extent, where a plain negation would give -0.
  const f32 nx = 0.0f - ex, ny = 0.0f - ey, nz = 0.0f - ez;
  Row corners[kDebugBoxCornerCount];
  for (u32 i = 0; i < kDebugBoxCornerCount; ++i) {
    // Bit 2 picks the sign of x, bit 1 that of y and bit 0 that of z, so corner 5 (binary 101) is
    // (ex, -ey, ez). DrawAlignedBox numbers its corners in the opposite bit order.
    const Row t = TransformPoint((i & 4) != 0 ? ex : nx, (i & 2) != 0 ? ey : ny, (i & 1) != 0 ? ez : nz, inner);
    // The w of the inner result is dropped and the outer matrix takes the point with w = 1, so the
    // inner matrix acts as an affine transform with no perspective divide.
    corners[i] = TransformPoint(t.x, t.y, t.z, outer);
  }
  l.drawer[s] = n + kDebugBoxEdgeCount;
  DebugVertex* v = Translate<DebugVertex>(data + 16 * n);
  // Expands the edge table into separate vertices, because a line list read from memory without
  // indices needs both ends of every line.
  for (u32 k = 0; k < kDebugBoxEdgeCount; ++k) {
    const Row& p = corners[corner_of[k]];
    v[k] = {p.x, p.y, p.z, color};
  }
}

namespace {
// The half extents travel in vector register 1.
void AddBoxEntry(PPCContext& ctx, u8* /*base*/) {
  const DebugVector e{ctx.v[1].f32[0], ctx.v[1].f32[1], ctx.v[1].f32[2], ctx.v[1].f32[3]};
  DebugDraw::AddBox(ctx.r[3].u32, ctx.r[4].u32, ctx.r[5].u32, e);
}
}  // namespace
GUEST_RAW_FUNCTION(0x824C21F0, AddBoxEntry);

// guest 0x824C2808
void DebugDraw::AddSphere(f32 x, f32 y, f32 z, f32 radius, u32 color) {
  const f32 start = Load<f32>(kDebugSphereStartAngle);
  const f32 step = Load<f32>(kDebugSphereAngleStep);
  const f32 polar_end = Load<f32>(kDebugSpherePolarEnd);
  const f64 ring_start = Load<f64>(kDebugSphereRingStart);
  const f32 ring_end = Load<f32>(kDebugSphereRingEnd);
  // Widened so that each product is taken in double and rounded to float afterwards; changing
  // where the casts fall can alter the low bits of the points.
  const f64 r = radius;
  // Two 16-byte points take 32 bytes, and rounding the address up to a multiple of 16 can use
  // another 15, so 48 is enough.
  GuestStackFrame frame(48);
  const u32 from = (frame.address() + 15) & ~15u;
  const u32 to = from + 16;
  // An angle step that never moves the angle (0, or too small to change it)
  // would loop for ever. Once a sphere has offered as many segments as a
  // slot holds, the slot is full and every later one would be dropped, so
  // stopping there changes nothing that is drawn.
  u32 offered = 0;
  f32 a = start;
  do {
    const f32 h = static_cast<f32>(static_cast<f32>(crt::cos(a)) * r);
    const f32 ring = static_cast<f32>(static_cast<f32>(crt::sin(a)) * r);
    // A ring's first segment runs from the ring start angle to one step, since b begins at the
    // step and not at the start angle.
    f32 prev_x = static_cast<f32>(static_cast<f32>(crt::cos(ring_start)) * ring);
    const f32 ring_z = static_cast<f32>(f64{h} + z);
    f32 prev_y = static_cast<f32>(static_cast<f32>(crt::sin(ring_start)) * ring);
    f32 b = step;
    // Both loops test their bound after the body, so even an end angle that is already passed
    // yields one ring with one segment.
    do {
      const f32 new_x = static_cast<f32>(static_cast<f32>(crt::cos(b)) * ring);
      const f32 new_y = static_cast<f32>(static_cast<f32>(crt::sin(b)) * ring);
      Store<f32>(from, static_cast<f32>(f64{x} + prev_x));
      Store<f32>(from + 4, static_cast<f32>(f64{y} + prev_y));
      Store<f32>(from + 8, ring_z);
      Store<f32>(to, static_cast<f32>(f64{x} + new_x));
      Store<f32>(to + 4, static_cast<f32>(f64{y} + new_y));
      Store<f32>(to + 8, ring_z);
      AddLine(from, to, color, color);
      // Counts segments offered, including those AddLine dropped, so the limit is reached even
      // when the list was partly full beforehand.
      if (++offered >= kDebugLineCapacity) {
        return;
      }
      prev_x = new_x;
      prev_y = new_y;
      b = static_cast<f32>(f64{b} + step);
    } while (b < ring_end);
    a = static_cast<f32>(f64{a} + step);
  } while (a < polar_end);
}

namespace {
// The colour follows the four floats in the fifth integer register: each
// float argument takes an integer position too.
void AddSphereEntry(PPCContext& ctx, u8* /*base*/) {
  DebugDraw::AddSphere(static_cast<f32>(ctx.f[1].f64), static_cast<f32>(ctx.f[2].f64), static_cast<f32>(ctx.f[3].f64),
                       static_cast<f32>(ctx.f[4].f64), ctx.r[7].u32);
}
}  // namespace
GUEST_RAW_FUNCTION(0x824C2808, AddSphereEntry);

namespace {

constexpr u32 kPrimitiveTriangleList = kGpuPrimitiveTriangleList;
constexpr u32 kPrimitiveLineList = kGpuPrimitiveLineList;
constexpr u32 kDepthNever = 0;
constexpr u32 kDepthGreaterEqual = 6;
constexpr u32 kDepthAlways = 7;
constexpr u32 kCullNone = 0;
constexpr u32 kCullBack = 2;
constexpr u32 kFillWireframe = 0x25;
constexpr u32 kFillSolid = 0;
constexpr u32 kColourWriteRgb = 7;
constexpr u32 kColourWriteAll = 0xF;
// What the world-matrix upload asks of the transform cache.
constexpr u32 kWorldViewProjectionMask = 13;
constexpr u32 kWorldDirtyBits = 0x51;
constexpr u32 kWorldChanged = 2;
constexpr u32 kScreenRecord = 0;
constexpr u32 kWorldRecord = 1;

// The name is looked up afresh for every upload, so no stored handle has to be kept in step with
// the table.
u32 MatrixHandle(u32 table) {
  return GuestVirtualCall<u32>(table, kShaderConstantTableGetConstantByNameSlot, 0u, kDebugMatrixName);
}

// The constant table every record's matrix goes through; 0 when start-up
// made none.
u32 ConstantTable() {
  const u32 table = Load<u32>(kDebugConstantTable);
  if (table == 0) {
    NoteOnce(g_said_no_table, "no constant table, draws skipped", 0);
  }
  return table;
}

// Binds a record's layout and shaders; false when start-up left one of them
// unmade, and the draw is skipped.
bool UseRecord(u32 index) {
  const DebugShaderRecord& r = Record(index);
  if (r.vertexLayout == 0 || r.vertexShader == 0 || r.pixelShader == 0) {
    NoteOnce(g_said_no_record, "shader record without layout or shaders, draws skipped", index);
    return false;
  }
  SetShaderStateCached(r.vertexLayout, r.vertexShader, r.pixelShader);
  return true;
}

// Returns false when there is no constant table, and the callers then skip their draw rather than
// use whatever matrix was set last.
bool UploadWorldMatrix(u32 device) {
  const u32 table = ConstantTable();
  if (table == 0) {
    return false;
  }
  const u32 handle = MatrixHandle(table);
  // Has to come before the matrix is handed over, because the call below is given the address of
  // the cached product and not a freshly computed one.
  TransformCache::Update(kWorldViewProjectionMask);
  const u32 matrix = kTransformCacheAddress + static_cast<u32>(offsetof(TransformCache, worldViewProjection));
  GuestVirtualCall<s32>(table, kShaderConstantTableSetMatrixSlot, device, handle, matrix);
  return true;
}

bool UploadScreenMatrix(u32 device) {
  const u32 table = ConstantTable();
  if (table == 0) {
    return false;
  }
  const u32 system = GetSystemServices();
  const u32 h = system != 0 ? GuestVirtualCall<u32>(system, system_slot::kGetScreenHeight) : 0u;
  const u32 w = system != 0 ? GuestVirtualCall<u32>(system, system_slot::kGetScreenWidth) : 0u;
  const ScreenConstants& k = g_screen_constants.get();
  // The extra 16 bytes leave room to round the matrix address up to a 16-byte boundary.
  GuestStackFrame frame(sizeof(ScreenMatrix) + 16);
  const u32 matrix = (frame.address() + 15) & ~15u;
  // On a 1280 by 720 screen the scales are 2/1280 and -2/720. With the translation stored below,
  // pixel (0, 0) maps to (-1, 1) and pixel (1280, 720) to (1, -1).
  MatrixScaling(matrix, static_cast<f32>(f64{k.kx} / static_cast<f64>(static_cast<f32>(w))),
                static_cast<f32>(f64{k.ky} / static_cast<f64>(static_cast<f32>(h))), k.kz);
  // Byte 48 is the start of row 3, the translation row. These stores follow the scaling call so
  // that it cannot overwrite them.
  Store<f32>(matrix + 48, k.tx);
  Store<f32>(matrix + 52, k.ty);
  const u32 handle = MatrixHandle(table);
  GuestVirtualCall<s32>(table, kShaderConstantTableSetMatrixSlot, device, handle, matrix);
  return true;
}

void DrawWorldTriangles(u32 device, u32 slot) {
  const DebugVertexList& l = List(kDebugWorldTriangles);
  const u32 n = l.drawer[slot];
  if (n == 0) {
    return;
  }
  if (!UploadWorldMatrix(device)) {
    return;
  }
  GpuSetRenderFlagsHigh(device, 2);
  GpuSetRenderFlagsLow(device, 2);
  GpuSetDepthTestEnable(device, 1);
  GpuSetDepthWriteEnable(device, 1);
  GpuSetDepthFunc(device, kDepthGreaterEqual);
  GpuSetStencilEnable(device, 0);
  GpuSetCullMode(device, kCullNone);
  if (UseRecord(kWorldRecord)) {
    // An unfinished triangle at the end is left out: a count of 8 draws 6 vertices.
    GpuDrawPrimitiveFromMemory(device, kPrimitiveTriangleList, n - n % 3, ListData(l, slot), 16);
  }
}

void DrawWorldLines(u32 device, u32 slot) {
  const DebugVertexList& l = List(kDebugWorldLines);
  const u32 n = l.drawer[slot];
  if (n == 0) {
    return;
  }
  if (!UploadWorldMatrix(device)) {
    return;
  }
  // With depth testing and writing both off, lines show through the geometry in front of them and
  // leave the depth buffer as it was.
  GpuSetDepthTestEnable(device, 0);
  GpuSetDepthWriteEnable(device, 0);
  GpuSetDepthFunc(device, kDepthAlways);
  GpuSetStencilEnable(device, 0);
  GpuSetCullMode(device, kCullNone);
  if (UseRecord(kWorldRecord)) {
    // Clearing the low bit drops an unpaired last vertex, so a count of 7 draws 6.
    GpuDrawPrimitiveFromMemory(device, kPrimitiveLineList, n & ~1u, ListData(l, slot), 16);
  }
}

// Serves both screen lists. Their vertices are 12 bytes apart where the world lists use 16, so a
// list must be paired with its own shader record and stride.
void DrawScreenList(u32 device, u32 list, u32 slot, u32 primitive) {
  const DebugVertexList& l = List(list);
  const u32 n = l.drawer[slot];
  if (n == 0) {
    return;
  }
  if (!UploadScreenMatrix(device)) {
    return;
  }
  GpuSetDepthTestEnable(device, 0);
  GpuSetDepthWriteEnable(device, 0);
  GpuSetDepthFunc(device, kDepthNever);
  GpuSetStencilEnable(device, 0);
  GpuSetCullMode(device, kCullNone);
  if (UseRecord(kScreenRecord)) {
    const u32 count = primitive == kPrimitiveTriangleList ? n - n % 3 : n & ~1u;
    GpuDrawPrimitiveFromMemory(device, primitive, count, ListData(l, slot), 12);
  }
}

void DrawShapes(u32 slot) {
  const u32 items = DebugDraw::ShapeItems(slot);
  if (items == 0) {
    return;
  }
  // The cap keeps an oversized count from running on into the next slot's records or past the end
  // of the block.
  const u32 count = std::min<u32>(ShapeCount(slot), kDebugShapesPerSlot);
  for (u32 j = 0; j < count; ++j) {
    const u32 item = items + j * static_cast<u32>(sizeof(DebugShapeItem));
    const DebugShapeItem& r = *Translate<DebugShapeItem>(item);
    // Kind 0 is a box whose two corners lie 16 and 32 bytes into the record, and kind 1 is a mesh.
    // Any other kind is passed over.
    if (r.kind == 0) {
      DebugDraw::DrawAlignedBox(item + 16, item + 32, r.box.colour);
    } else if (r.kind == 1) {
      DebugDraw::DrawMeshItem(r.mesh.vertexBuffer, r.mesh.indexBuffer, r.mesh.triangleCount, r.mesh.wireframe);
    }
  }
}

}  // namespace

// Saves the device state it reads first, draws every slot and then puts that state back. Within a
// slot the shapes come first, then world triangles, world lines and the screen lists, so the
// overlays are drawn after the solid geometry.
void DebugDraw::Render() {
  tol::system::CallLog::Record("DebugDraw::Render");
  const u32 device = DrawDevice();
  if (device == 0) {
    NoteOnce(g_said_no_device, "no device, nothing drawn", 0);
    return;
  }
  const u32 mode_flag = GpuGetDeviceModeFlag(device);
  const u32 alpha_test = GpuGetAlphaTestEnable(device);
  const u32 cull = GpuGetCullMode(device);
  const u32 depth_test = GpuGetDepthTestEnable(device);
  const u32 depth_func = GpuGetDepthFunc(device);
  const u32 stencil = GpuGetStencilEnable(device);
  GpuSetDeviceModeFlag(device, 0);
  GpuSetAlphaTestEnable(device, 0);
  GpuSetColorWriteMask(device, kColourWriteRgb);

  TransformCache& cache = GlobalTransformCache();
  // List vertices are already in world space, so the world matrix becomes the identity; a matrix
  // left by an earlier draw would move them.
  std::memcpy(&cache.world, Translate<TransformMatrix>(IdentityMatrix()), sizeof(TransformMatrix));
  // The new bits are combined with those already set, so changes noted earlier are not lost. The
  // cache has to be told, because the world matrix was written directly into it.
  cache.dirty = cache.dirty | kWorldDirtyBits;
  MatrixChangeFlags() = MatrixChangeFlags() | kWorldChanged;
  TransformCache::ComputeWorldViewProjection();

  for (u32 s = 0; s < kDebugSlotCount; ++s) {
    DrawShapes(s);
    DrawWorldTriangles(device, s);
    DrawWorldLines(device, s);
    DrawScreenList(device, kDebugScreenTriangles, s, kPrimitiveTriangleList);
    DrawScreenList(device, kDebugScreenLines, s, kPrimitiveLineList);
  }

  // The mask was not read beforehand, so it ends with all channels enabled whatever it held on
  // entry.
  GpuSetColorWriteMask(device, kColourWriteAll);
  GpuSetDeviceModeFlag(device, mode_flag);
  GpuSetAlphaTestEnable(device, alpha_test);
  GpuSetCullMode(device, cull);
  GpuSetDepthTestEnable(device, depth_test);
  GpuSetDepthFunc(device, depth_func);
  GpuSetStencilEnable(device, stencil);
}

// Draws one mesh with the world shaders, and a zero index buffer selects the plain, unindexed
// draw. Once past the first check it ends with back-face culling and, for wireframe, solid fill,
// even if UseRecord turns the draw down.
void DebugDraw::DrawMeshItem(u32 vertex_buffer, u32 index_buffer, u32 triangle_count, u8 wireframe) {
  const u32 device = DrawDevice();
  if (device == 0 || !UploadWorldMatrix(device)) {
    return;
  }
  if (wireframe != 0) {
    GpuSetFillMode(device, kFillWireframe);
  }
  GpuSetDepthTestEnable(device, 1);
  GpuSetDepthWriteEnable(device, 1);
  GpuSetStencilEnable(device, 0);
  GpuSetCullMode(device, kCullNone);
  if (UseRecord(kWorldRecord)) {
    SetStreamSource(device, 0, vertex_buffer, 0, 16);
    if (index_buffer != 0) {
      GpuSetIndexBuffer(device, index_buffer);
      // Three indices for each triangle, so 12 triangles read 36; the unindexed branch reads the
      // same number of vertices.
      GpuDrawIndexedPrimitive(device, kPrimitiveTriangleList, 0, 0, 3 * triangle_count);
    } else {
      GpuDrawPrimitive(device, kPrimitiveTriangleList, 0, 3 * triangle_count);
    }
  }
  GpuSetCullMode(device, kCullBack);
  if (wireframe != 0) {
    GpuSetFillMode(device, kFillSolid);
  }
}

// guest 0x824C2AC8
void DebugDraw::DrawAlignedBox(u32 corner_a, u32 corner_b, u32 colour) {
  const u32 system = GetSystemServices();
  if (system != 0) {
    GuestVirtualCall<u32>(system, system_slot::kGetDevice);
  }
  const u32 device = DrawDevice();
  if (device == 0) {
    NoteOnce(g_said_no_device, "no device, nothing drawn", 0);
    return;
  }
  // Vertex i takes x from B when bit 0 is set, y on bit 1, z on bit 2.
  GuestStackFrame frame(kDebugBoxCornerCount * sizeof(DebugVertex) + 16);
  const u32 vertices = (frame.address() + 15) & ~15u;
  DebugVertex* v = Translate<DebugVertex>(vertices);
  for (u32 i = 0; i < kDebugBoxCornerCount; ++i) {
    v[i] = {Load<f32>(((i & 1) != 0 ? corner_b : corner_a)), Load<f32>(((i & 2) != 0 ? corner_b : corner_a) + 4),
            Load<f32>(((i & 4) != 0 ? corner_b : corner_a) + 8), colour};
  }
  if (UploadWorldMatrix(device)) {
    GpuSetDepthTestEnable(device, 0);
    GpuSetDepthWriteEnable(device, 0);
    GpuSetStencilEnable(device, 0);
    GpuSetCullMode(device, kCullNone);
    if (UseRecord(kWorldRecord)) {
      // The edge table serves directly as the index list over the eight vertices, where AddBox
      // turns the same table into separate vertices.
      GpuDrawIndexedPrimitiveFromMemory(device, kPrimitiveLineList, 0, kDebugBoxCornerCount, kDebugBoxEdgeCount,
                                        kDebugBoxEdgeTable, kDebugBoxIndexFormat, vertices, sizeof(DebugVertex));
    }
  }
  // Set whether or not the box was drawn.
  GpuSetDepthTestEnable(device, 1);
  GpuSetDepthWriteEnable(device, 1);
  GpuSetStencilEnable(device, 0);
  GpuSetCullMode(device, kCullBack);
}
GUEST_FUNCTION(0x824C2AC8, DebugDraw::DrawAlignedBox);

void InitPrimitiveTable() {}
