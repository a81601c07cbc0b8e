#include "port/game/world/resources/resource_loader.h"

#include <cstring>
#include <string>

#include <fmt/format.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/resources/model_file.h"
#include "port/game/render/shaders/precompiled_shaders.h"
#include "port/game/script/bridge/identifier_registries.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/instance/state_variable_tree.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/sound/service/async_file.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/world/resources/chunk_handlers.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/ui/chunk_read_state.h"
#include "port/game/world/ui/packed_block_resource.h"
#include "port/game/world/ui/ui_data_set.h"

namespace {

ResourceEntry& Entry(u32 entry) { return *Translate<ResourceEntry>(entry); }
u32 DataWord(u32 entry) { return entry + offsetof(ResourceEntry, data); }
u32 SizeWord(u32 entry) { return entry + offsetof(ResourceEntry, size); }
std::string NameOf(u32 entry) { return Entry(entry).name != 0 ? Translate<char>(Entry(entry).name) : ""; }
bool NameHolds(u32 text, const char* marker) { return std::strstr(Translate<char>(text), marker) != nullptr; }

using BeginReadFn = u32 (*)(u32, u32, u32, u32, u32, u32);

// The single-file routines: one read, then the kind's own work on the data.
template <typename AfterRead>
s32 SingleFile(u32 manager, u32 entry, BeginReadFn begin, bool text, AfterRead after) {
  ResourceEntry& e = Entry(entry);
  switch (e.loadStep) {
    case 0:
      e.readToken = text ? FileSystem::BeginReadText(manager, e.name, DataWord(entry), SizeWord(entry), e.allocFlag)
                         : begin(manager, e.name, DataWord(entry), SizeWord(entry), 0, e.allocFlag);
      e.loadStep = 1;
      return 0;
    case 1:
      if (FileSystem::PollRead(manager, e.readToken) == 0) {
        return 0;
      }
      e.loadStep = 2;
      after(entry);
      return e.data != 0 ? 1 : -1;
    default:
      return 0;
  }
}

void NothingAfter(u32) {}

// Formats a sound name or path from a name into a guest text of the
// framework's bounded size.
std::string Bounded(std::string text, size_t capacity) {
  if (text.size() >= capacity) {
    text.resize(capacity - 1);
  }
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

u32 NameIdOf(const std::string& text) { return NameId(text); }

// Asks the framework for a definition file; 0 when accepted.
u32 RequestDefinition(const std::string& path) {
  GuestStackFrame frame(static_cast<u32>(path.size() + 1));
  std::memcpy(Translate<char>(frame.address()), path.c_str(), path.size() + 1);
  return ObjectSystem::LoadDefinitionSync(frame.address(), 0);
}

// The game-state option that selects kind 8's name formats; a variable
// that does not exist reads as the tree's nil value, which converts to 0.
s32 SoundNameOption() {
  return Translate<ScriptValue>(StateVariableTree::Find(NameId(kSoundNameOptionVariable)))->ToInt();
}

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

UiDataSet& Bundle(u32 bundle) { return DataSetAt(bundle); }
u32 TextureIndexOf(u32 bundle) { return bundle + offsetof(UiDataSet, textureIndex); }

// The order in which a bundle's files are read.
constexpr u32 kBundleReadOrder[kBundleFileCount] = {kBundleFileP, kBundleFileA, kBundleFileB,
                                                    kBundleFileL, kBundleFileC, kBundleFileD};

bool InAllocatorB(u32 file) { return file == kBundleFileP || file == kBundleFileL; }

std::string BundlePath(u32 manager, u32 entry, u32 file) {
  std::string name = NameOf(entry);
  const char* suffix = LanguageSuffix(ResourceManager::At(manager).languageVariant);
  switch (file) {
    case kBundleFileP:
      return fmt::format(kBundlePathP, name);
    case kBundleFileA:
      return fmt::format(kBundlePathA, name);
    case kBundleFileB:
      return fmt::format(kBundlePathB, name);
    case kBundleFileL:
      return fmt::format(kBundlePathL, name, suffix);
    case kBundleFileC:
      return fmt::format(kBundlePathC, name, suffix);
    default:
      return fmt::format(kBundlePathD, name, suffix);
  }
}

// A guest copy of a text for as long as the frame lives.
class GuestText {
 public:
  explicit GuestText(const std::string& text) : frame_(static_cast<u32>(text.size() + 1)) {
    std::memcpy(Translate<char>(frame_.address()), text.c_str(), text.size() + 1);
  }
  u32 address() const { return frame_.address(); }

 private:
  GuestStackFrame frame_;
};

void BeginBundleRead(u32 manager, u32 entry, u32 file) {
  ResourceEntry& e = Entry(entry);
  u32 slot = e.data + offsetof(UiDataSet, blocks) + file * sizeof(UiBlockSlot);
  GuestText path(BundlePath(manager, entry, file));
  e.readToken = FileSystem::BeginReadA(manager, path.address(), slot + offsetof(UiBlockSlot, address),
                                       slot + offsetof(UiBlockSlot, size), InAllocatorB(file) ? 1 : 0, e.allocFlag);
}

bool Arrived(u32 bundle, u32 file) { return Bundle(bundle).blocks[file].address != 0; }

void AddTextureFile(u32 manager, u32 entry, u32 bundle, u32 file) {
  const UiBlockSlot& f = Bundle(bundle).blocks[file];
  GuestText path(BundlePath(manager, entry, file));
  UiTextureIndex::AddNamed(TextureIndexOf(bundle), f.address, path.address(), f.size);
}

ChunkSpan Span(u32 bundle, u32 file) { return {Bundle(bundle).blocks[file].address, Bundle(bundle).blocks[file].size}; }

// Frees one file of an unloading bundle: its chunks released first when they
// were dispatched (a chunk file is, only when its companion arrived too), or
// its texture file's named record removed.
void UnloadBundleFile(u32 manager, u32 entry, u32 bundle, u32 file) {
  UiDataSet& b = Bundle(bundle);
  if (b.blocks[file].address == 0) {
    return;
  }
  if ((file == kBundleFileA || file == kBundleFileC) && b.published != 0 && Arrived(bundle, file + 1)) {
    AssetChunks::ReleaseAll(Span(bundle, file));
  }
  if (InAllocatorB(file)) {
    GuestText path(BundlePath(manager, entry, file));
    UiTextureIndex::EraseNamed(TextureIndexOf(bundle), path.address());
  }
  FileSystem::FreeLoaded(manager, b.blocks[file].address, InAllocatorB(file) ? 1 : 0);
  b.blocks[file].address = 0;
  b.blocks[file].size = 0;
}

// A language text's path.
std::string LanguageTextPath(u32 manager, u32 entry) {
  return fmt::format(kLanguageTextPath, NameOf(entry), LanguageSuffix(ResourceManager::At(manager).languageVariant));
}

}  // namespace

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
    default:
      return "_en";
  }
}

