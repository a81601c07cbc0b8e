#include "port/game/net/services/save_names.h"

#include <array>

#include "kit/system/call_log.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"

namespace {

GuestGlobal<std::array<be<u32>, kSaveDisplayNameCount>> g_display_names("SaveDisplayNameTexts");

}  // namespace

u32 SaveDisplayNameTable() { return g_display_names.address(); }

void SelectLanguageStrings() {
  tol::system::CallLog::Record("SelectLanguageStrings");
  const u32 layer = FileSystemInstance();
  // Before the file layer exists there is no variant: the default.
  u32 variant = layer != 0 ? Translate<FileSystem>(layer)->base.languageVariant.value() : 0;
  if (variant >= kSaveDisplayNameCount) {
    variant = 0;
  }
  Store<u32>(kSaveDisplayNameWord, Load<u32>(SaveDisplayNameTable() + variant * 4));
  Store<u32>(kSaveFileNameWord, kSaveFileNameText);
}
GUEST_FUNCTION(0x8249DEF0, SelectLanguageStrings);
