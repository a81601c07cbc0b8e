// The runtime's objects (shaders, vertex layouts, buffers, surfaces) and the
// headers it fills in the caller's memory (textures, cube and array
// textures, buffers).
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "kit/core/guest_memory.h"
#include "kit/host/logging.h"
#include "kit/system/kernel_memory.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_state.h"
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_microcode.h"

namespace {

using gpu_state::Record;
using tol::be;
using tol::u8;
using tol::memory::Translate;

// Objects live in guest ranges reserved from the kit, one chunk more each
// time the free places are too small; freed places are reused.
constexpr u32 kObjectChunkSize = 0x10000;
using gpu_state::kObjectAlignment;

// Rounds up to a multiple of `alignment`, which must be a power of two for the mask to work: 70
// with 32 gives 101 & ~31 = 96. A value within `alignment` - 1 of 2^32 wraps to 0, so callers
// bound their sizes first.
u32 AlignUp(u32 value, u32 alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Puts a free place back, joined with its free neighbours. One search finds
// both: the place after it is the first to end past its start, and the place
// before it comes just before that one.
void InsertFree(gpu_state::State& s, u32 start, u32 size) {
  // The map is keyed by each free place's end and holds its start. With [0x100, 0x200) and [0x300,
  // 0x400) free, returning [0x200, 0x300) finds key 0x400 as the next and key 0x200 as the
  // previous, and leaves the single entry 0x400 -> 0x100.
  const u32 end = start + size;
  auto& places = s.free_objects;
  const auto next = places.upper_bound(start);
  const bool joins_next = next != places.end() && next->second == end;
  auto previous = next != places.begin() ? std::prev(next) : places.end();
  const bool joins_previous = previous != places.end() && previous->first == start;
  if (joins_next) {
    // The place after keeps its key and takes the new start.
    next->second = joins_previous ? previous->second : start;
    // The previous place's start was read just above, so its entry can go only now; left in, it
    // would offer the same bytes twice.
    if (joins_previous) places.erase(previous);
  } else if (joins_previous) {
    // The end is the key and has to grow, which a map allows only on an extracted node. The new
    // key still sorts just before `next`, so the hint holds.
    auto node = places.extract(previous);
    node.key() = end;
    places.insert(next, std::move(node));
  } else {
    places.emplace_hint(next, end, start);
  }
}

// The chunk holding `address`, or none.
gpu_state::ObjectChunk* ChunkOf(gpu_state::State& s, u32 address) {
  // Needs the chunks sorted by start, as AllocateObject inserts them: the chunk just before the
  // first one starting past `address` is the only one that can hold it.
  auto after = std::upper_bound(s.object_chunks.begin(), s.object_chunks.end(), address,
                                [](u32 a, const gpu_state::ObjectChunk& c) { return a < c.start; });
  if (after == s.object_chunks.begin()) {
    return nullptr;
  }
  gpu_state::ObjectChunk& chunk = *std::prev(after);
  // `address` is not below the chunk's start here, so the subtraction cannot wrap, and start +
  // size, which could at the top of the address space, is never formed.
  return address - chunk.start < chunk.size ? &chunk : nullptr;
}

// Gives a live object's bytes back; anything else (a header in the caller's
// memory) is left alone.
void FreeObject(gpu_state::State& s, u32 address) {
  // The lookup accepts only the exact start of a live object, so a second free of the same address
  // finds nothing and the counts stay right.
  gpu_state::LiveObject* live = gpu_state::FindLiveObject(s, address);
  if (live == nullptr) {
    return;
  }
  // Size and type are read out before the entry is cleared. A cleared entry has size 0, which
  // FindLiveObject takes for no object.
  const u32 size = live->size;
  const u32 type = live->type;
  *live = {};
  s.object_bytes_used -= size;
  // A type whose count falls to zero leaves the map, so `live_counts` lists only types with live
  // objects.
  if (auto count = s.live_counts.find(type); count != s.live_counts.end() && --count->second == 0) {
    s.live_counts.erase(count);
  }
  // The recorded size is the one AllocateObject rounded up, so the whole place returns and can
  // join its neighbours exactly.
  InsertFree(s, address, size);
}

// The guest range [address, address + size) exists.
bool InGuestSpace(u32 address, u32 size) { return address != 0 && tol::u64{address} + size <= 0x100000000ull; }

}  // namespace

namespace gpu_state {

LiveObject* FindLiveObject(State& s, u32 address) {
  ObjectChunk* chunk = ChunkOf(s, address);
  const u32 offset = chunk != nullptr ? address - chunk->start : 0;
  // Objects start only on multiples of kObjectAlignment, and a chunk has one entry for each
  // multiple. An aligned address inside an object, past its start, reaches an entry of size 0 and
  // is answered with null as well.
  if (chunk == nullptr || offset % kObjectAlignment != 0) {
    return nullptr;
  }
  LiveObject& live = chunk->places[offset / kObjectAlignment];
  return live.size != 0 ? &live : nullptr;
}

// Takes the first free place that is large enough, or reserves another chunk, and answers a zeroed
// object's address or 0. It takes no lock itself: callers hold the state's lock. `size` must not
// be 0, as a recorded size of 0 means an empty place.
u32 AllocateObject(State& s, u32 size, u32 type, CodeCopy code) {
  // A type listed here fails this one creation, before any memory is touched. Erasing it lets the
  // next creation of that type through.
  if (!s.fail_next_creation.empty() && s.fail_next_creation.erase(type) != 0) {
    return 0;
  }
  size = AlignUp(size, kObjectAlignment);
  // Key minus value is the length of a free place. The map runs in address order, so the lowest
  // fitting place wins.
  auto fit = std::find_if(s.free_objects.begin(), s.free_objects.end(),
                          [size](const auto& place) { return place.first - place.second >= size; });
  if (fit == s.free_objects.end()) {
    // An object larger than one chunk gets a chunk of its own in whole multiples: 0x10100 bytes
    // reserve 0x20000.
    const u32 chunk_size = AlignUp(size, kObjectChunkSize);
    const u32 chunk = tol::kernel::ReserveVirtualRange(chunk_size, 0);
    if (chunk == 0) {
      TOL_LOG_ERROR(tol::GetKitLogCategory(), "The graphics runtime's object memory is full: {} bytes asked, {} in use",
                    size, s.object_bytes_used);
      return 0;
    }
    // The new chunk goes in by its start address, since ChunkOf's binary search relies on that
    // order.
    auto at = std::upper_bound(s.object_chunks.begin(), s.object_chunks.end(), chunk,
                               [](u32 a, const ObjectChunk& c) { return a < c.start; });
    s.object_chunks.insert(at, ObjectChunk{chunk, chunk_size, std::vector<LiveObject>(chunk_size / kObjectAlignment)});
    InsertFree(s, chunk, chunk_size);
    // The free place that holds the new chunk (it may have joined the one
    // before it).
    fit = s.free_objects.upper_bound(chunk);
  }
  // The place keeps its node: only its start moves up.
  const u32 address = fit->second;
  // Bytes are taken from the front, so the end, which is the key, stays valid. Taking 0x100 bytes
  // from [0x1000, 0x11000) leaves [0x1100, 0x11000); an exact fit removes the entry instead of
  // leaving an empty one.
  if (fit->first - address > size) {
    fit->second = address + size;
  } else {
    s.free_objects.erase(fit);
  }
  // Free places of adjoining chunks can be joined, so an object may run from one chunk into the
  // next. Its entry lives in the chunk that holds its start, which is where FindLiveObject looks.
  ObjectChunk* chunk = ChunkOf(s, address);
  chunk->places[(address - chunk->start) / kObjectAlignment] = LiveObject{size, type, std::move(code)};
  s.object_bytes_used += size;
  ++s.live_counts[type];
  // A reused place still holds the former object's bytes. Clearing it lets creators set only the
  // fields that are not zero.
  tol::memory::Fill(address, 0, size);
  return address;
}

}  // namespace gpu_state

namespace {

// Whether the bytes at a sizeless pixel shader's address start with the
// shader compiler's tag (which console microcode never does).
bool CarriesCompilerTag(u32 microcode) {
  // The range is checked first, so the tag is read only when a whole header fits in the guest's
  // address space.
  return InGuestSpace(microcode, kShaderMicrocodeHeaderSize) &&
         shader_microcode::Word(Translate<u8>(microcode)) == kShaderMicrocodeTag;
}

// Makes a shader of either kind and answers 0 when it refuses. The checks on the microcode all
// come before the allocation, so a refusal leaves nothing to undo.
u32 CreateShader(const char* name, u32 type, u32 device, u32 microcode, u32 size) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, name, device, microcode, size);
  // The image's precompiled pixel shaders come without a size: the shader
  // compiler's code gives its own in its header, and console microcode is
  // kept by its address, unread.
  bool by_address = false;
  // Only pixel shaders may come without a size. A vertex shader of size 0 falls through to the
  // check below and gets 0.
  if (size == 0 && type == kGpuResourcePixelShader && microcode != 0) {
    if (!CarriesCompilerTag(microcode)) {
      by_address = true;
    } else {
      const u32 length = shader_microcode::Word(Translate<u8>(microcode) + kShaderMicrocodeLengthAt);
      // The length is read from guest memory, so it is bounded before it becomes part of the size
      // used for checking and copying.
      if (length > kMaxShaderSource) {
        TOL_LOG_ERROR(tol::GetKitLogCategory(),
                      "{}: the microcode at {:#010x} is refused: its text of {} bytes is past the compiler's {}", name,
                      microcode, length, kMaxShaderSource);
        return 0;
      }
      size = kShaderMicrocodeHeaderSize + length;
    }
  }
  // CarriesCompilerTag covered the header alone; this covers the text as well. Microcode kept by
  // address skips the check because its bytes are not read here.
  if (!by_address && (size == 0 || !InGuestSpace(microcode, size))) {
    return 0;
  }
  // Stays empty for a shader kept by address.
  gpu_state::CodeCopy code;
  if (!by_address) {
    // Only the shader compiler's code makes a shader, and only of the kind
    // it was compiled for.
    const std::string_view fault =
        ShaderMicrocodeFault(Translate<u8>(microcode), size,
                             type == kGpuResourcePixelShader ? ShaderProfileKind::kPixel : ShaderProfileKind::kVertex);
    if (!fault.empty()) {
      TOL_LOG_ERROR(tol::GetKitLogCategory(), "{}: the microcode at {:#010x} ({} bytes) is refused: {}", name,
                    microcode, size, fault);
      return 0;
    }
    code = gpu_state::CodeCopy(Translate<u8>(microcode), size);
  }
  u32 address = gpu_state::AllocateObject(s, sizeof(GpuShader), type, std::move(code));
  if (address == 0) {
    return 0;
  }
  auto* shader = Translate<GpuShader>(address);
  shader->common.type = type;
  shader->common.refCount = 1;
  // Header and text together for the compiler's code, 0 for a shader kept by address, whose
  // microcode is found through `shader_microcode` instead.
  shader->size = size;
  if (by_address) {
    s.shader_microcode.insert_or_assign(address, microcode);
  }
  return address;
}

}  // namespace

