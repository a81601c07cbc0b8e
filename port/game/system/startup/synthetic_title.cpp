#include "port/game/system/startup/synthetic_title.h"

#include <algorithm>
#include <bit>

#include "kit/core/big_endian_bytes.h"
#include "kit/system/exports.h"
#include "kit/system/kernel_debug.h"
#include "kit/system/xam_input.h"
#include "port/game/core/util/script_package.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/script/state/script_module_cache.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/objects/sound_voice.h"
#include "port/game/sound/service/sound_system.h"
#include "port/game/system/engine/small_block_allocator.h"
#include "port/game/system/startup/runtime_startup.h"
#include "port/game/system/statics/static_initialisers.h"
#include "port/game/world/frame/frame_globals.h"

namespace synthetic_title {

namespace {

constexpr u32 kImportFunctionType = 1;
constexpr u32 kNativeArraySize = 256 * 4;

void Put32(std::vector<u8>& image, u32 address, u32 value) {
  tol::StoreBigEndian32(&image[address - kImageBase], value);
}

}  // namespace

std::vector<Import> Imports() {
  return {
      {tol::kernel::kKernelLibrary, tol::kernel::kOrdinalKeBugCheck},
      {tol::kernel::kXamLibrary, tol::kernel::kOrdinalXamInputGetCapabilities},
      {tol::kernel::kXamLibrary, tol::kernel::kOrdinalXamInputGetState},
      {tol::kernel::kXamLibrary, tol::kernel::kOrdinalXamInputSetState},
  };
}

std::vector<TitleText> Texts() {
  return {
      {kStartupScriptText, kStartupScript},       {kEndHandlerNameText, kEndHandlerName},
      {kScriptFolderText, kScriptFolder},         {kScriptExtensionText, kScriptExtension},
      {kScriptPathFormatText, kScriptPathFormat},
      // The sound start-up names its voices and streamed sounds from these;
      // without them every one would get the same empty name and only the
      // first of each would register.
      {kVoiceNameFormat, "Voice%d"},              {kStreamNameFormat, "Stream%d"},
  };
}

std::vector<TitleWord> Words() {
  constexpr u32 first = kBuiltInStateRecordTable + kStateRecordsOffset;
  constexpr u32 handles = StateHandles::kAddress;
  constexpr u32 allocator = SmallBlockAllocator::kClassTableAddress;
  constexpr u32 heap = kSmallHeapClassTableAddress;
  namespace slot = small_block_allocator_slot;
  namespace heap_slot = small_heap_slot;
  return {
      // The small-block allocator's class table and its heap's, with the
      // slots their callers use.
      {allocator + slot::kAllocate, 0x8211ECD0},
      {allocator + slot::kFree, 0x8211ED68},
      {allocator + slot::kInitialise, 0x824D8AD8},
      {heap + heap_slot::kContains, 0x823C9620},
      {heap + heap_slot::kGetLargestFreeSize, 0x823C9718},
      {heap + heap_slot::kOnAllocated, 0x823C9648},
      {heap + heap_slot::kGetStatistics, 0x823C9758},
      {heap + heap_slot::kReport, orv::addr::kSmallHeapReport},
      {heap + heap_slot::kInit, 0x823C9CC0},
      {first + offsetof(StateRecord, kind), 1},
      {first + offsetof(StateRecord, nextKind), 1},
      // The one mode the title plays: the match, the game state's second
      // child; the other two slots stay empty.
      {kChildIdentifierTable + 4, kChildBId},
      // No state sound is held at start.
      {handles + offsetof(StateHandles, mainHandle), kNoHandle},
      {handles + offsetof(StateHandles, stateHandle), kNoHandle},
      {handles + offsetof(StateHandles, secondHandle), kNoHandle},
      {handles + offsetof(StateHandles, activeHandle), kNoHandle},
      {state_sound::kOptionScale, std::bit_cast<u32>(kOptionScale)},
  };
}

std::vector<TitleWord> SoundWords() {
  auto f = [](f32 value) { return std::bit_cast<u32>(value); };
  const u64 base = std::bit_cast<u64>(10.0);
  return {
      {kFrameworkZero, f(0.0f)},
      {kFrameworkUnit, f(1.0f)},
      {kFrameworkMinimumDistance, f(1.0f)},
      {kFrameworkMaximumDistance, f(100.0f)},
      {kVolumeBase, static_cast<u32>(base >> 32)},
      {kVolumeBase + 4, static_cast<u32>(base)},
      {kVolumeExponentScale, f(-0.0005f)},
      {kVoiceMaxFrequencyRatio, f(4.0f)},
      {kCurveDistanceScaler, f(1.0f)},
  };
}

std::vector<u8> BuildImage() {
  std::vector<u8> image(kImageSize, 0);
  // Loading the image overwrites its range, so the data the port gives
  // initial values there (the script type count, for one) travels with it.
  tol::memory::WriteGlobalInitializersInto(kImageBase, image.data(), kImageSize);
  std::vector<u32> initialisers = StaticInitialiserAddresses();
  u32 entry = runtime_startup::kInitialiserTable;
  for (u32 address : initialisers) {
    if (entry >= runtime_startup::kInitialiserTableEnd) {
      break;
    }
    Put32(image, entry, address);
    entry += 4;
  }
  u32 record = kImportRecords;
  for (const Import& import : Imports()) {
    Put32(image, record, (kImportFunctionType << 24) | import.ordinal);
    record += 4;
  }
  for (const TitleNative& native : kNatives) {
    u32 group = (native.number >> 8) & 0xFF;
    u32 array = kNativeArrays + group * kNativeArraySize;
    Put32(image, NativeGroupTable::EntryAddress(group), array);
    Put32(image, array + (native.number & 0xFF) * 4, native.function);
  }
  for (const TitleNative& native : kSoundNatives) {
    const u32 group = (native.number >> 8) & 0xFF;
    const u32 array = kNativeArrays + group * kNativeArraySize;
    Put32(image, NativeGroupTable::EntryAddress(group), array);
    Put32(image, array + (native.number & 0xFF) * 4, native.function);
  }
  for (const TitleText& text : Texts()) {
    std::copy(text.text.begin(), text.text.end(), image.begin() + (text.address - kImageBase));
    image[text.address - kImageBase + text.text.size()] = 0;
  }
  for (const TitleWord& word : Words()) {
    Put32(image, word.address, word.value);
  }
  for (const TitleWord& word : SoundWords()) {
    Put32(image, word.address, word.value);
  }
  return image;
}

tol::system::XexWriteOptions XexOptions() {
  tol::system::XexWriteOptions options;
  options.load_address = kImageBase;
  options.entry_point = kEntryPoint;
  options.title_id = kTitleId;
  u32 record = kImportRecords;
  for (const Import& import : Imports()) {
    auto it = std::find_if(options.import_libraries.begin(), options.import_libraries.end(),
                           [&](const auto& library) { return library.first == import.library; });
    if (it == options.import_libraries.end()) {
      options.import_libraries.emplace_back(std::string(import.library), std::vector<u32>{});
      it = options.import_libraries.end() - 1;
    }
    it->second.push_back(record);
    record += 4;
  }
  return options;
}

}  // namespace synthetic_title
