/*
 * Defines the kit's flags as objects at namespace scope, each built from a name, a default, a help
 * text and a group. Code that includes the header reads the same objects through its extern
 * declarations. The defaults are the values in force until something sets a flag.
 */
#include "kit/host/kit_flags.h"

namespace tol::flags {

cvar::Flag<std::string> game_data_root("game_data_root", "",
                                       "Folder holding the game's data (default.xex and its files)", "Paths");
cvar::Flag<std::string> user_data_root(
    "user_data_root", "",
    "Folder that takes the files the game writes, such as saves (default: the user folder plus the application name)",
    "Paths");
cvar::Flag<std::string> update_data_root("update_data_root", "",
                                         "Folder of title update data; not read yet: the kit applies no title update",
                                         "Paths");
cvar::Flag<std::string> cache_root("cache_root", "",
                                   "Folder for the GPU system's shader storage (default: the user data folder plus "
                                   "'cache'); the kit's own GPU system 'sdl' stores nothing there",
                                   "Paths");
cvar::Flag<std::string> metadata_root("metadata_root", "", "Folder of title metadata; not read yet", "Paths");
// RegisterLogLevelCallback in logging.cpp refers to this flag by the string "log_level", so a new
// name here has to be carried over there. The default must be a name that ParseLogLevel knows.
cvar::Flag<std::string> log_level("log_level", "info", "Log level: trace, debug, info, warning, error, critical or off",
                                  "Logging");
cvar::Flag<bool> log_verbose("log_verbose", false, "Turn the level 'info' into 'trace'", "Logging");
cvar::Flag<bool> fullscreen("fullscreen", false, "Start in full screen", "Display");
cvar::Flag<bool> fullscreen_exclusive(
    "fullscreen_exclusive", false, "Use exclusive full screen (a display mode change) rather than a borderless window",
    "Display");
cvar::Flag<s32> monitor("monitor", 0,
                        "Monitor to open the window on (0 = primary; one that is not there means the primary)",
                        "Display");
// Zero lies outside the range 1 to 16384 and can therefore mean "default". The range is given in
// the help text and is not an argument of its own.
cvar::Flag<s32> window_width("window_width", 0, "Window width in logical pixels, 1 to 16384 (0 = default)", "Display");
cvar::Flag<s32> window_height("window_height", 0, "Window height in logical pixels, 1 to 16384 (0 = default)",
                              "Display");
cvar::Flag<std::string> resolution("resolution", "",
                                   "Window or full-screen size as WIDTHxHEIGHT, each 0 to 16384 (empty = default)",
                                   "Display");
cvar::Flag<s32> tolcrt_heap_size_mb("tolcrt_heap_size_mb", 256,
                                    "Not used: the kit has no C-runtime heap to size (this title does not ask for one, "
                                    "and a title that does cannot start)",
                                    "Memory");

}  // namespace tol::flags

namespace tol::flags {
// The body is empty because the call itself is the point: a linker takes an object file out of a
// static library only when something refers to a symbol in it, and this function is such a symbol.
// Without a reference, the flags above could be left out of the program.
void RegisterKitFlags() {}
}  // namespace tol::flags
