/*
 * Draws the meshes of a resource's node table, widens bounding corners by placed boxes, and turns
 * bind-pose records into 4 x 4 matrices. Resources, nodes and matrices are passed as u32 guest
 * addresses, and guest floats are big-endian, so data is reached through Translate, Load and Store
 * or byte-swapped by hand. WalkDrawing keeps its pending nodes in a host-side stack, while
 * WalkNodes lends guest stack memory to the WalkItemTree functions; both turn away resource 0 and
 * failed resources. Bind-pose matrices have a scalar path and, on x86-64, a two-node path, which
 * have to be changed together.
 */
#include "port/game/render/resources/node_hierarchy.h"
#include "port/game/render/matrix/matrix_math.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "port/game/render/hierarchy/hierarchy_draw.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/instance/pose_targets.h"
#include "port/game/render/renderer/scene_node_view.h"
#include "port/game/render/resources/render_resource.h"

namespace {

// A fixed stack of pending node indices that refuses, with one log line per
// walk, what does not fit or what the table does not hold.
class PendingNodes {
 public:
  PendingNodes(u32 resource, u32 node_count) : resource_(resource), node_count_(node_count) {}
  // The range test comes first, so a bad link is reported as one even when the stack is full. The
  // child loop in WalkDrawing stops on false; the pushes of a single node ignore it, as nothing
  // more follows from them.
  bool Push(u32 index) {
    if (index >= node_count_) {
      Report("node {} of a table of {}", index);
      return false;
    }
    if (count_ == NodeHierarchy::kPendingLimit) {
      Report("more than 128 pending nodes at node {} of {}", index);
      return false;
    }
    entries_[count_++] = static_cast<u16>(index);
    return true;
  }
  bool Empty() const { return count_ == 0; }
  // Needs a non-empty stack: count_ is unsigned and would wrap below 0. WalkDrawing asks Empty()
  // before each call.
  u32 Pop() { return entries_[--count_]; }

 private:
  void Report(const char* what, u32 index) {
    if (!reported_) {
      reported_ = true;
      TOL_LOG_WARN(GetCoreLogCategory(), "Node walk of resource {:08X}: left out {}", resource_,
                   fmt::format(fmt::runtime(what), index, node_count_));
    }
  }

  u32 resource_;
  u32 node_count_;
  std::array<u16, NodeHierarchy::kPendingLimit> entries_{};
  u32 count_ = 0;
  bool reported_ = false;
};

}  // namespace

void NodeHierarchy::WalkDrawing(u32 resource, u32 node_matrices, u32 visibility, MeshDraw draw) {
  if (resource == 0 || RenderResource::Failed(resource)) {
    return;
  }
  const RenderResource& r = *Translate<RenderResource>(resource);
  const u32 node_count = r.nodeCount;
  const u32 table = r.nodeTable;
  if (node_count == 0 || table == 0) {
    return;
  }
  PendingNodes pending(resource, node_count);
  // Node 0 is sure to fit, since the node count is not 0 and the stack is new.
  pending.Push(0);
  // A table whose links loop (only one the fix-up never saw) still ends:
  // a tree visits each node once.
  for (u32 visits = 0; !pending.Empty() && visits < node_count; ++visits) {
    const u32 index = pending.Pop();
    // Set before the level choice and the draws, so code they call can tell which node is being
    // handled. It is set even for an empty table slot.
    CurrentHierarchyNodeIndex() = index;
    const u32 node = Load<u32>(table + 4 * index);
    if (node == 0) {
      continue;
    }
    const HierarchyNode& n = *Translate<HierarchyNode>(node);
    const u32 node_matrix = node_matrices + kMatrixSize * index;
    u32 extra = 0;
    if (!n.HasBranches()) {
      for (u32 child = n.firstChild; child != kNoHierarchyNode;) {
        // The push has to come before the table read below, because its range test is what keeps
        // that read inside the table. A chain that loops back on itself ends here too, once the
        // stack is full.
        if (!pending.Push(child)) {
          break;
        }
        const u32 child_node = Load<u32>(table + 4 * child);
        // The link to the next sibling lives in the child itself, so a child with an empty slot is
        // still pushed but ends the chain.
        child = child_node != 0 ? u32{Translate<HierarchyNode>(child_node)->nextSibling} : kNoHierarchyNode;
      }
    } else if (const u32 entry = SceneNode::SelectLevelOfDetail(node, node_matrix); entry != 0) {
      const RenderLevelEntry& level = *Translate<RenderLevelEntry>(entry);
      if (level.child != kNoHierarchyNode) {
        pending.Push(level.child);
      }
      extra = level.object;
    }
    // Tested only after the children are pushed: a hidden node loses its own draws, not those of
    // its subtree.
    if (!IsHierarchyNodeAdmitted(Load<u8>(visibility + index))) {
      continue;
    }
    if (n.HasSingleObject()) {
      draw(n.objectOrCount, node_matrices, node_matrix);
    }
    if (extra != 0) {
      draw(extra, node_matrices, node_matrix);
    }
  }
  // After the walk no node is current. The early returns above leave the index untouched.
  CurrentHierarchyNodeIndex() = kNoHierarchyNode;
}

