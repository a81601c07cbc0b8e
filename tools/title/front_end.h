#pragma once

// The synthetic title's front end: the scene bundle that carries its one
// layout (a group holding the logo, and the prompt's text widget), the
// logo's key track that moves it across the screen, and the prompt's text in
// the language half of the bundle. The tool writes these files and the
// tests check the game loads and shows them as described here.

#include <string>
#include <vector>

#include "kit/core/types.h"

namespace orv::title::front_end {

// The bundle's resource name: the game reads frontend.sca, .scb and .tex
// and their "_en" language variants.
inline constexpr char kBundle[] = "frontend";
inline constexpr char kLanguageSuffix[] = "_en";

inline constexpr tol::u32 kLayoutId = 0x46524E54;  // the front-end screen
// The widgets, by key.
inline constexpr tol::u32 kGroup = 0x46450001;
inline constexpr tol::u32 kLogo = 0x46450002;
inline constexpr tol::u32 kPrompt = 0x46450003;
// The layout lists these; the group brings its child, the logo.
inline constexpr tol::u32 kLayoutWidgets[] = {kGroup, kPrompt};
inline constexpr tol::u32 kWidgetCount = 3;

inline constexpr tol::u32 kLogoSprite = 0x5350524C;
inline constexpr tol::u32 kLogoTrack = 0x4C4F474F;
// The logo's track: two keys, the logo moving right at a steady speed.
inline constexpr tol::u32 kLogoLastFrame = 60;
inline constexpr float kLogoStartX = 40.0f;
inline constexpr float kLogoEndX = 520.0f;
inline constexpr float kLogoY = 120.0f;

inline constexpr tol::u32 kPromptTextKey = 0x50525354;
inline constexpr char kPromptText[] = "Press Start";

// The mode the front end asks for once a pad presses Start: the match, the
// game state's play child.
inline constexpr tol::u32 kMatchMode = 0x97BBDFFF;

inline constexpr float kScreenWidth = 640.0f;
inline constexpr float kScreenHeight = 360.0f;

struct File {
  std::string name;  // below the game folder
  std::vector<tol::u8> bytes;
};
// The six files of the bundle.
std::vector<File> BundleFiles();

}  // namespace orv::title::front_end
