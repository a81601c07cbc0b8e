// Rotation matrices to quaternions, the view frustum's bounds test and the
// render bins' offers, each over 100,000 inputs in guest memory, against a
// reference maths library on host floats (for the offers: the same tests
// and a push into a host vector).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/render/camera/render_item_pool.h"
#include "port/game/system/culling/frustum_planes.h"
#include "port/game/system/engine/main_render_bin.h"

namespace {

// Times three pieces of render work, each beside a host counterpart given the same values. One
// set-up, built on first use, fills fixed guest addresses and the matching host vectors together,
// and its accessor must run before guest memory is touched, because it selects that memory as
// current. The conversion and the bounds test step through 100,000 separate inputs, while the bin
// offers cycle through a small set of records. Results are summed or marked as observed, so the
// compiler cannot drop the work.
constexpr u32 kInputs = 100000;
constexpr u32 kMatrices = 0x40480000;             // 100,000 rows of three vectors
constexpr u32 kBoxes = kMatrices + 48 * kInputs;  // 100,000 world matrices
constexpr u32 kQuaternions = kBoxes + 64 * kInputs;
// The matrices, boxes and quaternions before this take 48 + 64 + 16 = 128 bytes per input. From
// 0x40480000 that leaves room for 159,744 inputs before they would reach the records.
constexpr u32 kRecords = 0x41800000;  // 1,024 mesh records, reused
constexpr u32 kRecordCount = 1024;
constexpr u32 kRecordSize = 176;
constexpr u32 kMaterial = kRecords + kRecordSize * kRecordCount;
constexpr u32 kBin = kMaterial + 128;

struct Box {
  glm::mat4 world;
  // The centre in world space, with the radius in w.
  glm::vec4 sphere;
};
struct HostRecord {
  u32 flags, layer;
  const u32* materialFlags;
};

struct Setup {
  tol::memory::GuestMemory memory;
  std::vector<glm::mat3> rotations;
  std::vector<Box> boxes;
  std::vector<HostRecord> records;
  // Every host record points at this one word, so the set-up object must stay where it was built.
  // It is zero, so the material test passes but still costs a load.
  u32 hostMaterialFlags = 0;
  glm::vec4 planes[kFrustumPlaneCount];
  Setup() {
    tol::memory::SetCurrent(&memory);
    Store<f32>(kQuaternionTraceThreshold, 0.0f);
    for (u32 i = 1; i < 4; ++i) Store<f32>(kQuaternionTraceThreshold + 4 * i, 0.0f);
    for (u32 n = 0; n < kInputs; ++n) {
      const f32 a = 0.0001f * static_cast<f32>(n);
      // The squared length before normalising is at least 1 + 0.0625, so it never divides by zero.
      // The angle runs from 0 to about 10 radians, more than a full turn, so the matrices include
      // both positive and negative traces.
      const glm::quat q = glm::normalize(glm::quat(std::cos(a), std::sin(a), 0.5f * std::sin(3 * a), 0.25f));
      const glm::mat3 m = glm::mat3_cast(q);
      rotations.push_back(m);
      for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) Store<f32>(kMatrices + 48 * n + 16 * r + 4 * c, m[r][c]);
      Box b;
      b.world = glm::mat4(1.0f);
      // Only x varies, from -2 up to but not including 2, against a frustum that spans -1 to 1.
      // The inputs thus mix boxes that the sphere rejects (x = -2), boxes that only the box test
      // rejects (x = -1.63) and visible ones (x = -1.26).
      b.world[3] = glm::vec4(std::fmod(0.37f * n, 4.0f) - 2.0f, 0.0f, 5.0f, 1.0f);
      // The boxes are unit cubes, whose half diagonal is about 0.866, so a radius of 0.87 just
      // encloses them.
      b.sphere = glm::vec4(glm::vec3(b.world[3]), 0.87f);
      boxes.push_back(b);
      for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) Store<f32>(kBoxes + 64 * n + 16 * r + 4 * c, b.world[r][c]);
    }
    // The box -1 <= x, y <= 1, 0 <= z <= 10.
    const f32 p[kFrustumPlaneCount][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, -1, 0, 1},
                                          {0, 1, 0, 1}, {0, 0, 1, 0},  {0, 0, -1, 10}};
    for (u32 i = 0; i < kFrustumPlaneCount; ++i) {
      // A plane is an inward normal and an offset: a point is inside when its dot product with the
      // normal plus the offset is positive. Both copies must keep the same plane order, as the
      // host test picks planes by index.
      GlobalFrustumPlanes().planes[i] = FrustumPlane{p[i][0], p[i][1], p[i][2], p[i][3]};
      planes[i] = glm::vec4(p[i][0], p[i][1], p[i][2], p[i][3]);
    }
    for (u32 n = 0; n < kRecordCount; ++n) {
      const u32 r = kRecords + kRecordSize * n;
      const u32 flags = (n % 3 == 0) ? 0x40 : 0x20;
      // Flags and layers are spread so that the host test takes all its ways out. Record 3 lacks
      // 0x20 and is turned away, record 26 has layer 182 and is turned away, record 1 has layer 7
      // and goes to the low pool, and record 16 has layer 112 and goes to the main pool.
      const u32 layer = (n * 7) % 200;
      Store<u32>(r + render_bin_item::kRecordPassFlags, flags);
      Store<u32>(r + render_bin_item::kRecordLayer, layer);
      Store<u32>(r + render_bin_item::kRecordMaterial, kMaterial);
      records.push_back({flags, layer, &hostMaterialFlags});
    }
    // Pools with room for every offer of a round: the items they fill are
    // their own, none written past them.
    MainRenderBin::Construct(kBin);
    for (const u32 pool : {kBin + offsetof(MainRenderBin, first), kBin + offsetof(MainRenderBin, second)}) {
      RenderItemPool::Release(pool);
      RenderItemPool::Init(pool, kInputs);
    }
  }
};

