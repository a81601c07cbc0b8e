/*
 * Carries resource entries through their loads, one short step per call. Each step routine reads
 * loadStep from the entry, starts or polls a read, and stores the next step, so everything that
 * must survive between calls lives in the entry or in the record its data word points to. The
 * unload routines undo this and clear the data word. InstallResourceLoaders puts the routines into
 * the tables by kind, and kinds registered elsewhere must be registered before it runs to be
 * included.
 */
#include "port/game/world/resources/resource_loader.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/world/resources/chunk_handlers.h"
#include "port/game/world/resources/file_system.h"

namespace {

ResourceEntry& Entry(u32 entry) { return ResourceEntryAt(entry); }
u32 DataWord(u32 entry) { return entry + offsetof(ResourceEntry, data); }
u32 SizeWord(u32 entry) { return entry + offsetof(ResourceEntry, size); }
std::string NameOf(u32 entry) { return ResourceEntryName(entry); }

void NothingAfter(u32) {}

// The kinds registered by the code that holds them, in the order they
// registered.
std::vector<ResourceKindRoutines>& RegisteredKinds() {
  // A local static is built on first use, which matters because registrations run during static
  // initialisation, when a plain global in this file might not exist yet.
  static std::vector<ResourceKindRoutines> kinds;
  return kinds;
}

}  // namespace

std::string ResourceEntryName(u32 entry) { return Entry(entry).name != 0 ? Translate<char>(Entry(entry).name) : ""; }

bool ResourceNameHolds(u32 text, const char* marker) { return std::strstr(Translate<char>(text), marker) != nullptr; }

// The single-file routines: one read, then the kind's own work on the data.
s32 ResourceSingleFileStep(u32 manager, u32 entry, ResourceBeginRead begin, void (*after)(u32 entry)) {
  ResourceEntry& e = Entry(entry);
  switch (e.loadStep) {
    case 0:
      // Without a begin routine the file is read as text, a call that takes no allocator; the
      // others get allocator 0.
      e.readToken = begin == nullptr
                        ? FileSystem::BeginReadText(manager, e.name, DataWord(entry), SizeWord(entry), e.allocFlag)
                        : begin(manager, e.name, DataWord(entry), SizeWord(entry), 0, e.allocFlag);
      e.loadStep = 1;
      return 0;
    case 1:
      if (FileSystem::PollRead(manager, e.readToken) == 0) {
        return 0;
      }
      // Moved on before the kind's work runs, so that work happens once; a further call falls to
      // the default and answers 0.
      e.loadStep = 2;
      after(entry);
      // Tested after the kind's work, which may have cleared or set the data word, so its outcome
      // decides between loaded and failed.
      return e.data != 0 ? 1 : -1;
    default:
      return 0;
  }
}

const char* LanguageSuffix(u32 variant) {
  switch (variant) {
    case 4:
      return "_fr";
    case 5:
      return "_de";
    case 6:
      return "_it";
    case 10:
      return "_es";
    // Variant 0 and any unlisted value get the English suffix.
    default:
      return "_en";
  }
}

s32 ResourceLoader::TextFileStep(u32 manager, u32 entry) {
  return ResourceSingleFileStep(manager, entry, nullptr, NothingAfter);
}

s32 ResourceLoader::SingleFileStep(u32 manager, u32 entry) {
  return ResourceSingleFileStep(manager, entry, &FileSystem::BeginReadA, NothingAfter);
}

s32 ResourceLoader::SingleFileAltStep(u32 manager, u32 entry) {
  return ResourceSingleFileStep(manager, entry, &FileSystem::BeginReadB, NothingAfter);
}

void ResourceLoader::SingleFileUnload(u32 manager, u32 entry) {
  if (Entry(entry).data != 0) {
    FileSystem::FreeLoaded(manager, Entry(entry).data, 0);
    // Clearing the word makes a second unload do nothing.
    Entry(entry).data = 0;
  }
}

