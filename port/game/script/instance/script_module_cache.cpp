/*
 * Keeps a table of script file names in guest memory and turns a module's identifier into a loaded
 * package. The scan fills the table through Record. Load searches it in scan order, builds a path
 * with FormatPath, has the resource manager acquire and wait for that path, then looks the
 * identifier up in the module tree; before a scan has filled the table it finds no file. Preload
 * takes the same acquire-and-wait route with a path from its caller, without the table.
 * ListLoadedModules reads the module tree and not the table.
 */
#include "port/game/script/instance/script_module_cache.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "port/game/core/browser/file_browser.h"
#include "port/game/core/browser/lowercase_copy.h"
#include "port/game/core/maps/avl_tree.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_loader.h"
#include "port/game/world/resources/resource_manager.h"

namespace {

using C = ScriptModuleCache;

// The length test comes first, so an empty name never reaches the index length - 1.
bool IsDots(const char* name, size_t length) {
  return (length == 1 || length == 2) && name[0] == '.' && name[length - 1] == '.';
}

// Takes the search record's current entry into the next free name entry;
// the count grows only when the name ends with the extension. A name that
// would not end inside the entry is refused.
void Record(const DirectorySearch& search) {
  const size_t length = strnlen(search.name, sizeof(search.name));
  if (IsDots(search.name, length)) {
    return;
  }
  const u32 count = C::Count();
  // The entry at the count serves as scratch space: it is written before the name is known to
  // qualify, and the next candidate overwrites it if the count stays. The caller must therefore
  // keep the count below kCapacity.
  ScriptModuleNameEntry& e = C::Entry(count);
  e.directory = search.directory;
  const u32 name = tol::memory::HostToGuest(e.name);
  const u32 end = CopyLowercaseBounded(name, tol::memory::HostToGuest(search.name));
  if (Load<u8>(end - 1) != 0) {
    e.name[0] = '\0';
    return;
  }
  // The length test also keeps the subtraction from wrapping: ".scb" has length 4 and is refused,
  // while "a.scb" has length 5 and compares its bytes 1 to 4. The copy is already in lower case,
  // so "B.SCB" matches too.
  if (length <= kScriptExtensionLength ||
      std::memcmp(e.name + length - kScriptExtensionLength, Translate<const char>(kScriptExtensionText),
                  kScriptExtensionLength) != 0) {
    return;
  }
  const char* dot = static_cast<const char*>(std::memchr(e.name, '.', length));
  const u32 stem = dot != nullptr ? static_cast<u32>(dot - e.name) : static_cast<u32>(length);
  e.stemKey = HashNameLookup2(name, stem, kNameSeed);
  C::Count() = count + 1;
}

// The run time's formatted print as the path format uses it: its one "%s"
// takes the file name. A format asking for anything else, or a path longer
// than the buffer, is refused.
bool FormatPath(u32 out, u32 format, u32 name) {
  const std::string_view f = GuestTextAt(format);
  const std::string_view n = GuestTextAt(name);
  std::string path;
  bool named = false;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') {
      path += f[i];
      continue;
    }
    // A '%' at the very end yields '\0' here and so takes the refusing branch.
    const char conversion = i + 1 < f.size() ? f[i + 1] : '\0';
    if (conversion == '%') {
      path += '%';
    } else if (conversion == 's' && !named) {
      path += n;
      named = true;
    } else {
      TOL_LOG_ERROR(GetCoreLogCategory(), "Script file path format '{}' is not one text conversion", f);
      return false;
    }
    ++i;
  }
  // The terminator counts: 259 characters fit. With the eight characters of "scripts\" in front, a
  // file name may have up to 251.
  if (path.size() + 1 > C::kPathSize) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Script file path for '{}' is longer than {} characters", n, C::kPathSize - 1);
    return false;
  }
  tol::memory::Write(out, path.c_str(), static_cast<u32>(path.size() + 1));
  return true;
}

// The module tree in order: its leftmost record and each one's successor.
u32 Leftmost(u32 node) {
  // The depth limit ends the walk with 0 if broken links form a cycle.
  for (u32 depth = 0; node != 0 && depth < kMaxTreeDepth; ++depth) {
    u32 left = Translate<TreeLink>(node)->left;
    if (left == 0) {
      return node;
    }
    node = left;
  }
  return 0;
}

