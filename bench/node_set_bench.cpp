// One frame of a grid world: a 64 x 32 world with 256 roaming nodes and no
// route work, against the same neighbour boxes and circles, the same
// cell-list sweep and a walker step of the same kind (spin, steer towards
// the cell ahead at a bounded turn rate, move, find the new cell) as a plain
// loop over host structs.
//
// The walkers' own step changes the world frame by frame, so the cost of a
// frame drifts with the length of a run. Both sides therefore start again from the same world every
// kWindowFrames frames (outside the timed region) and run whole windows.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "port/game/core/maths/cpu_clones.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/world/nodes/hex_grid.h"
#include "port/game/world/nodes/node_family.h"
#include "port/game/world/nodes/route_field.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"
#include "port/generated/default/port_addresses.h"

namespace {

constexpr s32 kColumns = 64;
constexpr s32 kRows = 32;
constexpr u32 kNodes = 256;
constexpr f32 kSearchRadius = 2.0f;
constexpr f32 kFollowDistance = 1.0f;
constexpr f32 kSpinRate = 0.5f;
constexpr f32 kDt = 1.0f / 60.0f;
constexpr s64 kWindowFrames = 600;

void IgnoreNotify(u32 /*sink*/, u32 /*code*/, u32 /*node*/) {}
GUEST_FUNCTION(orv::addr::kBenchNodeSinkNotify, IgnoreNotify);

struct WorldSetup {
  tol::memory::GuestMemory memory;
  // The frame step takes scratch records from the guest stack.
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  u32 set = 0;
  std::mt19937 rng{64};

