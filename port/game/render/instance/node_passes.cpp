// The node transform passes that run besides the ordinary world-matrix
// rebuild, and the node stack the oriented pass walks with.

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "kit/core/kept_results.h"
#include "kit/system/call_log.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/guest_matrix_kernels.h"
#include "port/game/render/instance/node_stack.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/drawing_camera.h"

namespace {

using guest_matrix::Matrix;

struct NodeStackStorage {
  be<u32> count;
  be<u16> indices[NodeStack::kCapacity];
  struct alignas(16) Entry {
    be<f32> m[16];
  } matrices[NodeStack::kCapacity];
};

GuestGlobal<NodeStackStorage> g_node_stack("NodeStack");

Matrix LoadMatrix(u32 at) { return guest_matrix::Load(Translate<u8>(at)); }
void StoreMatrix(u32 at, const Matrix& v) { guest_matrix::Store(Translate<u8>(at), v); }
using guest_matrix::Multiply;

constexpr Matrix kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Estimates refined once, as the vector unit's estimate instructions are.
f32 RefinedRsqrt(f32 x) {
  const f32 y = 1.0f / std::sqrt(x);
  return y * (1.5f - 0.5f * x * y * y);
}
f32 RefinedReciprocal(f32 x) {
  const f32 y = 1.0f / x;
  return y * (2.0f - x * y);
}

f32 Dot3(const f32 a[3], const f32 b[3]) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }

// The parent's matrix with its upper 3 x 3 part orthonormalised column by
// column; the translation row stays.
Matrix WithoutScale(const Matrix& p) {
  f32 c[3][3];
  for (u32 j = 0; j < 3; ++j) {
    for (u32 i = 0; i < 3; ++i) {
      c[j][i] = p.m[i][j];
    }
  }
  f32 u[3][3];
  for (u32 j = 0; j < 3; ++j) {
    f32 t[3] = {c[j][0], c[j][1], c[j][2]};
    for (u32 k = 0; k < j; ++k) {
      const f32 scale = Dot3(c[j], u[k]) * RefinedReciprocal(Dot3(u[k], u[k]));
      for (u32 i = 0; i < 3; ++i) {
        t[i] -= u[k][i] * scale;
      }
    }
    const f32 r = RefinedRsqrt(Dot3(t, t));
    for (u32 i = 0; i < 3; ++i) {
      u[j][i] = t[i] * r;
    }
  }
  Matrix out = p;
  for (u32 i = 0; i < 3; ++i) {
    for (u32 j = 0; j < 3; ++j) {
      out.m[i][j] = u[j][i];
    }
  }
  return out;
}

u32 NodeAddress(u32 table, u32 index) { return Load<u32>(table + 4 * index); }
const HierarchyNode& NodeAt(u32 table, u32 index) { return *Translate<HierarchyNode>(NodeAddress(table, index)); }

}  // namespace

bool NodeStack::Push(u16 index, u32 matrix) {
  NodeStackStorage& s = *g_node_stack;
  const u32 k = s.count;
  if (!Push(index)) {
    return false;
  }
  // The pass pushes from the entry's own room or from apart; the general
  // copy is for a caller's matrix that overlaps the entry in part.
  u8* to = reinterpret_cast<u8*>(&s.matrices[k]);
  const u8* from = Translate<u8>(matrix);
  constexpr size_t kSize = sizeof(NodeStackStorage::Entry);
  if (from + kSize <= to || to + kSize <= from) {
    std::memcpy(to, from, kSize);
  } else if (from != to) {
    std::memmove(to, from, kSize);
  }
  return true;
}

bool NodeStack::Push(u16 index) {
  NodeStackStorage& s = *g_node_stack;
  const u32 k = s.count;
  if (k >= kCapacity) {
    TOL_LOG_WARN(GetCoreLogCategory(), "node stack full at {} entries; node {} left out", kCapacity, index);
    return false;
  }
  s.indices[k] = index;
  s.count = k + 1;
  return true;
}

