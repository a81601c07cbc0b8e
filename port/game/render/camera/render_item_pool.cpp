#include "port/game/render/camera/render_item_pool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/renderer/transform_cache.h"

namespace {

GuestGlobal<be<u32>> g_current_draw_node("CurrentDrawNode");
GuestGlobal<be<u32>> g_current_particle_node("CurrentParticleNode");
GuestGlobal<std::array<be<u32>, 3>> g_material_pass_words("MaterialPassWords");
GuestGlobal<be<f32>> g_start_depth("RenderItemStartDepth");

// The slot of the render context's class table that answers an item's sort
// value.
constexpr u32 kSortValueSlot = 8;

RenderItemPool& Pool(u32 pool) { return *Translate<RenderItemPool>(pool); }
RenderItem& Item(u32 item) { return *Translate<RenderItem>(item); }
u32 Next(u32 item) { return Item(item).next; }
u32 Previous(u32 item) { return Item(item).previous; }

// b must move before a: a's key is lower, or equal with a strictly farther.
// A depth that is not a number is never farther.
bool OutOfOrder(u32 a, u32 b) {
  const RenderItem& x = Item(a);
  const RenderItem& y = Item(b);
  const u32 kx = x.sortKey, ky = y.sortKey;
  return kx < ky || (kx == ky && f32{x.depth} > f32{y.depth});
}

u32 SortValue(u32 context, u32 argument) {
  return context != 0 ? GuestVirtualCall<u32>(context, kSortValueSlot, argument) : 0u;
}

// The next free record, or 0 for a full pool.
u32 TakeRecord(u32 pool) {
  RenderItemPool& p = Pool(pool);
  if (p.used >= p.capacity || p.items == 0) {
    return 0;
  }
  return p.items + p.used * kRenderItemSize;
}

void CopyMatrix(u32 item, u32 matrix) { tol::memory::Copy(item, matrix != 0 ? matrix : IdentityMatrix(), 64); }

void LinkAtTail(u32 pool, u32 item) {
  RenderItemPool& p = Pool(pool);
  RenderItem& i = Item(item);
  i.next = 0;
  if (p.tail == 0u) {
    i.previous = 0;
    p.head = item;
  } else {
    i.previous = p.tail;
    Item(p.tail).next = item;
  }
  p.tail = item;
  p.third = p.third + 1;
}

// What every add takes from the draw state of the moment.
void CaptureDrawState(RenderItem& i) {
  i.drawnInstance = CurrentDrawObject();
  i.view = CurrentRenderView();
  i.context = SharedEffect();
}

void Unlink(u32 pool, u32 item) {
  const u32 before = Previous(item), after = Next(item);
  if (before != 0) {
    Item(before).next = after;
  } else {
    Pool(pool).head = after;
  }
  if (after != 0) {
    Item(after).previous = before;
  } else {
    Pool(pool).tail = before;
  }
}

void InsertBefore(u32 pool, u32 item, u32 place) {
  const u32 before = Previous(place);
  Item(item).previous = before;
  Item(item).next = place;
  if (before != 0) {
    Item(before).next = item;
  } else {
    Pool(pool).head = item;
  }
  Item(place).previous = item;
}

void InsertAfter(u32 pool, u32 item, u32 place) {
  const u32 after = Next(place);
  Item(item).previous = place;
  Item(item).next = after;
  if (after != 0) {
    Item(after).previous = item;
  } else {
    Pool(pool).tail = item;
  }
  Item(place).next = item;
}

}  // namespace

be<u32>& CurrentDrawNode() { return g_current_draw_node.get(); }
be<u32>& CurrentParticleNode() { return g_current_particle_node.get(); }
be<u32>* MaterialPassWords() { return g_material_pass_words.get().data(); }
be<f32>& RenderItemStartDepth() { return g_start_depth.get(); }
u32 DefaultItemMatrix() { return IdentityMatrix(); }

void RenderItemPool::Init(u32 pool, u32 capacity) {
  RenderItemPool& p = Pool(pool);
  p = RenderItemPool{};
  if (capacity == 0) {
    return;
  }
  // A byte count past 32 bits asks for what no allocator can give.
  const u64 bytes = u64{capacity} * kRenderItemSize;
  p.items = AllocateAligned(16, bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(bytes));
  p.capacity = p.items != 0 ? capacity : 0u;
  for (u32 i = 0; i < p.capacity; ++i) {
    RenderItem& item = Item(p.items + i * kRenderItemSize);
    item.next = 0;
    item.previous = 0;
  }
}

