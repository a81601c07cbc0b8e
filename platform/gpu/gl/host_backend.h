#pragma once

// The graphics runtime's host back end: the game's draws, clears, resolves
// and presents carried out through OpenGL 4.5 core, with the state the
// device record and the runtime's setters hold at the call. The runtime
// calls it under its lock, on the game's thread. Draws, clears and
// resolves are queued with copies of what they read that the game may
// change (the state, the marked constants, the rectangles and vertices in
// guest memory) and carried out at the present, or at any other entry, on
// the back end's submission thread, where its context is current, while
// the calling thread waits: the GL work, the driver's and the software
// rasterizer's, is off the game's processor time, and guest memory is read
// while the game stands still. Calls of another thread than the one that
// started it are skipped.
//
// It starts by itself when the device is made while the current GPU system
// offers an OpenGL link (the window then shows the presented frames); tests
// and benchmarks turn it on with GpuHostBackendEnable, which makes an own
// surfaceless context on Mesa's software rasterizer. Off, the runtime draws
// nothing, as before.
//
// What cannot be drawn is skipped, counted by cause and reported once per
// cause at the default (info) level; the counts go to the debug log as
// frames go by.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/types.h"
#include "platform/gpu/gpu_types.h"
#include "platform/shader/translate/shader_translator.h"

namespace gpu_state {
struct State;
}

// A shader stage's GLSL for the text the stand-in compiler kept, made to
// the conventions of platform/shader/translate/host_shader_abi.h; none when
// the text has no translation.
using GpuHostShaderTranslator =
    std::function<std::optional<std::string>(HostShaderStage stage, std::string_view text, std::string_view name)>;

struct GpuHostBackendOptions {
  // Rasterizer threads of the software rasterizer.
  tol::u32 rasterizer_threads = 2;
  // Mesa's shader cache folder; empty: Mesa's own.
  std::filesystem::path shader_cache;
  // The shader translation; none: HostShaderForText's.
  GpuHostShaderTranslator translator;
  // Counts processor time: the back end's at each entry and within it the
  // GPU's work around each such GL call (on the submission thread), the
  // game's thread's, the submission thread's and the process's at each
  // present. Each count reads a thread's clock, a system call here (about a
  // microsecond), so only benchmarks ask.
  bool count_processor_time = false;
  // Benchmarks: each piece of the GPU's work (a draw, a clear, a copy) is
  // timed alone, the rasterizer having finished what came before it, by a
  // GL timer query and by the submission thread's processor time (with
  // LP_NUM_THREADS=0 the rasterizer's work is that thread's), its pixels
  // counted by a samples query; at each present the same pixels are timed
  // again as a plain textured copy. Slow: each piece waits for the
  // rasterizer.
  bool time_passes = false;
  // Tests: every GL state call is checked against what GL holds then (a
  // query per state, so slow).
  bool check_state_calls = false;
  // Tests: the host takes no colour and depth surface pair as complete, as
  // a driver may refuse a pair of formats it cannot draw into together.
  bool refuse_target_pairs = false;
};

// Turns the back end on with its own context (on the submission thread),
// drawing the calls of the calling thread (which must be the game's). False, with the reason in
// GpuHostBackendFailure(), when no OpenGL 4.5 core context can be had.
bool GpuHostBackendEnable(const GpuHostBackendOptions& options = {});
// Arms the back end instead: it makes its own context when a thread next
// makes the graphics device (the game's, in the program), and draws that
// thread's calls. For a program whose GPU system has no link.
void GpuHostBackendArm(const GpuHostBackendOptions& options = {});
// Turns it off and lets go of every host object and of the context.
void GpuHostBackendDisable();
bool GpuHostBackendActive();
std::string GpuHostBackendFailure();

// With time_passes: one pass of the frames (the draws in a row into one
// target), or one clear or copy, as the mean over the last frames that
// made the same in the same order.
struct GpuHostPassTiming {
  std::string what;  // kind, target size and format, the first pixel shader's hash
  bool pass = false;
  tol::u32 draws = 0;
  double pixels = 0;        // a pass's: its draws' largest viewport within the target
  double written = 0;       // written (a pass's samples)
  double seconds = 0;       // the timer queries'
  double cpu_seconds = 0;   // the submission thread's processor time
  double copy_seconds = 0;  // a plain textured copy of `pixels` pixels
  double copy_cpu_seconds = 0;
};

