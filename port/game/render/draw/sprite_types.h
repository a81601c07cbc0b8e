#pragma once

// The records of the batched sprites that the sprite batch draws: one
// queued record per thing to draw, a sprite (a rectangle of a texture) with
// its record chains by draw layer, and a page (one texture) with its
// sprites. The bank that owns them is the match mode's (world/match/).

#include <cstddef>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kSpriteLayerCount = 3;

struct SpriteRecord {
  be<u32> next;         // +0: the chain link, written by the queue
  be<f32> x;            // +4: anchor, design coordinates
  be<f32> y;            // +8
  be<f32> sin;          // +12
  be<f32> cos;          // +16
  be<u32> colour;       // +20: ARGB
  be<f32> scale;        // +24
  be<f32> vertexParam;  // +28: copied into every vertex
};
static_assert(sizeof(SpriteRecord) == 32);
static_assert(std::is_trivially_copyable_v<SpriteRecord>);

struct Sprite {
  u8 layerQueued[kSpriteLayerCount];  // +0
  u8 pad3;
  be<u32> nextInLayer[kSpriteLayerCount];  // +4
  be<u32> page;                            // +16
  be<u32> bank;                            // +20
  be<u32> recordHead[kSpriteLayerCount];   // +24
  be<u32> recordTail[kSpriteLayerCount];   // +36
  be<f32> aspect;                          // +48
  be<f32> uMin;                            // +52
  be<f32> vMin;                            // +56
  be<f32> uMax;                            // +60
  be<f32> vMax;                            // +64
  be<f32> uSpan;                           // +68
  be<f32> vSpan;                           // +72
  be<f32> left;                            // +76: first corner from the anchor, design units
  be<f32> top;                             // +80
  be<f32> quadWidth;                       // +84
  be<f32> quadHeight;                      // +88
  be<f32> insetRect[4];                    // +92
  be<u32> nextInPage;                      // +108

  // With the bank (world/match/sprite_bank.cpp).
  static void Construct(u32 sprite, u32 page, f32 u_min, f32 v_min, f32 u_max, f32 v_max, f32 width, u32 pivot);
  // Copies the record into the sprite's chain of the layer (0 to 2). A null
  // sprite queues nothing.
  static void QueueRecord(u32 sprite, const SpriteRecord& record, u32 layer);
};
static_assert(sizeof(Sprite) == 112);
static_assert(offsetof(Sprite, recordHead) == 24 && offsetof(Sprite, insetRect) == 92);
static_assert(std::is_trivially_copyable_v<Sprite>);

struct SpritePage {
  be<u32> bank;                       // +0
  u8 layerQueued[kSpriteLayerCount];  // +4
  u8 pad7;
  be<u32> nextInLayer[kSpriteLayerCount];  // +8
  be<u32> spriteHead[kSpriteLayerCount];   // +20
  be<u32> spriteTail[kSpriteLayerCount];   // +32
  be<u32> sprites;                         // +44: newest first
  be<u32> nextPage;                        // +48
  be<u32> width;                           // +52: texels
  be<u32> height;                          // +56
  be<f32> insetU;                          // +60
  be<f32> insetV;                          // +64
  be<u32> texture;                         // +68: the page's key

  // With the bank: a page linked in front of the bank's pages, without its
  // texture yet; and the freeing of every sprite of the page.
  static u32 Construct(u32 page, u32 bank);
  static void FreeSprites(u32 page);
};
static_assert(sizeof(SpritePage) == 72 && offsetof(SpritePage, texture) == 68);
static_assert(std::is_trivially_copyable_v<SpritePage>);
