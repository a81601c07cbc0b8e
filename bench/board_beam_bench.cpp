// One frame of the board puzzle in play: Board::Update (the pieces'
// updates, the beams traced across the field and the pieces' reactions)
// and Board::ApplyTransforms (the glow models laid out along the paths) on
// the end-to-end board, against the same five traces and glow layouts over
// host structs in a plain C++ loop. A steady frame allocates nothing; the
// counter "guest allocations" shows it.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/system/engine/quaternion.h"
#include "port/game/system/statics/static_vectors.h"
#include "port/game/world/board/beam_board_scenario.h"
#include "testing/image_builder.h"

namespace {

struct BoardWorld {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  orv::testing::ImageBuilder image;
  beam_board_scenario::Scenario scenario;
  u32 board = 0;
  u32 owner = 0;
  u32 vector = 0;

  BoardWorld() {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench board");
    InitGlobalAllocators();
    image.FloatAt(kImageUnitRotation + 12, 1.0f);
    for (u32 i = 0; i < 4; ++i) image.FloatAt(kQuaternionTraceThreshold + 4 * i, 0.0f);
    board = AllocateMemory(Board::kSize);
    tol::memory::Fill(board, 0, Board::kSize);
    owner = AllocateMemory(4096);
    tol::memory::Fill(owner, 0, 4096);
    scenario = beam_board_scenario::Prepare(image);
    beam_board_scenario::Build(scenario, board, owner);
    vector = image.Reserve(16);
    for (u32 i = 0; i < 4; ++i) Store<f32>(vector + 4 * i, 1.0f);
    // Past the first frames: the gate has finished and the paths have
    // their largest storage.
    for (u32 frame = 0; frame < 10; ++frame) Frame();
  }
  void Frame() const {
    Board::Update(board);
    Board::ApplyTransforms(board, vector);
  }
};

BoardWorld& World() {
  static BoardWorld world;
  tol::memory::SetCurrent(&world.memory);
  return world;
}

void BoardFrame(benchmark::State& state) {
  BoardWorld& w = World();
  allocation_failure_testing::CountRequests();
  for (auto _ : state) {
    w.Frame();
  }
  state.counters["guest allocations"] = static_cast<double>(allocation_failure_testing::RequestsCounted());
  allocation_failure_testing::Disarm();
}

// The same board over host structs: the cell walk, the reactions of the
// mirror, controller, gate and switch, and the glow layout of each path.
struct HostPiece {
  int kind = -1;  // 0 mirror, 1 controller, 2 gate, 3 switch, 4 emitter
  f32 x = 0, y = 0;
  std::array<std::array<f32, 2>, 2> faces{};
  int caught = 0;
  f32 contact = 0;
  bool pressed = false;
};
struct HostBeam {
  f32 x, y, dx, dy;
  bool active;
  std::vector<std::array<f32, 2>> path;
  std::vector<std::array<f32, 4>> glow;  // length and rotation quaternion z, w, angle
};
struct HostBoard {
  static constexpr int kColumns = 12;
  static constexpr int kRows = 10;
  std::array<int, kColumns * kRows> cells{};
  std::vector<HostPiece> pieces;
  std::array<HostBeam, 4> beams{};

