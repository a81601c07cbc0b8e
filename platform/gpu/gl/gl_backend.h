#pragma once

// The host back end's inner working (host_backend.h is its face): the
// caches of host objects keyed by what the guest gave, each converted again
// only when the guest's data changed.

#include <pthread.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "kit/core/types.h"
#include "platform/gpu/gl/gl_api.h"
#include "platform/gpu/gl/gl_context.h"
#include "platform/gpu/gl/gl_objects.h"
#include "platform/gpu/gl/gl_state_cache.h"
#include "platform/gpu/gl/gl_stream_ring.h"
#include "platform/gpu/gl/gl_submission.h"
#include "platform/gpu/gl/gl_tables.h"
#include "platform/gpu/gl/host_backend.h"
#include "platform/gpu/gpu_state.h"

namespace gpu_gl {

using tol::s32;
using tol::u32;
using tol::u64;
using tol::u8;

// A texture as its fetch constant describes it.
struct TextureKey {
  u32 address = 0;  // of the base level's data
  u32 format = 0;   // low six bits
  u32 width = 0;
  u32 height = 0;
  u32 depth = 1;      // slices (array) or faces (cube)
  u32 dimension = 0;  // gpu_fetch dimension
  u32 levels = 1;
  u32 pitch = 0;  // texels a row
  auto operator<=>(const TextureKey&) const = default;
};

// What a surface holds where a whole clear left one value in every texel
// and nothing has written since: a copy of it is then a clear of the
// destination (the same value converted the same way), with no draw.
struct SurfaceFill {
  std::optional<std::array<float, 4>> colour;
  std::optional<float> depth;
  std::optional<GLint> stencil;
  bool Known(bool depth_surface) const { return depth_surface ? depth && stencil : colour.has_value(); }
  bool operator==(const SurfaceFill&) const = default;
};
// A surface's fill as a copy left it in a rectangle of a texture's level.
struct LayerFill {
  SurfaceFill fill;
  Rect rect;
  GLint level = 0;
  bool operator==(const LayerFill&) const = default;
};
// Parts of a surface's fill a clear left to be written when the image is
// first read or drawn into: a surface cleared and then only resolved
// (copied as a clear of the destination) or cleared again never is.
inline constexpr u8 kPendingColour = 1;
inline constexpr u8 kPendingDepth = 2;
inline constexpr u8 kPendingStencil = 4;

struct HostTarget;
struct HostTexture {
  GLuint texture = 0;
  GLenum target = GL_TEXTURE_2D;
  TextureFormat format;
  u32 width = 0;  // level 0's
  u32 height = 0;
  u32 levels = 1;
  // Where level 0 of each image lies in guest memory.
  u32 address = 0;
  u32 pitch = 0;  // texels a row
  u32 image_bytes = 0;
  u32 images = 1;
  // A level's size; 0 past the last level.
  u32 LevelWidth(u32 level) const { return level < levels ? std::max(width >> level, 1u) : 0; }
  u32 LevelHeight(u32 level) const { return level < levels ? std::max(height >> level, 1u) : 0; }
  // The guest bytes it was last converted from. For an image the GPU wrote
  // (a resolve's destination), which the host image then holds, the guest's
  // bytes as the host image last took them in: where the guest's differ,
  // the processor wrote since (empty for depth, whose words are not read).
  std::vector<u8> kept;
  bool gpu_written = false;
  // The last resolve into it had a tiled header: its bytes are in a layout
  // nothing here writes.
  bool tiled = false;
  // A whole surface resolved into it whose image it has not copied yet:
  // copied when the texture is read or the surface is drawn into, handed
  // over when the surface is cleared whole first.
  HostTarget* copy_owed_by = nullptr;
  // By layer (slice or face), the last copy into it from a surface that
  // held one value, while nothing else has written the layer: the same
  // copy again (that value into the same rectangle of the same level)
  // writes nothing.
  std::vector<LayerFill> layer_fills;
  // The surface whose image it was owed changed while it held one value:
  // the texture holds that value (its one layer fill) and writes it into
  // its image when the image is first read or written in part, not before.
  bool fill_owed = false;
  // Resolves into it so far that changed its image; for a texture read
  // over another's resolved memory, the count of that one's it was
  // converted from.
  u64 resolves = 0;
  u64 converted_from = ~u64{0};
  u64 checked_frame = ~u64{0};
  // The guest write watch's look at which `kept` was last compared with
  // the guest's bytes (or taken from them): only pages written since can
  // differ.
  u64 seen_look = 0;
  u64 used_frame = 0;
};

// A colour or depth surface: the on-chip offset, size and format it was
// made with. The device's own back buffer has the offset kBackBuffer.
struct TargetKey {
  u32 edram_offset = 0;
  u32 width = 0;
  u32 height = 0;
  u32 format = 0;
  auto operator<=>(const TargetKey&) const = default;
};
inline constexpr u32 kBackBufferTarget = 0xFFFFFFFF;

struct HostTarget {
  GLuint texture = 0;
  GLenum internal = GL_RGBA8;
  bool depth = false;
  u32 width = 0;
  u32 height = 0;
  SurfaceFill fill;
  u8 pending = 0;
  // Textures a resolve of this whole surface still owes its image.
  std::vector<HostTexture*> copies_owed;
  u64 used_frame = 0;
};

// A guest buffer's data as the host keeps it converted, by its address,
// its size and the conversion its bytes take (element layout and stride,
// or index width): one address drawn two ways keeps two copies.
struct BufferKey {
  u32 address = 0;
  u32 size = 0;
  u64 plan = 0;
  auto operator<=>(const BufferKey&) const = default;
};
struct HostBuffer {
  GLuint buffer = 0;
  std::vector<u8> kept;  // the guest bytes the host copy was converted from
  // The range compared with the guest's bytes in the batch of operations
  // being carried out, in which guest memory does not change.
  u64 checked_batch = ~u64{0};
  u32 checked_from = 0;
  u32 checked_to = 0;
  u64 used_frame = 0;
};

struct ProgramEntry {
  GLuint program = 0;     // 0: failed to link
  u32 sampler_units = 0;  // texture units the program samples, pixel and vertex
  bool clip_distances = false;
  u64 used_frame = 0;
  u64 pixel_hash = 0;  // the pixel text's
  // The pixel registers read by a literal index (at most 64), and how many
  // programs were made from this pair for draws where some of them hold
  // zeros (ProgramFor).
  std::vector<u32> literal_registers;
  u32 zero_variants = 0;
  // The registers the pixel text declares (at most 64), the few values
  // they last held with the draws that found each, and the programs made
  // for values held often (ProgramFor).
  std::vector<u32> declared_registers;
  std::vector<std::pair<std::vector<float>, u32>> recent_values;
  u64 next_recent = 0;
  std::vector<std::pair<std::vector<float>, std::pair<u64, u64>>> value_variants;
};

// What a pixel shader is compiled with besides its text: registers read
// as literal zeros, or registers given as constants of the code.
struct FixedRegisters {
  std::vector<u32> zero;
  std::vector<u32> registers;
  std::vector<float> values;  // four a register
};

// A host object of a cache keyed by what it was made from, and the frame
// it was last used in: what the guest has not used for a while goes.
struct KeptObject {
  GLuint name = 0;
  u64 used_frame = 0;
};

struct ElementSwap {
  u32 offset = 0;
  u32 size = 0;
  u32 unit = 4;
  VertexElementFormat format;
  bool position = false;
};

// How one stream's vertices are converted: each element's units swapped
// into host order.
struct StreamPlan {
  std::vector<ElementSwap> elements;
  bool all_words = true;  // every element is of 32-bit units at a 4-byte offset

