#pragma once

// Small visitors that the hierarchy walks and the mesh nodes' visits call
// once per visited object through their second class operation, Visit: a
// forwarding adapter, a field replacer, two batch counters, a bounds
// accumulator and a single-batch drawer. Visit answers 0 to stop the walk.
//
// Their class tables are the game image's; until the image's addresses are
// known, each class has a table the port builds in guest memory, with Visit
// in its second slot, that the code constructing the visitors stores.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// A visitor owns nothing: its first class operation hands it back as it is.
u32 KeepVisitor(u32 visitor, u32 flags);

struct CallbackVisitor {
  be<u32> table;      // +0
  be<u32> unused[5];  // +4
  be<u32> function;   // +24: a plain function taking (context, object)
  be<u32> context;    // +28

  // Answers what the function answers. A function address nothing is
  // registered for is logged and not called, and the walk goes on.
  static u32 Visit(u32 visitor, u32 object);
  static u32 ClassTable();
};
static_assert(sizeof(CallbackVisitor) == 32);
static_assert(offsetof(CallbackVisitor, function) == 24);

struct ReplaceVisitor {
  be<u32> table;   // +0
  be<u32> key;     // +4
  be<u32> source;  // +8: an object whose third word is the replacement

  // An object whose third word is the key gets the replacement in its
  // second word. Answers 1.
  static u32 Visit(u32 visitor, u32 object);
  static u32 ClassTable();
};
static_assert(sizeof(ReplaceVisitor) == 12);

struct BatchCounter {
  be<u32> table;  // +0
  be<u32> count;  // +4

  static u32 Visit(u32 visitor, u32 batch);
  static u32 ClassTable();
};
static_assert(sizeof(BatchCounter) == 8);

struct FlaggedBatchCounter {
  be<u32> table;         // +0
  be<u32> count;         // +4
  be<u32> flaggedCount;  // +8: batches whose render flags have bit 0x20

  static u32 Visit(u32 visitor, u32 batch);
  static u32 ClassTable();
};
static_assert(sizeof(FlaggedBatchCounter) == 12);

struct alignas(16) BoundsVisitor {
  be<u32> table;       // +0
  u8 unused[12];       // +4
  be<f32> minimum[4];  // +16
  be<f32> maximum[4];  // +32

  // Widens the box, lane by lane over all four lanes, by the batch's
  // bounding sphere s and its radius r: minimum by s - r, maximum by s + r
  // (so the fourth lanes collect 0 and twice the radius).
  static u32 Visit(u32 visitor, u32 batch);
  static u32 ClassTable();
};
static_assert(sizeof(BoundsVisitor) == 48);
static_assert(offsetof(BoundsVisitor, minimum) == 16 && offsetof(BoundsVisitor, maximum) == 32);

struct SingleBatchDrawVisitor {
  be<u32> table;            // +0
  be<u32> target;           // +4: the one batch to draw
  be<u32> paletteArgument;  // +8
  be<u32> matrix;           // +12: a 4x4 matrix, 16-byte aligned
  u8 drawn;                 // +16
  u8 pad[3];

  // Draws the target with the visitor's matrix as the world matrix and
  // answers 0 once it did (which ends the walk); any other batch answers 1.
  static u32 Visit(u32 visitor, u32 batch);
  static u32 ClassTable();
};
static_assert(sizeof(SingleBatchDrawVisitor) == 20);
static_assert(offsetof(SingleBatchDrawVisitor, drawn) == 16);