s32 ResourceLoader::SceneBundleStep(u32 manager, u32 entry) {
  ResourceEntry& e = Entry(entry);
  u32 step = e.loadStep;
  if (step == 0) {
    u32 bundle = AllocateMemory(sizeof(UiDataSet));
    if (bundle == 0) {
      TOL_LOG_ERROR(GetCoreLogCategory(), "Scene bundle '{}': no memory for its record", NameOf(entry));
      return -1;
    }
    // The record's starting state; the parts that state leaves alone start 0.
    std::memset(Translate<u8>(bundle), 0, sizeof(UiDataSet));
    ClearChunkReadState(bundle);
    e.data = bundle;
    BeginBundleRead(manager, entry, kBundleReadOrder[0]);
    e.loadStep = 1;
    return 0;
  }
  if (step > kBundleFileCount) {
    return 0;
  }
  if (FileSystem::PollRead(manager, e.readToken) == 0) {
    return 0;
  }
  if (step < kBundleFileCount) {
    BeginBundleRead(manager, entry, kBundleReadOrder[step]);
    e.loadStep = step + 1;
    return 0;
  }
  u32 bundle = e.data;
  UiDataSet& b = Bundle(bundle);
  b.publishing = 1;
  CurrentUiDataSet().get() = bundle;
  if (Arrived(bundle, kBundleFileP)) {
    AddTextureFile(manager, entry, bundle, kBundleFileP);
  }
  if (Arrived(bundle, kBundleFileA) && Arrived(bundle, kBundleFileB)) {
    AssetChunks::DispatchAll(Span(bundle, kBundleFileA), Span(bundle, kBundleFileB));
  }
  if (Arrived(bundle, kBundleFileL)) {
    AddTextureFile(manager, entry, bundle, kBundleFileL);
  }
  if (Arrived(bundle, kBundleFileC) && Arrived(bundle, kBundleFileD)) {
    AssetChunks::DispatchAll(Span(bundle, kBundleFileC), Span(bundle, kBundleFileD));
  }
  b.published = 1;
  CurrentUiDataSet().get() = 0;
  e.loadStep = kBundleFileCount + 1;
  return 1;
}