u32 GpuCreateVertexShader(u32 device, u32 microcode, u32 size) {
  return CreateShader("GpuCreateVertexShader", kGpuResourceVertexShader, device, microcode, size);
}

u32 GpuCreatePixelShader(u32 device, u32 microcode, u32 size) {
  return CreateShader("GpuCreatePixelShader", kGpuResourcePixelShader, device, microcode, size);
}

void GpuResource::AddRef(u32 resource) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuResource::AddRef", resource);
  // Null is recorded and otherwise ignored. The count sits in the part common to objects and
  // caller-owned headers, so both kinds can be counted.
  if (resource != 0) {
    auto* common = Translate<GpuResource>(resource);
    common->refCount = common->refCount + 1;
  }
}

// The last reference frees the object and what the runtime keeps beside it.
void GpuResource::Release(u32 resource) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuResource::Release", resource);
  if (resource == 0) {
    return;
  }
  auto* common = Translate<GpuResource>(resource);
  // A count already at 0 is left alone; taking one more would wrap it to 0xFFFFFFFF and the
  // resource would seem referenced again.
  if (common->refCount == 0) {
    return;
  }
  common->refCount = common->refCount - 1;
  if (common->refCount == 0) {
    // These tables are keyed by address, and AllocateObject hands freed addresses out again. An
    // entry left behind would attach itself to the next object made there.
    s.shader_microcode.erase(resource);
    s.shader_bindings.erase(resource);
    s.surface_colors.erase(resource);
    s.layout_elements.erase(resource);
    // Only buffers and textures the runtime created have an entry here. The data behind a header
    // in the caller's memory is therefore not freed.
    if (auto data = s.buffer_data.find(resource); data != s.buffer_data.end()) {
      tol::kernel::MmFreePhysicalMemory(0, data->second);
      s.buffer_data.erase(data);
    }
    // For a header the caller owns this finds no live object and does nothing.
    FreeObject(s, resource);
  }
}

