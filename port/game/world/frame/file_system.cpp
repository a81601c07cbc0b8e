#include "port/game/world/frame/file_system.h"

namespace {
GuestGlobal<be<u32>> g_file_system(0x8267CD4C);
}  // namespace

be<u32>& FileSystemInstance() { return g_file_system.get(); }

// Packages come with the file layer; until then no path is in one.
u32 ResourceManager::FindPackageEntry(u32, u32, be<u32>*, be<u32>*) { return 0; }
