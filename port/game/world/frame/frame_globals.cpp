/*
 * Holds the frame code's globals in guest memory and gives out references to them, so a write
 * through an accessor changes the one guest copy. It also packs the game's fixed names into one
 * guest block at compile time. GameText turns a host string into its address in that block by
 * walking kTexts in the order PlaceTexts used, so the two must stay in step.
 */
#include "port/game/world/frame/frame_globals.h"

#include <array>
#include <cstring>
#include <string_view>

namespace {

template <typename T, size_t N>
using Array = std::array<T, N>;

GuestGlobal<be<u32>> g_frames_run("FramesRun");
GuestGlobal<u8> g_startup_option("StartupOptionByte");
GuestGlobal<be<u32>> g_sound_reset_state("SoundResetState");
GuestGlobal<be<u32>> g_spare_word("FrameSpareWord");
GuestGlobal<u8> g_sound_report("SoundReportSwitch");
GuestGlobal<be<u32>> g_elapsed_counter("ElapsedCounter");
GuestGlobal<be<u32>> g_saved_sound_mode("SavedSoundMode");
GuestGlobal<be<u32>> g_deferred_head("DeferredListHead");
GuestGlobal<be<u32>> g_deferred_element("DeferredElement");
GuestGlobal<u8> g_global_flag("GlobalFlagByte");

// Every text GameText hands out, placed one after another.
constexpr const char* kTexts[] = {kStartupShaderName,     kStartupPackages[0],    kStartupPackages[1],
                                  kStartupPackages[2],    kLanguagePackage,       kStartupResources[0],
                                  kStartupResources[1],   kSoundResetCommands[0], kSoundResetCommands[1],
                                  kSoundResetCommands[2], kSoundResetCommands[3]};
// The eleven texts with their terminators take 119 bytes. A list that outgrew the array would fail
// to compile, because PlaceTexts runs in a constant expression.
constexpr size_t kTextBytes = 256;

constexpr Array<char, kTextBytes> PlaceTexts() {
  Array<char, kTextBytes> bytes{};
  size_t at = 0;
  for (const char* text : kTexts) {
    for (size_t i = 0; text[i] != '\0'; ++i) {
      bytes[at++] = text[i];
    }
    bytes[at++] = '\0';
  }
  return bytes;
}
constexpr Array<char, kTextBytes> kPlacedTexts = PlaceTexts();
const GuestGlobal<Array<char, kTextBytes>> g_texts("FrameTexts", kPlacedTexts);

}  // namespace

be<u32>& FramesRun() { return g_frames_run.get(); }
u8& StartupOptionByte() { return g_startup_option.get(); }
be<u32>& SoundResetState() { return g_sound_reset_state.get(); }
be<u32>& FrameSpareWord() { return g_spare_word.get(); }
u8& SoundReportSwitch() { return g_sound_report.get(); }
be<u32>& ElapsedCounter() { return g_elapsed_counter.get(); }
be<u32>& SavedSoundMode() { return g_saved_sound_mode.get(); }
be<u32>& DeferredListHead() { return g_deferred_head.get(); }
be<u32>& DeferredElement() { return g_deferred_element.get(); }
u8& GlobalFlagByte() { return g_global_flag.get(); }

// Adds up the lengths of the texts passed over: "title" takes 6 bytes, so "common.pkg" is at the
// block's address plus 6. Equal pointers skip the character compare.
u32 GameText(const char* text) {
  size_t at = 0;
  for (const char* known : kTexts) {
    if (known == text || std::string_view(known) == std::string_view(text)) {
      return g_texts.address() + static_cast<u32>(at);
    }
    at += std::strlen(known) + 1;
  }
  return 0;
}
