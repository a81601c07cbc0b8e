#pragma once

// The movie player: one movie at a time, decoded by the movie codec straight
// into plane textures the player allocates (luma, two chroma planes and an
// optional alpha plane per frame-buffer set) and drawn each frame as a
// full-screen quad whose pixel shader turns the planes into colour. Its
// state is a set of global words; it owns three shaders, the plane textures
// and the codec's movie handle.

#include <type_traits>

#include "platform/movie/platform_movie.h"
#include "port/generated/default/orvendrake_pch.h"

// The textures of one frame-buffer set: luma, first chroma, second chroma
// and alpha, with the physical address of each one's data.
struct MoviePlaneSet {
  be<u32> textures[4];
  be<u32> memory[4];
};
static_assert(sizeof(MoviePlaneSet) == 32);

struct MovieState {
  u8 playing;                                  // +0: from a successful open until Stop
  u8 paused;                                   // +1
  u8 frameShown;                               // +2: cleared by an open, set by every draw
  u8 mediaOverride;                            // +3: the last open's second argument
  be<u32> movie;                               // +4: the codec's handle, 0 when none is open
  be<f32> volume;                              // +8: read at each open
  BinkFrameBuffers frameBuffers;               // +12
  MoviePlaneSet planes[kBinkFrameBufferSets];  // +132
  be<u32> lumaChromaShader;                    // +196
  be<u32> lumaChromaAlphaShader;               // +200
  be<u32> quadShader;                          // +204
  be<u32> findHandle;                          // +208
  u8 findData[320];                            // +212
};
static_assert(offsetof(MovieState, frameBuffers) == 12 && offsetof(MovieState, planes) == 132);
static_assert(std::is_trivially_copyable_v<MovieState>);

MovieState& Movie();

namespace MoviePlayer {
// Opens and starts the movie of that name: 1 when it plays, 0 when the
// file is missing, the codec refuses it or its textures cannot be made.
u32 Open(u32 name, bool media_override);
void Stop();
// Once per frame from the full render path: decodes when a frame is due and
// draws the current frame.
void UpdateFrame();
void Pause();
void Resume();
bool IsFinished();
u8 IsPlaying();
u8 IsPaused();
u8 HasShownFrame();
void SetVolume(f32 volume);
u32 InstallSoundOutput();

bool CreateShaders();
void ReleaseShaders();
bool CreateFrameTextures();
bool CreatePlaneTexture(u32 width, u32 height, be<u32>* texture, be<u32>* memory, be<u32>* pitch);
void FreeFrameTextures();
void PrepareNextFrameBuffer();
void Draw();
void DrawQuad(s32 width, s32 height);
// Reached only through function tables: the module's four operations that
// do nothing share one body, and one answers 1.
void NoOperation();
u32 AnswerOne();
}  // namespace MoviePlayer

// Non-zero while a movie plays.
u8& MoviePlayingFlag();

// Constants of the game image.
inline constexpr u32 kMovieOpenFlags = 1024;
inline constexpr f32 kMovieVolumeScale = 32768.0f;
inline constexpr u32 kPlaneTextureFormat = 0x04900002;
inline constexpr u32 kPlaneAlignment = 4096;
// The longest movie path the player builds, with its terminator.
inline constexpr u32 kMoviePathCapacity = 260;
