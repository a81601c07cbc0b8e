#pragma once

// Objects that live in one global doubly linked list, and the pooled
// bindings that name them. Destroying a tracked object unlinks it and
// returns every binding that names it to its pool, so nothing keeps
// pointing at a dead object. Game thread only: nothing here locks.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct TrackedObject {
  be<u32> classTable;  // +0
  be<u32> previous;    // +4: 0 for the first object
  be<u32> next;        // +8: 0 for the last
  be<u32> reserved0;   // +12
  be<u32> visitStamp;  // +16: stamp of the last consistency check

  static TrackedObject& At(u32 object) { return *Translate<TrackedObject>(object); }

  // Base destructor: checks the list, unlinks the object, removes its
  // bindings and checks again.
  static void Destruct(u32 object);
  // Slot 0: the destructor, then frees the object when bit 0 of `flags` is set.
  static u32 DeletingDestructor(u32 object, u32 flags);
  // 1 when the list's back links agree with its forward links and no object
  // is met twice. The walk stops at the first object met again.
  static u32 CheckList();

  static u32 ClassTableAddress();
  // The list head and the check stamp.
  static be<u32>& Head();
  static be<u32>& Stamp();
};
static_assert(sizeof(TrackedObject) == 20);
static_assert(offsetof(TrackedObject, next) == 8 && offsetof(TrackedObject, visitStamp) == 16);
static_assert(std::is_trivially_copyable_v<TrackedObject>);

struct ObjectBinding {
  be<u32> freeLink;   // +0: next free record while pooled
  be<u32> reserved0;  // +4
  be<u32> reserved1;  // +8
  be<u32> object;     // +12: the bound TrackedObject
  be<u32> reserved2;  // +16
  be<u32> next;       // +20: next binding of the global list

  static ObjectBinding& At(u32 record) { return *Translate<ObjectBinding>(record); }

  // Unlinks every binding that names the object and returns it to its pool.
  static void RemoveAllFor(u32 object);

  static be<u32>& Head();
  static be<u32>& Count();
};
static_assert(sizeof(ObjectBinding) == 24);
static_assert(offsetof(ObjectBinding, object) == 12 && offsetof(ObjectBinding, next) == 20);
static_assert(std::is_trivially_copyable_v<ObjectBinding>);

// A fixed address range of binding records with a free list through their
// first word. Pool A is tested before pool B.
struct BindingPool {
  be<u32> reserved0;   // +0
  be<u32> reserved1;   // +4
  be<u32> freeCount;   // +8
  be<u32> firstFree;   // +12
  be<u32> rangeStart;  // +16
  be<u32> rangeEnd;    // +20: exclusive

  bool Holds(u32 record) const { return record >= rangeStart && record < rangeEnd; }
  void Push(u32 record);

  // Back to the pool whose range holds the record; a record of neither
  // pool is left alone.
  static void Release(u32 record);
  // Counts the binding down, then releases it.
  static void ReleaseCounted(u32 record);

  static BindingPool& A();
  static BindingPool& B();
};
static_assert(sizeof(BindingPool) == 24);
static_assert(offsetof(BindingPool, freeCount) == 8 && offsetof(BindingPool, rangeEnd) == 20);
static_assert(std::is_trivially_copyable_v<BindingPool>);
