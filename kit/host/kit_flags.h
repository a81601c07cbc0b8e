#pragma once

#include <string>

#include "kit/host/cvar.h"

// The kit's own flags.
namespace tol::flags {

extern cvar::Flag<std::string> game_data_root;
extern cvar::Flag<std::string> user_data_root;
extern cvar::Flag<std::string> update_data_root;
extern cvar::Flag<std::string> cache_root;
extern cvar::Flag<std::string> metadata_root;
extern cvar::Flag<std::string> log_level;
extern cvar::Flag<bool> log_verbose;
extern cvar::Flag<bool> fullscreen;
extern cvar::Flag<bool> fullscreen_exclusive;
extern cvar::Flag<s32> monitor;
extern cvar::Flag<s32> window_width;
extern cvar::Flag<s32> window_height;
extern cvar::Flag<std::string> resolution;
extern cvar::Flag<s32> tolcrt_heap_size_mb;

}  // namespace tol::flags

namespace tol::flags {
// Keeps the kit's flags in every binary that uses the flag facility.
void RegisterKitFlags();
}  // namespace tol::flags