void RenderItemPool::Reset(u32 pool) {
  RenderItemPool& p = Pool(pool);
  p.head = 0;
  p.tail = 0;
  p.third = 0;
  p.used = 0;
}

u32 RenderItemPool::GetUsedCount(u32 pool) { return Pool(pool).used; }

void RenderItemPool::Release(u32 pool) {
  RenderItemPool& p = Pool(pool);
  if (p.items != 0u) {
    FreeMemory(p.items);
  }
  p = RenderItemPool{};
}

void RenderItemPool::Add(u32 pool, u32 callback_record, u32 matrix) {
  const u32 item = TakeRecord(pool);
  if (item == 0) {
    return;
  }
  CopyMatrix(item, matrix);
  RenderItem& i = Item(item);
  i.meshBatch = 0;
  i.boneSet = 0;
  i.source = 0;
  i.depth = 0.0f;
  CaptureDrawState(i);
  i.callback = Load<u32>(callback_record);
  i.callbackArgument = Load<u32>(callback_record + 4);
  i.sortValue = SortValue(i.context, 0);
  i.sortKey = Load<u32>(callback_record + 8);
  i.nodeIndex = 0xFFFF;  // a callback belongs to no node
  LinkAtTail(pool, item);
  Pool(pool).used = Pool(pool).used + 1;
}

void RenderItemPool::AddVariant2(u32 pool, u32 batch, u32 matrix) {
  const u32 item = TakeRecord(pool);
  if (item == 0) {
    return;
  }
  Pool(pool).used = Pool(pool).used + 1;
  RenderItem& i = Item(item);
  i.meshBatch = batch;
  i.depth = 0.0f;
  i.boneSet = CurrentDrawNode();
  i.source = 0;
  CaptureDrawState(i);
  i.sortValue = SortValue(i.context, 0);
  i.sortKey = 0;
  i.nodeIndex = static_cast<u16>(CurrentNodeIndex() & 0xFFFF);
  CopyMatrix(item, matrix);
  i.callback = 0;
  i.callbackArgument = 0;
  LinkAtTail(pool, item);
}

void RenderItemPool::AddVariant3(u32 pool, u32 source) {
  const u32 item = TakeRecord(pool);
  if (item == 0) {
    return;
  }
  const u32 part = Load<u32>(source + 48);
  const u32 owner = Load<u32>(source + 68);
  // A record without an owner has no node matrix: it takes the identity too.
  const u32 matrices = owner != 0 ? Load<u32>(owner + 48) : 0u;
  const u32 matrix = matrices != 0 ? matrices + 64 * Load<u32>(part) : 0u;
  CopyMatrix(item, matrix);
  RenderItem& i = Item(item);
  i.boneSet = 0;
  i.depth = RenderItemStartDepth();
  i.meshBatch = 0;
  i.source = source;
  CaptureDrawState(i);
  i.sortValue = SortValue(i.context, source);
  i.sortKey = Load<u32>(part + 164);
  i.callback = 0;
  i.callbackArgument = 0;
  i.nodeIndex = 0xFFFF;  // the record's node is not the walk's
  LinkAtTail(pool, item);
  Pool(pool).used = Pool(pool).used + 1;
}

void RenderItem::ComputeDepth(u32 item, const f32 eye[4]) {
  RenderItem& i = Item(item);
  f32 point[4];
  if (i.meshBatch != 0u) {
    const u32 p = i.meshBatch + kMeshBatchReferencePoint;
    const f32 v[4] = {Load<f32>(p), Load<f32>(p + 4), Load<f32>(p + 8), Load<f32>(p + 12)};
    for (u32 c = 0; c < 4; ++c) {
      point[c] = ((v[0] * f32{i.matrix[c]} + v[1] * f32{i.matrix[4 + c]}) + v[2] * f32{i.matrix[8 + c]}) +
                 v[3] * f32{i.matrix[12 + c]};
    }
  } else {
    for (u32 c = 0; c < 4; ++c) {
      point[c] = i.matrix[12 + c];
    }
  }
  f32 d[4];
  for (u32 c = 0; c < 4; ++c) {
    d[c] = point[c] - eye[c];
  }
  i.depth = ((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]) + d[3] * d[3];
}

