#pragma once

// The stand-in runtime's host-side state, shared by the runtime calls and
// the recorder. Internal to this folder.

#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "kit/core/guest_memory.h"
#include "kit/system/call_log.h"
#include "platform/gpu/gpu_frame_record.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_setter_state.h"
#include "platform/shader/shader_microcode.h"

namespace gpu_state {

// How much a recording keeps: the latest calls, draws and presents only, so
// that a long recorded run stays bounded.
inline constexpr size_t kRecordedCallWindow = size_t{1} << 16;
inline constexpr size_t kRecordedDrawWindow = 4096;
inline constexpr size_t kRecordedPresentWindow = 1024;

// A shader's microcode copy: a short one in place (the shader compiler's
// header and a few bytes of text), a longer one on the heap.
class CodeCopy {
 public:
  CodeCopy() = default;
  CodeCopy(const tol::u8* bytes, tol::u32 size) : size_(size) {
    if (size <= small_.size()) {
      std::memcpy(small_.data(), bytes, size);
    } else {
      large_ = std::make_unique_for_overwrite<tol::u8[]>(size);
      std::memcpy(large_.get(), bytes, size);
    }
  }
  std::vector<tol::u8> ToVector() const {
    const tol::u8* bytes = data();
    return std::vector<tol::u8>(bytes, bytes + size_);
  }
  const tol::u8* data() const { return size_ <= small_.size() ? small_.data() : large_.get(); }
  // The text the shader compiler kept, and its hash from the header.
  std::string_view Text() const { return ShaderMicrocodeText(data(), size_); }
  tol::u64 TextHash() const {
    if (size_ < kShaderMicrocodeHeaderSize) return 0;
    return tol::u64{shader_microcode::Word(data() + kShaderMicrocodeHashAt)} << 32 |
           shader_microcode::Word(data() + kShaderMicrocodeHashAt + 4);
  }

 private:
  tol::u32 size_ = 0;
  std::array<tol::u8, 32> small_{};
  std::unique_ptr<tol::u8[]> large_;
};

// A runtime object: its bytes in the object memory, its resource type and,
// for a shader, the microcode it was made from (kept with the object, so
// that making a shader costs one record here).
struct LiveObject {
  tol::u32 size = 0;
  tol::u32 type = 0;
  CodeCopy code;
};

// A range of object memory reserved from the kit and what lives in it, one
// place per alignment unit (size 0: no object starts there). Found by
// address without a tree insert per object.
struct ObjectChunk {
  tol::u32 start = 0;
  tol::u32 size = 0;
  std::vector<LiveObject> places;
};
inline constexpr tol::u32 kObjectAlignment = 16;

// A draw begun by GpuBeginDrawFromMemory, ended by GpuDevice::RestoreSavedWord.
struct OpenDraw {
  tol::u32 primitive = 0;
  tol::u32 count = 0;
  tol::u32 stride = 0;
  tol::u32 room = 0;  // where the caller writes the vertices
};

struct State {
  std::mutex lock;
  std::atomic<bool>& recording = g_setters.recording;
  bool draw_snapshots = false;
  std::deque<GpuCall> calls;
  std::deque<GpuDrawRecord> draws;
  RenderStateTable& render_states = g_setters.render_states;
  std::array<SamplerStateTable, kGpuFetchSlotCount>& sampler_states = g_setters.sampler_states;
  std::map<std::pair<tol::u32, GpuSamplerState>, tol::u32> other_sampler_states;
  std::optional<GpuViewport> viewport;
  std::optional<GpuRect> scissor;
  std::array<tol::u32, 4> render_targets{};
  std::array<Word, 4>& blend_controls = g_setters.blend_controls;
  tol::u32 depth_stencil = 0;
  std::array<Word, kGpuFetchSlotCount>& textures = g_setters.textures;
  std::map<tol::u32, GpuStreamBinding> streams;
  Word& vertex_shader = g_setters.vertex_shader;
  Word& pixel_shader = g_setters.pixel_shader;
  Word& vertex_layout = g_setters.vertex_layout;
  Word& index_buffer = g_setters.index_buffer;
  std::optional<OpenDraw> open_draw;
  // The room of draws from memory: a guest range that grows with need.
  tol::u32 draw_room = 0;
  tol::u32 draw_room_size = 0;
  std::set<tol::u32> reported_primitives;
  std::deque<GpuPresentRecord> presents;
  std::optional<GpuGammaRamp> gamma_ramp;
  std::map<tol::u32, tol::u32> surface_colors;  // surface -> colour it was last cleared to
  std::map<tol::u32, tol::u32> texture_colors;  // texture header -> colour resolved into it
  Word& device = g_setters.device;
  tol::u32 device_refs = 0;  // the device's references; creation holds the first
  // The runtime's object memory: guest ranges reserved from the kit as the
  // objects need them, the live objects and the free places, by address.
  std::vector<ObjectChunk> object_chunks;  // in address order
  // Free places by the address past their end: a place shrinking from its
  // low end keeps its key.
  std::map<tol::u32, tol::u32> free_objects;  // end -> start
  tol::u32 object_bytes_used = 0;
  std::map<tol::u32, tol::u32> live_counts;  // resource type -> live objects
  std::set<tol::u32> fail_next_creation;     // resource types
  tol::u64 present_count = 0;
  bool fail_next_device = false;
  bool fail_next_draw_room = false;
  // buffer -> the physical block of its data
  std::map<tol::u32, tol::u32> buffer_data;
  // Buffer headers last filled for 32-bit indices; the indices of every
  // other index buffer are 16-bit. Keyed by the header's address, which a
  // header filled again for something else leaves.
  std::set<tol::u32> wide_index_headers;
  // vertex layout -> its elements, the end record left out
  std::map<tol::u32, std::vector<GpuVertexElement>> layout_elements;
  // Pixel shaders made from an address without a size: the address.
  std::map<tol::u32, tol::u32> shader_microcode;
  std::map<tol::u32, GpuVertexShaderBinding> shader_bindings;
  // The back buffer's size, for frame records' screen positions without a
  // viewport.
  tol::u32 back_buffer_width = 0;
  tol::u32 back_buffer_height = 0;
  // While predicated tiling is on, the extent of its tiles (right and
  // bottom edges), 0 otherwise: the host draws the tiles once, into one
  // image that holds them all.
  tol::u32 tiling_width = 0;
  tol::u32 tiling_height = 0;
  // Draws since the last present and in the frame it ended: always kept.
  tol::u32 frame_draws = 0;
  tol::u32 last_frame_draws = 0;
  // Frame records (gpu_frame_record.h), only while a test asks for them.
  bool frame_recording = false;
  GpuFrameRecord open_frame;
  std::deque<GpuFrameRecord> frames;
  std::map<tol::u32, std::string> object_names;
  std::map<tol::u32, std::string> frame_shader_names;  // derived names, this frame's