void ResourceLoader::SceneBundleUnload(u32 manager, u32 entry) {
  u32 bundle = Entry(entry).data;
  if (bundle == 0) {
    return;
  }
  CurrentUiDataSet().get() = bundle;
  for (u32 file : {kBundleFileA, kBundleFileB, kBundleFileP, kBundleFileC, kBundleFileD, kBundleFileL}) {
    UnloadBundleFile(manager, entry, bundle, file);
  }
  UiDataSet& b = Bundle(bundle);
  if (b.valueTables.last != 0) {
    b.valueTables.first = 0;
    b.valueTables.last = 0;
  }
  UiTextureIndex::Clear(TextureIndexOf(bundle));
  FreeMemory(bundle);
  CurrentUiDataSet().get() = 0;
  Entry(entry).data = 0;
}

s32 ResourceLoader::LanguageTextStep(u32 manager, u32 entry) {
  ResourceEntry& e = Entry(entry);
  std::string path = LanguageTextPath(manager, entry);
  u32 key = NameId(path);
  switch (e.loadStep) {
    case 0: {
      GuestText text(path);
      e.readToken = FileSystem::BeginReadA(manager, text.address(), DataWord(entry), SizeWord(entry), 0, e.allocFlag);
      e.loadStep = 1;
      return 0;
    }
    case 1: {
      if (FileSystem::PollRead(manager, e.readToken) == 0) {
        return 0;
      }
      if (e.data == 0) {
        e.loadStep = 99;
        return -1;
      }
      u32 record = AllocateMemory(sizeof(PackedBlockResource));
      if (record == 0) {
        TOL_LOG_ERROR(GetCoreLogCategory(), "Language text '{}': no memory for its record", path);
        FileSystem::FreeLoaded(manager, e.data, 0);
        e.data = 0;
        e.loadStep = 99;
        return -1;
      }
      std::memset(Translate<u8>(record), 0, sizeof(PackedBlockResource));
      PackedBlockResource::Begin(record, e.data, key, e.allocFlag);
      PackedBlockResource::Append(record);
      e.loadStep = 2;
      return 0;
    }
    case 2: {
      u32 record = PackedBlockResource::FindById(key);
      if (record == 0) {
        e.loadStep = 99;
        FileSystem::FreeLoaded(manager, e.data, 0);
        e.data = 0;
        return -1;
      }
      if (PackedBlockResource::IsLoaded(record) == 0) {
        PackedBlockResource::Advance(record);
        return 0;
      }
      PackedBlockResource::Publish(record);
      FileSystem::FreeLoaded(manager, e.data, 0);
      e.data = 0;
      e.loadStep = 3;
      return 1;
    }
    default:
      return 0;
  }
}

void ResourceLoader::LanguageTextUnload(u32 manager, u32 entry) {
  ResourceEntry& e = Entry(entry);
  u32 key = NameId(LanguageTextPath(manager, entry));
  if (u32 record = PackedBlockResource::FindById(key); record != 0) {
    PackedBlockResource::RemoveFromList(record);
    UnloadTextResources(record);
    FreeMemory(record);
  }
  if (e.data != 0) {
    FileSystem::FreeLoaded(manager, e.data, 0);
    e.data = 0;
  }
}