  WorldSetup() {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench grid world");
    InitGlobalAllocators();
    // A sink whose table's second slot hears the notifications.
    const u32 table = AllocateMemory(8);
    Store<u32>(table, 0);
    Store<u32>(table + 4, orv::addr::kBenchNodeSinkNotify);
    const u32 sink = AllocateMemory(4);
    Store<u32>(sink, table);

    const u32 header = AllocateMemory(sizeof(HexGridHeader));
    tol::memory::Fill(header, 0, sizeof(HexGridHeader));
    Translate<HexGridHeader>(header)->columns = kColumns;
    Translate<HexGridHeader>(header)->rows = kRows;
    set = AllocateMemory(sizeof(TypeNodeSet));
    TypeNodeSet::Construct(set, header, sink, 1);
    TypeNodeSet::AllocateCells(set);
    TypeNodeSet& s = NodeSet(set);
    for (auto& word : s.settings) {
      word = 0;
    }
    const s32 cells = s.grid.cellCount;
    tol::memory::Fill(s.cellFlags, 0, static_cast<u32>(cells));
    tol::memory::Fill(s.routeField.routeState, 0, static_cast<u32>(cells));
    RouteField::RecomputeLinks(set + offsetof(TypeNodeSet, routeField), s.cellFlags, 0, cells);
    // Nodes that never tire, spin, search and follow.
    IdleGrace() = 0.0f;
    const u32 record = RecordTableAddress(RecordTables().variantObjectKind1);
    Store<f32>(record + 8, kSpinRate);
    Store<f32>(record + 16, kFollowDistance);
    Store<f32>(record + 20, kSearchRadius);
    std::uniform_int_distribution<s32> column(0, kColumns - 1);
    std::uniform_int_distribution<s32> row(0, kRows - 2);
    for (u32 i = 0; i < kNodes; ++i) {
      const u32 node = VariantObjectKind1::Construct(AllocateMemory(sizeof(VariantObjectKind1)), 0, i & 1);
      TypeNodeSet::AttachNode(set, node);
      TypeNode::PlaceOnCell(node, column(rng), row(rng), static_cast<s32>(i % 12));
    }
  }
  ~WorldSetup() {
    thread.reset();
    tol::memory::SetCurrent(nullptr);
  }
};

// The same world from its first frame, in fresh guest memory. The last one
// is left to the process's end: its teardown would run after the kit's own
// statics it uses are gone.
WorldSetup& FreshWorld() {
  static WorldSetup* setup = nullptr;
  delete setup;
  setup = new WorldSetup();
  return *setup;
}

void NodeSetUpdate(benchmark::State& state) {
  u32 set = FreshWorld().set;
  s64 frame = 0;
  for (auto _ : state) {
    if (frame == kWindowFrames) {
      state.PauseTiming();
      set = FreshWorld().set;
      frame = 0;
      state.ResumeTiming();
    }
    TypeNodeSet::Update(set, kDt);
    ++frame;
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

// The reference: host nodes starting where the game's do, each frame
// spinning, stepping like a walker, searching with the same box-then-circle
// test for a target and sweeping the same per-cell lists against their
// neighbours.
struct HostNode {
  f32 x, y, radius, s, c;
  f32 angle, spin;
  s32 cell;
  HostNode* next;
  u8 mark;
};

f32 WrapTurn(f32 angle) {
  if (angle >= FullTurn) return angle - FullTurn;
  if (angle < 0.0f) return angle + FullTurn;
  return angle;
}

struct HostWorld {
  std::vector<HostNode> start;
  std::vector<HostNode> nodes;
  std::vector<HostNode*> heads;
  std::vector<s32> occupied;
  std::vector<u8> flags;
  std::vector<f32> centre_x, centre_y;
  s32 offsets[6];
  s32 cells, rows, odd_rows, pair_stride;
  f32 speed, turn_step, cone_cos, half;

  HostWorld() {
    WorldSetup& w = FreshWorld();
    const TypeNodeSet& s = NodeSet(w.set);
    cells = s.grid.cellCount;
    rows = s.grid.rows;
    odd_rows = s.grid.oddColumnRows;
    pair_stride = s.grid.pairStride;
    half = NodeDefaultRadius();
    for (int d = 0; d < 6; ++d) {
      offsets[d] = s.grid.neighbourOffsets[d];
    }
    heads.assign(static_cast<size_t>(cells), nullptr);
    flags.assign(static_cast<size_t>(cells), 0);
    for (s32 k = 0; k < cells; ++k) {
      const GridCell cr = ColumnRowOfCell(s.grid, k);
      const GridPoint p = CellCentreOf(cr.column, cr.row);
      centre_x.push_back(p.x);
      centre_y.push_back(p.y);
      flags[static_cast<size_t>(k)] = Load<u8>(s.cellFlags + static_cast<u32>(k));
    }
    const u32 record = RecordTableAddress(RecordTables().variantObjectKind1);
    speed = Load<f32>(record);
    turn_step = TurnSpeed(0) * (kDt * FullTurn);
    cone_cos = std::cos(turn_step);
    for (s32 i = 0; i < s.kindCount[3]; ++i) {
      const TypeNodeRoot& n = NodeRoot(Load<u32>(s.kindNodes[3] + static_cast<u32>(i) * 4));
      start.push_back({n.posX, n.posY, n.radius, n.angleSin, n.angleCos, n.angle, 0.0f, n.cellIndex, nullptr, 0});
    }
    nodes = start;
    occupied.reserve(kNodes);
  }

  s32 CellOfPoint(f32 x, f32 y) const {
    if (x < 0.0f || y < 0.0f) return -1;
    const f32 u = (x - ColumnOrigin) / GridColumnStep;
    const f32 frac = std::fmod(1.0f + u, 1.0f);
    s32 column = static_cast<s32>(std::floor(u));
    const f32 t = GridOriginX / GridColumnStep;
    if (frac >= t) {
      const f32 band = std::fmin(std::fmax((frac - t) / (1.0f - t), 0.0f), 1.0f);
      const f32 v = y - band * half - ((column & 1) != 0 ? half : 0.0f);
      if (1.0f - band <= std::fmod(RowPhase + v, 1.0f)) ++column;
    }
    if (column < 0 || column >= kColumns) return -1;
    const bool odd = (column & 1) != 0;
    const s32 row = static_cast<s32>(std::floor(odd ? y - half : y));
    if (row < 0 || row >= (odd ? odd_rows : rows)) return -1;
    return (column >> 1) * pair_stride + row + (odd ? rows : 0);
  }

  void Step(HostNode& n) {
    n.spin = WrapTurn(n.spin - kSpinRate * FullTurn * kDt);
    if (n.cell < 0 || n.cell >= cells || (flags[static_cast<size_t>(n.cell)] & cell_flag::kBlocked) != 0) return;
    // Aim at the centre of the cell ahead, or of its own at the edge.
    const s32 d = static_cast<s32>(std::floor(n.angle * DirectionsPerAngle + 0.5f)) % 6;
    s32 ahead = n.cell + offsets[d];
    if (ahead < 0 || ahead >= cells) ahead = n.cell;
    const f32 dx = centre_x[static_cast<size_t>(ahead)] - n.x, dy = centre_y[static_cast<size_t>(ahead)] - n.y;
    const f32 dist2 = dx * dx + dy * dy;
    const f32 step = speed * kDt;
    f32 qx = n.x, qy = n.y;
    if (dist2 <= step * step) {
      qx += dx;
      qy += dy;
    } else {
      const f32 inverse = 1.0f / std::sqrt(dist2);
      const f32 ux = dx * inverse, uy = dy * inverse;
      if (ux * n.c + uy * n.s >= cone_cos) {
        n.angle = WrapTurn(std::atan2(uy, ux));
      } else {
        n.angle = WrapTurn(dx * -n.s + dy * n.c >= 0.0f ? n.angle + turn_step : n.angle - turn_step);
      }
      n.s = std::sin(n.angle);
      n.c = std::cos(n.angle);
      qx += step * n.c;
      qy += step * n.s;
    }
    const s32 k = CellOfPoint(qx, qy);
    if (k < 0 || k >= cells || (flags[static_cast<size_t>(k)] & cell_flag::kBlocked) != 0) return;
    n.x = qx;
    n.y = qy;
    n.cell = k;
  }

  const HostNode* SelectTarget(const HostNode& seeker) {
    const f32 min_x = seeker.x - kSearchRadius, max_x = seeker.x + kSearchRadius;
    const f32 min_y = seeker.y - kSearchRadius, max_y = seeker.y + kSearchRadius;
    const HostNode* best = nullptr;
    f32 best_d2 = 0.0f;
    for (const HostNode& c : nodes) {
      if (max_x < c.x - c.radius || min_x > c.x + c.radius || max_y < c.y - c.radius || min_y > c.y + c.radius) {
        continue;
      }
      if (&c == &seeker) {
        continue;
      }
      const f32 dx = c.x - seeker.x, dy = c.y - seeker.y;
      const f32 d2 = dx * dx + dy * dy;
      const f32 r = kSearchRadius + c.radius;
      if (d2 > r * r) {
        continue;
      }
      if (best == nullptr || d2 < best_d2) {
        best = &c;
        best_d2 = d2;
      }
    }
    return best;
  }

  void Contact(HostNode* first, HostNode* second) {
    const f32 reach2 = kFollowDistance * kFollowDistance;
    for (HostNode* a = first; a != nullptr; a = a->next) {
      for (HostNode* b = first == second ? a->next : second; b != nullptr; b = b->next) {
        if (b->s * a->s + b->c * a->c <= 0.0f) continue;
        const f32 dx = a->x - b->x, dy = a->y - b->y;
        if (dy * dy + dx * dx > reach2) continue;
        const f32 p = dy * b->s + dx * b->c;
        (p < 0.0f ? a : b)->mark = 1;
      }
    }
  }

  void Frame() {
    for (HostNode& n : nodes) {
      Step(n);
      benchmark::DoNotOptimize(SelectTarget(n));
      n.mark = 0;
      if (n.cell >= 0 && n.cell < cells) {
        HostNode*& head = heads[static_cast<size_t>(n.cell)];
        if (head == nullptr) {
          occupied.push_back(n.cell);
        }
        n.next = head;
        head = &n;
      }
    }
    for (s32 c : occupied) {
      HostNode* head = heads[static_cast<size_t>(c)];
      heads[static_cast<size_t>(c)] = nullptr;
      if (head == nullptr) continue;
      Contact(head, head);
      for (s32 d : offsets) {
        const s32 c2 = c + d;
        if (c2 >= 0 && c2 < cells && heads[static_cast<size_t>(c2)] != nullptr) {
          Contact(head, heads[static_cast<size_t>(c2)]);
        }
      }
    }
    occupied.clear();
  }
};

// The guest box test has an AVX2 copy, and so has this loop.
ORV_AVX2_CLONES [[gnu::flatten]] void HostNodeLoop(benchmark::State& state) {
  HostWorld world;
  s64 frame = 0;
  for (auto _ : state) {
    if (frame == kWindowFrames) {
      state.PauseTiming();
      world.nodes = world.start;
      frame = 0;
      state.ResumeTiming();
    }
    world.Frame();
    ++frame;
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

}  // namespace

// Whole windows only, so every run of either side measures the same frames.
BENCHMARK(NodeSetUpdate)->Iterations(4 * kWindowFrames);
BENCHMARK(HostNodeLoop)->Iterations(4 * kWindowFrames);

// The names carry the fixed iteration count.
static_assert(4 * kWindowFrames == 2400);
static const BenchRatio kNodeSetRatio("NodeSetUpdate/iterations:2400", "HostNodeLoop/iterations:2400");
