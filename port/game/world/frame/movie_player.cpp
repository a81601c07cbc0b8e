/*
 * Finds a movie file by name, has the codec decode it into GPU textures and draws the result over
 * the whole output as one quad. Everything hangs on one shared MovieState, which Open fills and
 * Stop empties. Open gets the codec's description of its planes, adds a texture address and pitch
 * to each plane in use, and hands the description back before the first decode. After that
 * UpdateFrame carries each frame through a wait for the GPU, a decode, a draw and a step, in that
 * order. A zero movie handle, texture or shader slot means nothing is held there, and the cleanup
 * and reuse paths rely on that.
 */
#include "port/game/world/frame/movie_player.h"
#include "port/game/core/maths/float_to_int.h"

#include <array>
#include <cmath>
#include <string_view>

#include "platform/files/platform_files.h"
#include "platform/gpu/gpu_frame_calls.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/movie/media_override.h"
#include "platform/os/physical_memory.h"
#include "platform/shader/shader_compiler.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/system/system_services.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/world/frame/sound_step.h"
#include "port/game/world/resources/file_system.h"
#include "port/generated/default/port_addresses.h"

namespace {

// Kept in guest memory because Open passes the addresses of its findData and frameBuffers members,
// computed with offsetof, to the platform and the codec.
GuestGlobal<MovieState> g_movie("MovieState");

// The image's shader texts: colour from the planes on samplers 0 to 2 (and
// alpha from sampler 3), and the quad that passes position and texture
// coordinates through.
constexpr char kLumaChromaSource[] =
    "sampler2D lumaPlane : register(s0);\n"
    "sampler2D chromaRedPlane : register(s1);\n"
    "sampler2D chromaBluePlane : register(s2);\n"
    "float4 main(float2 uv : TEXCOORD0) : COLOR {\n"
    "  float y = 1.164 * (tex2D(lumaPlane, uv).x - 0.0625);\n"
    "  float cr = tex2D(chromaRedPlane, uv).x - 0.5;\n"
    "  float cb = tex2D(chromaBluePlane, uv).x - 0.5;\n"
    "  return float4(y + 1.596 * cr, y - 0.813 * cr - 0.391 * cb, y + 2.018 * cb, 1.0);\n"
    "}\n";
// Same conversion as the text above, with a fourth plane for alpha. A luma sample of 235/255 gives
// 1.164 * (0.9216 - 0.0625), about 1.0, and chroma samples of 0.5 add nothing, so that texel comes
// out white.
constexpr char kLumaChromaAlphaSource[] =
    "sampler2D lumaPlane : register(s0);\n"
    "sampler2D chromaRedPlane : register(s1);\n"
    "sampler2D chromaBluePlane : register(s2);\n"
    "sampler2D alphaPlane : register(s3);\n"
    "float4 main(float2 uv : TEXCOORD0) : COLOR {\n"
    "  float y = 1.164 * (tex2D(lumaPlane, uv).x - 0.0625);\n"
    "  float cr = tex2D(chromaRedPlane, uv).x - 0.5;\n"
    "  float cb = tex2D(chromaBluePlane, uv).x - 0.5;\n"
    "  return float4(y + 1.596 * cr, y - 0.813 * cr - 0.391 * cb, y + 2.018 * cb, tex2D(alphaPlane, uv).x);\n"
    "}\n";
// The position is not transformed here, which is why DrawQuad has to supply corners already in
// output pixels.
constexpr char kQuadSource[] =
    "float4 main(float4 p : POSITION, inout float2 uv : TEXCOORD0) : POSITION {\n"
    "  return p;\n"
    "}\n";
constexpr char kEntryName[] = "main";
constexpr char kPixelProfile[] = "ps_3_0";
constexpr char kVertexProfile[] = "vs_3_0";
// The path formats: the movie's name into the movie folder, then the file
// layer's base path and a separator in front, as the file layer joins its
// own paths.
constexpr std::string_view kMovieFolder = "movies\\";
constexpr std::string_view kMovieExtension = ".bik";
constexpr std::string_view kPathSeparator = "\\";

// Turns a literal into an array at compile time, so that it can be the initial value of a guest
// global. N counts the terminator, so it is copied too and the guest copies stay valid C strings.
template <size_t N>
constexpr std::array<char, N> ToArray(const char (&text)[N]) {
  std::array<char, N> bytes{};
  for (size_t i = 0; i < N; ++i) {
    bytes[i] = text[i];
  }
  return bytes;
}
constexpr auto kLumaChromaBytes = ToArray(kLumaChromaSource);
constexpr auto kLumaChromaAlphaBytes = ToArray(kLumaChromaAlphaSource);
constexpr auto kQuadBytes = ToArray(kQuadSource);
constexpr auto kEntryBytes = ToArray(kEntryName);
constexpr auto kPixelProfileBytes = ToArray(kPixelProfile);
constexpr auto kVertexProfileBytes = ToArray(kVertexProfile);
// The shader compiler takes guest addresses, so the texts, the entry name and the profiles each
// get a guest copy. The constexpr originals serve only for sizes and initial values.
const GuestGlobal<std::array<char, sizeof(kLumaChromaSource)>> g_luma_chroma("MovieLumaChromaShader", kLumaChromaBytes);
const GuestGlobal<std::array<char, sizeof(kLumaChromaAlphaSource)>> g_luma_chroma_alpha("MovieLumaChromaAlphaShader",
                                                                                        kLumaChromaAlphaBytes);
const GuestGlobal<std::array<char, sizeof(kQuadSource)>> g_quad("MovieQuadShader", kQuadBytes);
const GuestGlobal<std::array<char, sizeof(kEntryName)>> g_entry("MovieShaderEntry", kEntryBytes);
const GuestGlobal<std::array<char, sizeof(kPixelProfile)>> g_pixel_profile("MoviePixelProfile", kPixelProfileBytes);
const GuestGlobal<std::array<char, sizeof(kVertexProfile)>> g_vertex_profile("MovieVertexProfile", kVertexProfileBytes);

// The quad's constants of the image: the colour-scale vector, the corners
// in output pixels less half a pixel, and the texture coordinates.
constexpr std::array<be<f32>, 4> kQuadScale = {1.0f, 1.0f, 1.0f, 1.0f};
const GuestGlobal<std::array<be<f32>, 4>> g_quad_scale("MovieQuadScale", kQuadScale);
constexpr f32 kCornerInset = 0.5f;
constexpr f32 kCornerOrigin = -0.5f;
constexpr f32 kDepth = 0.0f;

constexpr u32 kOutOfMemory = 0x8007000E;
constexpr u32 kAddressModeClamp = 2;
constexpr u32 kFilterLinear = 1;
constexpr u32 kShaderSetupFlags = 258;

u32 Device() { return *DeviceInstance(); }
// Sampler 0 is the top bit of the low 32-bit word and later samplers go downwards: 0 gives
// 0x80000000 and 3 gives 0x10000000.
tol::u64 SamplerMask(u32 sampler) { return tol::u64{1} << (31 - sampler); }

// The volume as the codec's integer, the product in single precision.
s32 VolumeToInteger(f32 volume) { return TruncateToS32(volume * kMovieVolumeScale); }

// Appends a text to a guest buffer; false when it would not fit.
bool Append(u32 buffer, u32& length, std::string_view text) {
  // length leaves out the terminator, so the extra 1 reserves room for it and at most 259
  // characters fit. A refused text changes neither the buffer nor length.
  if (length + text.size() + 1 > kMoviePathCapacity) {
    return false;
  }
  for (char c : text) {
    Store<u8>(buffer + length++, static_cast<u8>(c));
  }
  // Terminated after every append, so the buffer is a complete string between calls. The next
  // append overwrites this zero, because length does not count it.
  Store<u8>(buffer + length, 0);
  return true;
}

// Gives a view of guest memory, not a copy, so it is good only while that memory stays unchanged.
// Address 0 reads as an empty text.
std::string_view TextAt(u32 address) {
  if (address == 0) {
    return {};
  }
  const char* p = Translate<const char>(address);
  size_t n = 0;
  // The bound stops the scan on a text with no terminator. Such a text comes back 260 characters
  // long, which Append then refuses as too long.
  while (n < kMoviePathCapacity && p[n] != '\0') {
    ++n;
  }
  return {p, n};
}

// The two path steps: the name into the movie folder, then the base path
// of the file layer in front. False when the path is too long.
bool BuildMoviePath(u32 name, u32 base, u32 first, u32 path) {
  u32 length = 0;
  Store<u8>(first, 0);
  if (!Append(first, length, kMovieFolder) || !Append(first, length, TextAt(name)) ||
      !Append(first, length, kMovieExtension)) {
    return false;
  }
  length = 0;
  Store<u8>(path, 0);
  return Append(path, length, TextAt(base)) && Append(path, length, kPathSeparator) &&
         Append(path, length, TextAt(first));
}

// Compiles one source text and stores the created shader in slot. The slot is written only on
// success, so after a failure it still reads as empty and a later CreateShaders tries it again.
bool CompileInto(be<u32>& slot, u32 source, u32 length, u32 profile, bool pixel) {
  // Four bytes of guest stack receive the address of the compiled code object.
  GuestStackFrame frame(4);
  if (ShaderCompilerCompileSource(source, length, 0, 0, g_entry.address(), profile, 0, frame.address(), 0, 0) !=
      kShaderCompileOk) {
    return false;
  }
  const u32 code = Load<u32>(frame.address());
  const u32 data = ShaderCompilerObjectData(code);
  const u32 size = ShaderCompilerObjectSize(code);
  const u32 shader = pixel ? GpuCreatePixelShader(Device(), data, size) : GpuCreateVertexShader(Device(), data, size);
  // Released only after the create call, because data points into this object, and before the
  // check, so that a failed create releases it as well.
  ShaderCompilerReleaseObject(code);
  if (shader == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Movie shader not created ({:#010x})", kOutOfMemory);
    return false;
  }
  slot = shader;
  return true;
}

}  // namespace

MovieState& Movie() { return g_movie.get(); }
u8& MoviePlayingFlag() { return Movie().playing; }

// Filled slots are kept, so repeated calls compile nothing new. The first failure skips the
// remaining compiles and releases all three slots, including any filled by an earlier call, so the
// set is either complete or empty.
bool MoviePlayer::CreateShaders() {
  MovieState& m = Movie();
  bool ok = true;
  if (m.lumaChromaShader == 0u) {
    // The length passed is sizeof less one, because the array size counts the terminator and the
    // source text does not.
    ok = CompileInto(m.lumaChromaShader, g_luma_chroma.address(), sizeof(kLumaChromaSource) - 1,
                     g_pixel_profile.address(), true);
  }
  if (ok && m.lumaChromaAlphaShader == 0u) {
    ok = CompileInto(m.lumaChromaAlphaShader, g_luma_chroma_alpha.address(), sizeof(kLumaChromaAlphaSource) - 1,
                     g_pixel_profile.address(), true);
  }
  if (ok && m.quadShader == 0u) {
    ok = CompileInto(m.quadShader, g_quad.address(), sizeof(kQuadSource) - 1, g_vertex_profile.address(), false);
  }
  if (!ok) {
    ReleaseShaders();
  }
  return ok;
}

// Zeroing each slot makes a second call do nothing and lets the next CreateShaders compile again.
void MoviePlayer::ReleaseShaders() {
  MovieState& m = Movie();
  for (be<u32>* slot : {&m.lumaChromaShader, &m.lumaChromaAlphaShader, &m.quadShader}) {
    if (*slot != 0u) {
      GpuResource::Release(*slot);
      *slot = 0;
    }
  }
}

// A texture here is two allocations: a header from the global allocator and page-aligned physical
// memory for the texels. On success the caller owns both and must free them separately. On failure
// neither is left behind and the three outputs are not written.
bool MoviePlayer::CreatePlaneTexture(u32 width, u32 height, be<u32>* texture, be<u32>* memory, be<u32>* pitch) {
  const u32 header = AllocatorA().Allocate(sizeof(GpuTextureHeader), 0);
  if (header == 0) {
    return false;
  }
  const u32 size = GpuInitTextureHeader(width, height, 1, 4, kPlaneTextureFormat, 0, 0, 0xFFFFFFFF, 0, header, 0, 0);
  // A size that would wrap when padded to the alignment fails here.
  const tol::u64 padded = (tol::u64{size} + kPlaneAlignment - 1) & ~tol::u64{kPlaneAlignment - 1};
  // Sizes round up to whole 4096-byte units, so 5000 becomes 8192. A size of 0xFFFFF001 pads to
  // 0x100000000, which only the 64-bit sum can hold, and is refused here. So is a size of zero.
  const u32 data = size != 0 && padded <= 0xFFFFFFFFull
                       ? PlatformAllocPhysical(static_cast<u32>(padded), 0xFFFFFFFF, kPlaneAlignment, 4)
                       : 0u;
  if (data == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Movie plane of {}x{} not allocated", width, height);
    AllocatorA().Free(header);
    return false;
  }
  GpuRelocateResourceHeader(header, data);
  *texture = header;
  *memory = data;
  *pitch = GpuInitResourceHeaderDefault(header);
  GpuTextureReleaseData(data, static_cast<u32>(padded));
  return true;
}

// Makes the textures for each frame-buffer set the codec asked for, up to the sets MovieState has
// room for. If one fails, those already made are freed, so the caller has only the movie to close.
bool MoviePlayer::CreateFrameTextures() {
  MovieState& m = Movie();
  BinkFrameBuffers& d = m.frameBuffers;
  const s32 count = d.setCount;
  for (s32 s = 0; s < count && s < static_cast<s32>(kBinkFrameBufferSets); ++s) {
    MoviePlaneSet& set = m.planes[s];
    BinkPlane* planes[4] = {&d.sets[s].luma, &d.sets[s].chromaRed, &d.sets[s].chromaBlue, &d.sets[s].alpha};
    // All four slots are cleared before the first allocation, so that a failure partway through
    // the set leaves FreeFrameTextures with no stale entries to free.
    for (u32 p = 0; p < 4; ++p) {
      set.textures[p] = 0;
      set.memory[p] = 0;
    }
    for (u32 p = 0; p < 4; ++p) {
      // A plane the codec does not want keeps a zero texture. For plane 3, DrawQuad takes that
      // zero to mean the movie has no alpha.
      if (planes[p]->allocate == 0) {
        continue;
      }
      const bool chroma = p == 1 || p == 2;
      const u32 width = chroma ? d.chromaWidth : d.lumaWidth;
      const u32 height = chroma ? d.chromaHeight : d.lumaHeight;
      be<u32> memory = 0;
      be<u32> pitch = 0;
      if (!CreatePlaneTexture(width, height, &set.textures[p], &memory, &pitch)) {
        FreeFrameTextures();
        return false;
      }
      set.memory[p] = memory;
      // The codec writes straight into the texture's memory, so it must use the pitch the texture
      // header gives. That can exceed the plane's width, since rows are padded.
      planes[p]->buffer = memory;
      planes[p]->pitch = pitch;
    }
  }
  return true;
}

// The texture slot decides whether there is anything to free, and its memory entry is filled along
// with it. Both are cleared, so the function can be called at any time, with or without a movie.
void MoviePlayer::FreeFrameTextures() {
  for (MoviePlaneSet& set : Movie().planes) {
    for (u32 p = 0; p < 4; ++p) {
      if (set.textures[p] != 0u) {
        PlatformFreePhysical(set.memory[p]);
        AllocatorA().Free(set.textures[p]);
        set.textures[p] = 0;
        set.memory[p] = 0;
      }
    }
  }
}

u32 MoviePlayer::Open(u32 name, bool media_override) {
  MovieState& m = Movie();
  // A second open closes the first movie rather than losing its handle,
  // textures and override.
  if (m.movie != 0u) {
    Stop();
  }
  // Recorded after the Stop above, which reads the earlier open's flag to decide whether there is
  // an override to end.
  m.mediaOverride = media_override ? 1 : 0;
  if (media_override) {
    PlatformBeginMediaOverride();
  }
  // Stop leaves these two bytes as they were, so each open clears them. HasShownFrame then answers
  // for the new movie only.
  m.frameShown = 0;
  m.paused = 0;
  CreateShaders();

  // Movies are found through the file layer's base path; the game makes the
  // layer before anything can play.
  const u32 layer = FileSystemInstance();
  const u32 base = layer != 0 ? u32{FileSystem::At(layer).base.basePath} : 0u;
  if (base == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Movie {}: there is no file layer to find it through", TextAt(name));
    return 0;
  }
  // One guest block of 520 bytes holds both path buffers, first at offset 0 and path at offset
  // 260.
  GuestStackFrame frame(2 * kMoviePathCapacity);
  const u32 first = frame.address();
  const u32 path = first + kMoviePathCapacity;
  if (!BuildMoviePath(name, base, first, path)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Movie {}: its path is too long", TextAt(name));
    return 0;
  }
  const u32 find_data = g_movie.address() + offsetof(MovieState, findData);
  // Looks the file up before the codec is involved, so a missing movie ends the open without a
  // codec handle to close.
  m.findHandle = PlatformFindFirstFile(path, find_data);
  if (m.findHandle == kInvalidHandleValue) {
    return 0;
  }
  PlatformCloseHandle(m.findHandle);

  m.movie = BinkOpenMovie(path, kMovieOpenFlags);
  BinkSetTrackVolume(m.movie, 0, VolumeToInteger(m.volume));
  if (m.movie == 0u) {
    // The codec refused the file: nothing will play, so the open fails
    // rather than reporting a movie that never finishes.
    return 0;
  }
  // The next three calls depend on their order. This one fills in the plane sizes and which planes
  // are wanted, CreateFrameTextures adds buffers and pitches, and BinkAttachOutput hands the
  // finished description back.
  BinkGetFrameBuffers(m.movie, &m.frameBuffers);
  if (!CreateFrameTextures()) {
    // Without its textures the movie cannot be shown: it is closed and the
    // open fails.
    BinkCloseMovie(m.movie);
    // Cleared so that UpdateFrame does nothing and the next Open does not try to stop a movie that
    // is already closed.
    m.movie = 0;
    return 0;
  }
  BinkAttachOutput(m.movie, g_movie.address() + offsetof(MovieState, frameBuffers));
  m.playing = 1;
  return 1;
}

// Can be called with no movie open: empty texture and shader slots are skipped, and an override is
// ended only if the last open asked for one. The shaders go too, so every open after a Stop
// compiles them again.
void MoviePlayer::Stop() {
  MovieState& m = Movie();
  if (m.mediaOverride != 0) {
    PlatformEndMediaOverride();
    m.mediaOverride = 0;
  }
  FreeFrameTextures();
  BinkCloseMovie(m.movie);
  m.movie = 0;
  ReleaseShaders();
  m.playing = 0;
}

// Waits until the GPU has finished with the set about to be decoded into, since decoding earlier
// could overwrite texels that a previous draw still reads.
void MoviePlayer::PrepareNextFrameBuffer() {
  MovieState& m = Movie();
  const s32 count = m.frameBuffers.setCount;
  s32 next = m.frameBuffers.currentSet + 1;
  // Wraps to set 0 past the last set or when the next set has no luma texture. With two sets, a
  // current set of 1 gives 2, which becomes 0.
  if (next < 0 || next >= count || next >= static_cast<s32>(kBinkFrameBufferSets) || m.planes[next].textures[0] == 0u) {
    next = 0;
  }
  const u32 luma = m.planes[next].textures[0];
  if (luma != 0) {
    // The luma texture's fence stands for the whole set, because DrawQuad binds the planes of a
    // set for the same draw.
    GpuWaitForFence(Device(), Translate<GpuResource>(luma)->fence);
  }
}

void MoviePlayer::UpdateFrame() {
  const u32 movie = Movie().movie;
  if (movie == 0) {
    return;
  }
  // The next frame is not due yet, so the picture already decoded is drawn again. The output is
  // therefore redrawn on every call while a movie is open.
  if (BinkShouldWait(movie) != 0) {
    Draw();
    return;
  }
  PrepareNextFrameBuffer();
  BinkDecodeFrame(movie);
  // Catches up by decoding late frames without drawing them. If playback is two frames late at
  // frame 10, frames 10, 11 and 12 are decoded and only 12 is drawn.
  while (BinkIsBehind(movie) != 0) {
    BinkStepFrame(movie);
    BinkDecodeFrame(movie);
  }
  Draw();
  // Stepping comes after the draw, so the codec's frame number already names the next frame on
  // return. The step after the last frame is what lets IsFinished become true.
  BinkStepFrame(movie);
}

void MoviePlayer::Draw() {
  Movie().frameShown = 1;
  const u32 system = GetSystemServices();
  // Without system services the size is 0 by 0. All four corners then meet at -0.5 and the quad
  // covers no pixel.
  const s32 width = system != 0 ? GuestVirtualCall<s32>(system, system_slot::kGetScreenWidth) : 0;
  const s32 height = system != 0 ? GuestVirtualCall<s32>(system, system_slot::kGetScreenHeight) : 0;
  DrawQuad(width, height);
}

void MoviePlayer::DrawQuad(s32 width, s32 height) {
  const MovieState& m = Movie();
  const u32 device = Device();
  // Clamping keeps linear filtering at the picture's edges from mixing in texels of the opposite
  // edge. Sampler 3 is set up even when there is no alpha plane to bind to it.
  for (u32 s = 0; s < 4; ++s) {
    GpuSetSamplerMagFilter(device, s, kFilterLinear);
    GpuSetSamplerMinFilter(device, s, kFilterLinear);
    GpuSetSamplerAddress(device, s, kAddressModeClamp, kAddressModeClamp, kAddressModeClamp);
  }
  s32 current = m.frameBuffers.currentSet;
  if (current < 0 || current >= static_cast<s32>(kBinkFrameBufferSets)) {
    current = 0;
  }
  const MoviePlaneSet& set = m.planes[current];
  for (u32 s = 0; s < 3; ++s) {
    GpuSetTexture(device, s, set.textures[s], SamplerMask(s));
  }
  // With depth test and writes off, the quad covers what was drawn before it and leaves the depth
  // buffer unchanged.
  GpuSetDepthTestEnable(device, 0);
  GpuSetDepthWriteEnable(device, 0);
  GpuSetCullMode(device, 0);
  GpuSetDeviceModeFlag(device, 0);
  GpuSetShaderFloatConstants(device, 0, g_quad_scale.address(), 1, GpuConstantGroupDirtyBit(0));
  GpuSetShaderSetup(device, kShaderSetupFlags);
  GpuSetVertexShader(device, m.quadShader);
  // The alpha texture alone selects the path: blended with the four-plane shader, or opaque with
  // the three-plane one.
  const bool alpha = set.textures[3] != 0u;
  if (alpha) {
    GpuSetTexture(device, 3, set.textures[3], SamplerMask(3));
    GpuSetPixelShader(device, m.lumaChromaAlphaShader);
    GpuSetDeviceModeFlag(device, 1);
    GpuSetSrcBlend(device, gpu_blend::kSourceAlpha);
    GpuSetDestBlend(device, gpu_blend::kInverseSourceAlpha);
  } else {
    GpuSetPixelShader(device, m.lumaChromaShader);
    GpuSetDeviceModeFlag(device, 0);
  }
  // Four corners of five floats (x, y, z, u, v), spanning the output.
  const f32 right = static_cast<f32>(width) - kCornerInset;
  // An output 720 high runs from -0.5 to 719.5, exactly 720 pixels. Pixel centres lie on whole
  // numbers, so the half-pixel shift lines texels up with pixels.
  const f32 bottom = static_cast<f32>(height) - kCornerInset;
  const f32 corners[4][5] = {{kCornerOrigin, kCornerOrigin, kDepth, 0.0f, 0.0f},
                             {right, kCornerOrigin, kDepth, 1.0f, 0.0f},
                             {kCornerOrigin, bottom, kDepth, 0.0f, 1.0f},
                             {right, bottom, kDepth, 1.0f, 1.0f}};
  GuestStackFrame frame(sizeof(corners));
  auto* vertices = frame.as<be<f32>>();
  // Copied value by value, because guest floats are big-endian. The corners go top left, top
  // right, bottom left, bottom right, the order a triangle strip needs to form a rectangle, and
  // each vertex takes 5 * 4 = 20 bytes.
  for (u32 v = 0; v < 4; ++v) {
    for (u32 i = 0; i < 5; ++i) {
      vertices[v * 5 + i] = corners[v][i];
    }
  }
  GpuDrawPrimitiveFromMemory(device, kGpuPrimitiveTriangleStrip, 4, frame.address(), 20);
  // Unbinds exactly the samplers bound above, so the device does not go on naming plane textures
  // that Stop later frees.
  for (u32 s = 0; s < (alpha ? 4u : 3u); ++s) {
    GpuSetTexture(device, s, 0, SamplerMask(s));
  }
  // Left at 1 on both paths, so later drawing starts from the same mode whether or not the movie
  // had alpha.
  GpuSetDeviceModeFlag(device, 1);
}

// The byte only answers IsPaused. UpdateFrame does not read it, so holding the picture is left to
// the codec, and UpdateFrame goes on drawing meanwhile.
void MoviePlayer::Pause() {
  Movie().paused = 1;
  BinkSetPaused(Movie().movie, 1);
}

void MoviePlayer::Resume() {
  Movie().paused = 0;
  BinkSetPaused(Movie().movie, 0);
}

// Finishing does not clear playing or close the movie; the caller must still call Stop. With no
// movie open the answer is false.
bool MoviePlayer::IsFinished() {
  const u32 movie = Movie().movie;
  return movie != 0 && BinkGetCurrentFrame(movie) >= BinkGetFrameCount(movie);
}

u8 MoviePlayer::IsPlaying() { return Movie().playing; }
u8 MoviePlayer::IsPaused() { return Movie().paused; }
u8 MoviePlayer::HasShownFrame() { return Movie().frameShown; }
// Nothing is passed to the codec here, so a movie already open keeps its track volume until the
// next Open.
void MoviePlayer::SetVolume(f32 volume) { Movie().volume = volume; }

// With no sound service the engine word is 0, and the codec is still given the audio opener along
// with that 0.
u32 MoviePlayer::InstallSoundOutput() {
  const u32 service = SoundServiceInstance();
  const u32 engine = service != 0 ? Load<u32>(service + kSoundServiceEngineWord) : 0u;
  return BinkSetSoundOutput(BinkOpenAudioOutput, engine);
}

void MoviePlayer::NoOperation() {}
u32 MoviePlayer::AnswerOne() { return 1; }
// Binds both functions to fixed guest addresses, so that calls through guest function tables reach
// them.
GUEST_FUNCTION(orv::addr::kMoviePlayerNoOperation, MoviePlayer::NoOperation);
GUEST_FUNCTION(orv::addr::kMoviePlayerAnswerOne, MoviePlayer::AnswerOne);
