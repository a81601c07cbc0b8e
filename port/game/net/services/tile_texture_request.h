#pragma once

// Picture-tile requests: ten slots at 0x830821B0, each reading one user's
// gamer picture into a 64 x 64 texture and binding it to a texture widget.
//
// Least form: ApplyToWidget keeps the widget's key and the texture in the
// slot's binding block and records its call; the widget's own drawing of
// the block comes with the online services.

#include <type_traits>

#include "kit/system/xam_user.h"
#include "port/generated/default/orvendrake_pch.h"

struct TileTextureRequest {
  be<u32> state;                        // +0: 0 idle, 1 read pending, 2 finished, 3 asked again while pending
  be<u32> texture;                      // +4: TextureRecord
  u8 readOutstanding;                   // +8
  u8 padding9[3];                       // +9
  tol::kernel::XOVERLAPPED overlapped;  // +12
  be<u32> widgetKey;                    // +40
  be<u32> binding[22];                  // +44: to the slot's end

  static constexpr u32 kTable = 0x830821B0;
  static constexpr u32 kSlotCount = 10;
  static constexpr u32 kIdle = 0;
  static constexpr u32 kPending = 1;
  static constexpr u32 kFinished = 2;
  static constexpr u32 kAskedAgain = 3;
  static constexpr u32 kSide = 64;
  static constexpr u32 kTextureFormat = 0x18280086;

  // Slot n's address; 0 for a slot past the table.
  static u32 Slot(u32 n) { return n < kSlotCount ? kTable + n * static_cast<u32>(sizeof(TileTextureRequest)) : 0u; }

  // guest 0x824AFD50: starts reading user `user`'s picture into the slot's texture.
  static void Start(u32 slot, u32 user);
  // guest 0x824AFA68: a pending read that completed finishes the slot.
  static void Poll(u32 slot);
  // guest 0x824AFCE8: cancels an outstanding read and releases the texture.
  static void Reset(u32 slot);
  // guest 0x824AFB40: binds the slot's texture to the keyed texture widget.
  static void ApplyToWidget(u32 slot, u32 widget_key);
};
static_assert(sizeof(TileTextureRequest) == 132);
static_assert(offsetof(TileTextureRequest, overlapped) == 12 && offsetof(TileTextureRequest, widgetKey) == 40);
static_assert(offsetof(TileTextureRequest, binding) == 44);
static_assert(std::is_trivially_copyable_v<TileTextureRequest>);