  u64 Key(u32 stride) const {
    u64 h = 0xCBF29CE484222325ull ^ stride;
    for (const ElementSwap& e : elements) {
      h = (h ^ (e.offset | e.size << 12 | e.unit << 24)) * 0x100000001B3ull;
    }
    return h;
  }
};

// The attribute setup of one vertex layout, and how each of its streams'
// vertices are converted.
struct VertexArray {
  GLuint vao = 0;
  std::vector<GpuVertexElement> elements;
  std::set<u32> streams;
  std::array<StreamPlan, 16> plans;
  std::array<std::tuple<GLuint, GLintptr, GLsizei>, 16> bindings{};
  GLuint element_buffer = 0;
  u64 used_frame = 0;
};

// A state table's slots as they stood at a call.
template <typename Key, size_t N>
struct StateCopy {
  std::array<std::optional<u32>, N> slots{};
  void Take(const gpu_state::StateTable<Key, N>& table) {
    for (size_t i = 0; i < N; ++i) slots[i] = table.Find(static_cast<Key>(i));
  }
  std::optional<u32> Find(Key key) const { return slots[static_cast<size_t>(key)]; }
  u32 ValueOr0(Key key) const { return Find(key).value_or(0); }
};

// What an operation reads of the runtime's state, and of the device
// record's registers, copied at the call: the game goes on changing them
// before the operation is carried out.
struct CallState {
  bool has_device = false;
  StateCopy<GpuRenderState, gpu_state::kRenderStateCount> render_states;
  u32 blend_control = 0;  // target 0's
  std::optional<GpuViewport> viewport;
  std::optional<GpuRect> scissor;
  std::array<u32, 4> render_targets{};
  u32 depth_stencil = 0;
  u32 back_buffer_width = 0;
  u32 back_buffer_height = 0;
  // The tiles' extent while predicated tiling is on, else 0.
  u32 tiling_width = 0;
  u32 tiling_height = 0;
};

// A draw's part: the state it draws with.
struct DrawState {
  // Of the units a program may sample.
  std::array<StateCopy<GpuSamplerState, gpu_state::kSamplerStateCount>, kTextureUnits> sampler_states;
  std::array<GpuFetchConstant, kGpuFetchSlotCount> fetch_constants{};
  // The constant groups marked since the last draw and their registers'
  // values, host floats, in the order of the marks (vertex, then pixel).
  u64 vertex_marks = 0;
  u64 pixel_marks = 0;
  std::vector<float> marked_groups;
  std::map<u32, GpuStreamBinding> streams;
  std::vector<GpuVertexElement> layout;  // the bound one, or the vertex shader's
  u32 index_buffer = 0;
  bool wide_indices = false;
  // A draw from memory's vertices and indices (the room they lie in is the
  // next such draw's), each empty when outside guest memory.
  std::vector<u8> memory_vertices;
  std::vector<u8> memory_indices;
  // The shaders' texts, kept only for a pair not yet handed over (the
  // back end keeps its program by the hashes).
  std::shared_ptr<const std::string> vertex_text;
  std::shared_ptr<const std::string> pixel_text;
};

// What a draw's states let it write.
struct DrawWrites {
  bool colour = true;
  bool depth_stencil = true;
};

// The rectangles of a clear that are taken; more are left out.
inline constexpr u32 kMostClearRects = 64;

// A resolve's guest words, read at the call.
struct ResolveOp {
  gpu_host::ResolveCall call;
  std::optional<GpuRect> source_rect;
  std::optional<GpuFetchConstant> dest;
  s32 dest_x = 0;
  s32 dest_y = 0;
  std::array<float, 4> clear_color{};
};

class Backend {
 public:
  ~Backend();
  // Runs `job` on the submission thread on behalf of the calling thread,
  // which OnThisThread then asks about; the operations queued before it
  // are carried out first. Every entry below but the queueing ones and
  // failure runs so. The caller holds the runtime's lock.
  template <typename F>
  void Submit(F&& job) {
    const std::thread::id caller = std::this_thread::get_id();
    const pthread_t caller_handle = pthread_self();
    submitter_.Run([&] {
      RunQueued();
      caller_ = caller;
      caller_handle_ = caller_handle;
      job();
    });
  }
  // Draws, clears and resolves are queued with what they read copied
  // (under the runtime's lock, on the calling thread) and carried out at
  // the next present or other entry, while the caller waits: one hand-over
  // a frame, and nothing of the game's runs beside the back end's reads of
  // guest memory.
  void QueueDraw(gpu_state::State& s, const gpu_host::DrawCall& draw);
  void QueueClear(gpu_state::State& s, u32 rect_count, u32 rects, u32 flags, u32 color, float depth, u32 stencil);
  void QueueResolve(gpu_state::State& s, const gpu_host::ResolveCall& resolve);
  // Queues the present and carries out the frame.
  void SubmitPresent(gpu_state::State& s, u32 texture, const GpuPresentRect* rect);
  // A fresh address space: what was queued read the last one.
  void DiscardQueued() { queued_count_ = 0; }
  static void Capture(const gpu_state::State& s, CallState& state);
  bool StartOwn(const GpuHostBackendOptions& options);
  bool StartLinked(tol::ui::HostGpuLink& link);
  void Stop();
  // The thread that started the back end ended: a link's context is let
  // go, as it would be were it current there (the window's system may then
  // delete it); its objects and the counts stay.
  void OwnerEnded();
  bool running() const { return running_; }
  // Whether the calling thread (within a job, the one it runs for) is the
  // one that started the back end, whose calls it draws.
  bool OnThisThread() const {
    return running_ && context_.current() && owner_ == (submitter_.OnIt() ? caller_ : std::this_thread::get_id());
  }

