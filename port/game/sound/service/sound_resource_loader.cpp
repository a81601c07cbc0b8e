/*
 * Brings sound resources in one step per call: 0 asks to be called again, 1 means ready and -1
 * means failed. For kinds 8 to 12 the entry's name gives a definition path and, except for kind
 * 12, an object name whose presence in the registry makes the request needless; later calls wait
 * until the service's requests settle. Kind 13 reads a bank file into a temporary buffer and opens
 * a bank object from it. Progress between calls lives in the entry's loadStep and data, and the
 * bank's buffer in one global word.
 */
#include "port/game/sound/service/sound_resource_loader.h"

#include <cstring>
#include <string>

#include <fmt/format.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/script/instance/state_variable_tree.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/sound/service/async_file.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/sound_framework.h"

namespace {

ResourceEntry& Entry(u32 entry) { return ResourceEntryAt(entry); }
std::string NameOf(u32 entry) { return ResourceEntryName(entry); }

// Formats a sound name or path from a name into a guest text of the
// framework's bounded size.
std::string Bounded(std::string text, size_t capacity) {
  // The capacity includes the terminator and must be at least 1: 255 leaves at most 254
  // characters, and longer text is cut without notice.
  if (text.size() >= capacity) {
    text.resize(capacity - 1);
  }
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    // Only ASCII letters change, whatever the locale; other bytes keep their value, which matters
    // because the result is hashed into an identifier.
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

u32 NameIdOf(const std::string& text) { return NameId(text); }

// Asks the framework for a definition file; 0 when accepted.
u32 RequestDefinition(const std::string& path) {
  // The framework takes a guest address, so the path is copied into guest stack memory; the extra
  // byte holds the terminator.
  GuestStackFrame frame(static_cast<u32>(path.size() + 1));
  std::memcpy(Translate<char>(frame.address()), path.c_str(), path.size() + 1);
  return ObjectSystem::LoadDefinitionSync(frame.address(), 0);
}

// The game-state option that selects kind 8's name formats; a variable
// that does not exist reads as the tree's nil value, which converts to 0.
s32 SoundNameOption() {
  return Translate<ScriptValue>(StateVariableTree::Find(NameId(kSoundNameOptionVariable)))->ToInt();
}

// Returns 1 when the object is already registered. A refused request gives -1 and leaves loadStep
// at 0. Otherwise loadStep becomes 1, even when there is no registry and nothing was requested.
// Kind 8 ends here too, after its own lookup and renaming.
s32 DefinitionKind9(u32 entry, const std::string& name) {
  ResourceEntry& e = Entry(entry);
  std::string object = Upper(Bounded(fmt::format(kSoundObjectFormatC, name), 255));
  if (ObjectRegistry::FindById(ObjectRegistryInstance(), NameIdOf(object)) != 0) {
    return 1;
  }
  if (ObjectRegistryInstance() != 0) {
    if (RequestDefinition(Bounded(fmt::format(kSoundDefinitionFormatD, name), 255)) != 0) {
      e.loadStep = 0;
      return -1;
    }
  }
  e.loadStep = 1;
  return 0;
}

}  // namespace

s32 SoundResourceLoader::SoundDefinitionStep(u32 manager, u32 entry) {
  ResourceEntry& e = Entry(entry);
  // With waitDepth above 0 the action system is run from here, with a time of 0, before any state
  // is looked at.
  if (ResourceManager::At(manager).waitDepth > 0) {
    ActionSystem::Run(0);
  }
  u32 kind = e.kind;
  if (kind < 8 || kind > 13) {
    return -1;
  }
  // Banks leave before the loadStep test below, because they count steps 0 to 3 while the other
  // kinds only tell 0 from nonzero.
  if (kind == 13) {
    return SoundBankStep(manager, entry);
  }
  // The request was made in an earlier call. What is awaited is that all the service's requests
  // settle, not this definition alone, and no second lookup checks that the object appeared.
  if (e.loadStep != 0) {
    return SoundService::RequestsSettled(SoundServiceInstance()) ? 1 : 0;
  }
  std::string name = NameOf(entry);
  switch (kind) {
    case 10: {
      // Unlike kinds 8, 9 and 11, this object name is hashed without being put in upper case.
      std::string object = Bounded(fmt::format(kSoundObjectFormatA, name), 255);
      if (ObjectRegistry::FindById(ObjectRegistryInstance(), NameIdOf(object)) != 0) {
        return 1;
      }
      if (ObjectRegistryInstance() != 0) {
        RequestDefinition(Bounded(fmt::format(kSoundDefinitionFormatB, name), 255));
      }
      e.loadStep = 1;
      return 0;
    }
    case 9:
      return DefinitionKind9(entry, name);
    case 11: {
      // The object is named after the part before the marker, while the definition path uses the
      // full name. Without a marker the head is empty.
      size_t marker = name.find(kSoundKindMarker);
      std::string head = marker == std::string::npos ? std::string() : name.substr(0, marker);
      std::string object = Upper(Bounded(fmt::format(kSoundObjectFormatE, head), 255));
      if (ObjectRegistry::FindById(ObjectRegistryInstance(), NameIdOf(object)) != 0) {
        return 1;
      }
      RequestDefinition(Bounded(fmt::format(kSoundDefinitionFormatF, name), 255));
      e.loadStep = 1;
      return 0;
    }
    // This kind has no object to look up, so it always goes through a wait before it reports 1.
    case 12:
      if (ObjectRegistryInstance() != 0) {
        RequestDefinition(Bounded(fmt::format(kSoundDefinitionFormatG, name), 255));
      }
      e.loadStep = 1;
      return 0;
    default: {  // 8
      bool marked = name.find(kSoundKindMarker) != std::string::npos;
      s32 option = SoundNameOption();
      std::string object = Upper(Bounded(option != 0 ? fmt::format(kSoundObjectFormatAlt, name) : name, 128));
      if (ObjectRegistry::FindTypedCached(NameIdOf(object)) != 0) {
        return 1;
      }
      if (option != 0) {
        // The name itself takes the option's form before it goes on as kind 9.
        std::string renamed = Bounded(fmt::format(kSoundRenameFormat, name), name.size() + (marked ? 2 : 5));
        u32 copy = crt::malloc(static_cast<u32>(renamed.size() + 1));
        // The old name is freed only once its replacement exists. If the allocation fails, both
        // the entry and the local name keep the old form and loading goes on with it.
        if (copy != 0) {
          std::memcpy(Translate<char>(copy), renamed.c_str(), renamed.size() + 1);
          crt::free(e.name);
          e.name = copy;
          name = renamed;
        }
      }
      return DefinitionKind9(entry, name);
    }
  }
}

// Banks stream through a record of the sound service rather than the file
// layer's one read in flight; the record lives in the entry's data word
// until the bank replaces it.
namespace {

// Must stay a power of two, because the rounding in step 2 uses it as a bit mask.
constexpr u32 kBankReadGranule = 2048;
constexpr u32 kBankBufferAlignment = 32;

void ReleaseRecord(u32 record) {
  if (record != 0) {
    AsyncFile::Destruct(record);
  }
}

void BeginBatchIfAny() {
  if (ObjectRegistryInstance() != 0) {
    ObjectRegistry::BeginBatch(ObjectRegistryInstance());
  }
}

void EndBatchIfAny() {
  if (ObjectRegistryInstance() != 0) {
    ObjectRegistry::EndBatch(ObjectRegistryInstance());
  }
}

// The bank's load buffer while its read is in flight.
GuestGlobal<be<u32>> g_bank_buffer("sound bank load buffer");

// The shared way out once the record is resolved. Its callers have seen PollRead return 0, so no
// earlier read is still filling the buffer when it is freed. The record is closed before it is
// destructed.
s32 FailBankRead(u32 record, const std::string& name, const char* why) {
  TOL_LOG_ERROR(GetCoreLogCategory(), "Sound bank '{}': {}", name, why);
  if (g_bank_buffer.get() != 0) {
    FreeLoadBuffer(g_bank_buffer.get());
    g_bank_buffer.get() = 0;
  }
  AsyncFile::Close(record);
  ReleaseRecord(record);
  return -1;
}

}  // namespace

// Steps 0 and 1 open a batch and resolve the file, step 2 sizes the buffer and starts the read,
// and step 3 builds the bank. From step 1 on, data holds the streaming record, and a successful
// step 3 replaces it with the bank.
s32 SoundResourceLoader::SoundBankStep(u32 /*manager*/, u32 entry) {
  ResourceEntry& e = Entry(entry);
  switch (e.loadStep) {
    case 0:
      BeginBatchIfAny();
      e.loadStep = 1;
      return 0;
    case 1: {
      if (!SoundService::RequestsSettled(SoundServiceInstance())) {
        return 0;
      }
      e.size = 0;
      u32 record = AllocateFrameworkMemory(sizeof(AsyncFile));
      if (record == 0) {
        TOL_LOG_ERROR(GetCoreLogCategory(), "Sound bank '{}': no memory for its streaming record", NameOf(entry));
        return -1;
      }
      AsyncFile::Setup(record);
      e.data = record;
      std::string path = Bounded(fmt::format(kSoundBankFormat, NameOf(entry)), 256);
      GuestStackFrame frame(static_cast<u32>(path.size() + 1));
      std::memcpy(Translate<char>(frame.address()), path.c_str(), path.size() + 1);
      if (AssetRef::ResolveByName(record, frame.address(), 1) != 0) {
        ReleaseRecord(record);
        return -1;
      }
      e.loadStep = 2;
      return 0;
    }
    case 2: {
      u32 record = e.data;
      // Nonzero means the record is still busy. The step is left unchanged, so the next call asks
      // again.
      if (AsyncFile::PollRead(record) != 0) {
        return 0;
      }
      u32 size = AsyncFile::At(record).fileSize;
      // The second test keeps the rounding from wrapping: 0xFFFFF801 + 2047 would come out as 0.
      if (size == kAsyncFileUnknownSize || size > 0xFFFFFFFFu - (kBankReadGranule - 1)) {
        return FailBankRead(record, NameOf(entry), "its size is not known");
      }
      // Rounds up to whole granules: 5000 bytes become 6144, which is three times 2048.
      u32 rounded = (size + kBankReadGranule - 1) & ~(kBankReadGranule - 1);
      u32 buffer = rounded != 0 ? AllocateLoadBuffer(rounded, kBankBufferAlignment) : 0;
      g_bank_buffer.get() = buffer;
      if (AsyncFile::Read(record, buffer, rounded, 0, 1) != 0) {
        return FailBankRead(record, NameOf(entry), "its read could not be started");
      }
      BeginBatchIfAny();
      e.loadStep = 3;
      return 0;
    }
    case 3: {
      u32 record = e.data;
      if (AsyncFile::PollRead(record) != 0) {
        return 0;
      }
      if (!SoundService::RequestsSettled(SoundServiceInstance())) {
        return 0;
      }
      const AsyncFile& file = AsyncFile::At(record);
      u32 size = file.fileSize;
      // A read that failed or ended short would hand the bank stale bytes.
      if (file.resultState != kAsyncReadCompleted || file.resultValue < size) {
        return FailBankRead(record, NameOf(entry), "its read failed");
      }
      AsyncFile::Close(record);
      u32 buffer = g_bank_buffer.get();
      u32 bank = BankObject::Construct(AllocateFrameworkMemory(sizeof(BankObject)), ObjectRegistryInstance());
      EndBatchIfAny();
      if (bank == 0) {
        return FailBankRead(record, NameOf(entry), "no memory for the bank");
      }
      // Takes the true size, without the rounding. The buffer is freed as soon as this succeeds,
      // which relies on the bank not needing it afterwards.
      if (SoundService::OpenBankFromMemory(bank, buffer, size) != 0) {
        BankObject::Destruct(bank);
        return FailBankRead(record, NameOf(entry), "the sound service refused the bank");
      }
      e.size = size;
      FreeLoadBuffer(buffer);
      g_bank_buffer.get() = 0;
      ReleaseRecord(record);
      e.data = bank;
      // Steps 0 and 2 each began a batch, so a successful load ends two: one after the bank's
      // construction and this one.
      EndBatchIfAny();
      return 1;
    }
    default:
      return -1;
  }
}

namespace {

// Kinds 8 to 13 share one routine, which tells them apart.
ResourceKindRegistration SoundKind(u32 kind) {
  return ResourceKindRegistration({kind, GuestEntry<&SoundResourceLoader::SoundDefinitionStep>,
                                   "SoundResourceLoader::SoundDefinitionStep", nullptr, nullptr});
}

// The step routine checks for the same range, 8 to 13, so a kind added here alone would get -1
// from it.
const ResourceKindRegistration g_sound_kinds[] = {SoundKind(8),  SoundKind(9),  SoundKind(10),
                                                  SoundKind(11), SoundKind(12), SoundKind(13)};

}  // namespace
