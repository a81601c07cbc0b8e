// A generated definition text of 1 MiB read by the definition reader with
// the base class's handlers, against libexpat parsing the same text with
// empty element handlers. Goal: a ratio of at least 0.5.
#include <expat.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/sound/definitions/definition_reader.h"
#include "testing/definition_text_builder.h"

namespace {

// Times two parsers over one text, generated once per process so that both see the same bytes.
// ReaderWorld copies it into guest memory before the timing starts, because the guest reader takes
// an address there; expat reads the host string directly. The ratio at the end pairs the
// benchmarks by their registered names.
const std::string& Document() {
  static const std::string text = [] {
    std::mt19937 rng(148);
    return orv::testing::GenerateDefinitionText(rng, 1u << 20, 12);
  }();
  return text;
}

struct ReaderWorld {
  tol::memory::GuestMemory memory;
  // Declared after memory, so it is destroyed first, while the guest memory still exists.
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  u32 reader = 0;
  u32 text = 0;

  ReaderWorld() {
    // Comes first, as the allocations and the write below name only guest addresses, which need a
    // current memory.
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench definition reader");
    InitGlobalAllocators();
    reader = AllocateMemory(sizeof(ObjectDefinitionReader));
    text = AllocateMemory(static_cast<u32>(Document().size()));
    tol::memory::Write(text, Document().data(), static_cast<u32>(Document().size()));
  }
};

void DefinitionReaderParse1MiB(benchmark::State& state) {
  ReaderWorld world;
  const u32 length = static_cast<u32>(Document().size());
  for (auto _ : state) {
    // Rebuilt in the same block each round, so no parse starts from what the last one left.
    DefinitionReader::Construct(world.reader);
    benchmark::DoNotOptimize(DefinitionReader::Parse(world.reader, world.text, length));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(DefinitionReaderParse1MiB)->Unit(benchmark::kMillisecond);

void XMLCALL EmptyStart(void* /*data*/, const XML_Char* /*name*/, const XML_Char** /*attributes*/) {}
void XMLCALL EmptyEnd(void* /*data*/, const XML_Char* /*name*/) {}

void ExpatParse1MiB(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, &EmptyStart, &EmptyEnd);
    // XML_TRUE marks the final piece; a finished parser takes no more text, so each round creates
    // its own.
    benchmark::DoNotOptimize(XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE));
    XML_ParserFree(parser);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(ExpatParse1MiB)->Unit(benchmark::kMillisecond);

const BenchRatio kRatio("DefinitionReaderParse1MiB", "ExpatParse1MiB");

}  // namespace