  // On the submission thread, the operations themselves.
  void Draw(const CallState& s, const DrawState& ds, const gpu_host::DrawCall& draw);
  void Clear(const CallState& s, std::span<const GpuRect> rects, u32 flags, u32 color, float depth, u32 stencil);
  void Resolve(const CallState& s, const ResolveOp& r);
  // `texture` 0: the back buffer; else `fetch` is its header's. Shown
  // through the ramp, none: the identity.
  void Present(const CallState& s, u32 texture, const GpuFetchConstant& fetch, const GpuPresentRect* rect,
               const GpuGammaRamp* ramp);
  void DropGuestObjects();
  // Lets go of the host objects of every cache the guest has not used for
  // kIdleFrames frames (at most once in that many).
  void LetGoOfIdleObjects();
  static constexpr u64 kIdleFrames = 600;
  // The counts, the kept host objects by cache and the skips, to the debug
  // log.
  void ReportCounts();

  GpuHostBackendStatus Report() const;
  std::optional<GpuHostPresentedFrame> ReadPresented();
  std::optional<GpuHostPresentedFrame> ReadSurface(const CallState& s, u32 surface);
  const std::string& failure() const { return failure_; }
  // Counts a skip; its first occurrence goes to the log at the default
  // level.
  void Skip(const std::string& cause);

