// One frame of a grid world: a 64 x 32 world with 256 roaming nodes and no
// route work, against the same neighbour boxes and circles and the same
// cell-list sweep as a plain loop over host structs.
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
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/world/nodes/node_family.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"
#include "port/generated/default/port_addresses.h"

namespace {

constexpr s32 kColumns = 64;
constexpr s32 kRows = 32;
constexpr u32 kNodes = 256;
constexpr f32 kSearchRadius = 2.0f;
constexpr f32 kFollowDistance = 1.0f;
constexpr f32 kDt = 1.0f / 60.0f;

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
    Store<f32>(record + 8, 0.5f);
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

WorldSetup& World() {
  static WorldSetup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

void NodeSetUpdate(benchmark::State& state) {
  WorldSetup& w = World();
  for (auto _ : state) {
    TypeNodeSet::Update(w.set, kDt);
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

// The reference: host nodes with the same positions, the same box-then-
// circle search for a target and the same per-cell lists swept against
// their neighbours.
struct HostNode {
  f32 x, y, radius, s, c;
  s32 cell;
  HostNode* next;
  u8 mark;
};

struct HostWorld {
  std::vector<HostNode> nodes;
  std::vector<HostNode*> heads;
  std::vector<s32> occupied;
  s32 offsets[6];
  s32 cells;

  HostWorld() {
    WorldSetup& w = World();
    const TypeNodeSet& s = NodeSet(w.set);
    cells = s.grid.cellCount;
    for (int d = 0; d < 6; ++d) {
      offsets[d] = s.grid.neighbourOffsets[d];
    }
    heads.assign(static_cast<size_t>(cells), nullptr);
    for (s32 i = 0; i < s.kindCount[3]; ++i) {
      const TypeNodeRoot& n = NodeRoot(Load<u32>(s.kindNodes[3] + static_cast<u32>(i) * 4));
      nodes.push_back({n.posX, n.posY, n.radius, n.angleSin, n.angleCos, n.cellIndex, nullptr, 0});
    }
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

void HostNodeLoop(benchmark::State& state) {
  HostWorld world;
  world.occupied.reserve(kNodes);
  for (auto _ : state) {
    world.Frame();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

}  // namespace

BENCHMARK(NodeSetUpdate);
BENCHMARK(HostNodeLoop);

static const BenchRatio kNodeSetRatio("NodeSetUpdate", "HostNodeLoop");