u16 NodeStack::PopWithMatrix(u32 out) {
  NodeStackStorage& s = *g_node_stack;
  if (s.count == 0u) {
    return kNoHierarchyNode;
  }
  s.count = s.count - 1;
  std::memcpy(Translate<u8>(out), &s.matrices[s.count], sizeof(NodeStackStorage::Entry));
  return s.indices[s.count];
}

u32 NodeStack::IsEmpty() { return g_node_stack->count == 0u ? 1u : 0u; }

u16 NodeStack::Pop() {
  NodeStackStorage& s = *g_node_stack;
  if (s.count == 0u) {
    return kNoHierarchyNode;
  }
  s.count = s.count - 1;
  return s.indices[s.count];
}

u32 NodeStack::Count() { return g_node_stack->count; }

u32 NodeStack::MatrixAt(u32 k) {
  return g_node_stack.address() + static_cast<u32>(offsetof(NodeStackStorage, matrices)) +
         k * static_cast<u32>(sizeof(NodeStackStorage::Entry));
}

void NodeStack::Clear() { g_node_stack->count = 0; }

namespace {

namespace lanes = guest_matrix::lanes;

// The scaled rebuild's node products (the root's when it has a parent
// matrix) and the cofactor batch, with the byte swap as a parameter: a
// single shuffle instruction where the processor has one (both swaps are
// exact, so the bits are the same).
template <typename S>
[[gnu::always_inline]] inline void MultiplyNodes(u32 root_parent, u32 table, u32 h, u32 local, u32 world, u32 states) {
  if (root_parent != 0) {
    lanes::Multiply<S>(Translate<u8>(world), Translate<u8>(local), Translate<u8>(root_parent));
  }
  for (u32 i = 1; i < h; ++i) {
    const u32 parent = NodeAt(table, i).owner;
    if (!GuestCheck(parent < i)) {
      continue;  // creation refuses such hierarchies
    }
    lanes::Multiply<S>(Translate<u8>(world + 64 * i), Translate<u8>(local + 64 * i),
                       Translate<u8>(world + 64 * parent));
    if (Load<u8>(states + parent) == 0) {
      Store<u8>(states + i, 0);
    }
  }
}
// The inverses of the last matrices, by the place each went to, with the
// guest bytes they came from: a shown model's batch runs twice a frame
// (when it is laid out and when it is drawn), mostly on the same matrices.
// The inverse is a function of those 64 bytes alone.
struct alignas(16) KeptInverse {
  __m128i in[4];
  __m128i out[4];
  u32 place;  // 0 while empty; a batch never writes to guest 0
};
constexpr u32 kKeptInverseSlots = 256;
thread_local KeptInverse kept_inverses[kKeptInverseSlots];
tol::debug::KeptResultCounter g_kept_inverse_count("cofactor batch inverses");

template <typename S>
[[gnu::always_inline]] inline void InvertNodes(u32 out, u32 world, u32 h) {
  for (u32 k = 0; k < h; ++k) {
    const u32 place = out + 64 * k;
    u8* const o = Translate<u8>(place);
    const u8* const in = Translate<u8>(world + 64 * k);
    KeptInverse& kept = kept_inverses[(place >> 6) % kKeptInverseSlots];
    // The whole source is read before the inverse is written, as the
    // kernel reads it.
    __m128i words[4];
    __m128i same = _mm_set1_epi32(kept.place == place ? -1 : 0);
    for (u32 j = 0; j < 4; ++j) {
      words[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * j));
      same = _mm_and_si128(same, _mm_cmpeq_epi32(words[j], kept.in[j]));
    }
    const bool hit = _mm_movemask_epi8(same) == 0xFFFF;
    g_kept_inverse_count.Count(hit);
    if (hit) {
      for (u32 j = 0; j < 4; ++j) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * j), kept.out[j]);
      }
      continue;
    }
    alignas(16) u8 source[64];
    for (u32 j = 0; j < 4; ++j) {
      _mm_store_si128(reinterpret_cast<__m128i*>(source + 16 * j), words[j]);
      kept.in[j] = words[j];
    }
    lanes::CofactorInverse<S>(o, source);
    for (u32 j = 0; j < 4; ++j) {
      kept.out[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o + 16 * j));
    }
    kept.place = place;
  }
}

