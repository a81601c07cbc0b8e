#pragma once

// A local user's gamer picture as a 64 x 64 texture: ten records at
// 0x830821B0, each reading one user's picture with one platform request
// and binding the finished texture to a texture widget found by its key.
// The record holds the image record the widget then points at.

#include <type_traits>

#include "kit/system/xam_user.h"
#include "port/game/world/ui/ui_texture_index.h"
#include "port/generated/default/orvendrake_pch.h"

struct GamerPicture {
  be<u32> state;                     // +0
  be<u32> texture;                   // +4: TextureRecord, 0 for none
  u8 inFlight;                       // +8: 1 while the read runs
  u8 padding9[3];                    // +9
  tol::kernel::XOVERLAPPED request;  // +12
  be<u32> widgetKey;                 // +40: the widget bound last
  be<f32> corners[8];                // +44: (low, low), (high, low), (high, high), (low, high)
  be<u32> cleared;                   // +76: 0 once bound
  UiSpriteRecord image;              // +80: what the bound widget draws

  static constexpr u32 kTable = 0x830821B0;
  static constexpr u32 kSlotCount = 10;
  static constexpr u32 kEmpty = 0;
  static constexpr u32 kLoading = 1;
  static constexpr u32 kReady = 2;
  // Asked again while loading.
  static constexpr u32 kSuperseded = 3;
  static constexpr u32 kSide = 64;
  static constexpr u32 kTextureFormat = 0x18280086;
  // The whole texture, from corner to corner.
  static constexpr f32 kLow = 0.0f;
  static constexpr f32 kHigh = 1.0f;

  static GamerPicture& At(u32 picture) { return *Translate<GamerPicture>(picture); }
  // Record n's address; 0 for one past the table.
  static u32 Slot(u32 n) { return n < kSlotCount ? kTable + n * static_cast<u32>(sizeof(GamerPicture)) : 0u; }

  static void Construct(u32 picture);
  // Forgets the texture and the read without releasing either.
  static void Clear(u32 picture);
  // guest 0x824AFD50: starts reading the user's picture into the texture
  // (made now, or the one already held). A texture that cannot be made
  // leaves the record empty; asked again while loading, the record is
  // superseded, and asked once more it cancels that read and reuses its
  // texture.
  static void Request(u32 picture, u32 user);
  // guest 0x824AFA68: a loading record whose read ended is ready, whatever
  // the read's result (a failed read shows the cleared texture).
  static void Poll(u32 picture);
  // guest 0x824AFCE8: cancels a running read, releases the texture, empty.
  static void Release(u32 picture);
  // The same without clearing the fields.
  static void Destroy(u32 picture);
  static u32 IsLoading(u32 picture) { return At(picture).state == kLoading ? 1 : 0; }
  static u32 IsReady(u32 picture) { return At(picture).state == kReady ? 1 : 0; }
  // guest 0x824AFB40: points the texture widget registered under `key` at
  // the picture; 1 when bound, 0 for no such texture widget.
  static u32 Bind(u32 picture, u32 key);
};
static_assert(sizeof(GamerPicture) == 132);
static_assert(offsetof(GamerPicture, request) == 12 && offsetof(GamerPicture, widgetKey) == 40);
static_assert(offsetof(GamerPicture, cleared) == 76 && offsetof(GamerPicture, image) == 80);
static_assert(std::is_trivially_copyable_v<GamerPicture>);
