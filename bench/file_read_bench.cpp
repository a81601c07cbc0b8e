// The file layer's streamed read of a 16 MiB compressed file (512 KiB
// chunks read by the platform's worker while the previous chunk inflates)
// against zlib's one-shot uncompress of the same bytes already in memory.
// The streamed read also pays for the file reads and for the poll loop.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/big_endian_bytes.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "kit/system/file_roots.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/world/resources/file_system.h"

namespace {

// Builds one payload, deflates it with its size in front, and keeps the result both as a file in a
// temporary folder and in host memory. The streamed loop starts a read by name, polls it to its
// end, checks the size and frees the buffer; the zlib loop inflates the copy in memory. Both get
// the shared state through Setup(), which builds it on first use and makes its guest memory
// current again.
constexpr size_t kPayloadSize = 16u << 20;

// Text-like data: words from a small vocabulary with varied spacing, which
// deflate compresses by about four to one.
std::vector<u8> MakePayload() {
  std::mt19937 random(11);
  static const char* const kWords[] = {"scene", "object", "render", "value", "layer", "camera", "widget",
                                       "sound", "frame",  "state",  "node",  "track", "key",    "model"};
  std::vector<u8> out;
  out.reserve(kPayloadSize);
  while (out.size() < kPayloadSize) {
    const char* w = kWords[random() % std::size(kWords)];
    out.insert(out.end(), w, w + std::strlen(w));
    out.push_back(static_cast<u8>(random() % 4 == 0 ? '\n' : ' '));
    if (random() % 8 == 0) {
      u32 n = random();
      for (int i = 0; i < 4; ++i) {
        // Four digits from overlapping shifts of 0, 3, 6 and 9 bits: n = 100 gives 100, 12, 1 and
        // 0, so "0210".
        out.push_back(static_cast<u8>('0' + (n >> (i * 3)) % 10));
      }
    }
  }
  // The loop can overshoot by part of a word or number; this cuts it to the exact size.
  out.resize(kPayloadSize);
  return out;
}

// The game's compressed file: a zlib stream of the payload size and the payload.
std::vector<u8> CompressedFile(const std::vector<u8>& payload) {
  std::vector<u8> raw(4 + payload.size());
  // The size is deflated with the payload, so it comes out first: 16 MiB is stored as 01 00 00 00.
  tol::StoreBigEndian32(raw.data(), static_cast<u32>(payload.size()));
  std::copy(payload.begin(), payload.end(), raw.begin() + 4);
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<u8> out(size);
  compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
  // compress2 has replaced the worst-case bound in size with the length written; the unused tail
  // goes.
  out.resize(size);
  return out;
}

struct ReadSetup {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  std::filesystem::path folder;
  std::vector<u8> compressed;
  u32 layer = 0;
  u32 words = 0;
  u32 name = 0;

  ReadSetup() {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench file reads");
    folder = std::filesystem::temp_directory_path() / ("orv-file-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    compressed = CompressedFile(MakePayload());
    // The temporary stream closes at the end of this statement, so the file is complete before any
    // read.
    std::ofstream(folder / "big.z", std::ios::binary)
        .write(reinterpret_cast<const char*>(compressed.data()), static_cast<std::streamsize>(compressed.size()));
    tol::system::SetFileRoots(folder, folder / "user");
    AssetChunkRegistry::Construct();
    layer = FileSystem::Create();
    FileSystem::Init(layer);
    words = AllocateMemory(16);
    name = AllocateMemory(16);
    // Six bytes: five characters and the terminating zero.
    std::memcpy(Translate<char>(name), "big.z", 6);
  }
  ~ReadSetup() {
    // Another benchmark may have left its own memory current. The thread and the registered state
    // are torn down with this one current, and the pointer is cleared before the memory itself is
    // destroyed.
    tol::memory::SetCurrent(&memory);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    thread.reset();
    tol::ResetRegisteredState();
    tol::memory::SetCurrent(nullptr);
  }
};

ReadSetup& Setup() {
  static ReadSetup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

void StreamedCompressedRead16MiB(benchmark::State& state) {
  ReadSetup& s = Setup();
  for (auto _ : state) {
    FileSystem::BeginCompressedRead(s.layer, s.name, s.words, s.words + 4, 0, 1);
    while (FileSystem::PollRead(s.layer, 0) == 0) {
    }
    u32 data = Load<u32>(s.words);
    if (data == 0 || Load<u32>(s.words + 4) != kPayloadSize) {
      state.SkipWithError("the streamed read failed");
      break;
    }
    // Freed each round, so that 16 MiB buffers do not pile up in guest memory.
    FileSystem::FreeLoaded(s.layer, data, 0);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPayloadSize));
}

void ZlibUncompress16MiB(benchmark::State& state) {
  ReadSetup& s = Setup();
  std::vector<u8> out(kPayloadSize + 4);
  for (auto _ : state) {
    // uncompress overwrites size with the length it produced, so the capacity is set again each
    // round.
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &size, s.compressed.data(), static_cast<uLong>(s.compressed.size())) != Z_OK) {
      state.SkipWithError("uncompress failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPayloadSize));
}

}  // namespace

// Wall time, since processor time would miss waits and the worker's share; it also adds the
// "/real_time" suffix that the ratio's names need.
BENCHMARK(StreamedCompressedRead16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZlibUncompress16MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

static const BenchRatio kStreamedReadRatio("StreamedCompressedRead16MiB/real_time", "ZlibUncompress16MiB/real_time");
