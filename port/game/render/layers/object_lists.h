#pragma once

// A layer's three chains of game objects: the model objects, their
// replacements and the bare render instances, linked through the objects'
// `next` words. Least forms: the per-frame update and the draw walk
// nothing yet (the draw records its call); the vector broadcast reaches the
// live models only; the teardown is real.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct ObjectLists {
  be<u32> models;       // +0
  be<u32> replacement;  // +4
  be<u32> instances;    // +8

  u32 address() const { return tol::memory::HostToGuest(this); }

  // Moves the pending chain into the live one, destroys every live object
  // through its deleting destructor, then releases and frees the bare
  // render instances; the heads end empty, so a second call finds nothing.
  static void DestroyAll(ObjectLists* lists);
  // The full per-object draw of the chains.
  static void DrawAll(ObjectLists* lists);
  // The draw without the node drawing.
  static void DrawAllSimple(ObjectLists* lists);
  // A render instance of the library's definition with the identifier,
  // pushed on the second list; 0 without a library or a definition. Least
  // form: a bare render object (its first operation frees it) holding the
  // definition's bound record; records its call.
  static u32 AddInstance(ObjectLists* lists, u32 library, u32 identifier, u32 flag);
};
static_assert(sizeof(ObjectLists) == 12);
static_assert(std::is_trivially_copyable_v<ObjectLists>);

namespace ObjectChain {
// The per-frame update of the chains' enabled objects.
void UpdateEnabled(ObjectLists* lists);
// Every live model's second class operation with the address of a 16-byte
// vector; no parts, no second chain.
void ForEachCallSlot4(ObjectLists* lists, u32 vector);
// Unlinks the element from the chain whose head word is at `head`; answers
// it (its next cleared) when it was in the chain, else 0 with the chain
// unchanged. The element becomes the caller's.
u32 Remove(u32 head, u32 element);
}  // namespace ObjectChain

// The game's global object lists, which the frame loop updates every frame
// and destroys at shutdown; at exit they are destroyed once more.
inline constexpr u32 kGameObjectLists = 0x8307D950;
ObjectLists& GlobalObjectLists();
void RegisterGameObjectListsTeardown();
void DestroyGameObjectLists();