void NodeHierarchy::Walk(u32 resource, u32 node_matrices, u32 visibility) {
  WalkDrawing(resource, node_matrices, visibility, &MeshNode::Draw);
}

u32 BoundsAccumulator::AddNodeBox(u32 accumulator, u32 box) {
  BoundsAccumulator& a = *Translate<BoundsAccumulator>(accumulator);
  const auto* in = Translate<be<f32>>(box);
  f32 b[4][4];
  // Row vectors: b is the box matrix times the transform, so rows 0 to 2 are the box's placed axes
  // and row 3 is its placed centre.
  for (u32 r = 0; r < 4; ++r) {
    for (u32 c = 0; c < 4; ++c) {
      f32 sum = 0.0f;
      for (u32 k = 0; k < 4; ++k) {
        sum += f32{in[4 * r + k]} * f32{a.transform[k][c]};
      }
      b[r][c] = sum;
    }
  }
  // The half extents follow the 16 floats of the matrix, at byte 64 of the box.
  const f32 e[3] = {in[16], in[17], in[18]};
  for (u32 corner = 0; corner < 8; ++corner) {
    for (u32 lane = 0; lane < 4; ++lane) {
      f32 v = b[3][lane];
      for (u32 k = 0; k < 3; ++k) {
        // Bit k of corner picks the sign along axis k: corner 5 (binary 101) is the centre + e[0]
        // * axis 0 - e[1] * axis 1 + e[2] * axis 2.
        v += ((corner >> k) & 1) != 0 ? e[k] * b[k][lane] : -e[k] * b[k][lane];
      }
      // The fourth lane is widened like the others. With the old bound as first argument, a NaN
      // corner fails the comparison and leaves the bound as it was.
      a.minimum[lane] = std::min(f32{a.minimum[lane]}, v);
      a.maximum[lane] = std::max(f32{a.maximum[lane]}, v);
    }
  }
  return 1;
}

namespace {

// Four big-endian floats of guest memory, in one go.
struct Lanes {
  f32 v[4];
};
Lanes LoadLanes(const u8* at) {
  u32 words[4];
  // Copied with memcpy, so the address needs no alignment and no aliasing rule is broken. The swap
  // below assumes a little-endian host.
  std::memcpy(words, at, sizeof(words));
  Lanes out;
  for (u32 k = 0; k < 4; ++k) {
    out.v[k] = std::bit_cast<f32>(__builtin_bswap32(words[k]));
  }
  return out;
}
void StoreRow(u8* at, f32 a, f32 b, f32 c, f32 d) {
  const u32 words[4] = {__builtin_bswap32(std::bit_cast<u32>(a)), __builtin_bswap32(std::bit_cast<u32>(b)),
                        __builtin_bswap32(std::bit_cast<u32>(c)), __builtin_bswap32(std::bit_cast<u32>(d))};
  std::memcpy(at, words, sizeof(words));
}

}  // namespace

