#include "port/game/render/draw/debug_draw.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "kit/host/logging.h"
#include "kit/system/call_log.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "platform/os/debug_break.h"
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_constant_table.h"
#include "port/game/core/containers/engine_lists.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/system/system_services.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/render/renderer/transform_cache.h"

namespace {
GuestGlobal<DebugSphereQueue> g_spheres("DebugSphereQueue");
GuestGlobal<DebugBoxQueue> g_boxes("DebugBoxQueue");
GuestGlobal<u8> g_bounds_switch(0x8267CFC5);
// The shape records of both slots, one block made at start-up.
GuestGlobal<be<u32>> g_shape_items("DebugShapeItems");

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

tol::LogCategoryId RenderLog() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("render");
  return id;
}

// Each kind of bad state is reported once: lines arrive every frame.
void WarnOnce(std::atomic<bool>& said, const char* what, u32 value) {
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
std::atomic<bool> g_said_no_device{false};
std::atomic<bool> g_said_no_table{false};
std::atomic<bool> g_said_no_record{false};

DebugVertexList& List(u32 address) { return *Translate<DebugVertexList>(address); }
be<u32>& ShapeCount(u32 slot) { return *Translate<be<u32>>(kDebugShapeCount + 4 * slot); }
be<u32>& CurrentSlot() { return *Translate<be<u32>>(kDebugCurrentSlot); }
DebugShaderRecord& Record(u32 index) {
  return *Translate<DebugShaderRecord>(kDebugShaderRecords + index * sizeof(DebugShaderRecord));
}
u32 ListData(const DebugVertexList& l, u32 slot) { return slot == 0 ? l.firstHalf.value() : l.secondHalf.value(); }

// A record without text also ends the table: there is nothing to compile,
// and walking on would run through memory past the table.
bool IsEndRecord(const DebugShaderRecord& r) {
  const u32 text = r.sourceText;
  if (text == 0) {
    return true;
  }
  return std::strcmp(Translate<const char>(text), Translate<const char>(kDebugEndMarkerText)) == 0;
}

// The length handed to the compiler: the fixed one, but never past the
// text's end.
u32 SourceLength(u32 text) {
  if (text == 0) {
    return 0;
  }
  const char* p = Translate<const char>(text);
  return static_cast<u32>(strnlen(p, kDebugShaderTextLength));
}

enum class Stage { kVertex, kPixel };

u32 CreateShader(u32 record, Stage stage) {
  DebugShaderRecord& r = *Translate<DebugShaderRecord>(record);
  be<u32>& field = stage == Stage::kVertex ? r.vertexShader : r.pixelShader;
  if (field != 0) {
    GpuResource::AddRef(field);
    return 0;
  }
  GuestStackFrame frame(8);
  const u32 code_slot = frame.address();
  Store<u32>(code_slot, 0);
  const u32 text = r.sourceText;
  const u32 entry = stage == Stage::kVertex ? r.vertexEntry.value() : r.pixelEntry.value();
  const u32 profile = stage == Stage::kVertex ? g_vertex_profile.address() : g_pixel_profile.address();
  const u32 constants = stage == Stage::kVertex ? kDebugConstantTable : 0u;
  const s32 status = ShaderCompilerCompileSource(text, SourceLength(text), 0, 0, entry, profile, 0, code_slot, 0,
                                                 constants);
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
  const u32 shader = stage == Stage::kVertex ? GpuCreateVertexShader(device, microcode, size)
                                             : GpuCreatePixelShader(device, microcode, size);
  field = shader;
  // Released on failure too: the code buffer is ours either way.
  GuestVirtualCall<void>(code, kShaderObjectReleaseSlot);
  return shader != 0 ? 0u : kDebugShaderFailed;
}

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

u32 DebugShaderRecord::CreateVertexLayout(u32 record) {
  DebugShaderRecord& r = *Translate<DebugShaderRecord>(record);
  if (r.vertexLayout != 0) {
    GpuResource::AddRef(r.vertexLayout);
    return 0;
  }
  if (r.vertexElements == 0) {
    return kDebugShaderFailed;
  }
  r.vertexLayout = GpuCreateVertexLayout(r.vertexElements);
  return r.vertexLayout != 0 ? 0u : kDebugShaderFailed;
}

u32 DebugDraw::Init() {
  for (u32 i = 0;; ++i) {
    const DebugShaderRecord& r = Record(i);
    if (IsEndRecord(r)) {
      break;
    }
    const u32 record = kDebugShaderRecords + i * sizeof(DebugShaderRecord);
    if (DebugShaderRecord::CreateVertexLayout(record) != 0) {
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
  if (g_shape_items.get() == 0) {
    g_shape_items.get() = AllocatorA().Allocate(kDebugSlotCount * kDebugShapesPerSlot * sizeof(DebugShapeItem), 0);
  }
  DebugVertexList::Init(kDebugWorldTriangles);
  DebugVertexList::Init(kDebugWorldLines);
  DebugVertexList::InitSmall(kDebugScreenTriangles);
  DebugVertexList::InitSmall(kDebugScreenLines);
  return 1;
}

u32 DebugDraw::ShapeItems(u32 slot) {
  const u32 block = g_shape_items.get();
  return block != 0 ? block + slot * kDebugShapesPerSlot * static_cast<u32>(sizeof(DebugShapeItem)) : 0u;
}

void DebugDraw::AddSphere(f32 x, f32 y, f32 z, f32 radius, u32 color) {
  DebugSphereQueue& q = g_spheres.get();
  u32 n = q.count;
  if (n >= DebugSphereQueue::kCapacity) {
    return;
  }
  q.spheres[n] = {x, y, z, radius, color};
  q.count = n + 1;
}

DebugSphereQueue& DebugDraw::Spheres() { return g_spheres.get(); }

void DebugDraw::AddLine(u32 from, u32 to, u32 colour_from, u32 colour_to) {
  DebugVertexList& l = List(kDebugWorldLines);
  const u32 s = CurrentSlot();
  if (!ValidSlot(s, g_said_add_slot, "line added with no such current slot")) {
    return;
  }
  const u32 n = l.drawer[s];
  if (u64{n} + 2 > l.capacity) {
    return;
  }
  const u32 data = ListData(l, s);
  if (data == 0) {
    return;
  }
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

u8& DebugDrawBoundsSwitch() { return g_bounds_switch.get(); }

void DebugDraw::AddBox(u32 outer, u32 inner, u32 color, DebugVector half_extents) {
  DebugBoxQueue& q = g_boxes.get();
  u32 n = q.count;
  if (n >= DebugBoxQueue::kCapacity) {
    return;
  }
  q.boxes[n] = {outer, inner, color, {half_extents.x, half_extents.y, half_extents.z, half_extents.w}};
  q.count = n + 1;
}

DebugBoxQueue& DebugDraw::Boxes() { return g_boxes.get(); }

namespace {

constexpr u32 kPrimitiveTriangleList = 4;
constexpr u32 kPrimitiveLineList = 2;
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

bool UploadWorldMatrix(u32 device) {
  const u32 table = ConstantTable();
  if (table == 0) {
    return false;
  }
  const u32 handle = MatrixHandle(table);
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
  GuestStackFrame frame(sizeof(ScreenMatrix) + 16);
  const u32 matrix = (frame.address() + 15) & ~15u;
  MatrixScaling(matrix, static_cast<f32>(f64{k.kx} / static_cast<f64>(static_cast<f32>(w))),
                static_cast<f32>(f64{k.ky} / static_cast<f64>(static_cast<f32>(h))), k.kz);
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
  GpuSetDepthTestEnable(device, 0);
  GpuSetDepthWriteEnable(device, 0);
  GpuSetDepthFunc(device, kDepthAlways);
  GpuSetStencilEnable(device, 0);
  GpuSetCullMode(device, kCullNone);
  if (UseRecord(kWorldRecord)) {
    GpuDrawPrimitiveFromMemory(device, kPrimitiveLineList, n & ~1u, ListData(l, slot), 16);
  }
}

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
  const u32 count = std::min<u32>(ShapeCount(slot), kDebugShapesPerSlot);
  for (u32 j = 0; j < count; ++j) {
    const u32 item = items + j * static_cast<u32>(sizeof(DebugShapeItem));
    const DebugShapeItem& r = *Translate<DebugShapeItem>(item);
    if (r.kind == 0) {
      DebugDraw::DrawBoxItem(item + 16, item + 32, r.box.colour);
    } else if (r.kind == 1) {
      DebugDraw::DrawMeshItem(r.mesh.vertexBuffer, r.mesh.indexBuffer, r.mesh.triangleCount, r.mesh.wireframe);
    }
  }
}

}  // namespace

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
  std::memcpy(&cache.world, Translate<TransformMatrix>(IdentityMatrix()), sizeof(TransformMatrix));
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

  GpuSetColorWriteMask(device, kColourWriteAll);
  GpuSetDeviceModeFlag(device, mode_flag);
  GpuSetAlphaTestEnable(device, alpha_test);
  GpuSetCullMode(device, cull);
  GpuSetDepthTestEnable(device, depth_test);
  GpuSetDepthFunc(device, depth_func);
  GpuSetStencilEnable(device, stencil);
}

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

void DebugDraw::DrawBoxItem(u32 corner_a, u32 corner_b, u32 colour) {
  tol::system::CallLog::Record(fmt::format("DebugDraw::DrawBoxItem {} {} {} {} {} {} {:08X}", Load<f32>(corner_a),
                                           Load<f32>(corner_a + 4), Load<f32>(corner_a + 8), Load<f32>(corner_b),
                                           Load<f32>(corner_b + 4), Load<f32>(corner_b + 8), colour));
}

void InitPrimitiveTable() {}