 private:
  bool Prepare();
  // Deletes every host object and lets go of the context (on the
  // submission thread, where it is current); then forgets their names.
  void FreeHostObjects();
  void ForgetHostObjects();
  // Frees an image (a texture's or a surface's) and the framebuffers it is
  // attached to.
  void FreeImage(GLuint texture);
  // GL's errors, counted and the first logged: at the start and once a
  // frame (the present); after each draw, clear and resolve only while the
  // state calls are checked (tests), since on a driver that works on a
  // thread of its own each query waits for it.
  void CheckErrors(const char* where);
  void CheckCallErrors(const char* where) {
    if (check_state_calls_) CheckErrors(where);
  }

  // Queued operations, under the runtime's lock.
  struct QueuedOp {
    // kConstants: a draw of another thread, of which only the constant
    // groups it marked are taken.
    enum class Kind : u8 { kDraw, kConstants, kClear, kResolve };
    Kind kind = Kind::kDraw;
    CallState state;
    std::unique_ptr<DrawState> draw_state;
    gpu_host::DrawCall draw;
    std::vector<GpuRect> rects;
    u32 flags = 0;
    u32 color = 0;
    float depth = 0;
    u32 stencil = 0;
    ResolveOp resolve;
  };
  void RunQueued();
  // The operations queued are the first queued_count_; the others are kept
  // with their rooms (a draw's state among them) for the next, so that a
  // frame like the last allocates nothing.
  QueuedOp& NextOp(QueuedOp::Kind kind);
  std::vector<QueuedOp> queued_;
  size_t queued_count_ = 0;
  // Shader texts by hash, shared by the draws that carry them.
  struct KeptText {
    std::shared_ptr<const std::string> text;
    u64 used_frame = 0;
  };
  std::unordered_map<u64, KeptText> texts_;
  std::shared_ptr<const std::string> TextFor(std::string_view text, u64 hash);

  // Constants (gl_backend.cpp): the marked groups' values taken into the
  // host's registers.
  static void CaptureConstants(const GpuDevice& d, u64 vertex_marks, u64 pixel_marks, std::vector<float>& values);
  void TakeConstants(u64 vertex_marks, u64 pixel_marks, const std::vector<float>& values);
  void BindConstants(u32 alpha_function, float alpha_reference, bool alpha_test);
  // Render states (gl_backend.cpp); `rectangles` for a rectangle list.
  bool ApplyStates(const CallState& s, const ProgramEntry& program, const HostTarget& color, const HostTarget* depth,
                   bool rectangles);