u32 Successor(u32 node) {
  const TreeLink& link = *Translate<TreeLink>(node);
  if (link.right != 0u) {
    return Leftmost(link.right);
  }
  // Without a right subtree, the next record is the first ancestor reached from its left side.
  // Running out of parents means the node was the last.
  u32 child = node;
  u32 parent = link.parent;
  for (u32 depth = 0; parent != 0 && depth < kMaxTreeDepth; ++depth) {
    if (Translate<TreeLink>(parent)->left == child) {
      return parent;
    }
    child = parent;
    parent = Translate<TreeLink>(parent)->parent;
  }
  return 0;
}

}  // namespace

// guest 0x8249E9B8
void ScriptModuleCache::ScanModuleFiles() {
  Store<u32>(kScanWord, 0);
  Count() = 0;
  GuestStackFrame frame(sizeof(DirectorySearch));
  DirectorySearch* search = frame.as<DirectorySearch>();
  DirectorySearch::Init(search);
  if (DirectorySearch::FindFirst(search, kScriptFolderText) != 0) {
    do {
      // The count is checked after each record, so the search stops once entry 127 is filled and
      // Record never gets index 128.
      Record(*search);
    } while (Count() < kCapacity && search->handle != DirectorySearch::kNoHandle &&
             DirectorySearch::FindNext(search) != 0);
  }
  DirectorySearch::Close(search);
}
GUEST_FUNCTION(0x8249E9B8, ScriptModuleCache::ScanModuleFiles);

// guest 0x8249FC88
u32 ScriptModuleCache::Load(u32 key) {
  // The clamp keeps the search inside the table whatever the count word holds.
  const u32 count = std::min<u32>(Count(), kCapacity);
  u32 index = 0;
  // The first match wins: with "b.scb" listed before "b.v2.scb", the key of "b" loads "b.scb".
  while (index < count && Entry(index).stemKey != key) {
    ++index;
  }
  const u32 manager = FileSystemInstance();
  if (index == count || manager == 0) {
    return 0;
  }
  GuestStackFrame frame(kPathSize);
  if (!FormatPath(frame.address(), kScriptPathFormatText, tol::memory::HostToGuest(Entry(index).name))) {
    return 0;
  }
  ResourceManager::Acquire(manager, frame.address(), kKindGameStateRecord, 0);
  // The package's modules are in the tree only once its load has finished, so the lookup must
  // follow the wait.
  ResourceManager::WaitForResource(manager, frame.address());
  return ScriptModuleTree::Find(key);
}
GUEST_FUNCTION(0x8249FC88, ScriptModuleCache::Load);

// guest 0x8249FC30
void ScriptModuleCache::Preload(u32 name) {
  const u32 manager = FileSystemInstance();
  if (manager == 0) {
    return;
  }
  ResourceManager::Acquire(manager, name, kKindGameStateRecord, 0);
  ResourceManager::WaitForResource(manager, name);
}
GUEST_FUNCTION(0x8249FC30, ScriptModuleCache::Preload);

// guest 0x8249F280
void ScriptModuleCache::ListLoadedModules(ScriptValue* out) {
  *out = ScriptValue{};
  const u32 descriptor = ScriptArray::Descriptor();
  ScriptTypeDescriptor::CreateValue(descriptor, out, ::Load<s32>(ScriptModuleTree::kModuleCountWord));
  // Without an array no name has a place.
  if (!GuestCheck(out->type == Translate<ScriptTypeDescriptor>(descriptor)->code)) {
    return;
  }
  // The array was sized from the count word, but the walk follows the tree's links; the two limits
  // in the loop cover a disagreement either way.
  const s32 places = ScriptArray::Length(out);
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue* name = frame.as<ScriptValue>();
  s32 i = 0;
  for (u32 node = Leftmost(::Load<u32>(ScriptModuleTree::kRootSlot)); node != 0 && i < places;
       node = Successor(node), ++i) {
    *name = ScriptValue{};
    name->SetStringBlock(ScriptString::CreateFromText(Translate<ScriptModuleRecord>(node)->data));
    ScriptArray::SetByIndex(descriptor, out, i, name);
    // Drops the local reference, which leaves the array as the string's only holder.
    name->Release();
  }
}
GUEST_FUNCTION(0x8249F280, ScriptModuleCache::ListLoadedModules);
