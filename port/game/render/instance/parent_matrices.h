#pragma once

// The port's record of the parent matrices scripts gave bare render
// instances: matrices allocated for an instance of its own, and node
// matrices of another instance it was hung on. The instance's flag bit
// 0x40 cannot say which: placing an attached instance sets it on the
// borrowed matrix. So only this table decides what is freed, and what must
// let go of a node matrix when its instance is released.

#include <array>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct ParentMatrixTable {
  static constexpr u32 kCapacity = 256;

  struct Entry {
    be<u32> instance;    // 0: a free entry
    be<u32> owned;       // the instance's own matrix, or 0
    be<u32> attachedTo;  // the instance whose node matrix is its parent, or 0
  };
  be<u32> used;  // entries in use, from the front
  std::array<Entry, kCapacity> entries;

  // Records `matrix` as the instance's own parent matrix; false when the
  // table is full (nothing recorded).
  static bool Adopt(u32 instance, u32 matrix);
  // The instance now hangs on a node matrix of `parent`: its own matrix, if
  // it had one, is freed. False when the table is full (nothing changed).
  static bool Attach(u32 instance, u32 parent);
  // The instance is being released: its own matrix is freed, and every
  // instance hung on one of its node matrices loses its parent matrix (and
  // bit 0x40).
  static void Release(u32 instance);
  // The instance's own matrix, or 0.
  static u32 OwnedBy(u32 instance);
};
static_assert(sizeof(ParentMatrixTable) == 4 + 12 * ParentMatrixTable::kCapacity);
static_assert(std::is_trivially_copyable_v<ParentMatrixTable>);