  // Programs (gl_programs.cpp), the pixel shader compiled to test alpha by
  // the comparison given, none: no test.
  const ProgramEntry* ProgramFor(const gpu_host::DrawCall& draw, std::optional<u32> alpha_function);
  // A stage's GLSL: the test's translator's, else HostShaderForText's.
  std::optional<std::string> TranslationOf(HostShaderStage stage, std::string_view text, u64 hash);
  // `fixed`: what the draws it serves hold in some pixel registers.
  GLuint CompileStage(HostShaderStage stage, std::string_view text, u64 hash, std::optional<u32> alpha_function,
                      const FixedRegisters& fixed = {});
  // Links the pair; the entry's program 0 when it does not link.
  ProgramEntry LinkProgram(GLuint vertex, GLuint pixel, u64 vertex_hash, u64 pixel_hash);

  // Vertices (gl_vertices.cpp): binds the draw's vertex data and makes the
  // draw call; false (skip counted) when it cannot.
  bool DrawVertices(const DrawState& ds, const gpu_host::DrawCall& draw, GLenum mode);
  VertexArray* ArrayFor(const std::vector<GpuVertexElement>& elements);
  // The last layout drawn with and its array: consecutive draws mostly
  // share one.
  std::vector<GpuVertexElement> last_elements_;
  VertexArray* last_array_ = nullptr;
  GLuint QuadIndices(u32 quads);
  // The host copy of a guest buffer's bytes [0, size) converted by `plan`
  // (`convert` writes bytes [from, to) of them converted), brought up to
  // date where [from, to) changed; counted in the uploads.
  template <typename Convert>
  GLuint KeptBuffer(const BufferKey& key, const u8* guest, u32 from, u32 to, Convert convert);
  // Rooms of the conversions, kept from draw to draw.
  std::vector<u8> converted_;
  std::vector<std::array<u32, 3>> corner_order_;
  std::vector<std::vector<u8>> corner_vertices_;
  std::vector<u8> array_key_;
  // Batches of operations carried out (RunQueued), for the checks of guest
  // memory, which stands still within one.
  u64 batch_ = 0;

  // Textures (gl_textures.cpp).
  // The texture and sampler of each unit the program samples; false (skip
  // counted) when a texture cannot be had. Then bound.
  using TextureBindings = std::array<std::pair<GLuint, GLuint>, kTextureUnits>;
  // `color` and `depth`: the surfaces the draw draws into.
  bool TexturesFor(const DrawState& ds, u32 units, TextureBindings& bindings, const HostTarget* color,
                   const HostTarget* depth);
  void BindTextures(u32 units, const TextureBindings& bindings);
  HostTexture* TextureFor(const GpuFetchConstant& fetch, bool for_resolve);
  // Level 0 of each image from the guest's bytes, when they changed since
  // they were last converted.
  void ConvertFromGuest(HostTexture& t);
  // Whether the guest's bytes under the texture may differ from those it
  // keeps; then watched from now on, and the compare that follows counted
  // as of now.
  bool GuestMayDiffer(HostTexture& t);
  void UploadLevel0(HostTexture& t, const u8* guest);
  // A resolve is about to write the texture (`whole`: all of level 0).
  void BeginGpuWrite(HostTexture& t, bool whole);
  // Texels the processor wrote over a resolve's image since it was last
  // looked at (once a frame) go into the host image.
  void SeeGuestWrites(HostTexture& t);
  // Into packed_: level 0 of each image in the guest's layout, the host
  // image's texels where the processor has not written since the host
  // took the guest's bytes in, the guest's where it has. False, with
  // packed_ the guest's bytes, for a format nothing here reads back.
  bool MergedImage(HostTexture& t, const u8* guest);
  // An image the GPU wrote, given back to the guest's bytes before the
  // host lets go of it.
  void WriteBackToGuest(HostTexture& t);
  // Level 0 of each image of a depth texture from its words: the inverse
  // of DrawDepthWords.
  void UploadDepthWords(HostTexture& t, const u8* guest);
  std::vector<u8> packed_;  // room of the conversions
  std::vector<u32> depth_room_;
  // The guest ranges resolves wrote (on the host only), by the texture
  // that received them.
  void NoteResolved(const TextureKey& key, u64 bytes);
  const TextureKey* ResolvedOver(u32 address, u64 bytes) const;
  // The image a colour texture over a depth resolve's memory reads; none
  // when the two differ in more than the format.
  HostTexture* DepthWordsAsColour(const TextureKey& key, const TextureFormat& format, const TextureKey& writer);
  // The one value a depth texture's level 0 holds throughout, as the
  // surface whose whole resolve it owes or a fill left it; none when not
  // known.
  std::optional<SurfaceFill> HeldDepthFill(const HostTexture& depth) const;
  // `one_value`: the texture holds one value in every texel, which any
  // filter reads as that value: sampled by points, the cheapest filter.
  GLuint SamplerFor(const DrawState& ds, u32 unit, const GpuFetchConstant& fetch, bool one_value);
  // The colour surface whose image a texture still owed its whole resolve
  // is sampled in place, the copy made when the surface next changes (or
  // never, where a whole clear hands the texture the image); none where the
  // texture must be paid first (the surface holds one value, which the copy
  // fills in, or owes nothing).
  static const HostTarget* InPlaceImageOf(const HostTexture& t);
  // Whether every texel a colour texture's sampler can reach holds one
  // value (a fill copied over all of its one level), as far as known.
  static bool HoldsOneValue(const HostTexture& t);

