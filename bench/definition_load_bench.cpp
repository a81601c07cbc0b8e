// A sound definition of 2000 objects (sounds with their settings, and
// groups over them) read with the sound definition reader's handlers, which
// make, fill and register every object, against libexpat parsing the same
// text with empty element handlers. Goal: a ratio of at least 0.3.
#include <expat.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "port/game/core/lists/pooled_containers.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/sound/definitions/sound_definition_reader.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/framework/type_names_test_support.h"
#include "port/game/sound/holders/framework_holders.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/service_object.h"
#include "port/game/sound/service/sound_system.h"
#include "testing/bare_registry.h"
#include "tools/sound_definition/sound_definition_builder.h"

namespace {

constexpr u32 kSounds = 1800;
constexpr u32 kGroups = 200;
constexpr s32 kListCapacity = 4096;
constexpr u32 kArenaSize = 16u << 20;

const std::string& Document() {
  static const std::string text = [] {
    orv::tools::SoundDocument doc;
    for (u32 i = 0; i < kSounds; ++i) {
      orv::tools::SoundSpec s;
      s.name = "Sound" + std::to_string(i);
      s.level = std::to_string(i % 100);
      s.pitch = "1.0";
      s.pan = "0.5";
      s.position = {{"1.0", "2.0", "3.0"}};
      s.range = {{"1.0", "50.0"}};
      doc.sounds.push_back(std::move(s));
    }
    for (u32 i = 0; i < kGroups; ++i) {
      orv::tools::GroupSpec g;
      g.name = "Group" + std::to_string(i);
      g.mode = "Random";
      for (u32 m = 0; m < 4; ++m) {
        orv::tools::MemberSpec member;
        member.name = "Sound" + std::to_string((i * 4 + m) % kSounds);
        g.members.push_back(member);
      }
      doc.groups.push_back(std::move(g));
    }
    return orv::tools::BuildSoundDefinition(doc);
  }();
  return text;
}

struct LoadWorld {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  u32 registry = 0, table = 0, reader = 0, text = 0, arena = 0;

  LoadWorld() {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench definition load");
    InitGlobalAllocators();
    FillFrameworkTypeWords();
    Store<f32>(kFrameworkZero, 0.0f);
    Store<f32>(kFrameworkUnit, 1.0f);
    registry = AllocateMemory(sizeof(ServiceObject));
    std::memset(Translate<u8>(registry), 0, sizeof(ServiceObject));
    table = AllocateMemory(256);
    std::memset(Translate<u8>(table), 0, 256);
    orv::testing::InstallBareRegistry(registry, table);
    ServiceObject& s = *Translate<ServiceObject>(registry);
    for (IndexedList* list : {&s.loading, &s.members, &s.registered, &s.classEight, &s.classNine, &s.searchable,
                              &s.firstSlots, &s.secondSlots}) {
      list->data = AllocateMemory(kListCapacity * 4);
      list->capacity = kListCapacity;
    }
    const u32 holders = AllocateMemory(sizeof(SoundInstanceTable));
    SoundInstanceTable::Construct(holders);
    Store<u32>(kFrameworkRecordWord, holders);
    const u32 records = AllocateMemory(sizeof(PooledList));
    PooledList::Init(records);
    Store<u32>(kPooledListWord, records);
    const u32 collection = AllocateMemory(sizeof(ObjectCollection));
    ObjectCollection::Construct(collection);
    Store<u32>(kFrameUpdateObjectWord, collection);
    // The objects come from an arena rewound before each run.
    const u32 name = AllocateMemory(8);
    tol::memory::Write(name, "bench", 6);
    arena = MemoryArena::ConstructWithRegion(AllocateMemory(sizeof(MemoryArena)), AllocateMemory(kArenaSize),
                                             kArenaSize, name);
    CurrentArena() = arena;
    ArenaSwitch() = 1;
    reader = AllocateMemory(sizeof(SoundDefinitionReader));
    text = AllocateMemory(static_cast<u32>(Document().size()));
    tol::memory::Write(text, Document().data(), static_cast<u32>(Document().size()));
  }
  void Rewind() {
    MemoryArena& a = *Translate<MemoryArena>(arena);
    a.current = a.base;
    ServiceObject& s = *Translate<ServiceObject>(registry);
    for (IndexedList* list : {&s.loading, &s.members, &s.registered, &s.classEight, &s.classNine}) {
      std::memset(Translate<u8>(list->data), 0, kListCapacity * 4);
      list->size = 0;
      list->cursor = -1;
    }
  }
};

void DefinitionLoad2000Objects(benchmark::State& state) {
  LoadWorld world;
  const u32 length = static_cast<u32>(Document().size());
  for (auto _ : state) {
    state.PauseTiming();
    world.Rewind();
    state.ResumeTiming();
    SoundDefinitionReader::Construct(world.reader, world.registry, 0);
    benchmark::DoNotOptimize(DefinitionReader::Parse(world.reader, world.text, length));
    SoundDefinitionReader::Destruct(world.reader);
  }
  state.counters["registered"] = static_cast<double>(Translate<ServiceObject>(world.registry)->registered.size);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(DefinitionLoad2000Objects)->Unit(benchmark::kMillisecond);

void XMLCALL EmptyStart(void* /*data*/, const XML_Char* /*name*/, const XML_Char** /*attributes*/) {}
void XMLCALL EmptyEnd(void* /*data*/, const XML_Char* /*name*/) {}

void ExpatParse2000Objects(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, &EmptyStart, &EmptyEnd);
    benchmark::DoNotOptimize(XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE));
    XML_ParserFree(parser);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(ExpatParse2000Objects)->Unit(benchmark::kMillisecond);

const BenchRatio kRatio("DefinitionLoad2000Objects", "ExpatParse2000Objects");

}  // namespace