namespace {

// The translation keeps its guest byte order; w is 1.
void StoreTranslation(u8* out, const u8* t) {
  // Copies three words only: whatever the record holds in its fourth does not reach the matrix.
  std::memcpy(out + 48, t, 12);
  static constexpr u8 kOne[4] = {0x3F, 0x80, 0x00, 0x00};
  std::memcpy(out + 60, kOne, 4);
}

// One node's matrix. Products of two floats are exact in double precision:
// terms that nearly cancel keep their digits, rounded once.
void BindPoseMatrix(const u8* t, const u8* q, const u8* s, u8* out) {
  // Expects a unit quaternion stored x, y, z, w; nothing here normalises it. A quarter turn about
  // z, (0, 0, h, h) with h * h = 0.5, gives zz = 1 and wz = 1, so row 0 is (1 - 1, 0 + 1, 0) = (0,
  // 1, 0) before scaling.
  const Lanes rotation = LoadLanes(q);
  const Lanes scale = LoadLanes(s);
  const double x = rotation.v[0], y = rotation.v[1], z = rotation.v[2], w = rotation.v[3];
  const double x2 = x + x, y2 = y + y, z2 = z + z;
  const double xx = x * x2, yy = y * y2, zz = z * z2;
  const double xy = x * y2, xz = x * z2, yz = y * z2;
  const double wx = w * x2, wy = w * y2, wz = w * z2;
  const double sx = scale.v[0], sy = scale.v[1], sz = scale.v[2];
  // Each row is multiplied by its own scale, so scaling acts along the node's axes before the
  // rotation. The cast to f32 comes last, after all sums and products.
  StoreRow(out, static_cast<f32>((1.0 - (yy + zz)) * sx), static_cast<f32>((xy + wz) * sx),
           static_cast<f32>((xz - wy) * sx), 0.0f);
  StoreRow(out + 16, static_cast<f32>((xy - wz) * sy), static_cast<f32>((1.0 - (xx + zz)) * sy),
           static_cast<f32>((yz + wx) * sy), 0.0f);
  StoreRow(out + 32, static_cast<f32>((xz + wy) * sz), static_cast<f32>((yz - wx) * sz),
           static_cast<f32>((1.0 - (xx + yy)) * sz), 0.0f);
  StoreTranslation(out, t);
}

#if defined(__x86_64__)
// Four guest words byte-reversed in place.
__m128i SwapLanes(__m128i v) {
  // Shifts rather than shuffles: the conversions keep the shuffle unit busy.
  v = _mm_or_si128(_mm_slli_epi32(v, 16), _mm_srli_epi32(v, 16));
  // The line above swapped the 16-bit halves, this one swaps the bytes in each half: 0x11223344
  // becomes 0x33441122, then 0x44332211.
  return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}
__m128 LoadGuestFloats(const u8* at) {
  return _mm_castsi128_ps(SwapLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))));
}
void StoreGuestFloats(u8* at, __m128 v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), SwapLanes(_mm_castps_si128(v)));
}
// The translation row in one store: its three words as they are and, in
// place of the record's fourth, 1.
void StoreTranslationRow(u8* out, const u8* t) {
  // Reads all 16 bytes of the record. _mm_set_epi32 takes the highest lane first, so its leading 0
  // clears the fourth word.
  const __m128i kept =
      _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)), _mm_set_epi32(0, -1, -1, -1));
  const __m128i one = _mm_set_epi32(0x0000803F, 0, 0, 0);  // 1.0f in guest byte order
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), _mm_or_si128(kept, one));
}
// One row of two nodes from its three columns (a lane a node), each value
// rounded to float; the fourth lane 0.
void StoreRowPair(u8* out, __m128d a, __m128d b, __m128d c_pair) {
  const __m128 ab = _mm_unpacklo_ps(_mm_cvtpd_ps(a), _mm_cvtpd_ps(b));  // a0 b0 a1 b1
  const __m128 c = _mm_cvtpd_ps(c_pair);                                // c0 c1 0 0
  // Takes a0 b0 from ab, then c0 and a 0 from c, whose upper lanes the conversion cleared. The
  // next line takes a1 b1 c1 0 for the second node, whose matrix starts 64 bytes further on.
  StoreGuestFloats(out, _mm_shuffle_ps(ab, c, _MM_SHUFFLE(3, 0, 1, 0)));
  StoreGuestFloats(out + 64, _mm_shuffle_ps(ab, c, _MM_SHUFFLE(3, 1, 3, 2)));
}