// AVX2 machines take the shuffle (and the three-operand forms, which round
// as the others do; no fused multiply-add is enabled).
const bool kHaveAvx2 = __builtin_cpu_supports("avx2");

[[gnu::target("avx2")]] void MultiplyNodesShuffled(u32 root_parent, u32 table, u32 h, u32 local, u32 world,
                                                   u32 states) {
  MultiplyNodes<lanes::ShuffleSwap>(root_parent, table, h, local, world, states);
}
void MultiplyNodesShifted(u32 root_parent, u32 table, u32 h, u32 local, u32 world, u32 states) {
  MultiplyNodes<lanes::ShiftSwap>(root_parent, table, h, local, world, states);
}
[[gnu::target("avx2")]] void InvertNodesShuffled(u32 out, u32 world, u32 h) {
  InvertNodes<lanes::ShuffleSwap>(out, world, h);
}
void InvertNodesShifted(u32 out, u32 world, u32 h) { InvertNodes<lanes::ShiftSwap>(out, world, h); }

// World matrices in table order, each node's local matrix times its
// parent's world matrix (the root's parent is the instance's own); the
// unscaled rebuild orthonormalises each parent first. Zero node states
// spread from parents to children.
void RebuildWorldMatrices(u32 instance, bool unscaled) {
  RenderInstance& r = RenderInstance::At(instance);
  r.flags = static_cast<u8>(r.flags | kRenderInstanceRebuiltFlag);
  u32 h = 0;
  const u32 table = RenderInstance::NodeTable(instance, &h);
  const u32 local = r.localMatrices;
  const u32 world = r.worldMatrices;
  const u32 states = r.nodeStates;
  // A record that was never built from its definition has no matrices.
  if (table == 0 || local == 0 || world == 0 || states == 0) {
    return;
  }
  // The root's product is the nodes' first (the parent matrix is read
  // before any node's is written, as before).
  u32 root_parent = 0;
  if (r.parent == 0u) {
    StoreMatrix(world, LoadMatrix(local));
  } else if ((r.flags & kRenderInstanceNoParentFlag) == 0) {
    root_parent = r.parent;
  } else {
    StoreMatrix(world, LoadMatrix(r.parent));
  }
  if (!unscaled) {
    if (kHaveAvx2) {
      MultiplyNodesShuffled(root_parent, table, h, local, world, states);
    } else {
      MultiplyNodesShifted(root_parent, table, h, local, world, states);
    }
    return;
  }
  if (root_parent != 0) {
    guest_matrix::lanes::Multiply(Translate<u8>(world), Translate<u8>(local), Translate<u8>(root_parent));
  }
  for (u32 i = 1; i < h; ++i) {
    const u32 parent = NodeAt(table, i).owner;
    if (!GuestCheck(parent < i)) {
      continue;  // creation refuses such hierarchies
    }
    StoreMatrix(world + 64 * i, Multiply(LoadMatrix(local + 64 * i), WithoutScale(LoadMatrix(world + 64 * parent))));
    if (Load<u8>(states + parent) == 0) {
      Store<u8>(states + i, 0);
    }
  }
}

}  // namespace

u32 RenderInstance::UpdateTransforms(u32 instance) {
  tol::system::CallLog::Record("RenderInstance::UpdateTransforms");
  RebuildWorldMatrices(instance, false);
  return instance;
}

void ComputeMatrixCofactorsBatch(u32 target, u32 instance) {
  tol::system::CallLog::Record("ComputeMatrixCofactorsBatch");
  const RenderInstance& r = RenderInstance::At(instance);
  const u32 out = Load<u32>(target + 8);
  const u32 world = r.worldMatrices;
  if (out == 0 || world == 0 || r.definition == 0u) {
    return;
  }
  const u32 h = Translate<RenderResource>(r.definition)->nodeCount;
  if (kHaveAvx2) {
    InvertNodesShuffled(out, world, h);
  } else {
    InvertNodesShifted(out, world, h);
  }
}