  // Targets (gl_targets.cpp).
  HostTarget* TargetFor(const CallState& s, u32 surface, bool depth);
  // Owed resolves: the texture takes its copy (or its owed fill) now; the
  // surface, about to change (cleared whole or not), gives its image to the
  // textures owed it.
  void PayCopy(HostTexture& texture);
  void BeforeSurfaceChanges(HostTarget& target, bool cleared_whole);
  // The framebuffer of a pair of images; 0 when the host cannot draw into
  // them together (incomplete), which its callers skip.
  GLuint FramebufferFor(GLuint color, GLuint depth);
  static constexpr const char* kRefusedTargets = "a colour and depth surface the host cannot draw into together";
  // A draw's targets; false (skip counted) without a colour one. Then
  // bound, once what they owe is paid; false (skip counted) when the host
  // cannot draw into them.
  bool TargetsFor(const CallState& s, HostTarget** color, HostTarget** depth);
  // A surface the draw's states do not let it write keeps its fill.
  bool BindTargets(HostTarget& color, HostTarget* depth, const DrawWrites& writes);
  // Writes what the surfaces' clears left pending through the framebuffer
  // given (bound), or their own.
  void WritePending(GLuint framebuffer, HostTarget* color, HostTarget* depth);
  void WritePending(HostTarget& target);
  // What a clear leaves to remember: the fill of each part it cleared, none
  // for a part cleared only in part, which was written at once.
  struct ClearedParts {
    bool colour = false;
    bool depth = false;
    bool stencil = false;
    bool colour_whole = false;
    bool depth_whole = false;
  };
  // Clears the regions of the parts a clear takes in part at once, over
  // what the surfaces' earlier clears left.
  void ClearInPart(HostTarget* colour, HostTarget* depth_target, const ClearedParts& parts,
                   std::span<const Rect> regions, const float rgba[4], float depth_value, GLint stencil_value);
  static void RememberClear(HostTarget* color, HostTarget* depth_target, const ClearedParts& parts, const float rgba[4],
                            float depth, GLint stencil);

 public:
  // Copies by draws (gl_copies.cpp), by their pixel shaders.
  enum class CopyProgram : u8 { kColour, kDepthWordsFixed, kDepthWordsFloat, kPresent, kCount };