s32 ResourceLoader::TextFileStep(u32 manager, u32 entry) {
  return SingleFile(manager, entry, nullptr, true, NothingAfter);
}

s32 ResourceLoader::SingleFileStep(u32 manager, u32 entry) {
  return SingleFile(manager, entry, &FileSystem::BeginReadA, false, NothingAfter);
}

namespace {

// The routine's own position once its table is registered; the single-file
// read ends at 2.
constexpr u32 kTableRegisteredStep = 3;

// Why the loaded file is not a model-file table, or nullptr when it is one
// whose every word stays inside the file.
const char* NotATable(u32 data, u32 size) {
  if (size < 4) {
    return "shorter than its count";
  }
  const u32 count = Load<u32>(data);
  if (u64{count} * sizeof(RegistrationEntry) > size - 4) {
    return "its entries run past its end";
  }
  for (u32 i = 0; i < count; ++i) {
    const RegistrationEntry& e = *Translate<RegistrationEntry>(data + 4 + i * sizeof(RegistrationEntry));
    const u32 name = e.name;
    if (name != 0 && (name >= size || std::memchr(Translate<char>(data + name), 0, size - name) == nullptr)) {
      return "a name lies outside it";
    }
    const u32 file = e.object;
    if (file != 0 && ((file & 3) != 0 || u64{file} + sizeof(ModelFile) > size)) {
      return "a model file lies outside it";
    }
    // A model file's physical base must lie inside the file: the address
    // just past it would name the next allocation.
    if (e.dataOffset > size || (file != 0 && e.dataOffset == size)) {
      return "a data offset lies outside it";
    }
  }
  return nullptr;
}

}  // namespace

const char* RegisterLoadedModelTable(u32 data, u32 size) {
  if (const char* why = NotATable(data, size)) {
    return why;
  }
  const u32 count = Load<u32>(data);
  for (u32 i = 0; i < count; ++i) {
    RegistrationEntry& r = *Translate<RegistrationEntry>(data + 4 + i * sizeof(RegistrationEntry));
    if (r.name != 0u) {
      r.name = data + r.name;
    }
    if (r.object != 0u) {
      r.object = data + r.object;
    }
  }
  GlobalIdMap::RegisterTable(data, data);
  return nullptr;
}

// The kind-2 loader: a table of model files is fixed up and registered
// once it is read; other files (worlds, text banks) are used as read.
s32 ResourceLoader::ModelTableStep(u32 manager, u32 entry) {
  const s32 answer = SingleFileStep(manager, entry);
  ResourceEntry& e = Entry(entry);
  if (answer <= 0 || e.data == 0) {
    return answer;
  }
  if (const char* why = RegisterLoadedModelTable(e.data, e.size)) {
    TOL_LOG_DEBUG(GetCoreLogCategory(), "'{}' is no model-file table ({}); kept as read", NameOf(entry), why);
    return answer;
  }
  e.loadStep = kTableRegisteredStep;
  return answer;
}

void ResourceLoader::ModelTableUnload(u32 manager, u32 entry) {
  if (ResourceEntry& e = Entry(entry); e.data != 0 && e.loadStep == kTableRegisteredStep) {
    GlobalIdMap::UnregisterTable(e.data);
  }
  SingleFileUnload(manager, entry);
}

s32 ResourceLoader::SingleFileAltStep(u32 manager, u32 entry) {
  return SingleFile(manager, entry, &FileSystem::BeginReadB, false, NothingAfter);
}

s32 ResourceLoader::GameStateRecordStep(u32 manager, u32 entry) {
  return SingleFile(manager, entry, &FileSystem::BeginReadA, false, [](u32 e) {
    bool refused = false;
    if (Entry(e).data != 0 && (ScriptPackage::Register(Entry(e).data, &refused), refused)) {
      // The game left a refused package loaded with no modules: its load
      // fails instead, as a missing file's does, and its block goes back.
      FileSystem::FreeLoaded(0, Entry(e).data, 0);
      Entry(e).data = 0;
    }
  });
}

