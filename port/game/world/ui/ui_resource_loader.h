#pragma once

// The UI's resource kinds: the six-file scene bundle (also the sprite
// sheet's kind) and the language text, both read into UI data sets.

#include "port/game/world/resources/resource_loader.h"

// The data of a scene-bundle entry is a UI data set (ui_data_set.h): its
// six block slots hold the six files, in this order, and its texture index
// is the bundle's sprite library. While the bundle's chunks are dispatched
// or released, CurrentUiDataSet names it.
enum SceneBundleFileIndex : u32 {
  kBundleFileA = 0,  // chunk file
  kBundleFileB = 1,  // its companion
  kBundleFileP = 2,  // texture file, allocator-B memory
  kBundleFileC = 3,  // language chunk file
  kBundleFileD = 4,  // its companion
  kBundleFileL = 5,  // language texture file, allocator-B memory
  kBundleFileCount = 6,
};

// Texts of the image the routines use; the port's choices.
// A scene bundle's six paths, from its name; the last three take the
// language suffix after the name.
inline constexpr char kBundlePathP[] = "{}.tex";
inline constexpr char kBundlePathA[] = "{}.sca";
inline constexpr char kBundlePathB[] = "{}.scb";
inline constexpr char kBundlePathL[] = "{}{}.tex";
inline constexpr char kBundlePathC[] = "{}{}.sca";
inline constexpr char kBundlePathD[] = "{}{}.scb";
// A language text's path, from its name and the language suffix.
inline constexpr char kLanguageTextPath[] = "{}{}.lng";

struct UiResourceLoader {
  static s32 SceneBundleStep(u32 manager, u32 entry);
  static void SceneBundleUnload(u32 manager, u32 entry);
  static s32 LanguageTextStep(u32 manager, u32 entry);
  static void LanguageTextUnload(u32 manager, u32 entry);
};