 private:
  // A rectangle of a 2-D image into a level and layer of another of the
  // same format.
  struct ImageCopy {
    GLuint source = 0;
    GLint x = 0;
    GLint y = 0;
    GLuint dest = 0;
    GLenum dest_target = GL_TEXTURE_2D;
    GLint level = 0;
    GLint layer = 0;  // slice or face
    GLint dx = 0;
    GLint dy = 0;
    GLsizei width = 0;
    GLsizei height = 0;
  };
  void MakeCopyPrograms();
  void FreeCopyPrograms();
  // The copy draws' host objects: made at the start, as many for the whole
  // run.
  u32 CopyObjectCount() const;
  void CopyImage(const ImageCopy& copy);
  // A copy out of a surface: a clear of the destination while the
  // surface holds one value, else a copy of its image (its pending clear
  // written first). False when it wrote nothing: the destination held what
  // the copy would leave.
  bool CopySurface(HostTarget& source, const ImageCopy& copy, HostTexture* dest = nullptr);
  // A rectangle of a layer of a level cleared to a surface's fill, in the
  // image itself.
  void ClearImage(GLuint image, GLint level, const Rect& rect, GLint layer, GLenum internal, const SurfaceFill& fill);
  // The words a depth image's resolve leaves, drawn into a colour texture
  // of its size; false when the draws cannot be made here.
  // `layer` of an array or cube image.
  bool DrawDepthWords(GLuint depth, GLenum internal, bool fixed, GLuint colour, u32 width, u32 height,
                      GLenum target = GL_TEXTURE_2D, GLint layer = 0);
  // The same words of a depth image that holds one value, `fill`, as a
  // fill of the colour texture; false when this cannot give what the draw
  // would (the draw is made then).
  bool FillDepthWords(HostTexture& words, GLenum depth_internal, const SurfaceFill& fill, bool fixed);
  void CopyDraw(CopyProgram which, GLuint source, GLint x, GLint y, const Rect& to);
  // The presented picture as the display shows it: `from` (in the source's
  // texels) scaled to the frame texture's `width` x `height` with the
  // filter, each channel through the gamma ramp.
  struct PresentDraw {
    GLuint source = 0;
    Rect from;
    GLuint dest = 0;
    u32 width = 0;
    u32 height = 0;
    bool linear = false;
    const GpuGammaRamp* ramp = nullptr;  // none: the identity
  };
  bool DrawPresented(const PresentDraw& p);
  std::array<GLuint, static_cast<size_t>(CopyProgram::kCount)> copy_programs_{};
  GLuint copy_vao_ = 0;
  GLuint copy_sampler_ = 0;
  // The present's: a linear sampler, and the ramp's entries as floats
  // with the ramp they were made from (none: the identity).
  GLuint linear_sampler_ = 0;
  GLuint ramp_buffer_ = 0;
  std::optional<GpuGammaRamp> ramp_held_;
  bool ramp_filled_ = false;
  GLuint copy_framebuffer_ = 0;

  bool running_ = false;
  std::thread::id owner_;
  std::thread::id caller_;  // of the job running
  pthread_t caller_handle_{};
  // Processor time, when the options ask for it: the game thread's clock
  // and the submission thread's, where they and the process's stood when
  // the back end started and at the last present, the back end's own (on
  // the submission thread) and, within it, the GPU's work by kind.
  bool timing_ = false;
  bool check_state_calls_ = false;
  bool refuse_target_pairs_ = false;
  clockid_t thread_clock_ = 0;
  double thread_start_ = 0;
  clockid_t submission_clock_ = 0;
  double submission_start_ = 0;
  double submission_at_present_ = 0;
  double process_start_ = 0;
  double backend_seconds_ = 0;
  std::array<double, 3> gpu_work_seconds_{};
  u64 clock_reads_ = 0;
  u64 timed_entries_ = 0;
  std::array<u64, 3> timed_gpu_work_{};
  double thread_at_present_ = 0;
  double process_at_present_ = 0;
  double ReadClock(clockid_t clock);

 public:
  // Adds the processor time of one back-end entry to its own.
  class Timed {
   public:
    explicit Timed(Backend& backend);
    ~Timed();

   private:
    Backend& b_;
    double start_ = 0;
  };
  // Adds the processor time of the GL calls within its scope to the GPU's
  // work of its kind: the calls that, on a GPU, only queue work for it, but
  // that the software rasterizer carries out (or begins: vertex shading and
  // binning of a draw, besides the driver's checks of the state drawn with)
  // on the calling thread.
  enum class GpuWork : u8 { kClear, kCopy, kDraw };
  class GpuWorkTimed {
   public:
    GpuWorkTimed(Backend& backend, GpuWork kind);
    ~GpuWorkTimed();

   private:
    Backend& b_;
    GpuWork kind_;
    double start_ = 0;
  };
  std::optional<GpuHostBackendOptions> armed;

