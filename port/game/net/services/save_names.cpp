/*
 * Looks up the save content's display name by locale and stores it, with the fixed file name, in
 * two guest words.
 */
#include "port/game/net/services/save_names.h"

#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"

void SetSaveNamesByLocale() {
  const u32 layer = FileSystemInstance();
  // Before the file layer exists there is no locale: the default.
  u32 locale = layer != 0 ? Translate<FileSystem>(layer)->base.languageVariant.value() : 0;
  // Index 0 doubles as the default, so 11 or more does not read past the names.
  if (locale >= kSaveDisplayNameCount) {
    locale = 0;
  }
  const SaveTexts& texts = *Translate<SaveTexts>(SaveTextsTable());
  Store<u32>(kSaveDisplayNameWord, texts.displayNames[locale]);
  Store<u32>(kSaveFileNameWord, kSaveFileNameText);
}
GUEST_FUNCTION(0x8249DEF0, SetSaveNamesByLocale);
