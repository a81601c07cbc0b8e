#include "port/game/script/instance/script_package_loader.h"

#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/world/resources/file_system.h"

namespace {

ResourceEntry& Entry(u32 entry) { return ResourceEntryAt(entry); }

}  // namespace

s32 ScriptPackageLoader::GameStateRecordStep(u32 manager, u32 entry) {
  return ResourceSingleFileStep(manager, entry, &FileSystem::BeginReadA, [](u32 e) {
    bool refused = false;
    if (Entry(e).data != 0 && (ScriptPackage::Register(Entry(e).data, &refused), refused)) {
      // The game left a refused package loaded with no modules: its load
      // fails instead, as a missing file's does, and its block goes back.
      FileSystem::FreeLoaded(0, Entry(e).data, 0);
      Entry(e).data = 0;
    }
  });
}

void ScriptPackageLoader::GameStateRecordUnload(u32 manager, u32 entry) {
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
  ResourceLoader::SingleFileUnload(manager, entry);
}

namespace {

const ResourceKindRegistration g_script_package({kKindGameStateRecord,
                                                 GuestEntry<&ScriptPackageLoader::GameStateRecordStep>,
                                                 "ScriptPackageLoader::GameStateRecordStep",
                                                 GuestEntry<&ScriptPackageLoader::GameStateRecordUnload>,
                                                 "ScriptPackageLoader::GameStateRecordUnload"});

}  // namespace