Setup& Get() {
  static Setup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

void QuaternionFromMatrixGuest(benchmark::State& state) {
  Get();
  for (auto _ : state) {
    for (u32 n = 0; n < kInputs; ++n) {
      QuaternionFromMatrix(Translate<GuestVector4>(kQuaternions + 16 * n), Translate<GuestVector4>(kMatrices + 48 * n));
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kInputs);
}

void QuaternionFromMatrixHostReference(benchmark::State& state) {
  Setup& s = Get();
  // Allocated before the timed loop, so the cost of the allocation is not measured.
  std::vector<glm::quat> out(kInputs);
  for (auto _ : state) {
    for (u32 n = 0; n < kInputs; ++n) out[n] = glm::normalize(glm::quat_cast(s.rotations[n]));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kInputs);
}

void FrustumTestBoundsGuest(benchmark::State& state) {
  Setup& s = Get();
  for (auto _ : state) {
    u32 visible = 0;
    for (u32 n = 0; n < kInputs; ++n) {
      const glm::vec4& c = s.boxes[n].sphere;
      // The half extents of 0.5 match the factor in the host version's reach. The world matrix is
      // read from guest memory, while the sphere is passed from the host copy.
      visible += Frustum::TestBounds(kBoxes + 64 * n, {0.5f, 0.5f, 0.5f, 0}, {c.x, c.y, c.z, c.w});
    }
    benchmark::DoNotOptimize(visible);
  }
  state.SetItemsProcessed(state.iterations() * kInputs);
}

// The same sphere-then-box test on host vectors.
void FrustumTestBoundsHostReference(benchmark::State& state) {
  Setup& s = Get();
  for (auto _ : state) {
    u32 visible = 0;
    for (u32 n = 0; n < kInputs; ++n) {
      const Box& b = s.boxes[n];
      f32 d[kFrustumPlaneCount];
      bool out = false;
      for (u32 i = 0; i < kFrustumPlaneCount; ++i) {
        d[i] = glm::dot(glm::vec3(s.planes[i]), glm::vec3(b.sphere)) + s.planes[i].w;
        // The sphere is out as soon as it lies wholly behind one plane. The loop still finishes,
        // because the pair test below reads all six distances.
        out = out || d[i] <= -b.sphere.w;
      }
      if (out) continue;
      const f32 r = b.sphere.w;
      // Each pair includes one of planes 2 to 5. With y at 0 and z at 5 their distances are 1, 1,
      // 5 and 5, all above the radius of 0.87, so the boxes built here go on to the box test.
      if ((d[0] < r && d[3] < r) || (d[1] < r && d[5] < r) || (d[4] < r && d[2] < r)) {
        ++visible;
        continue;
      }
      bool box_out = false;
      for (u32 i = 0; i < kFrustumPlaneCount && !box_out; ++i) {
        const glm::vec3 nrm(s.planes[i]);
        // The translation column has w = 1, so the four-part dot product already includes the
        // plane's offset.
        const f32 c = glm::dot(s.planes[i], b.world[3]);
        // Half the box's extent along the plane normal. For an unrotated cube and plane 0 it is
        // 0.5, so at x = -1.63 the centre distance of -0.63 is below -0.5 and the box is out.
        const f32 reach =
            0.5f * (std::fabs(glm::dot(nrm, glm::vec3(b.world[0]))) + std::fabs(glm::dot(nrm, glm::vec3(b.world[1]))) +
                    std::fabs(glm::dot(nrm, glm::vec3(b.world[2]))));
        box_out = c <= -reach;
      }
      visible += box_out ? 0 : 1;
    }
    benchmark::DoNotOptimize(visible);
  }
  state.SetItemsProcessed(state.iterations() * kInputs);
}

void RenderBinOffersGuest(benchmark::State& state) {
  Get();
  for (auto _ : state) {
    // Each pool has room for one round of offers, so both are emptied before the next round. The
    // host version clears its vectors inside the timed loop as well.
    RenderItemPool::Reset(kBin + offsetof(MainRenderBin, first));
    RenderItemPool::Reset(kBin + offsetof(MainRenderBin, second));
    u32 drawn = 0;
    for (u32 n = 0; n < kInputs; ++n) {
      // The 100,000 offers go through the 1,024 records 97 times and then through the first 672
      // once more.
      drawn += MainRenderBin::OfferMeshRecord(kBin, kRecords + kRecordSize * (n % kRecordCount), 0);
    }
    benchmark::DoNotOptimize(drawn);
  }
  state.SetItemsProcessed(state.iterations() * kInputs);
}

// What a host renderer would keep of each kept offer: the same 128-byte item
// (matrix, keys, draw state, list links) pushed onto a vector.
struct HostItem {
  glm::mat4 matrix;
  u32 sortKey;
  f32 depth;
  u32 drawnInstance, boneSet;
  const HostRecord* batch;
  u32 view, context, sortValue, nodeIndex;
  u32 next, previous;
  u32 padding[3];
};
// On a 64-bit host the members end at byte 124, and the pointer's 8-byte alignment rounds the size
// up to 128.
static_assert(sizeof(HostItem) == 128);

void RenderBinOffersHostReference(benchmark::State& state) {
  Setup& s = Get();
  std::vector<HostItem> main_pool, low_pool;
  main_pool.reserve(kInputs);
  low_pool.reserve(kInputs);
  const glm::mat4 identity(1.0f);
  u32 draw_object = 0, view = 0, context = 0, node = 0;
  // Hides the zero values from the compiler, so that the items are filled from real variables and
  // not from folded constants.
  benchmark::DoNotOptimize(draw_object);
  benchmark::DoNotOptimize(view);
  benchmark::DoNotOptimize(context);
  benchmark::DoNotOptimize(node);
  for (auto _ : state) {
    // Clearing keeps the reserved capacity, so no push reallocates and the item reference below
    // stays valid.
    main_pool.clear();
    low_pool.clear();
    u32 drawn = 0;
    for (u32 n = 0; n < kInputs; ++n) {
      const HostRecord& r = s.records[n % kRecordCount];
      // The null test has to come before the flags are read through the pointer.
      if ((r.flags & 0x20) == 0 || r.materialFlags == nullptr || (*r.materialFlags & 1) != 0 || r.layer >= 180) {
        // Here this counts the offers that go into neither pool.
        ++drawn;
        continue;
      }
      std::vector<HostItem>& pool = r.layer <= 100 ? low_pool : main_pool;
      // Links are one-based, with 0 for none, so the size before the push is also the number of
      // the last item. For the third item previous is 2, and pool[1].next becomes 3.
      const u32 previous = static_cast<u32>(pool.size());
      HostItem& item = pool.emplace_back();
      item.matrix = identity;
      item.sortKey = 0;
      item.depth = 0.0f;
      item.drawnInstance = draw_object;
      item.boneSet = node;
      item.batch = &r;
      item.view = view;
      item.context = context;
      item.sortValue = 0;
      item.nodeIndex = node;
      item.next = 0;
      item.previous = previous;
      if (previous != 0) {
        pool[previous - 1].next = previous + 1;
      }
    }
    benchmark::DoNotOptimize(drawn);
    benchmark::DoNotOptimize(main_pool.data());
    benchmark::DoNotOptimize(low_pool.data());
  }
  state.SetItemsProcessed(state.iterations() * kInputs);
}

}  // namespace

// The ratios below find their pairs by these names, so a renamed benchmark needs its string
// changed too.
BENCHMARK(QuaternionFromMatrixGuest);
BENCHMARK(QuaternionFromMatrixHostReference);
BENCHMARK(FrustumTestBoundsGuest);
BENCHMARK(FrustumTestBoundsHostReference);
BENCHMARK(RenderBinOffersGuest);
BENCHMARK(RenderBinOffersHostReference);

// Goal: at least 0.5 for each.
static const BenchRatio kQuaternionRatio("QuaternionFromMatrixGuest", "QuaternionFromMatrixHostReference");
static const BenchRatio kBoundsRatio("FrustumTestBoundsGuest", "FrustumTestBoundsHostReference");
static const BenchRatio kOfferRatio("RenderBinOffersGuest", "RenderBinOffersHostReference");