void RenderInstance::UpdateTransformsUnscaled(u32 instance) { RebuildWorldMatrices(instance, true); }

namespace {

struct Vec3 {
  f32 x, y, z;
};
Vec3 operator*(f32 s, Vec3 v) { return {s * v.x, s * v.y, s * v.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
f32 Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 Row(const Matrix& m, u32 k) { return {m.m[k][0], m.m[k][1], m.m[k][2]}; }
Vec3 Column(const Matrix& m, u32 j) { return {m.m[0][j], m.m[1][j], m.m[2][j]}; }
void SetRow(Matrix& m, u32 k, Vec3 v) {
  m.m[k][0] = v.x;
  m.m[k][1] = v.y;
  m.m[k][2] = v.z;
  m.m[k][3] = 0.0f;
}
// A row's length, 0 when its squared length is not above 0.
f32 RowLength(Vec3 v) {
  const f32 squared = Dot(v, v);
  return squared > 0.0f ? std::sqrt(squared) : 0.0f;
}
// v over its length; false for a zero or non-finite length.
bool Normalised(Vec3 v, Vec3* out) {
  const f32 length = std::sqrt(Dot(v, v));
  if (!(length > 0.0f) || !std::isfinite(length)) {
    return false;
  }
  *out = (1.0f / length) * v;
  return true;
}

}  // namespace

void RenderInstance::OrientNodeToCamera(u32 instance, u32 camera, u32 node, u32 world_matrix) {
  if (tol::system::CallLog::recording()) {
    tol::system::CallLog::Record("RenderInstance::OrientNodeToCamera " +
                                 std::to_string(Load<u32>(node + kNodeIdOffset)));
  }
  Matrix m = LoadMatrix(world_matrix);
  const f32 l1 = RowLength(Row(m, 0));
  const f32 l2 = RowLength(Row(m, 1));
  const f32 l3 = RowLength(Row(m, 2));
  if (const u32 source = At(instance).orientationOff; source != 0) {
    const Matrix o = LoadMatrix(source);
    SetRow(m, 0, l1 * Row(o, 0));
    SetRow(m, 1, l2 * Row(o, 1));
    SetRow(m, 2, l3 * Row(o, 2));
    StoreMatrix(world_matrix, m);
    return;
  }
  if (camera == 0) {
    return;  // nothing to face
  }
  GuestStackFrame axis(16);
  Camera::GetViewAxisZ(axis.address(), camera);
  const Vec3 f = {Load<f32>(axis.address()), Load<f32>(axis.address() + 4), Load<f32>(axis.address() + 8)};
  f32 up[4];
  Camera::GetUpAxis(camera, up);
  const Vec3 u = {up[0], up[1], up[2]};
  const u16 kind = Translate<HierarchyNode>(node)->flags & kNodeKindMask;
  if (kind == 1) {
    SetRow(m, 2, l3 * f);
    SetRow(m, 1, l2 * u);
    SetRow(m, 0, l1 * Cross(u, f));
  } else if (kind == 2 || kind == 3) {
    // The kept axis is a column of the node's rotation; the facing axis is
    // the camera's third axis with its part along the kept axis taken out.
    const Vec3 k = Column(m, kind == 2 ? 0 : 1);
    Vec3 nk;
    Vec3 facing;
    if (!Normalised(k, &nk) || !Normalised(f - Dot(f, nk) * nk, &facing)) {
      return;  // degenerate: the node keeps its matrix
    }
    if (kind == 2) {
      SetRow(m, 0, l1 * k);
      SetRow(m, 2, l3 * facing);
      SetRow(m, 1, l2 * Cross(facing, nk));
    } else {
      SetRow(m, 1, l2 * k);
      SetRow(m, 2, l3 * facing);
      SetRow(m, 0, l1 * Cross(nk, facing));
    }
  } else {
    return;
  }
  StoreMatrix(world_matrix, m);
}

void RenderInstance::UpdateOrientedNodes(u32 instance) {
  RenderInstance& r = At(instance);
  be<u32>& current = CurrentHierarchyNodeIndex();
  u32 h = 0;
  const u32 table = NodeTable(instance, &h);
  const u32 count = r.orientedCount;
  if (table != 0 && count != 0 && r.orientedNodes != 0u) {
    const u32 camera = GetActiveCamera();
    const u32 local = r.localMatrices;
    const u32 world = r.worldMatrices;
    // A valid hierarchy visits each node once per start, links included.
    u64 bound = h;
    for (u32 i = 0; i < h; ++i) {
      if (const HierarchyNode& n = NodeAt(table, i); n.HasBranches()) {
        bound += n.objectOrCount;
      }
    }
    GuestStackFrame identity(64);
    GuestStackFrame sibling(64);
    StoreMatrix(identity.address(), kIdentity);
    NodeStack::Clear();
    bool ended = false;
    for (u32 k = 0; k < count && !ended; ++k) {
      const u32 start = Load<u32>(r.orientedNodes + 4 * k);
      if (!GuestCheck(start < h)) {
        continue;
      }
      u32 s = identity.address();
      if (start == 0) {
        if (r.parent != 0u) {
          if ((r.flags & kRenderInstanceNoParentFlag) != 0) {
            StoreMatrix(local, kIdentity);
          }
          s = r.parent;
        }
      } else {
        s = world + 64 * NodeAt(table, start).owner;
      }
      NodeStack::Push(static_cast<u16>(start), s);
      for (u64 visits = 0; NodeStack::Count() != 0; ++visits) {
        if (visits >= bound) {
          TOL_LOG_WARN(GetCoreLogCategory(), "instance {:08X}: its node links loop; the oriented pass ends", instance);
          NodeStack::Clear();
          ended = true;
          break;
        }
        const u16 m = NodeStack::Pop();
        // Copied out: the pushes below reuse the popped entry's room.
        const Matrix p = LoadMatrix(NodeStack::MatrixAt(NodeStack::Count()));
        current = m;
        const u32 wm = world + 64 * u32{m};
        StoreMatrix(wm, Multiply(LoadMatrix(local + 64 * u32{m}), p));
        const HierarchyNode& node = NodeAt(table, m);
        if ((node.flags & kNodeKindMask) != 0) {
          OrientNodeToCamera(instance, camera, NodeAddress(table, m), wm);
        }
        const u32 named = current;
        const HierarchyNode& c = NodeAt(table, named < h ? named : u32{m});
        // The sibling takes the popped matrix P: when nothing was pushed
        // above, P still lies in the room its push fills.
        const bool sibling_next = node.nextSibling != kNoHierarchyNode && GuestCheck(node.nextSibling < h);
        const u32 pushed = NodeStack::Count();
        if (c.HasBranches()) {
          for (u32 i = 0; i < c.objectOrCount; ++i) {
            if (const u16 child = c.Branch(i).child; child != kNoHierarchyNode && GuestCheck(child < h)) {
              NodeStack::Push(child, wm);
            }
          }
        } else if (node.firstChild != kNoHierarchyNode && GuestCheck(node.firstChild < h)) {
          NodeStack::Push(node.firstChild, wm);
        }
        if (sibling_next) {
          if (NodeStack::Count() == pushed) {
            NodeStack::Push(node.nextSibling, NodeStack::MatrixAt(pushed));  // the room it lies in
          } else {
            StoreMatrix(sibling.address(), p);
            NodeStack::Push(node.nextSibling, sibling.address());
          }
        }
      }
    }
  }
  r.flags = static_cast<u8>(r.flags & ~kRenderInstanceRebuiltFlag);
  current = kNoHierarchyNode;
}
