#include "tools/title/title_folder.h"

#include <fmt/format.h>

#include <fstream>

#include "kit/system/xex_image.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/net/storage/storage_manager.h"
#include "port/game/render/shaders/shader_texts.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/instance/script_module_cache.h"
#include "port/game/script/instance/script_names.h"
#include "port/game/system/startup/synthetic_title.h"
#include "port/game/world/frame/frame_globals.h"
#include "port/game/world/resources/resource_loader.h"
#include "tools/package/package_builder.h"
#include "tools/script_asm/script_asm.h"
#include "tools/shadercache/shader_cache_file_builder.h"
#include "tools/title/front_end.h"
#include "tools/title/match_title.h"
#include "tools/title/title_sounds.h"

namespace orv::title {

namespace {

bool WriteFile(const std::filesystem::path& path, const std::vector<tol::u8>& bytes, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

// A guest name ("shaders\\title_xpu_0.psc") as a path below the folder.
std::filesystem::path HostPath(const std::filesystem::path& folder, std::string_view name) {
  std::filesystem::path path = folder;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('\\', start);
    std::string_view part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!part.empty()) {
      path /= std::string(part);
    }
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  return path;
}

// The start-up set's cache files, with the smallest texts the shader
// compiler takes. Their keys name a geometry block no draw of the title
// has, so that no run-time build takes them first and every record is
// added.
constexpr tol::u32 kTitleGeometryWord = 0x5449544C;

std::vector<tol::u8> StartupShaderFile(bool pixel) {
  using orv::tools::ShaderCacheFileBuilder;
  using orv::tools::ShaderCacheKind;
  ShaderCacheFileBuilder file(pixel ? ShaderCacheKind::kPixel : ShaderCacheKind::kVertex);
  for (tol::u32 i = 0; i < kStartupShaderRecords; ++i) {
    if (pixel) {
      file.Add({kTitleGeometryWord + i, 0, 0x2, 0, 0, 0, 0, 0}, {},
               "float4 main(float2 uv : TEXCOORD0) : COLOR0 { return float4(0.0, 0.0, 0.0, 1.0); }\n");
    } else {
      file.Add({kTitleGeometryWord + i, 0, 0x2, 0, 0, 0, 0}, {14},
               "float4x4 world : register(c16);\n"
               "float4 main(float4 position : POSITION) : POSITION { return mul(position, world); }\n");
    }
  }
  return file.bytes();
}

// A name as the assembler's quoted text spells it.
// A script module in a package of its own, named after it, in the script
// folder, where the game finds it when the module is spawned.
bool WriteScriptModule(const std::filesystem::path& scripts, std::string_view name, const std::vector<tol::u8>& module,
                       std::string& error) {
  const std::vector<tol::u8> package = tools::ScriptPackageFile({{NameId(name), std::string(name), module}});
  return WriteFile(scripts / (std::string(name) + kScriptExtension), package, error);
}

// Described files at their guest names below the folder.
bool WriteFiles(const std::filesystem::path& folder, const std::vector<front_end::File>& files, std::string& error) {
  for (const front_end::File& file : files) {
    const std::filesystem::path path = HostPath(folder, file.name);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (!WriteFile(path, file.bytes, error)) {
      return false;
    }
  }
  return true;
}

std::string EscapedName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\\' || c == '"') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

// The storage requests the options scripts send, as the state block's
// commands name them, and the identifier of one done.
std::string StorageConstants() {
  return fmt::format(R"(
.const ensure_device, uint {:#x}
.const find_save, uint {:#x}
.const load_save, uint {:#x}
.const save, uint {:#x}
.const done, uint {:#x})",
                     storage_command::kEnsureDevice, storage_command::kFindSave, storage_command::kLoad,
                     storage_command::kSave, NameId(synthetic_title::kStorageDone));
}

// The start-up script's part once the front end has its answer: the save
// names, the options the last run kept (the loading script runs to its
// end), and what was read, in the debug log.
std::string OptionsAtStartSource() {
  return fmt::format(R"(; the options the last run kept
    native 0, {0:#x}
    pop
    native 0, {1:#x}
    pop
    push.zero
    native 1, {2:#x}
    jump.true option_on
    const option_off_text
    native 1, {3:#x}
    pop
    jump wait
option_on:
    const option_on_text
    native 1, {3:#x}
    pop
.const option_on_text, text "{4} 1"
.const option_off_text, text "{4} 0")",
                     synthetic_title::kInitSaveDataNative, synthetic_title::kLoadOptionsNative,
                     synthetic_title::kGetOptionFlagNative, synthetic_title::kPrintNative, kOptionReadText);
}

// The front end's part on Start: the title's option flips at once, before
// the match is asked for.
std::string OptionFlipSource() {
  return fmt::format(R"(; Start flips the title's option
    push.intu8 {0}
    push.intu8 {0}
    native 1, {1:#x}
    push.zero
    eq
    native 2, {2:#x}
    pop)",
                     kTitleOptionFlag, synthetic_title::kGetOptionFlagNative, synthetic_title::kSetOptionFlagNative);
}

// The options are saved (the saving script runs to its end) when the match
// has handed back, before the title ends: the game's save gives up waiting
// while a mode request is pending, and its frames before the request would
// hold back the match's start.
std::string OptionsSaveSource() {
  return fmt::format(R"(; the options are saved
    native 0, {0:#x}
    pop)",
                     synthetic_title::kSaveOptionsNative);
}

}  // namespace

// The loading script: a device, the save found, read and applied; any
// request that does not end done leaves the options as they are.
std::string OptionsLoadScriptSource() {
  return fmt::format(R"(; the synthetic title's options loading script
.variables 0
    native 0, {0:#x}
    pop
    const ensure_device
    native 1, {1:#x}
    const done
    eq
    jump.false end
    const find_save
    native 1, {1:#x}
    const done
    eq
    jump.false end
    const load_save
    native 1, {1:#x}
    const done
    eq
    jump.false end
    native 0, {2:#x}
    pop
end:
    native 0, {3:#x}
    pop
    push.nil
    return
{4}
)",
                     synthetic_title::kAllocSaveImageNative, synthetic_title::kRunStorageRequestNative,
                     synthetic_title::kApplySaveImageNative, synthetic_title::kFreeSaveImageNative, StorageConstants());
}

// The saving script: a device, the image sealed from the options, the save.
std::string OptionsSaveScriptSource() {
  return fmt::format(R"(; the synthetic title's options saving script
.variables 0
    native 0, {0:#x}
    pop
    const ensure_device
    native 1, {1:#x}
    const done
    eq
    jump.false end
    native 0, {2:#x}
    pop
    const save
    native 1, {1:#x}
    pop
end:
    native 0, {3:#x}
    pop
    push.nil
    return
{4}
)",
                     synthetic_title::kAllocSaveImageNative, synthetic_title::kRunStorageRequestNative,
                     synthetic_title::kPrepareSaveImageNative, synthetic_title::kFreeSaveImageNative,
                     StorageConstants());
}

namespace {

// The two options scripts in the script folder, where the game finds them
// when it spawns them by name.
bool WriteOptionsScripts(const std::filesystem::path& scripts, std::string& error) {
  const std::pair<std::string_view, std::string> sources[] = {
      {synthetic_title::kOptionsLoadScript, OptionsLoadScriptSource()},
      {synthetic_title::kOptionsSaveScript, OptionsSaveScriptSource()}};
  for (const auto& [name, source] : sources) {
    auto module = script_asm::Assemble(source);
    if (!module.ok) {
      error = fmt::format("the {} script does not assemble: {}", name, module.error);
      return false;
    }
    if (!WriteScriptModule(scripts, name, module.module.bytes, error)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string StartupScriptSource() {
  // The body starts the quitting instance and the front end (their modules
  // are loaded from the script folder on demand), answers the front end's
  // question which widget crosses its screen (to the instance that asked,
  // passing over any other event) and then only waits.
  return fmt::format(R"(; the synthetic title's start-up script
.variables 2
.const quitter, uint {0:#x}
.const front_end, uint {1:#x}
.const widget, uint {3:#x}
.const sender, int {6}
.const word, int {7}
.const which_widget, uint {8:#x}
.const event_size, int {9}

    const quitter
    native 1, {2:#x}
    pop
    const front_end
    native 1, {2:#x}
    pop
; waits for events (variable 0) and walks them (variable 1, the first
; element of the one looked at) for the question
ask:
    push.int 1
    native 1, {4:#x}
    var.store 0
    push.zero
    var.store 1
next:
    var.push 1
    var.push 0
    count
    lt
    jump.false ask
    var.push 0
    var.push 1
    const word
    add
    index
    const which_widget
    eq
    jump.true answer
    var.push 1
    const event_size
    add
    var.store 1
    jump next
answer:
    var.push 0
    var.push 1
    const sender
    add
    index
    const widget
    native 2, {5:#x}
    pop
{10}
wait:
    push.nil
    yield
    jump wait
)",
                     NameId(kQuitScript), NameId(kFrontEndScript), synthetic_title::kSpawnInstanceNative,
                     front_end::kLogo, synthetic_title::kReadEventsNative, synthetic_title::kSendReplyNative,
                     kEventSenderElement, kEventWordElement, kWhichWidgetEvent, kEventElements, OptionsAtStartSource());
}

namespace {

// The title's sounds in its scripts. The front end resets the sounds, loads
// the sound definitions (waiting for them inside the one call) and starts
// its music; Start stops the music and plays the effect; the match's loop
// plays from the match's start until it hands back.
std::string SoundCallSource(std::string_view name, u32 native) {
  return fmt::format("    const {}\n    native 1, {:#x}\n    pop\n", name, native);
}

std::string FrontEndSoundsSource() {
  // Everything stopped and the levels reset first, as on entering a level.
  return fmt::format("    native 0, {:#x}\n    pop\n", synthetic_title::kResetSoundsNative) +
         SoundCallSource("sound_definitions", synthetic_title::kLoadResourceNatives + sounds::kDefinitionsKind) +
         SoundCallSource("sound_definitions", synthetic_title::kWaitForResourceNative) +
         SoundCallSource("sound_music", synthetic_title::kStartSoundNative);
}

std::string StartPressedSoundsSource() {
  return SoundCallSource("sound_music", synthetic_title::kStopSoundNative) +
         SoundCallSource("sound_effect", synthetic_title::kStartSoundNative);
}

std::string SoundNamesSource() {
  return fmt::format(
      ".const sound_definitions, text \"{}\"\n.const sound_music, text \"{}\"\n"
      ".const sound_effect, text \"{}\"\n.const sound_loop, text \"{}\"\n",
      sounds::kDefinitions, sounds::kMusic, sounds::kEffect, sounds::kLoop);
}

std::string ModeChangeSource() {
  // With both gates open the request is ready on its first delay step; the
  // whole change runs before the script yields, so nothing can withdraw the
  // request in between. The world is loaded as a plain file under the
  // scene's name, which the scene-choice variable then names.
  return fmt::format(R"(; the requested mode becomes the game state's controller
    push.int8 1
    native 1, {0:#x}
    pop
    native 0, {1:#x}
    pop
    native 0, {2:#x}
    jump.false idle
    const world
    native 1, {3:#x}
    pop
    const world
    native 1, {4:#x}
    pop
; joined with nothing the name becomes a counted string, the one kind of
; text the match reads the scene-choice variable as
    const scene_choice
    const world
    const nothing
    add
    native 2, {5:#x}
    pop
    native 0, {6:#x}
    native 1, {7:#x}
    pop
    native 0, {8:#x}
    pop
; the attach has set up the match's stage: view slot 0 sees through its camera
    const stage_camera
    native 1, {activate_camera:#x}
    pop
{match_start_sounds}; the mode plays until it hands the game state back; then the title ends
play:
    push.zero
    yield
    native 0, {9:#x}
    jump.true play
{match_end_sounds}{options_save}
    native 0, {10:#x}
    pop
idle:
    push.nil
    yield
    jump idle
.const world, text "{11}"
.const nothing, text ""
.const scene_choice, uint #"{12}"
.const stage_camera, uint {stage_camera:#x}
{sound_names})",
                     synthetic_title::kSetRequestGatesNative, synthetic_title::kStepRequestDelayNative,
                     synthetic_title::kIsRequestReadyNative, synthetic_title::kLoadResourceNatives + kKindSingleFile,
                     synthetic_title::kWaitForResourceNative, synthetic_title::kSetStateVariableNative,
                     synthetic_title::kGetRequestedModeNative, synthetic_title::kAttachControllerNative,
                     synthetic_title::kResetRequestNative, synthetic_title::kHasControllerNative,
                     synthetic_title::kQuitNative, EscapedName(match::kSceneName), match::kSceneVariable,
                     fmt::arg("match_start_sounds", SoundCallSource("sound_loop", synthetic_title::kStartSoundNative)),
                     fmt::arg("match_end_sounds", SoundCallSource("sound_loop", synthetic_title::kStopSoundNative)),
                     fmt::arg("sound_names", SoundNamesSource()), fmt::arg("options_save", OptionsSaveSource()),
                     fmt::arg("activate_camera", synthetic_title::kActivateCameraNative),
                     fmt::arg("stage_camera", match::kStageCameraId));
}

}  // namespace

std::string FrontEndScriptSource() {
  // The pad is read in the body, which runs in every fixed step right after
  // the input update: a press shows there for exactly one step.
  return fmt::format(
      R"(; the synthetic title's front end
.variables 0
.const bundle, text "{0}"
.const layout, uint {1:#x}
.const match, uint {7:#x}
.const startup, uint {10:#x}
.const which_widget, uint {11:#x}
.const logo_first, uint {12:#x}
.const logo_last, uint {13:#x}
.const bank_file, text "{17}"
.const bank, text "{18}"
.const prompt, uint {19:#x}
.const prompt_text, uint {20:#x}
.const text_layout, uint {21:#x}
.const footer_layout, uint {footer_layout:#x}

    const bundle
    native 1, {2:#x}
    pop
    const bundle
    native 1, {3:#x}
    pop
    const layout
    native 1, {4:#x}
    pop
; the footer's layout is shown beside the screen's, in its title-safe band
    const footer_layout
    native 1, {4:#x}
    pop
; the start-up script says which widget crosses the screen (the logo): it
; plays from its first key to its last, over and over
    const startup
    const which_widget
    const layout
    native 3, {8:#x}
    const logo_first
    const logo_first
    const logo_last
    push.zero
    native 5, {9:#x}
    pop
; the prompt's text comes from the front end's text bank, which unpacks
; over a few frames while the script waits
    const bank_file
    native 1, {14:#x}
    pop
    const bank_file
    native 1, {3:#x}
    pop
    const bank
    native 1, {15:#x}
    pop
    const prompt
    const prompt_text
    const text_layout
    native 3, {16:#x}
    pop
{front_end_sounds}; each step until a pad presses Start (the native answers -1 while none does)
poll:
    push.zero
    yield
    native 0, {5:#x}
    push.zero
    lt
    jump.true poll
{option_flip}
{start_sounds}    const match
    native 1, {6:#x}
    pop
{22}
)",
      front_end::kBundle, front_end::kLayoutId, synthetic_title::kLoadResourceNatives + kKindSceneBundle,
      synthetic_title::kWaitForResourceNative, synthetic_title::kActivateLayoutNative,
      synthetic_title::kFindPadPressingStartNative, synthetic_title::kRequestModeNative, front_end::kMatchMode,
      synthetic_title::kRequestAndWaitNative, synthetic_title::kRunWidgetActionEndlessNative, NameId(kStartupScript),
      kWhichWidgetEvent, front_end::kLogoFirstKey, front_end::kLogoLastKey,
      synthetic_title::kLoadResourceNatives + kKindSingleFile, synthetic_title::kLoadTextBankNative,
      synthetic_title::kSelectTextInLayoutNative, front_end::TextBankFile(), front_end::kTextBank, front_end::kPrompt,
      front_end::kPromptTextKey, front_end::kTextLayoutId, ModeChangeSource(),
      fmt::arg("footer_layout", front_end::kFooterLayoutId), fmt::arg("front_end_sounds", FrontEndSoundsSource()),
      fmt::arg("start_sounds", StartPressedSoundsSource()), fmt::arg("option_flip", OptionFlipSource()));
}

std::string QuitScriptSource(tol::u32 quit_frames) {
  // The body only waits; frames are counted in the hook, which runs once per
  // rendered frame whatever the number of fixed steps.
  return fmt::format(R"(; the synthetic title's quitting script
.variables 1
.const one, int 1
.const frames, int {}
.function frame, {:#x}

    push.zero
    var.store 0
wait:
    push.nil
    yield
    jump wait

frame:
    var.push 0
    const one
    add
    var.store 0
    var.push 0
    const frames
    lt
    jump.true more
    native 0, {:#x}
    pop
more:
    push.nil
    return
)",
                     quit_frames, ScriptHook::kFrame, synthetic_title::kQuitNative);
}

bool WriteGameFolder(const std::filesystem::path& folder, tol::u32 quit_frames, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    error = "cannot create " + folder.string() + ": " + ec.message();
    return false;
  }
  std::vector<tol::u8> xex = tol::system::WriteXex(synthetic_title::BuildImage(), synthetic_title::XexOptions());
  if (!WriteFile(folder / "default.xex", xex, error)) {
    return false;
  }
  auto startup = script_asm::Assemble(StartupScriptSource());
  if (!startup.ok) {
    error = "the start-up script does not assemble: " + startup.error;
    return false;
  }
  auto quitter = script_asm::Assemble(QuitScriptSource(quit_frames));
  if (!quitter.ok) {
    error = "the quitting script does not assemble: " + quitter.error;
    return false;
  }
  // The first resource the game waits for carries the start-up script; the
  // second holds a module of its own that does nothing. The quitting script
  // lies in the script folder, where the game finds it when it is spawned.
  auto idle = script_asm::Assemble("    push.nil\n    return\n");
  if (!idle.ok) {
    error = "the idle script does not assemble: " + idle.error;
    return false;
  }
  const std::vector<tol::u8> packages[2] = {
      tools::ScriptPackageFile({{NameId(kStartupScript), kStartupScript, startup.module.bytes}}),
      tools::ScriptPackageFile({{NameId("idle"), "idle", idle.module.bytes}})};
  for (size_t i = 0; i < 2; ++i) {
    if (!WriteFile(HostPath(folder, kStartupResources[i]), packages[i], error)) {
      return false;
    }
  }
  std::filesystem::path scripts = folder / kScriptFolder;
  std::filesystem::create_directories(scripts, ec);
  if (ec) {
    error = "cannot create " + scripts.string() + ": " + ec.message();
    return false;
  }
  if (!WriteScriptModule(scripts, kQuitScript, quitter.module.bytes, error)) {
    return false;
  }
  if (!WriteOptionsScripts(scripts, error)) {
    return false;
  }
  auto front = script_asm::Assemble(FrontEndScriptSource());
  if (!front.ok) {
    error = "the front-end script does not assemble: " + front.error;
    return false;
  }
  if (!WriteScriptModule(scripts, kFrontEndScript, front.module.bytes, error) ||
      !WriteFiles(folder, front_end::BundleFiles(), error) || !WriteFiles(folder, match::Files(), error) ||
      !WriteFiles(folder, sounds::Files(), error)) {
    return false;
  }
  for (bool pixel : {true, false}) {
    std::filesystem::path shader = HostPath(folder, StartupShaderFileName(pixel));
    std::filesystem::create_directories(shader.parent_path(), ec);
    if (!WriteFile(shader, StartupShaderFile(pixel), error)) {
      return false;
    }
  }
  return true;
}

std::string StartupShaderFileName(bool pixel) {
  return fmt::format("{}{}_{}_0{}", kShaderCacheDirectory, kStartupShaderName,
                     pixel ? kPixelGeneratorCacheName : kVertexGeneratorCacheName,
                     pixel ? kPixelCacheFileSuffix : kVertexCacheFileSuffix);
}

}  // namespace orv::title