s32 ResourceLoader::ShaderFileStep(u32 manager, u32 entry) {
  return SingleFile(manager, entry, &FileSystem::BeginReadA, false, [](u32 e) {
    // Posted even without data, as the game does.
    if (NameHolds(Entry(e).name, kVertexCacheFileMarker)) {
      ShaderCache::OnVertexCacheFileLoaded(Entry(e).data, Entry(e).size);
    } else {
      ShaderCache::OnPixelCacheFileLoaded(Entry(e).data, Entry(e).size);
    }
  });
}

void ResourceLoader::GameStateRecordUnload(u32 manager, u32 entry) {
  const u32 package = Entry(entry).data;
  if (package != 0) {
    ScriptInstancePool::EndInstancesOfPackage(package);
    // An instance that released its own package is still running in it:
    // the pool frees the block once that run has returned.
    if (ScriptInstancePool::KeepsPackage(package)) {
      Entry(entry).data = 0;
      return;
    }
  }
  SingleFileUnload(manager, entry);
}

void ResourceLoader::SingleFileUnload(u32 manager, u32 entry) {
  if (Entry(entry).data != 0) {
    FileSystem::FreeLoaded(manager, Entry(entry).data, 0);
    Entry(entry).data = 0;
  }
}

s32 ResourceLoader::ChunkPairStep(u32 manager, u32 entry) {
  ResourceEntry& e = Entry(entry);
  switch (e.loadStep) {
    case 0: {
      u32 record = AllocateMemory(sizeof(ChunkPairRecord));
      if (record == 0) {
        TOL_LOG_ERROR(GetCoreLogCategory(), "Chunk pair '{}': no memory for its record", NameOf(entry));
        return -1;
      }
      std::memset(Translate<u8>(record), 0, sizeof(ChunkPairRecord));
      e.data = record;
      BeginReadFn begin = NameHolds(e.name, kCompressedNameMarker) ? &FileSystem::BeginReadC : &FileSystem::BeginReadA;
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
      if (length > 0) {
        Store<char>(companion + length - 1, 'g');
      }
      BeginReadFn begin =
          NameHolds(companion, kCompressedNameMarker) ? &FileSystem::BeginReadC : &FileSystem::BeginReadA;
      e.readToken = begin(manager, companion, record + offsetof(ChunkPairRecord, fileB),
                          record + offsetof(ChunkPairRecord, fileBSize), 1, e.allocFlag);
      e.loadStep = 2;
      return 0;
    }
    case 2:
      if (FileSystem::PollRead(manager, e.readToken) == 0) {
        return 0;
      }
      e.loadStep = 3;
      return 0;
    case 3: {
      ChunkPairRecord& r = *Translate<ChunkPairRecord>(e.data);
      u32 spans = AllocateMemory(sizeof(ChunkSpans));
      if (spans == 0) {
        TOL_LOG_ERROR(GetCoreLogCategory(), "Chunk pair '{}': no memory for its spans", NameOf(entry));
        FileSystem::FreeLoaded(manager, r.fileA, 0);
        if (r.fileB != 0) {
          FileSystem::FreeLoaded(manager, r.fileB, 1);
        }
        FreeMemory(e.data);
        e.data = 0;
        return -1;
      }
      ChunkSpans& s = *Translate<ChunkSpans>(spans);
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

s32 ResourceLoader::SoundDefinitionStep(u32 manager, u32 entry) {
  ResourceEntry& e = Entry(entry);
  if (ResourceManager::At(manager).waitDepth > 0) {
    ActionSystem::Run(0);
  }
  u32 kind = e.kind;
  if (kind < 8 || kind > 13) {
    return -1;
  }
  if (kind == 13) {
    return SoundBankStep(manager, entry);
  }
  if (e.loadStep != 0) {
    return SoundService::RequestsSettled(SoundServiceInstance()) ? 1 : 0;
  }
  std::string name = NameOf(entry);
  switch (kind) {
    case 10: {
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

s32 ResourceLoader::SoundBankStep(u32 /*manager*/, u32 entry) {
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
      if (AsyncFile::PollRead(record) != 0) {
        return 0;
      }
      u32 size = AsyncFile::At(record).fileSize;
      if (size == kAsyncFileUnknownSize || size > 0xFFFFFFFFu - (kBankReadGranule - 1)) {
        return FailBankRead(record, NameOf(entry), "its size is not known");
      }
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
      if (SoundService::OpenBankFromMemory(bank, buffer, size) != 0) {
        BankObject::Destruct(bank);
        return FailBankRead(record, NameOf(entry), "the sound service refused the bank");
      }
      e.size = size;
      FreeLoadBuffer(buffer);
      g_bank_buffer.get() = 0;
      ReleaseRecord(record);
      e.data = bank;
      EndBatchIfAny();
      return 1;
    }
    default:
      return -1;
  }
}

void InstallResourceLoaders() {
  auto& steps = ResourceLoadStepTable().get();
  auto& unloads = ResourceUnloadTable().get();
  auto bind = [](PPCFunc* f, const char* name) { return tol::runtime::RegisterHostFunction(f, 0, name); };
  steps.fill(0);
  unloads.fill(0);
  steps[kKindSceneBundle] = bind(GuestEntry<&ResourceLoader::SceneBundleStep>, "ResourceLoader::SceneBundleStep");
  unloads[kKindSceneBundle] = bind(GuestEntry<&ResourceLoader::SceneBundleUnload>, "ResourceLoader::SceneBundleUnload");
  steps[kKindSpriteSheet] = steps[kKindSceneBundle];
  unloads[kKindSpriteSheet] = unloads[kKindSceneBundle];
  steps[kKindLanguageText] = bind(GuestEntry<&ResourceLoader::LanguageTextStep>, "ResourceLoader::LanguageTextStep");
  unloads[kKindLanguageText] =
      bind(GuestEntry<&ResourceLoader::LanguageTextUnload>, "ResourceLoader::LanguageTextUnload");
  steps[kKindSingleFile] = bind(GuestEntry<&ResourceLoader::ModelTableStep>, "ResourceLoader::ModelTableStep");
  unloads[kKindSingleFile] = bind(GuestEntry<&ResourceLoader::ModelTableUnload>, "ResourceLoader::ModelTableUnload");
  const u32 plain_unload = bind(GuestEntry<&ResourceLoader::SingleFileUnload>, "ResourceLoader::SingleFileUnload");
  steps[kKindShaderSource] = bind(GuestEntry<&ResourceLoader::TextFileStep>, "ResourceLoader::TextFileStep");
  unloads[kKindShaderSource] = plain_unload;
  steps[kKindGameStateRecord] =
      bind(GuestEntry<&ResourceLoader::GameStateRecordStep>, "ResourceLoader::GameStateRecordStep");
  unloads[kKindGameStateRecord] =
      bind(GuestEntry<&ResourceLoader::GameStateRecordUnload>, "ResourceLoader::GameStateRecordUnload");
  steps[kKindChunkPair] = bind(GuestEntry<&ResourceLoader::ChunkPairStep>, "ResourceLoader::ChunkPairStep");
  unloads[kKindChunkPair] = bind(GuestEntry<&ResourceLoader::ChunkPairUnload>, "ResourceLoader::ChunkPairUnload");
  steps[kKindShaderFile] = bind(GuestEntry<&ResourceLoader::ShaderFileStep>, "ResourceLoader::ShaderFileStep");
  steps[kKindCompressedFile] =
      bind(GuestEntry<&ResourceLoader::SingleFileAltStep>, "ResourceLoader::SingleFileAltStep");
  unloads[kKindCompressedFile] = plain_unload;
  u32 sound = bind(GuestEntry<&ResourceLoader::SoundDefinitionStep>, "ResourceLoader::SoundDefinitionStep");
  for (u32 kind = 8; kind <= 13; ++kind) {
    steps[kind] = sound;
  }
}