// Step 0 starts the first file, 1 starts its companion, 2 waits for that, 3 dispatches the chunks,
// and the call after that answers loaded.
s32 ResourceLoader::ChunkPairStep(u32 manager, u32 entry) {
  ResourceEntry& e = Entry(entry);
  switch (e.loadStep) {
    case 0: {
      u32 record = AllocateMemory(sizeof(ChunkPairRecord));
      if (record == 0) {
        TOL_LOG_ERROR(GetCoreLogCategory(), "Chunk pair '{}': no memory for its record", NameOf(entry));
        return -1;
      }
      // Zeroes mean "not there" to the later steps and to the unload, so a companion that never
      // arrives leaves fileB at 0.
      std::memset(Translate<u8>(record), 0, sizeof(ChunkPairRecord));
      // The entry holds the record from here on; the reads write into it, so it must stay until
      // they have ended.
      e.data = record;
      ResourceBeginRead begin =
          ResourceNameHolds(e.name, kCompressedNameMarker) ? &FileSystem::BeginReadC : &FileSystem::BeginReadA;
      e.readToken = begin(manager, e.name, record + offsetof(ChunkPairRecord, fileA),
                          record + offsetof(ChunkPairRecord, fileASize), 0, e.allocFlag);
      e.loadStep = 1;
      return 0;
    }
    case 1: {
      if (FileSystem::PollRead(manager, e.readToken) == 0) {
        return 0;
      }
      u32 record = e.data;
      ChunkPairRecord& r = *Translate<ChunkPairRecord>(record);
      // The first file is required: without it the record is freed and the data word cleared,
      // which leaves the unload nothing to do.
      if (r.fileA == 0) {
        FreeMemory(record);
        e.data = 0;
        e.loadStep = 2;
        return -1;
      }
      // The companion: the same name with a 'g' for its last character.
      u32 length = static_cast<u32>(std::strlen(Translate<char>(e.name)));
      GuestStackFrame frame(length + 1);
      u32 companion = frame.address();
      std::memcpy(Translate<char>(companion), Translate<char>(e.name), length + 1);
      // An empty name has no last character, and the store would land before the buffer.
      if (length > 0) {
        Store<char>(companion + length - 1, 'g');
      }
      ResourceBeginRead begin =
          ResourceNameHolds(companion, kCompressedNameMarker) ? &FileSystem::BeginReadC : &FileSystem::BeginReadA;
      e.readToken = begin(manager, companion, record + offsetof(ChunkPairRecord, fileB),
                          record + offsetof(ChunkPairRecord, fileBSize), 1, e.allocFlag);
      e.loadStep = 2;
      return 0;
    }
    case 2:
      if (FileSystem::PollRead(manager, e.readToken) == 0) {
        return 0;
      }
      // The companion's data is not checked, because a pair without one still loads.
      e.loadStep = 3;
      return 0;
    case 3: {
      ChunkPairRecord& r = *Translate<ChunkPairRecord>(e.data);
      u32 spans = AllocateMemory(sizeof(ChunkSpans));
      if (spans == 0) {
        TOL_LOG_ERROR(GetCoreLogCategory(), "Chunk pair '{}': no memory for its spans", NameOf(entry));
        // The last argument matches the allocator each read was started with: 0 for the first
        // file, 1 for the companion.
        FileSystem::FreeLoaded(manager, r.fileA, 0);
        if (r.fileB != 0) {
          FileSystem::FreeLoaded(manager, r.fileB, 1);
        }
        FreeMemory(e.data);
        e.data = 0;
        return -1;
      }
      ChunkSpans& s = *Translate<ChunkSpans>(spans);
      // The spans hold address then size while the record holds size then address, so the fields
      // are copied one by one.
      s.fileA = r.fileA;
      s.fileASize = r.fileASize;
      s.fileB = r.fileB;
      s.fileBSize = r.fileBSize;
      r.spans = spans;
      e.size = r.fileASize + r.fileBSize;
      SceneDataChunks::DispatchAll({r.fileA, r.fileASize}, {r.fileB, r.fileBSize});
      e.loadStep = 4;
      return 0;
    }
    default:
      e.loadStep = 5;
      return 1;
  }
}

