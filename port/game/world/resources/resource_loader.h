#pragma once

// The load and unload routines of the resource kinds. A load routine is a
// small state machine kept in its entry's loadStep: it starts an
// asynchronous read through the file layer, polls it on later pumps and,
// once the data is there, turns it into the kind's object. It answers
// positive (loaded), 0 (call again) or negative (failed) and never blocks.

#include <string>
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

// Texts of the image the routines use; the port's choices.
// The language suffix of a language variant (0, 4, 5, 6 or 10).
const char* LanguageSuffix(u32 variant);
// A name holding this marker names a compressed file.
inline constexpr char kCompressedNameMarker[] = "compressed";

struct ResourceLoader {
  static s32 TextFileStep(u32 manager, u32 entry);
  static s32 SingleFileStep(u32 manager, u32 entry);
  static s32 SingleFileAltStep(u32 manager, u32 entry);
  static s32 ChunkPairStep(u32 manager, u32 entry);
  static void ChunkPairUnload(u32 manager, u32 entry);
  // Frees a single file's data.
  static void SingleFileUnload(u32 manager, u32 entry);
};

// The read of a single file into its entry, for the kinds that read one
// file and then do their own work on it: `begin` starts the read (nullptr
// reads a terminated text), and `after(entry)` runs once it has arrived,
// with or without data. Loaded when the entry then holds data.
using ResourceBeginRead = u32 (*)(u32 manager, u32 name, u32 data_word, u32 size_word, u32 allocator, u32 flag);
s32 ResourceSingleFileStep(u32 manager, u32 entry, ResourceBeginRead begin, void (*after)(u32 entry));

// The entry at a guest address, and the text of its name.
inline ResourceEntry& ResourceEntryAt(u32 entry) { return *Translate<ResourceEntry>(entry); }
std::string ResourceEntryName(u32 entry);
// Whether the guest text holds the marker.
bool ResourceNameHolds(u32 text, const char* marker);

// A kind whose routines live with the kind's own code, above the file
// layer: each such file registers its kinds before main (a static
// ResourceKindRegistration beside the routines), and the install lays them
// over the file layer's own. A program that does not link a kind's code
// keeps the file layer's routine for it, or none.
struct ResourceKindRoutines {
  u32 kind;
  PPCFunc* step;  // nullptr: none
  const char* stepName;
  PPCFunc* unload;  // nullptr: none
  const char* unloadName;
};
void RegisterResourceKind(const ResourceKindRoutines& routines);
class ResourceKindRegistration {
 public:
  explicit ResourceKindRegistration(const ResourceKindRoutines& routines) { RegisterResourceKind(routines); }
};

// Which routine serves which kind: the image's tables, as the port lays
// them out. Fills ResourceLoadStepTable and ResourceUnloadTable with the
// file layer's routines, then with the registered kinds' in the order
// they registered.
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
