#pragma once

// The load and unload routines of the resource kinds. A load routine is a
// small state machine kept in its entry's loadStep: it starts an
// asynchronous read through the file layer, polls it on later pumps and,
// once the data is there, turns it into the kind's object. It answers
// positive (loaded), 0 (call again) or negative (failed) and never blocks.

#include <type_traits>

#include "port/game/world/resources/resource_manager.h"

// The chunk-pair resource's record and the spans its walk is handed.
struct ChunkPairRecord {
  be<u32> fileASize;  // +0
  be<u32> fileA;      // +4
  be<u32> fileBSize;  // +8
  be<u32> fileB;      // +12: the companion, in allocator-B memory
  be<u32> spans;      // +16: the ChunkSpans record
};
static_assert(sizeof(ChunkPairRecord) == 20);

struct ChunkSpans {
  be<u32> fileA;
  be<u32> fileASize;
  be<u32> fileB;
  be<u32> fileBSize;
};
static_assert(sizeof(ChunkSpans) == 16);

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
// The language suffix of a language variant (0, 4, 5, 6 or 10).
const char* LanguageSuffix(u32 variant);
// A name holding this marker names a compressed file.
inline constexpr char kCompressedNameMarker[] = "compressed";
// Sound definitions: object names and definition paths by kind.
inline constexpr char kSoundObjectFormatA[] = "{}";  // kind 10
inline constexpr char kSoundDefinitionFormatB[] = "sound\\{}.sdf";
inline constexpr char kSoundObjectFormatC[] = "{}";  // kind 9, upper-cased
inline constexpr char kSoundDefinitionFormatD[] = "sound\\banks\\{}.sdf";
inline constexpr char kSoundObjectFormatE[] = "{}";  // kind 11, upper-cased
inline constexpr char kSoundDefinitionFormatF[] = "sound\\groups\\{}.sdf";
inline constexpr char kSoundDefinitionFormatG[] = "sound\\music\\{}.sdf";  // kind 12
inline constexpr char kSoundKindMarker[] = "#";
// The game-state variable whose value selects kind 8's formats.
inline constexpr char kSoundNameOptionVariable[] = "SoundAltVoiceMode";
static_assert(sizeof(kSoundNameOptionVariable) == 18, "seventeen characters");
// Kind 8 while the game-state option is set: the object name, and the name
// the request continues under.
inline constexpr char kSoundObjectFormatAlt[] = "{}_ALT";
inline constexpr char kSoundRenameFormat[] = "{}_";  // the part of a kind-11 name before it
inline constexpr char kSoundBankFormat[] = "sound\\banks\\{}.xwb";

// When the `size` bytes at `data` hold a table of model files whose every
// word lies inside them, turns the entries' names and model files into
// addresses and registers the table in the global identifier map (which
// fixes each model file up); answers nullptr then, else why it is none,
// with nothing written.
const char* RegisterLoadedModelTable(u32 data, u32 size);

struct ResourceLoader {
  static s32 TextFileStep(u32 manager, u32 entry);
  static s32 SingleFileStep(u32 manager, u32 entry);
  // The single-file read, then, when the file holds a table of model
  // files (an entry count, 16-byte entries {identifier, name, model file,
  // data offset}, every word inside the file), its names and model files
  // become addresses and the table is registered in the global identifier
  // map, which fixes each model file up. Any other file stays as read.
  static s32 ModelTableStep(u32 manager, u32 entry);
  // Unregisters a registered table, then SingleFileUnload.
  static void ModelTableUnload(u32 manager, u32 entry);
  static s32 SingleFileAltStep(u32 manager, u32 entry);
  static s32 GameStateRecordStep(u32 manager, u32 entry);
  // Ends the instances of the package's modules, takes its modules out of
  // the module tree and frees it.
  static void GameStateRecordUnload(u32 manager, u32 entry);
  static s32 ShaderFileStep(u32 manager, u32 entry);
  static s32 SceneBundleStep(u32 manager, u32 entry);
  static void SceneBundleUnload(u32 manager, u32 entry);
  static s32 LanguageTextStep(u32 manager, u32 entry);
  static void LanguageTextUnload(u32 manager, u32 entry);
  static s32 ChunkPairStep(u32 manager, u32 entry);
  static void ChunkPairUnload(u32 manager, u32 entry);
  static s32 SoundDefinitionStep(u32 manager, u32 entry);
  static s32 SoundBankStep(u32 manager, u32 entry);
  // Frees a single file's data.
  static void SingleFileUnload(u32 manager, u32 entry);
};

// Which routine serves which kind: the image's tables, as the port lays
// them out. Fills ResourceLoadStepTable and ResourceUnloadTable.
void InstallResourceLoaders();

inline constexpr u32 kKindSceneBundle = 1;
inline constexpr u32 kKindSingleFile = 2;
inline constexpr u32 kKindShaderSource = 3;
inline constexpr u32 kKindGameStateRecord = 4;
// A sprite sheet: the match mode asks for its sheet with this kind and reads
// the loaded object as a UI data set (its sorted sprites at +676), which only
// the scene bundle's routine makes; so the bundle's routine serves it too.
inline constexpr u32 kKindSpriteSheet = 5;
// No request of the game names the chunk pair's kind; it keeps a slot no
// other routine uses.
inline constexpr u32 kKindChunkPair = 0;
inline constexpr u32 kKindLanguageText = 6;
inline constexpr u32 kKindShaderFile = 7;
inline constexpr u32 kKindCompressedFile = 14;
