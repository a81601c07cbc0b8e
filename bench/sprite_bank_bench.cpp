// The match's sprite bank over one frame's worth of play-field records:
// 4096 records queued on 37 sprites of 3 textures, then flushed layer by
// layer, page by page, sprite by sprite. The reference is what a user would
// otherwise write: a std::vector of the same records, stable-sorted on
// (layer, page, sprite) and drawn by the same quad loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/sprite_batch.h"
#include "port/game/world/match/sprite_bank.h"

namespace {

constexpr u32 kRecords = 4096;
constexpr u32 kSprites = 37;
constexpr u32 kPages = 3;
// A device word the batch draws for; the graphics runtime is not involved
// beyond the page binds.
constexpr u32 kDevice = 0x7F000000;

struct Queued {
  u32 layer;
  u32 page;
  u32 sprite;
  SpriteRecord record;
};

struct BankSetup {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  u32 bank = 0;
  u32 sprites[kSprites] = {};
  u32 pages[kSprites] = {};
  std::vector<Queued> queued;  // the frame's records in queue order

  BankSetup() {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench sprite bank");
    InitGlobalAllocators();
    bank = SpriteBank::Construct(AllocateMemory(SpriteBank::kSize));
    // Sprites are made the way the sheet makes them, by page.
    u32 page_of[kPages] = {};
    for (u32 p = 0; p < kPages; ++p) {
      page_of[p] = SpritePage::Construct(AllocateMemory(sizeof(SpritePage)), bank);
      auto& page = *Translate<SpritePage>(page_of[p]);
      page.texture = 0x7E000000 + 0x100 * p;
      page.width = 256;
      page.height = 256;
      page.insetU = 0.5f / 256.0f;
      page.insetV = 0.5f / 256.0f;
    }
    for (u32 i = 0; i < kSprites; ++i) {
      pages[i] = page_of[i % kPages];
      sprites[i] = AllocateMemory(sizeof(Sprite));
      Sprite::Construct(sprites[i], pages[i], 0.0f, 0.0f, 0.25f, 0.25f, 32.0f, 0);
    }
    std::mt19937 rng(37);
    for (u32 i = 0; i < kRecords; ++i) {
      Queued q{};
      q.sprite = static_cast<u32>(rng() % kSprites);
      q.layer = static_cast<u32>(rng() % 3);
      q.page = pages[q.sprite];
      q.record.x = static_cast<f32>(rng() % 900);
      q.record.y = static_cast<f32>(rng() % 720);
      q.record.sin = 0.6f;
      q.record.cos = 0.8f;
      q.record.colour = 0xFFFFFFFF;
      q.record.scale = 1.0f;
      queued.push_back(q);
    }
    DrawDevice() = kDevice;
    SpriteBatch::Begin(0, 0);
  }
  ~BankSetup() {
    thread.reset();
    tol::memory::SetCurrent(nullptr);
  }
};

BankSetup& Setup() {
  static BankSetup* setup = new BankSetup();
  tol::memory::SetCurrent(&setup->memory);
  return *setup;
}

void SpriteBankQueueAndFlush(benchmark::State& state) {
  BankSetup& s = Setup();
  for (auto _ : state) {
    for (const Queued& q : s.queued) {
      Sprite::QueueRecord(s.sprites[q.sprite], q.record, q.layer);
    }
    SpriteBank::Flush(s.bank);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(SpriteBankQueueAndFlush);

void VectorStableSortAndDraw(benchmark::State& state) {
  BankSetup& s = Setup();
  std::vector<Queued> frame;
  frame.reserve(kRecords);
  u32 vertices = AllocateMemory(sizeof(SpriteQuad));
  for (auto _ : state) {
    frame.clear();
    for (const Queued& q : s.queued) {
      frame.push_back(q);
    }
    std::stable_sort(frame.begin(), frame.end(), [](const Queued& a, const Queued& b) {
      if (a.layer != b.layer) return a.layer < b.layer;
      if (a.page != b.page) return a.page < b.page;
      return a.sprite < b.sprite;
    });
    for (const Queued& q : frame) {
      WriteSpriteQuad(vertices, *Translate<Sprite>(s.sprites[q.sprite]), q.record);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(VectorStableSortAndDraw);

const BenchRatio g_ratio("SpriteBankQueueAndFlush", "VectorStableSortAndDraw");

}  // namespace
