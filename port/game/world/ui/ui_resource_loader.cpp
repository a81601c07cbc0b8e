/*
 * Loads and unloads UI files for resource entries, one small step per call, so that the caller can
 * poll instead of waiting on a read. A scene bundle reads six files one after another into the
 * block slots of a UiDataSet, then publishes them in one go with that set as the current one. A
 * language text reads one packed file, inflates it through a PackedBlockResource that is found
 * again by its path's key, and publishes it. Both keep their place in the entry's loadStep and
 * return 0 while working, 1 on the call that completes and -1 on failure.
 */
#include "port/game/world/ui/ui_resource_loader.h"

#include <cstring>
#include <string>

#include <fmt/format.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/world/resources/chunk_handlers.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/ui/chunk_read_state.h"
#include "port/game/world/ui/packed_block_resource.h"
#include "port/game/world/ui/ui_data_set.h"

namespace {

ResourceEntry& Entry(u32 entry) { return ResourceEntryAt(entry); }
u32 DataWord(u32 entry) { return entry + offsetof(ResourceEntry, data); }
u32 SizeWord(u32 entry) { return entry + offsetof(ResourceEntry, size); }
std::string NameOf(u32 entry) { return ResourceEntryName(entry); }

UiDataSet& Bundle(u32 bundle) { return DataSetAt(bundle); }
u32 TextureIndexOf(u32 bundle) { return bundle + offsetof(UiDataSet, textureIndex); }

// The order in which a bundle's files are read.
constexpr u32 kBundleReadOrder[kBundleFileCount] = {kBundleFileP, kBundleFileA, kBundleFileB,
                                                    kBundleFileL, kBundleFileC, kBundleFileD};

// Says which allocator a file was read into, and the free must give the same answer. These two are
// also the texture files, so unloading uses it to tell them from chunk files.
bool InAllocatorB(u32 file) { return file == kBundleFileP || file == kBundleFileL; }

std::string BundlePath(u32 manager, u32 entry, u32 file) {
  // The path also names the texture record, so loading and unloading have to arrive at the same
  // string; for the files with a suffix that depends on languageVariant being unchanged in
  // between.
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
  // Companions are numbered next to each other, so file + 1 is B for A and D for C. The condition
  // mirrors the one for dispatching; the companion's slot must therefore still be filled when the
  // chunk file is unloaded.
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

// Step 0 creates the record and starts the first read; steps 1 to 6 mean that this many reads have
// been started, with the last still pending. Step 3, for example, polls the third read and then
// starts kBundleReadOrder[3], the fourth. When the sixth is done the bundle is published and the
// step becomes 7, from where calls return 0.
s32 UiResourceLoader::SceneBundleStep(u32 manager, u32 entry) {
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
  // The set is current only while its files are published, and goes back to 0 below. Both halves
  // name their texture file before dispatching their chunks, so chunks that refer to the texture
  // can find it.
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
  // Set even if some files are missing, which is why unloading checks the companion as well as
  // this flag.
  b.published = 1;
  CurrentUiDataSet().get() = 0;
  e.loadStep = kBundleFileCount + 1;
  return 1;
}

void UiResourceLoader::SceneBundleUnload(u32 manager, u32 entry) {
  u32 bundle = Entry(entry).data;
  if (bundle == 0) {
    return;
  }
  CurrentUiDataSet().get() = bundle;
  // A goes before B and C before D, since releasing chunks looks at the companion's slot, and the
  // texture files follow the chunks that may use them.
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

s32 UiResourceLoader::LanguageTextStep(u32 manager, u32 entry) {
  ResourceEntry& e = Entry(entry);
  std::string path = LanguageTextPath(manager, entry);
  // The entry's data word holds the packed file here, not the packed resource, so later steps and
  // the unload find the resource by this key.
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
      // A finished read with no data is a failed one. Step 99 has no case of its own, so later
      // calls fall to the default and return 0 without retrying.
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
      // One Advance per call spreads the inflating over many calls; the call that finds the record
      // loaded does the publishing.
      if (PackedBlockResource::IsLoaded(record) == 0) {
        PackedBlockResource::Advance(record);
        return 0;
      }
      PackedBlockResource::Publish(record);
      // The packed bytes are the source for Advance, so they can go only now; from here on the
      // record alone carries the text.
      FileSystem::FreeLoaded(manager, e.data, 0);
      e.data = 0;
      e.loadStep = 3;
      return 1;
    }
    default:
      return 0;
  }
}

void UiResourceLoader::LanguageTextUnload(u32 manager, u32 entry) {
  ResourceEntry& e = Entry(entry);
  u32 key = NameId(LanguageTextPath(manager, entry));
  if (u32 record = PackedBlockResource::FindById(key); record != 0) {
    PackedBlockResource::RemoveFromList(record);
    UnloadTextResources(record);
    FreeMemory(record);
  }
  // Non-zero only if the unload came before the load finished, as the last step frees the file
  // itself.
  if (e.data != 0) {
    FileSystem::FreeLoaded(manager, e.data, 0);
    e.data = 0;
  }
}

namespace {

const ResourceKindRegistration g_scene_bundle({kKindSceneBundle, GuestEntry<&UiResourceLoader::SceneBundleStep>,
                                               "UiResourceLoader::SceneBundleStep",
                                               GuestEntry<&UiResourceLoader::SceneBundleUnload>,
                                               "UiResourceLoader::SceneBundleUnload"});
// Sprite sheets run the same two functions as scene bundles, so a change to either function
// affects both kinds.
const ResourceKindRegistration g_sprite_sheet({kKindSpriteSheet, GuestEntry<&UiResourceLoader::SceneBundleStep>,
                                               "UiResourceLoader::SceneBundleStep",
                                               GuestEntry<&UiResourceLoader::SceneBundleUnload>,
                                               "UiResourceLoader::SceneBundleUnload"});
const ResourceKindRegistration g_language_text({kKindLanguageText, GuestEntry<&UiResourceLoader::LanguageTextStep>,
                                                "UiResourceLoader::LanguageTextStep",
                                                GuestEntry<&UiResourceLoader::LanguageTextUnload>,
                                                "UiResourceLoader::LanguageTextUnload"});

}  // namespace