// Two nodes' matrices, the same sums and products in the same order, a
// lane a node.
void BindPoseMatrixPair(const u8* t, const u8* q, const u8* s, u8* out) {
  const __m128 q0 = LoadGuestFloats(q);
  const __m128 q1 = LoadGuestFloats(q + 16);
  const __m128 s0 = LoadGuestFloats(s);
  const __m128 s1 = LoadGuestFloats(s + 16);
  // Interleaving gives x0 x1 y0 y1 here and z0 z1 w0 w1 below. The conversion to double takes the
  // low two lanes only, so _mm_movehl_ps first brings the upper pair down.
  const __m128 qxy = _mm_unpacklo_ps(q0, q1);
  const __m128 qzw = _mm_unpackhi_ps(q0, q1);
  const __m128 sxy = _mm_unpacklo_ps(s0, s1);
  const __m128d x = _mm_cvtps_pd(qxy), y = _mm_cvtps_pd(_mm_movehl_ps(qxy, qxy));
  const __m128d z = _mm_cvtps_pd(qzw), w = _mm_cvtps_pd(_mm_movehl_ps(qzw, qzw));
  const __m128d sx = _mm_cvtps_pd(sxy), sy = _mm_cvtps_pd(_mm_movehl_ps(sxy, sxy));
  const __m128d sz = _mm_cvtps_pd(_mm_unpackhi_ps(s0, s1));
  const __m128d x2 = x + x, y2 = y + y, z2 = z + z;
  const __m128d xx = x * x2, yy = y * y2, zz = z * z2;
  const __m128d xy = x * y2, xz = x * z2, yz = y * z2;
  const __m128d wx = w * x2, wy = w * y2, wz = w * z2;
  const __m128d one = _mm_set1_pd(1.0);
  StoreRowPair(out, (one - (yy + zz)) * sx, (xy + wz) * sx, (xz - wy) * sx);
  StoreRowPair(out + 16, (xy - wz) * sy, (one - (xx + zz)) * sy, (yz + wx) * sy);
  StoreRowPair(out + 32, (xz + wy) * sz, (yz - wx) * sz, (one - (xx + yy)) * sz);
  StoreTranslationRow(out, t);
  StoreTranslationRow(out + 64, t + 16);
}
#endif

}  // namespace

void RenderResource::BuildBindPoseMatrices(u32 resource, u32 node_matrices) {
  const RenderResource& r = *Translate<RenderResource>(resource);
  const u32 n = r.nodeCount;
  // __restrict promises the compiler that the output overlaps none of the three inputs. Each input
  // has 16 bytes per node, and the output needs 64 * n bytes.
  const u8* __restrict t = Translate<u8>(r.bindTranslations);
  const u8* __restrict q = Translate<u8>(r.bindRotations);
  const u8* __restrict s = Translate<u8>(r.bindScales);
  u8* __restrict out = Translate<u8>(node_matrices);
  u32 i = 0;
#if defined(__x86_64__)
  // Five nodes are done as pairs (0, 1) and (2, 3), and node 4 falls to the scalar loop. Writing i
  // + 1 < n rather than i < n - 1 keeps n = 0 from wrapping.
  for (; i + 1 < n; i += 2, t += 32, q += 32, s += 32, out += 128) {
    BindPoseMatrixPair(t, q, s, out);
  }
#endif
  for (; i < n; ++i, t += 16, q += 16, s += 16, out += 64) {
    BindPoseMatrix(t, q, s, out);
  }
}

void RenderResource::BuildUvTransforms(u32 resource, u32 output) {
  BuildRotationScaleMatrices(resource, output, Translate<RenderResource>(resource)->uvTransforms);
}

namespace {

// The walk over the node table with its work stack and, when asked, the
// argument's copy; 0 for a resource that is not walked.
template <typename Walk>
u32 WalkNodes(u32 resource, Walk walk) {
  if (resource == 0 || RenderResource::Failed(resource)) {
    return 0;
  }
  const RenderResource& r = *Translate<RenderResource>(resource);
  // A resource without nodes counts as walked: the answer is 1 though walk is not called.
  if (r.nodeCount == 0u || r.nodeTable == 0u) {
    return 1;
  }
  // The stack is released when this function returns, so walk must not keep its address.
  ScopedHierarchyWalkStack stack(NodeHierarchy::kPendingLimit, r.nodeCount);
  walk(stack.address(), u32{r.nodeTable});
  return 1;
}

template <void (*Tree)(u32, u32, u32)>
u32 WalkNodesWith(u32 resource, u32 argument) {
  // Tree takes the argument by guest address, so the value gets a guest frame that lasts for the
  // whole walk. What Tree writes there does not reach the caller.
  GuestStackFrame copy(4);
  Store<u32>(copy.address(), argument);
  return WalkNodes(resource, [&](u32 stack, u32 table) { Tree(stack, table, copy.address()); });
}

}  // namespace

u32 RenderResource::WalkNodesA(u32 resource, u32 argument) { return WalkNodesWith<WalkItemTreeA>(resource, argument); }
u32 RenderResource::WalkNodesB(u32 resource, u32 argument) { return WalkNodesWith<WalkItemTreeB>(resource, argument); }
u32 RenderResource::WalkNodesD(u32 resource, u32 argument) { return WalkNodesWith<WalkItemTreeD>(resource, argument); }
u32 RenderResource::WalkNodesE(u32 resource, u32 argument) { return WalkNodesWith<WalkItemTreeE>(resource, argument); }
u32 RenderResource::WalkNodesC(u32 resource) {
  return WalkNodes(resource, [](u32 stack, u32 table) { WalkItemTreeC(stack, table); });
}
