// A sound definition of 2000 objects (sounds with their settings, and
// groups over them) read with the sound definition reader's handlers, which
// make, fill and register every object, against libexpat parsing the same
// text with handlers that build the same 2,000 objects in host memory
// (made, filled from their attributes, registered in identifier order).
// Goal: a ratio of at least 0.3.
#include <expat.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/sound/definitions/sound_definition_reader.h"
#include "port/game/sound/definitions/sound_definition_texts.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/framework/type_names_test_support.h"
#include "port/game/sound/holders/framework_holders.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/pooled_containers.h"
#include "port/game/sound/service/service_object.h"
#include "port/game/sound/service/sound_system.h"
#include "testing/bare_registry.h"
#include "tools/sound_definition/sound_definition_builder.h"

namespace {

// 1800 sounds and 200 groups make the 2000 objects the benchmark names speak of. The host side
// reserves exactly this sum, and each guest list has room for it, since 4096 entries exceed 2000.
constexpr u32 kSounds = 1800;
constexpr u32 kGroups = 200;
// Counted in entries, not bytes: an entry takes four bytes, so each list's storage is 16384 bytes.
constexpr s32 kListCapacity = 4096;
constexpr u32 kArenaSize = 16u << 20;

// Built once on first use. Both benchmarks reach it before their timed loops, so building the text
// is not measured and both parse identical bytes.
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
        // Group i names four consecutive sounds: group 0 takes Sound0 to Sound3, group 199 takes
        // Sound796 to Sound799. The remainder keeps every reference on an existing sound should
        // the group count grow past 450.
        member.name = "Sound" + std::to_string((i * 4 + m) % kSounds);
        g.members.push_back(member);
      }
      doc.groups.push_back(std::move(g));
    }
    return orv::tools::BuildSoundDefinition(doc);
  }();
  return text;
}

// The guest world of the reader's benchmark, set up once and rewound between runs. The memory is
// declared before the thread, so it is destroyed after it.
struct LoadWorld {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  u32 registry = 0, table = 0, reader = 0, text = 0, arena = 0;

  LoadWorld() {
    // Comes first because every translate, store and allocation below works on the current guest
    // memory. The allocators are likewise initialised before the first AllocateMemory.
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
    // Gives the lists their storage and capacity only; for the five lists that Rewind covers,
    // size, cursor and contents are set before the first parse.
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
    // Six bytes are the five letters and the closing zero.
    tol::memory::Write(name, "bench", 6);
    arena = MemoryArena::ConstructWithRegion(AllocateMemory(sizeof(MemoryArena)), AllocateMemory(kArenaSize),
                                             kArenaSize, name);
    CurrentArena() = arena;
    ArenaSwitch() = 1;
    reader = AllocateMemory(sizeof(SoundDefinitionReader));
    text = AllocateMemory(static_cast<u32>(Document().size()));
    // Copied without a closing zero, so the length has to travel with the address to Parse.
    tol::memory::Write(text, Document().data(), static_cast<u32>(Document().size()));
  }
  // Drops the previous run's objects by moving the arena back to its base, without destroying them
  // one by one. The lists are emptied in the same step, as their entries would otherwise refer to
  // storage the next run hands out again.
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

// Only rewinding is kept off the clock. Constructing and destructing the reader are timed, to
// match the creating and freeing of the parser on the host side.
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
  // Rewinding happens at the start of a run, so after the loop the list still holds the last run's
  // objects.
  state.counters["registered"] = static_cast<double>(Translate<ServiceObject>(world.registry)->registered.size);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(DefinitionLoad2000Objects)->Unit(benchmark::kMillisecond);

// What a host loader would build from the same callbacks: each sound and
// group made in an arena and filled from its elements' attributes (names
// hashed to identifiers, numbers parsed, the playback mode looked up), and
// registered in a list sorted by identifier as it ends, as the registry
// keeps them; a group's members by their identifiers.
struct HostDefinitionObject {
  u32 identifier = 0;
  u32 kind = 0;  // 1 a sound, 2 a group
  f32 level = 0, pitch = 0, pan = 0;
  f32 position[3] = {};
  f32 range[2] = {};
  u32 mode = 0;
  u32 memberCount = 0;
  u32 members[8] = {};
};

// The arena owns the objects, while the registered list and the current pointer refer into it.
// Start opens an object and fills it from child elements; End files it.
struct HostDefinitionLoad {
  std::vector<HostDefinitionObject> arena;
  std::vector<HostDefinitionObject*> registered;
  // Innermost element last: Start pushes and End pops.
  std::vector<std::string_view> open;  // the element path
  HostDefinitionObject* current = nullptr;