  // Back to a fresh address space's state.
  void Reset();
};

// Inline: every runtime call asks for it.
inline State& Get() {
  static State state;
  return state;
}

// The host back end's part of State::Reset, installed by the back end: a
// program that never draws links no back end and has none to reset.
void SetHostReset(void (*reset)());

// Keeps a call (a draw, a present) in the recording's window while recording.
void RecordCall(State& s, GpuCall call);
void RecordDraw(State& s, GpuDrawRecord draw);
void RecordPresent(State& s, const GpuPresentRecord& present);
// A draw that was made: counted, and kept in the open frame record while
// frame records are on. `first_vertex` and `last_vertex` are the guest
// addresses of the draw's first and last vertices when the call knows them
// (draws from memory), 0 otherwise (draws from the bound streams find them
// there, an indexed draw through the bound index buffer).
void NoteFrameDraw(State& s, const GpuDrawRecord& draw, tol::u32 first_vertex, tol::u32 last_vertex);
// A present: the open frame becomes the latest record.
void NoteFramePresent(State& s);

inline tol::u64 Arg(tol::u32 v) { return v; }
inline tol::u64 Arg(tol::s32 v) { return static_cast<tol::u32>(v); }
inline tol::u64 Arg(tol::u64 v) { return v; }
inline tol::u64 Arg(tol::f32 v) { return std::bit_cast<tol::u32>(v); }

// Every call reaches the kit's call log; the recording keeps it with its
// arguments.
template <typename... A>
void Record(State& s, const char* name, A... args) {
  if (s.recording) {
    RecordCall(s, {name, {Arg(args)...}});
  }
  // Checked first so the name's length is only taken while a log runs.
  if (tol::system::CallLog::recording()) [[unlikely]] {
    tol::system::CallLog::Record(name);
  }
}

// The recorded form of Change: under the lock, the call recorded first.
template <typename F, typename... A>
[[gnu::noinline]] auto ChangeRecorded(const char* name, F change, A... args) {
  State& s = Get();
  std::lock_guard guard(s.lock);
  Record(s, name, args...);
  return change(g_setters);
}

// A call whose `change` touches only the SetterState and the device record
// (which the game edits in place without any lock anyway): while a
// recording or the kit's call log runs it is recorded and made under the
// lock, so that the recording keeps calls and state in step; otherwise it
// takes no lock. Answers what `change` answers. `change` captures by
// value: nothing of the fast path's then escapes, so its values stay in
// registers.
template <typename F, typename... A>
[[gnu::always_inline]] inline auto Change(const char* name, F&& change, A... args) {
  if (!Quiet()) [[unlikely]] {
    return ChangeRecorded(name, change, args...);
  }
  return change(g_setters);
}

// The device record, when `device` is the device this runtime made.
inline GpuDevice* DeviceRecord(const State&, tol::u32 device) { return DeviceRecord(g_setters, device); }

// The state a draw made now would use (snapshot of the recorder and the
// device record).
GpuDrawState CurrentDrawState(State& s);
// The blend-control word a draw uses for `target`.
tol::u32 EffectiveBlendControl(const State& s, tol::u32 target);

// A runtime object of `size` bytes, zeroed, or 0 (with a log line) when the
// kit has no more room or a test asked for a failure. `code` is a shader's
// microcode copy.
tol::u32 AllocateObject(State& s, tol::u32 size, tol::u32 type, CodeCopy code = {});
// The live object starting at `address`, or none.
LiveObject* FindLiveObject(State& s, tol::u32 address);

}  // namespace gpu_state