// What the back end did, for tests and the debug log.
struct GpuHostBackendStatus {
  tol::u64 draws = 0;                // draws made on the host
  tol::u64 draws_in_last_frame = 0;  // of them, between the last two presents
  tol::u64 gl_errors = 0;            // GL errors seen after the back end's calls
  tol::u64 state_calls = 0;          // GL state calls made (each one changed something)
  // With check_state_calls: calls that set what GL held already, and
  // states the back end took to be set that GL did not hold.
  tol::u64 redundant_state_calls = 0;
  tol::u64 stale_states = 0;
  tol::u64 presents = 0;
  tol::u64 vertex_uploads = 0;   // bytes of cached vertex and index data converted again
  tol::u64 texture_uploads = 0;  // textures converted again
  // Bytes of textures' guest data compared with what the host converted
  // them from.
  tol::u64 texture_bytes_compared = 0;
  // Resolves of a whole colour surface that cleared it after and handed
  // its image to the texture instead of copying it.
  tol::u64 resolves_handed_over = 0;
  std::map<std::string, tol::u64> skips;  // draws and operations skipped, by cause
  std::string renderer;
  // Processor time, when the options count it, each since the back end
  // started: the back end's entries on the submission thread, all told;
  // within them the GL calls that carry out the GPU's work there (the
  // software rasterizer clears, copies, and shades and bins a draw's
  // vertices on the calling thread, after the driver's checks of the state
  // it draws with), by kind; the game's thread all told (the hand-off of
  // each call included) and the submission thread all told, as they stood
  // at the last present; the process's other threads (the software
  // rasterizer's among them). The clock reads that made the counts are in
  // them.
  double backend_cpu_seconds = 0;
  double gpu_clear_cpu_seconds = 0;
  double gpu_copy_cpu_seconds = 0;
  double gpu_draw_cpu_seconds = 0;
  double game_thread_cpu_seconds = 0;
  double submission_thread_cpu_seconds = 0;
  double other_threads_cpu_seconds = 0;
  tol::u64 clock_reads = 0;
  tol::u64 timed_entries = 0;  // back-end entries counted as shares
  // GL calls of the GPU's work counted, by kind.
  tol::u64 timed_clears = 0;
  tol::u64 timed_copies = 0;
  tol::u64 timed_draws = 0;
  // With time_passes: the last frames' pieces, and how many frames they
  // are the mean of.
  std::vector<GpuHostPassTiming> passes;
  tol::u64 timed_pass_frames = 0;
};
GpuHostBackendStatus GpuHostBackendReport();

// The last presented frame as the host shows it: RGBA bytes, rows from the
// top. None before the first present.
struct GpuHostPresentedFrame {
  tol::u32 width = 0;
  tol::u32 height = 0;
  std::vector<tol::u8> rgba;
  tol::u64 serial = 0;
};
std::optional<GpuHostPresentedFrame> GpuHostBackendReadPresented();
// One surface's pixels as drawn so far (the colour target bound to the
// runtime's render target 0 when `surface` is 0), RGBA rows from the top.
std::optional<GpuHostPresentedFrame> GpuHostBackendReadSurface(tol::u32 surface);

// The runtime's side: what it hands over at each operation.
namespace gpu_host {

enum class DrawSource : tol::u8 { kStreams, kIndexedStreams, kMemory, kIndexedMemory };

struct DrawCall {
  tol::u32 primitive = 0;
  DrawSource source = DrawSource::kStreams;
  tol::u32 first = 0;  // streams: first vertex; indexed streams: first index
  tol::u32 count = 0;  // vertices, or indices
  tol::s32 base_vertex = 0;
  // From memory: vertex data at `data` of `stride` bytes a vertex (indexed:
  // from vertex `first_vertex` on, `vertex_count` of them), indices at
  // `index_data`.
  tol::u32 data = 0;
  tol::u32 stride = 0;
  tol::u32 first_vertex = 0;
  tol::u32 vertex_count = 0;
  tol::u32 index_data = 0;
  bool index_32 = false;
  // The bound shaders' kept texts; a shader without a text is console
  // microcode (or none bound).
  std::string_view vertex_text = {};
  std::string_view pixel_text = {};
  tol::u64 vertex_hash = 0;
  tol::u64 pixel_hash = 0;
};

// Quick check the runtime makes before it gathers anything.
bool On();
void DeviceCreated(gpu_state::State& s);
void Draw(gpu_state::State& s, const DrawCall& draw);
void Clear(gpu_state::State& s, tol::u32 rect_count, tol::u32 rects, tol::u32 flags, tol::u32 color, tol::f32 depth,
           tol::u32 stencil);
struct ResolveCall {
  tol::u32 flags = 0;
  tol::u32 source_rect = 0;  // guest GpuRect, 0: the whole surface
  tol::u32 dest_texture = 0;
  tol::u32 dest_point = 0;  // guest {x, y} s32, 0: the origin
  tol::u32 level = 0;
  tol::u32 slice = 0;
  tol::u32 clear_color = 0;  // guest four floats, 0: zero
  tol::f32 clear_depth = 0;
  tol::u32 clear_stencil = 0;
};
void Resolve(gpu_state::State& s, const ResolveCall& resolve);
void Present(gpu_state::State& s, tol::u32 texture, const GpuPresentRect* rect);
// A fresh address space: everything keyed by guest addresses goes.
void RuntimeReset();

}  // namespace gpu_host