  HostBoard() {
    cells.fill(-1);
    const f32 h = 0.70710678f;
    Put(4, 1, 8, {});
    Put(0, 5, 8, {{{-h, h}, {h, -h}}});
    Put(0, 5, 2, {{{-h, h}, {h, -h}}});
    Put(1, 8, 2, {});
    Put(2, 8, 6, {});
    Put(3, 8, 0, {});
    beams[0] = {1.5f, -8.5f, 1, 0, true, {}, {}};
    beams[1] = {8.5f, -2.5f, 0, 1, false, {}, {}};
    beams[2] = {8.5f, -2.5f, -1, 0, false, {}, {}};
    beams[3] = {8.5f, -2.5f, 0, -1, false, {}, {}};
    for (HostBeam& b : beams) {
      b.path.reserve(21);
      b.glow.reserve(20);
    }
  }
  void Put(int kind, int column, int row, std::array<std::array<f32, 2>, 2> faces) {
    cells[column * kRows + row] = static_cast<int>(pieces.size());
    pieces.push_back({kind, column + 0.5f, -(row + 0.5f), faces, 0, 0, false});
  }
  // Walks the beam cell by cell; answers whether it goes on.
  bool Step(HostBeam& b, f32& x, f32& y, f32& dx, f32& dy) {
    int column = static_cast<int>(std::floor(x));
    int row = static_cast<int>(std::floor(-y));
    for (;;) {
      column += dx > 0.5f ? 1 : dx < -0.5f ? -1 : 0;
      row += dy < -0.5f ? 1 : dy > 0.5f ? -1 : 0;
      if (column < 0 || column >= kColumns || row < 0 || row >= kRows) {
        x = dx > 0.5f ? kColumns : dx < -0.5f ? 0 : x;
        y = dy < -0.5f ? -kRows : dy > 0.5f ? 0 : y;
        b.path.push_back({x, y});
        return false;
      }
      const int index = cells[column * kRows + row];
      if (index < 0) continue;
      HostPiece& p = pieces[index];
      switch (p.kind) {
        case 0: {
          for (const auto& n : p.faces) {
            const f32 s = dx * n[0] + dy * n[1];
            if (s < -0.5f) {
              x = p.x;
              y = p.y;
              const f32 ndx = dx - s * n[0] * 2.0f;
              dy = dy - s * n[1] * 2.0f;
              dx = ndx;
              b.path.push_back({x, y});
              return true;
            }
          }
          continue;
        }
        case 1: {
          p.caught |= dx > 0.5f ? 2 : dx < -0.5f ? 8 : dy > 0.5f ? 4 : 1;
          beams[1].active = (p.caught & 1) == 0;
          beams[2].active = (p.caught & 8) == 0;
          beams[3].active = (p.caught & 4) == 0;
          const f32 ex = p.x - x, ey = p.y - y;
          const f32 d = std::sqrt(ex * ex + ey * ey + 0.0625f);
          x += dx * d;
          y += dy * d;
          b.path.push_back({x, y});
          return false;
        }
        case 2:
          p.contact += 1.0f;
          continue;  // finished: the beam passes
        case 3:
          p.pressed = true;
          y = p.y - 0.3f;
          b.path.push_back({x, y});
          return false;
        default:
          continue;
      }
    }
  }
  void Frame() {
    for (HostBeam& b : beams) {
      b.path.clear();
      b.glow.clear();
      if (!b.active) continue;
      f32 x = b.x, y = b.y, dx = b.dx, dy = b.dy;
      b.path.push_back({x, y});
      for (int step = 0; step < 20 && Step(b, x, y, dx, dy); ++step) {
      }
      for (size_t i = 0; i + 1 < b.path.size() && i < 20; ++i) {
        const f32 sx = b.path[i + 1][0] - b.path[i][0];
        const f32 sy = b.path[i + 1][1] - b.path[i][1];
        const f32 length = std::sqrt(sx * sx + sy * sy);
        const f32 angle = static_cast<f32>(std::atan2(-static_cast<double>(sx / length), sy / length));
        const f32 c = static_cast<f32>(std::cos(static_cast<double>(angle)));
        const f32 s = static_cast<f32>(std::sin(static_cast<double>(angle)));
        const f32 w = 0.5f * std::sqrt(1.0f + c + c + 1.0f);
        b.glow.push_back({length, s / (2.0f * w) * 0.5f, w, angle});
      }
    }
  }
};

void HostBoardFrame(benchmark::State& state) {
  HostBoard board;
  for (auto _ : state) {
    board.Frame();
    benchmark::DoNotOptimize(board.beams[0].glow.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BoardFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(HostBoardFrame)->Unit(benchmark::kMicrosecond);

static const BenchRatio kBoardFrameRatio("BoardFrame", "HostBoardFrame");