// Reads the elements from guest memory up to the end marker and keeps them on the host under the
// layout's address; the guest object holds only their count. A list with nothing but the marker
// makes a layout of 0 elements.
u32 GpuCreateVertexLayout(u32 elements) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuCreateVertexLayout", elements);
  if (elements == 0) {
    return 0;
  }
  std::vector<GpuVertexElement> list;
  for (u32 i = 0;; ++i) {
    // Checked before the element is read, so nothing past the limit is touched. The marker itself
    // must lie within the limit, which leaves room for at most kGpuMaxVertexElements - 1 real
    // elements.
    if (i == kGpuMaxVertexElements) {
      TOL_LOG_ERROR(tol::GetKitLogCategory(), "Vertex layout at {:08X} has no end within {} elements; refused",
                    elements, kGpuMaxVertexElements);
      return 0;
    }
    const GpuVertexElement& element = *Translate<GpuVertexElement>(elements + i * u32{sizeof(GpuVertexElement)});
    if (element.stream == kGpuVertexElementEndStream) {
      break;
    }
    list.push_back(element);
  }
  const u32 address = gpu_state::AllocateObject(s, sizeof(GpuVertexLayout), kGpuResourceVertexLayout);
  if (address == 0) {
    return 0;
  }
  auto* layout = Translate<GpuVertexLayout>(address);
  layout->common.type = kGpuResourceVertexLayout;
  layout->common.refCount = 1;
  layout->elementCount = static_cast<u32>(list.size());
  // Moving empties `list`, so the count above has to be taken first.
  s.layout_elements[address] = std::move(list);
  return address;
}