void ItemList::InsertionSortByKeyDepth(u32 pool) {
  u32 c = Pool(pool).head;
  while (c != 0 && Next(c) != 0) {
    const u32 s = Next(c);
    if (!OutOfOrder(c, s)) {
      c = s;
      continue;
    }
    Unlink(pool, s);
    u32 p = Previous(c);
    while (p != 0 && OutOfOrder(p, s)) {
      p = Previous(p);
    }
    if (p != 0) {
      InsertAfter(pool, s, p);
    } else {
      InsertBefore(pool, s, Pool(pool).head);
    }
  }
}

u32 ItemList::MergeSortByKeyDepth(u32 pool, u32 first, u32 count, u32* after) {
  if (count <= 1) {
    *after = first != 0 ? Next(first) : 0u;
    return first;
  }
  if (count == 2) {
    const u32 second = Next(first);
    if (OutOfOrder(first, second)) {
      Unlink(pool, second);
      InsertBefore(pool, second, first);
      *after = Next(first);
      return second;
    }
    *after = Next(second);
    return first;
  }
  const u32 left_count = count / 2;
  u32 middle = 0;
  u32 end = 0;
  u32 left = MergeSortByKeyDepth(pool, first, left_count, &middle);
  u32 right = MergeSortByKeyDepth(pool, middle, count - left_count, &end);
  u32 result = left;
  u32 l = left;
  while (right != end && l != right) {
    if (OutOfOrder(l, right)) {
      const u32 moving = right;
      right = Next(right);
      Unlink(pool, moving);
      InsertBefore(pool, moving, l);
      if (l == result) {
        result = moving;
      }
    } else {
      l = Next(l);
    }
  }
  *after = end;
  return result;
}

namespace {

// The merge sort's answer for a sound list: the stable order of the first
// `count` items by key (descending) and depth (ascending), found on a host
// copy of their keys and depths and linked in one pass. Where the list is
// not sound (shorter than the count, links that disagree, the tail not its
// last item) or a depth is not a number (which leaves the order to the
// merge's own steps), nothing is changed and false is answered.
bool SortByHostCopy(u32 pool, u32 count) {
  RenderItemPool& p = Pool(pool);
  struct Entry {
    u32 key;
    f32 depth;
    u32 item;
  };
  std::vector<Entry> entries;
  entries.reserve(count);
  u32 previous = 0;
  u32 item = p.head;
  for (u32 i = 0; i < count; ++i) {
    if (item == 0) {
      return false;
    }
    const RenderItem& r = Item(item);
    const f32 depth = r.depth;
    if (r.previous != previous || std::isnan(depth)) {
      return false;
    }
    entries.push_back({r.sortKey, depth, item});
    previous = item;
    item = r.next;
  }
  const u32 after = item;
  if ((after == 0 && p.tail != previous) || (after != 0 && Item(after).previous != previous)) {
    return false;
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.key > b.key || (a.key == b.key && a.depth < b.depth);
  });
  for (u32 i = 0; i < count; ++i) {
    RenderItem& r = Item(entries[i].item);
    r.previous = i == 0 ? 0u : entries[i - 1].item;
    r.next = i + 1 < count ? entries[i + 1].item : after;
  }
  p.head = entries.front().item;
  if (after != 0) {
    Item(after).previous = entries.back().item;
  } else {
    p.tail = entries.back().item;
  }
  return true;
}

}  // namespace

void RenderItemPool::Sort(u32 pool, const f32 eye[4]) {
  RenderItemPool& p = Pool(pool);
  // The list holds at most the records taken; a longer walk is a broken list.
  u32 walked = 0;
  for (u32 item = p.head; item != 0 && walked < p.used; item = Next(item), ++walked) {
    RenderItem::ComputeDepth(item, eye);
  }
  const u32 n = p.third;
  if (n < 2) {
    return;
  }
  if (n < 10) {
    ItemList::InsertionSortByKeyDepth(pool);
  } else if (!SortByHostCopy(pool, n)) {
    u32 after = 0;
    ItemList::MergeSortByKeyDepth(pool, p.head, n, &after);
  }
}
