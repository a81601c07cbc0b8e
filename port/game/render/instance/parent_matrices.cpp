/*
 * Keeps a packed array of records, each naming the matrix an instance owns or the instance it
 * hangs on. Adopt and Attach find or append a record, freeing a matrix it held before. Release
 * undoes both, for the instance and its dependants.
 */
#include "port/game/render/instance/parent_matrices.h"

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/instance/render_instance.h"

namespace {

GuestGlobal<ParentMatrixTable> g_table("ParentMatrixTable");

ParentMatrixTable& Table() { return g_table.get(); }

u32 Used() { return Table().used < ParentMatrixTable::kCapacity ? u32{Table().used} : ParentMatrixTable::kCapacity; }

ParentMatrixTable::Entry* Find(u32 instance) {
  for (u32 i = 0; i < Used(); ++i) {
    if (Table().entries[i].instance == instance) {
      return &Table().entries[i];
    }
  }
  return nullptr;
}

ParentMatrixTable::Entry* FindOrAdd(u32 instance) {
  if (ParentMatrixTable::Entry* e = Find(instance); e != nullptr) {
    return e;
  }
  if (Used() >= ParentMatrixTable::kCapacity) {
    return nullptr;
  }
  ParentMatrixTable::Entry& e = Table().entries[Used()];
  e = ParentMatrixTable::Entry{instance, 0, 0};
  Table().used = Used() + 1;
  return &e;
}

// Entry i leaves; the last one takes its place.
void Drop(u32 i) {
  const u32 last = Used() - 1;
  Table().entries[i] = Table().entries[last];
  Table().entries[last] = ParentMatrixTable::Entry{};
  Table().used = last;
}

void FreeOwned(ParentMatrixTable::Entry& e) {
  if (e.owned != 0u) {
    FreeMemory(e.owned);
    e.owned = 0;
  }
}

}  // namespace

bool ParentMatrixTable::Adopt(u32 instance, u32 matrix) {
  Entry* e = FindOrAdd(instance);
  if (e == nullptr) {
    return false;
  }
  FreeOwned(*e);
  e->owned = matrix;
  // An entry never both owns a matrix and has a link: this line clears the link, and Attach frees
  // the matrix. Release therefore drops a child's entry without freeing anything.
  e->attachedTo = 0;
  return true;
}

bool ParentMatrixTable::Attach(u32 instance, u32 parent) {
  Entry* e = FindOrAdd(instance);
  if (e == nullptr) {
    return false;
  }
  FreeOwned(*e);
  e->attachedTo = parent;
  return true;
}

void ParentMatrixTable::Release(u32 instance) {
  // Zero in attachedTo means no link, so a zero instance would match entries that own their matrix
  // and strip those instances of it.
  if (instance == 0) {
    return;
  }
  // Runs downward because Drop moves the last entry into slot i: with three in use, dropping 1
  // brings down entry 2, which was already examined. Going upward would skip it.
  for (u32 i = Used(); i-- > 0;) {
    Entry& e = Table().entries[i];
    if (e.instance == instance) {
      FreeOwned(e);
      Drop(i);
    } else if (e.attachedTo == instance) {
      RenderInstance& child = RenderInstance::At(e.instance);
      child.parent = 0;
      child.flags = static_cast<u8>(child.flags & ~kRenderInstanceNoParentFlag);
      Drop(i);
    }
  }
}

u32 ParentMatrixTable::OwnedBy(u32 instance) {
  const Entry* e = Find(instance);
  return e != nullptr ? u32{e->owned} : 0u;
}