// Keeps the layout, pixel shader and strides a vertex shader is bound with. Binding again replaces
// the former entry, and the shader's last release drops it.
void GpuBindVertexShaderToLayout(u32 shader, u32 reserved, u32 layout, u32 strides, u32 pixel_shader) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuBindVertexShaderToLayout", shader, reserved, layout, strides, pixel_shader);
  if (shader == 0) {
    return;
  }
  GpuVertexShaderBinding binding;
  binding.layout = layout;
  binding.pixel_shader = pixel_shader;
  // With a layout the runtime did not make, or without strides, the binding is still kept but its
  // strides stay empty.
  if (auto elements = s.layout_elements.find(layout); elements != s.layout_elements.end() && strides != 0) {
    // A set counts each stream once however many elements use it: elements on streams 0, 0 and 2
    // make two streams, so two words are read.
    std::set<u32> streams;
    for (const GpuVertexElement& e : elements->second) {
      streams.insert(e.stream);
    }
    // One stride per stream the layout has, and not a word more.
    for (u32 i = 0; i < streams.size(); ++i) {
      binding.strides.push_back(tol::memory::Load<u32>(strides + 4 * i));
    }
  }
  s.shader_bindings[shader] = std::move(binding);
}

namespace {

// Answers the bound shader with one more reference, which the caller has to release, or 0 when
// none is bound. `bound` picks the vertex or pixel slot of the shared setter state; `device` is
// only recorded.
u32 GetShader(const char* name, u32 device, gpu_state::Word gpu_state::SetterState::*bound) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, name, device);
  const u32 shader = gpu_state::g_setters.*bound;
  if (shader != 0) {
    auto* common = Translate<GpuResource>(shader);
    common->refCount = common->refCount + 1;
  }
  return shader;
}

}  // namespace