void ResourceLoader::ChunkPairUnload(u32 manager, u32 entry) {
  u32 record = Entry(entry).data;
  if (record == 0) {
    return;
  }
  ChunkPairRecord& r = *Translate<ChunkPairRecord>(record);
  // The spans are set just before the chunks are dispatched, so their absence means there is
  // nothing to release. The release comes before the files are freed because it walks their data.
  if (r.spans != 0) {
    ChunkSpans& s = *Translate<ChunkSpans>(r.spans);
    SceneDataChunks::ReleaseAll({s.fileA, s.fileASize}, {s.fileB, s.fileBSize});
  }
  FileSystem::FreeLoaded(manager, r.fileA, 0);
  if (r.fileB != 0) {
    FileSystem::FreeLoaded(manager, r.fileB, 1);
  }
  if (r.spans != 0) {
    FreeMemory(r.spans);
  }
  FreeMemory(record);
  Entry(entry).data = 0;
}

// Only remembers the routines; the tables change at the next install.
void RegisterResourceKind(const ResourceKindRoutines& routines) { RegisteredKinds().push_back(routines); }

void InstallResourceLoaders() {
  auto& steps = ResourceLoadStepTable().get();
  auto& unloads = ResourceUnloadTable().get();
  // Kinds served by one routine share its address.
  std::vector<std::pair<PPCFunc*, u32>> bound;
  // Answers the address a function already has and registers it only the first time, which keeps
  // the plain unload at one address for all its kinds.
  auto bind = [&bound](PPCFunc* f, const char* name) {
    for (const auto& [function, address] : bound) {
      if (function == f) {
        return address;
      }
    }
    bound.emplace_back(f, tol::runtime::RegisterHostFunction(f, 0, name));
    return bound.back().second;
  };
  // Kinds that nobody serves are left at 0, and a repeated install keeps nothing from the one
  // before.
  steps.fill(0);
  unloads.fill(0);
  const u32 plain_unload = bind(GuestEntry<&ResourceLoader::SingleFileUnload>, "ResourceLoader::SingleFileUnload");
  // Kind 2 is read as a plain file unless the model files' code registers
  // its reading of the kind.
  steps[kKindSingleFile] = bind(GuestEntry<&ResourceLoader::SingleFileStep>, "ResourceLoader::SingleFileStep");
  unloads[kKindSingleFile] = plain_unload;
  steps[kKindShaderSource] = bind(GuestEntry<&ResourceLoader::TextFileStep>, "ResourceLoader::TextFileStep");
  unloads[kKindShaderSource] = plain_unload;
  steps[kKindChunkPair] = bind(GuestEntry<&ResourceLoader::ChunkPairStep>, "ResourceLoader::ChunkPairStep");
  unloads[kKindChunkPair] = bind(GuestEntry<&ResourceLoader::ChunkPairUnload>, "ResourceLoader::ChunkPairUnload");
  steps[kKindCompressedFile] =
      bind(GuestEntry<&ResourceLoader::SingleFileAltStep>, "ResourceLoader::SingleFileAltStep");
  unloads[kKindCompressedFile] = plain_unload;
  for (const ResourceKindRoutines& r : RegisteredKinds()) {
    // A kind outside the tables would be written past their end.
    if (r.kind >= kResourceKindCount) {
      continue;
    }
    // A null routine stores 0, which removes the file layer's own routine for the kind; among
    // several registrations of a kind the last one wins.
    steps[r.kind] = r.step != nullptr ? bind(r.step, r.stepName) : 0;
    unloads[r.kind] = r.unload != nullptr ? bind(r.unload, r.unloadName) : 0;
  }
}