  HostDefinitionLoad() {
    // The pointers into the arena hold only while it does not reallocate, so a document with more
    // objects than this needs a larger reservation.
    arena.reserve(kSounds + kGroups);
    registered.reserve(kSounds + kGroups);
  }
  // 32-bit FNV-1a: each byte is mixed in by exclusive or, then multiplied, wrapping at 32 bits.
  // The cast to u8 keeps bytes above 127 from being sign-extended. "a" gives 0xE40C292C.
  static u32 Identifier(const char* name) {
    u32 h = 2166136261u;
    for (const char* c = name; *c != 0; ++c) h = (h ^ static_cast<u8>(*c)) * 16777619u;
    return h;
  }
  // Expat passes names and values alternately, ended by a null, hence the step of two. The result
  // points at expat's own text, so callers convert it within the callback.
  static const char* Attribute(const XML_Char** attributes, std::string_view name) {
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
      if (name == a[0]) return a[1];
    }
    return nullptr;
  }
  // A missing attribute and text that is no number both give 0.
  static f32 Number(const XML_Char** attributes, std::string_view name) {
    const char* v = Attribute(attributes, name);
    return v != nullptr ? std::strtof(v, nullptr) : 0.0f;
  }
  // Expects the element being handled to be on the path already, so its parent is the last entry
  // but one. That is why Start pushes first and End pops last.
  bool Parent(std::string_view element) const { return open.size() >= 2 && open[open.size() - 2] == element; }

  void Start(std::string_view element, const XML_Char** attributes) {
    namespace def = sound_definition;
    open.push_back(element);
    // The sound element has two roles: directly under the definition list it defines a sound,
    // under a member list it refers to one. The parent tells them apart.
    if ((element == def::kSoundElement || element == def::kGroupElement) && Parent(def::kDefinitionListElement)) {
      current = &arena.emplace_back();
      current->kind = element == def::kSoundElement ? 1 : 2;
      return;
    }
    if (current == nullptr) return;
    if (element == def::kNameElement) {
      if (const char* name = Attribute(attributes, def::kNameAttribute)) current->identifier = Identifier(name);
    } else if (element == def::kLevelElement) {
      current->level = Number(attributes, def::kValueAttribute);
    } else if (element == def::kPitchElement) {
      current->pitch = Number(attributes, def::kValueAttribute);
    } else if (element == def::kFloatSettingElement) {
      current->pan = Number(attributes, def::kValueAttribute);
    } else if (element == def::kPositionElement) {
      current->position[0] = Number(attributes, def::kXAttribute);
      current->position[1] = Number(attributes, def::kYAttribute);
      current->position[2] = Number(attributes, def::kZAttribute);
    } else if (element == def::kRangeElement) {
      current->range[0] = Number(attributes, def::kFirstAttribute);
      current->range[1] = Number(attributes, def::kSecondAttribute);
    } else if (element == def::kGroupSettingsElement) {
      if (const char* mode = Attribute(attributes, def::kValueAttribute)) {
        // The mode stays 0 when no word matches.
        for (const def::ModeWord& m : def::kModeWords) {
          if (m.text == mode) {
            current->mode = m.mode;
            break;
          }
        }
      }
    } else if (element == def::kSoundElement && Parent(def::kMemberListElement) && current->memberCount < 8) {
      // Members past the eighth are ignored, and one without a name takes up no slot.
      if (const char* name = Attribute(attributes, def::kNameAttribute)) {
        current->members[current->memberCount++] = Identifier(name);
      }
    }
  }
  void End() {
    namespace def = sound_definition;
    const std::string_view element = open.back();
    // The same test as in Start, so the end of a member reference does not close the group around
    // it.
    if (current != nullptr && (element == def::kSoundElement || element == def::kGroupElement) &&
        Parent(def::kDefinitionListElement)) {
      const u32 id = current->identifier;
      // Registration waits until here because the identifier comes from a child element. The
      // search finds the first larger identifier, so equal ones stay in document order: 20 put
      // into 10, 20, 20, 30 lands at index 3.
      const auto at = std::upper_bound(registered.begin(), registered.end(), id,
                                       [](u32 v, const HostDefinitionObject* o) { return v < o->identifier; });
      registered.insert(at, current);
      current = nullptr;
    }
    open.pop_back();
  }
  // Clearing a vector keeps its capacity, so the reservations made in the constructor last through
  // every run.
  void Rewind() {
    arena.clear();
    registered.clear();
    open.clear();
    current = nullptr;
  }
};

void XMLCALL HostStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  static_cast<HostDefinitionLoad*>(data)->Start(name, attributes);
}
void XMLCALL HostEnd(void* data, const XML_Char* /*name*/) { static_cast<HostDefinitionLoad*>(data)->End(); }

void ExpatParse2000Objects(benchmark::State& state) {
  const std::string& text = Document();
  HostDefinitionLoad load;
  for (auto _ : state) {
    state.PauseTiming();
    load.Rewind();
    state.ResumeTiming();
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &load);
    XML_SetElementHandler(parser, &HostStart, &HostEnd);
    // The whole text goes in as one final buffer. The result is not checked; a parse that stopped
    // early would show as fewer than 2000 in the counter below.
    benchmark::DoNotOptimize(XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE));
    XML_ParserFree(parser);
  }
  state.counters["registered"] = static_cast<double>(load.registered.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(ExpatParse2000Objects)->Unit(benchmark::kMillisecond);

// The strings repeat the function names that BENCHMARK registers, so renaming either function
// means changing them here too.
const BenchRatio kRatio("DefinitionLoad2000Objects", "ExpatParse2000Objects");

}  // namespace