u32 GpuGetVertexShader(u32 device) {
  return GetShader("GpuGetVertexShader", device, &gpu_state::SetterState::vertex_shader);
}
u32 GpuGetPixelShader(u32 device) {
  return GetShader("GpuGetPixelShader", device, &gpu_state::SetterState::pixel_shader);
}

namespace {
// Buffer data is kept in 4 KiB pages of physical memory.
constexpr u32 kBufferDataProtect = 0x04;
// Keeps the data of buffers and textures below 0x20000000, within the first 512 MiB.
constexpr u32 kBufferDataMaxAddress = 0x1FFFFFFF;
}  // namespace

u32 GpuCreateBuffer(u32 size, u32 usage, u32 pool) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuCreateBuffer", size, usage, pool);
  // Tested here as well as in AllocateObject, so that a creation meant to fail does so before
  // physical memory is taken.
  if (s.fail_next_creation.erase(kGpuResourceVertexBuffer) != 0) {
    return 0;
  }
  if (size == 0 || size > kGpuBufferSizeMask) {
    TOL_LOG_ERROR(tol::GetKitLogCategory(), "A buffer of {} bytes cannot be made", size);
    return 0;
  }
  // Whole 32-bit words: 5 bytes become 8. The rounded size is both what is allocated and what the
  // header states.
  const u32 rounded = AlignUp(size, 4);
  const u32 data = tol::kernel::MmAllocatePhysicalMemoryEx(0, rounded, kBufferDataProtect, 0, kBufferDataMaxAddress, 0);
  if (data == 0) {
    TOL_LOG_ERROR(tol::GetKitLogCategory(), "No physical memory for a buffer of {} bytes", size);
    return 0;
  }
  const u32 address = gpu_state::AllocateObject(s, sizeof(GpuBuffer), kGpuResourceVertexBuffer);
  if (address == 0) {
    // The data has no owner yet, so it must be given back here or it would leak.
    tol::kernel::MmFreePhysicalMemory(0, data);
    return 0;
  }
  auto* buffer = Translate<GpuBuffer>(address);
  buffer->common.type = kGpuResourceVertexBuffer;
  buffer->common.refCount = 1;
  // The low two bits hold the fetch type. The data starts on a page, so those bits of its address
  // are free.
  buffer->fetch0 = data | gpu_fetch::kTypeVertex;
  buffer->fetch1 = rounded;
  // This entry is what lets GpuResource::Release free the data with the last reference.
  s.buffer_data[address] = data;
  return address;
}

// Answers the rounded size even without a header, so a caller can ask how much data to provide
// first. The filled header has no data address until GpuRelocateResourceHeader gives it one.
u32 GpuInitBufferHeader(u32 size, u32 usage, u32 format, u32 reserved1, u32 header) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuInitBufferHeader", size, usage, format, reserved1, header);
  if (size == 0 || size > kGpuBufferSizeMask) {
    TOL_LOG_ERROR(tol::GetKitLogCategory(), "A buffer header of {} bytes cannot be made", size);
    return 0;
  }
  const u32 rounded = AlignUp(size, 4);
  if (header != 0) {
    auto* h = Translate<GpuBuffer>(header);
    std::memset(static_cast<void*>(h), 0, sizeof(*h));
    h->common.type = kGpuResourceVertexBuffer;
    h->common.refCount = 1;
    h->fetch0 = gpu_fetch::kTypeVertex;
    h->fetch1 = rounded;
    // The index width is kept beside the header, by its address. The caller may fill the same
    // memory again for 16-bit indices, so the other branch has to remove an older mark.
    if ((format & kGpuIndexFormat32Bit) != 0) {
      s.wide_index_headers.insert(header);
    } else {
      s.wide_index_headers.erase(header);
    }
  }
  return rounded;
}