 private:
  // Pass timing (gl_pass_timing.cpp), with the options' time_passes: each
  // piece of the GPU's work timed alone; at the present the frame's pieces
  // timed again as plain copies of as many pixels, and added to the means.
  void BeginPiece();
  void EndPiece(GpuWork kind);
  // The image and rectangle the piece being timed writes without a draw
  // (a copy call, a fill); else the bound framebuffer's and the state's.
  void NotePiece(GLuint image, const Rect& rect) {
    if (time_passes_) piece_written_ = {image, rect};
  }
  std::optional<std::pair<GLuint, Rect>> piece_written_;
  void EndTimedFrame();
  void FreePassTiming();
  struct TimedPiece {
    GpuWork kind = GpuWork::kDraw;
    std::string what;
    GLint image = 0;  // drawn into
    u32 width = 0;    // the image's
    u64 area = 0;     // a draw's: its viewport and scissor within the image
    u64 pixels = 0;   // written (a draw's samples)
    double seconds = 0;
    double cpu_seconds = 0;
  };
  // Times a plain copy of `pixels` pixels, as rows of `width`.
  std::pair<double, double> TimeReferenceCopy(u32 width, u64 pixels);
  bool time_passes_ = false;
  u32 piece_depth_ = 0;
  double piece_cpu_start_ = 0;
  std::array<GLuint, 2> piece_queries_{};  // time elapsed, samples passed
  std::vector<TimedPiece> frame_pieces_;
  std::vector<GpuHostPassTiming> pass_totals_;
  u64 timed_pass_frames_ = 0;
  // The plain copy's source and destination, grown to the largest piece.
  GLuint reference_source_ = 0;
  GLuint reference_dest_ = 0;
  u32 reference_width_ = 0;
  u32 reference_height_ = 0;

  GlContext context_;
  GlStateCache gl_;
  GlStreamRing ring_;
  GpuHostShaderTranslator translator_;
  std::string failure_;
  GLint uniform_alignment_ = 256;
  u64 frame_ = 0;

  // Shaders and programs by their texts' hashes.
  std::map<std::pair<int, u64>, KeptObject> shaders_;  // 0: no translation
  std::set<GLuint> clipping_shaders_;                  // vertex shaders that give clip distances
  std::map<std::pair<u64, u64>, ProgramEntry> programs_;
  std::map<std::vector<u8>, VertexArray> arrays_;  // by the layout's element bytes
  std::map<BufferKey, HostBuffer> buffers_;
  GLuint quad_indices_ = 0;
  u32 quad_index_count_ = 0;
  std::map<TextureKey, HostTexture> textures_;
  struct ResolvedRange {
    TextureKey key;
    u64 begin = 0;
    u64 end = 0;
  };
  std::vector<ResolvedRange> resolved_;
  std::map<std::array<u32, 8>, KeptObject> samplers_;
  std::map<TargetKey, HostTarget> targets_;
  std::map<std::pair<GLuint, GLuint>, KeptObject> framebuffers_;  // 0: the pair cannot be drawn into
  GLuint read_framebuffer_ = 0;
  GLuint write_framebuffer_ = 0;

  // The constant shadows as the host holds them, and whether they changed
  // since they were last bound.
  std::array<float, 1024> vertex_constants_{};
  std::array<float, 1024> pixel_constants_{};
  bool vertex_constants_changed_ = true;
  bool pixel_constants_changed_ = true;
  // The values of a draw's declared pixel registers (ProgramFor).
  std::vector<float> held_values_;
  // The draw-state block (host_shader_abi.h): the alpha test, and the
  // depth offset the last ApplyStates found.
  std::array<float, 8> draw_state_{};
  bool draw_state_bound_ = false;
  float clip_depth_offset_ = 0;

  // Presented frames: a ring of textures, each untouched until a later
  // present, and those retired by a change of size.
  struct FrameTexture {
    GLuint texture = 0;
    u32 width = 0;
    u32 height = 0;
    // The gamma ramp the picture is shown through that its texels do not
    // hold: the window's copy of the frame and its read-back apply it.
    std::optional<GpuGammaRamp> ramp;
  };
  std::array<FrameTexture, 3> frames_{};
  std::array<void*, 3> frame_fences_{};  // GLsync of each frame's hand-over, deleted when its slot comes round
  std::vector<std::pair<u64, GLuint>> retired_frames_;
  std::optional<u32> last_frame_;
  u64 presents_ = 0;

  // Counts.
  u64 draws_ = 0;
  u64 draws_at_present_ = 0;     // draws_ at the last present
  u64 draws_in_last_frame_ = 0;  // between the last two presents
  u64 gl_errors_ = 0;
  u64 vertex_uploads_ = 0;
  u64 texture_uploads_ = 0;
  u64 texture_bytes_compared_ = 0;
  u64 resolves_handed_over_ = 0;
  std::map<std::string, u64> skips_;
  size_t skips_logged_ = 0;

  // Last: it ends (joined) before the objects its jobs use go.
  SubmissionThread submitter_;
};

// The one back end (a process has one graphics device).
Backend& TheBackend();

// Byte swaps of guest units into host order.
void SwapWords(u8* to, const u8* from, size_t bytes, u32 unit);

}  // namespace gpu_gl