// Records its arguments and hands `base` back unchanged; nothing here reads or writes the
// resource.
u32 GpuLockedUpdate64(u32 resource, u32 word1, u32 kind, u32 word3, u32 base, u32 word5, u32 base_again, u32 size,
                      u32 flags, u32 word9) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuLockedUpdate64", resource, word1, kind, word3, base, word5, base_again, size, flags, word9);
  return base;
}

void GpuUnlockResourceRange(u32 resource, u32 data, u32 flags) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuUnlockResourceRange", resource, data, flags);
}

namespace {

// EDRAM holds a surface in tiles of 80 x 16 samples of 32 bits.
u32 EdramBytes(u32 width, u32 height, u32 format, u32 multisample) {
  // Multisample 0, 1 and 2 or more mean 1, 2 and 4 samples, which multiply the height. A 1280 x
  // 720 surface of 32 bits takes 16 x 45 = 720 tiles with one sample and 16 x 180 = 2880 with
  // four.
  const tol::u64 samples = multisample >= 2 ? 4 : multisample + 1;
  const tol::u64 depth = GpuFormatBitsPerPixel(format) > 32 ? 2 : 1;
  const tol::u64 tiles = (tol::u64{width} + 79) / 80 * ((tol::u64{height} * samples + 15) / 16) * depth;
  // The cap keeps a large total from wrapping to a small size in the cast.
  return static_cast<u32>(std::min<tol::u64>(tiles * kGpuEdramTileBytes, 0xFFFFF000u));
}

}  // namespace

u32 GpuCreateSurface(u32 width, u32 height, u32 format, u32 multisample, const GpuSurfaceParameters* parameters) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  // The parameters are optional; without them the surface starts at offset 0.
  u32 edram = parameters ? parameters->edramOffset.value() : 0u;
  Record(s, "GpuCreateSurface", width, height, format, multisample, edram);
  u32 address = gpu_state::AllocateObject(s, sizeof(GpuSurface), kGpuResourceSurface);
  if (address == 0) {
    return 0;
  }
  auto* surface = Translate<GpuSurface>(address);
  surface->common.type = kGpuResourceSurface;
  surface->common.refCount = 1;
  surface->width = width;
  surface->height = height;
  surface->format = format;
  surface->multisample = multisample;
  surface->edramOffset = edram;
  // A computed figure only: no memory is set aside for the pixels, so releasing a surface frees
  // just the object.
  surface->edramSize = EdramBytes(width, height, format, multisample);
  return address;
}

u32 GpuFormatBitsPerPixel(u32 format) {
  // Only the low six bits select the format, so 0x86 counts as 0x06 and gets the default of 32
  // bits.
  switch (format & 0x3F) {
    case 0x02:  // 8
    case 0x08:
    case 0x09:
      return 8;
    case 0x03:  // 16-bit colour formats
    case 0x04:
    case 0x05:
    case 0x0A:
    case 0x18:
    case 0x1E:
      return 16;
    // An average over the block: 4 x 4 pixels in 8 bytes make 4 bits each, and the 16-byte blocks
    // below make 8.
    case 0x12:  // block-compressed
      return 4;
    case 0x13:
    case 0x14:
      return 8;
    case 0x1A:  // 16:16:16:16
    case 0x20:
    case 0x25:
      return 64;
    case 0x26:  // 32:32:32:32 float
      return 128;
    default:
      return 32;
  }
}

namespace {

// The header stores an edge less one in 13 bits, so 8192, stored as 0x1FFF, is the largest that
// fits.
constexpr u32 kMaxTextureEdge = 8192;
constexpr u32 kMaxTextureSlices = 64;
constexpr u32 kCubeFaces = 6;

// Fills a texture header (when there is one) and answers the bytes of its
// data: `images` images of the padded base level; 0 for sizes a header
// cannot describe.
u32 FillTextureHeader(const char* what, u32 width, u32 height, u32 slices, u32 images, u32 levels, u32 format,
                      u32 dimension, u32 header) {
  if (width == 0 || height == 0 || width > kMaxTextureEdge || height > kMaxTextureEdge || slices == 0 ||
      slices > kMaxTextureSlices) {
    TOL_LOG_ERROR(tol::GetKitLogCategory(), "A {} of {}x{}x{} cannot be described", what, width, height, slices);
    return 0;
  }
  // Both edges are padded to multiples of 32 before the size is taken: a 16 x 16 texture of 32
  // bits counts as 32 x 32 and needs 4096 bytes.
  const u32 pitch = AlignUp(width, 32);
  const u32 rows = AlignUp(height, 32);
  // The product is formed in 64 bits because the largest accepted sizes pass 2^32, which the next
  // check could not see after a wrap. `levels` adds nothing to it.
  const tol::u64 size = tol::u64{pitch} * rows * GpuFormatBitsPerPixel(format) / 8 * images;
  if (size > 0xFFFFF000u) {
    TOL_LOG_ERROR(tol::GetKitLogCategory(), "A {} of {} bytes cannot be described", what, size);
    return 0;
  }
  // Without a header this only checks the sizes and answers the byte count, as GpuCreateTexture's
  // first call uses it.
  if (header != 0) {
    auto* h = Translate<GpuTextureHeader>(header);
    std::memset(static_cast<void*>(h), 0, sizeof(*h));
    h->common.type = kGpuResourceTexture;
    h->common.refCount = 1;
    h->fetch.words[0] = gpu_fetch::kTypeTexture | ((pitch / 32) << 22);
    // The low 12 bits belong to the format and the upper 20 to the data's page, which stays 0
    // until the header is relocated.
    h->fetch.words[1] = format & 0x3F;
    // Sizes are stored less one: 256 x 64 with one slice gives 0xFF | 63 << 13 = 0x7E0FF.
    // GpuGetTextureDesc undoes this.
    h->fetch.words[2] = (width - 1) | ((height - 1) << 13) | ((slices - 1) << gpu_fetch::kSlicesShift);
    // The last level's field has three bits: a longer chain is described by
    // its first eight levels rather than spill into the dimension's bits.
    const u32 last_level = std::min<u32>(levels > 0 ? levels - 1 : 0, gpu_fetch::kLastLevelMask);
    // Levels 0 and 1 both give last level 0; a chain of 10 would give 9 and is held to 7.
    h->fetch.words[5] = (last_level << gpu_fetch::kLastLevelShift) | (dimension << gpu_fetch::kDimensionShift);
  }
  return static_cast<u32>(size);
}

}  // namespace

u32 GpuInitTextureHeader(u32 width, u32 height, u32 levels, u32 usage, u32 format, u32 reserved0, u32 reserved1,
                         u32 reserved2, u32 reserved3, u32 header, u32 reserved4, u32 reserved5) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuInitTextureHeader", width, height, levels, usage, format, reserved0, reserved1, reserved2, reserved3,
         header, reserved4, reserved5);
  return FillTextureHeader("texture", width, height, 1, 1, levels, format, gpu_fetch::kDimension2D, header);
}

u32 GpuInitCubeTextureHeader(u32 edge, u32 levels, u32 usage, u32 format, u32 reserved0, u32 reserved1, u32 reserved2,
                             u32 reserved3, u32 header, u32 reserved4, u32 reserved5) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuInitCubeTextureHeader", edge, levels, usage, format, reserved0, reserved1, reserved2, reserved3, header,
         reserved4, reserved5);
  // The six faces count in the data's size but not in the slices field: an edge of 64 at 32 bits
  // needs 64 * 64 * 4 * 6 = 98304 bytes.
  return FillTextureHeader("cube texture", edge, edge, 1, kCubeFaces, levels, format, gpu_fetch::kDimensionCube,
                           header);
}

u32 GpuInitArrayTextureHeader(u32 width, u32 height, u32 slices, u32 levels, u32 usage, u32 format, u32 reserved0,
                              u32 reserved1, u32 base_offset, u32 reserved2, u32 header, u32 reserved3, u32 reserved4) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuInitArrayTextureHeader", width, height, slices, levels, usage, format, reserved0, reserved1,
         base_offset, reserved2, header, reserved3, reserved4);
  // `slices` goes in twice, once for the header's field and once as the number of images in the
  // size.
  return FillTextureHeader("array texture", width, height, slices, slices, levels, format, gpu_fetch::kDimensionArray,
                           header);
}

u32 GpuCreateTexture(u32 width, u32 height, u32 levels, u32 usage, u32 reserved0, u32 format, u32 pool, u32 kind) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuCreateTexture", width, height, levels, usage, reserved0, format, pool, kind);
  // A first pass without a header refuses bad sizes and gives the byte count before anything is
  // allocated.
  const u32 size = FillTextureHeader("texture", width, height, 1, 1, levels, format, gpu_fetch::kDimension2D, 0);
  if (size == 0) {
    return 0;
  }
  const u32 data = tol::kernel::MmAllocatePhysicalMemoryEx(0, size, kBufferDataProtect, 0, kBufferDataMaxAddress, 0);
  if (data == 0) {
    TOL_LOG_ERROR(tol::GetKitLogCategory(), "No physical memory for a texture of {} bytes", size);
    return 0;
  }
  const u32 address = gpu_state::AllocateObject(s, sizeof(GpuTextureHeader), kGpuResourceTexture);
  if (address == 0) {
    tol::kernel::MmFreePhysicalMemory(0, data);
    return 0;
  }
  // The second pass fills the new object, including its type and first reference. It clears the
  // whole header, so the data address can only be put in afterwards.
  FillTextureHeader("texture", width, height, 1, 1, levels, format, gpu_fetch::kDimension2D, address);
  auto* h = Translate<GpuTextureHeader>(address);
  h->fetch.words[1] = (h->fetch.words[1] & 0xFFFu) | (data & 0xFFFFF000u);
  // The data goes back with the last reference, as a buffer's does.
  s.buffer_data[address] = data;
  return address;
}

void GpuRelocateResourceHeader(u32 header, u32 data) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuRelocateResourceHeader", header, data);
  if (header == 0) {
    return;
  }
  // The header's type decides which word holds the address; whatever is not a buffer is treated as
  // a texture, so the header must have been filled before.
  if (Translate<GpuResource>(header)->type == kGpuResourceVertexBuffer) {
    auto* b = Translate<GpuBuffer>(header);
    // Replaces the address and keeps the two type bits, so relocating again simply moves the
    // buffer.
    b->fetch0 = (data & ~3u) | (b->fetch0 & 3u);
    return;
  }
  auto* h = Translate<GpuTextureHeader>(header);
  // A texture's data is addressed by 4 KiB page: the low 12 bits of `data` are dropped and the
  // format bits in their place are kept.
  h->fetch.words[1] = (h->fetch.words[1] & 0xFFFu) | (data & 0xFFFFF000u);
}

void GpuOffsetTextureAddresses(u32 header, u32 base) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuOffsetTextureAddresses", header, base);
  if (header == 0) {
    return;
  }
  auto* h = Translate<GpuTextureHeader>(header);
  // Adds to the address already there, unlike GpuRelocateResourceHeader: page 0x00010000 with base
  // 0x10000000 becomes 0x10010000, and a second call would add the base again.
  const u32 address = (h->fetch.words[1] & 0xFFFFF000u) + (base & 0xFFFFF000u);
  h->fetch.words[1] = (h->fetch.words[1] & 0xFFFu) | address;
}

void GpuGetTextureDesc(u32 texture, u32 level, GpuTextureDesc* desc) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuGetTextureDesc", texture, level);
  if (desc == nullptr) {
    return;
  }
  // Cleared first, so a null texture or a level past 12 answers 0 x 0 rather than whatever the
  // caller had there.
  desc->width = 0;
  desc->height = 0;
  if (texture == 0 || level > 12) {
    return;
  }
  const auto* h = Translate<GpuTextureHeader>(texture);
  const u32 size = h->fetch.words[2];
  const u32 width = (size & 0x1FFF) + 1;
  const u32 height = ((size >> 13) & 0x1FFF) + 1;
  // Each level halves the edges but never below 1: level 7 of a 256 x 64 texture is 2 x 1. The
  // level is not compared with the last level in the header.
  desc->width = std::max<u32>(width >> level, 1);
  desc->height = std::max<u32>(height >> level, 1);
}
