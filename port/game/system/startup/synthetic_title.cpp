#include "port/game/system/startup/synthetic_title.h"

#include <algorithm>
#include <bit>

#include "kit/core/big_endian_bytes.h"
#include "kit/system/exports.h"
#include "kit/system/kernel_debug.h"
#include "kit/system/xam_input.h"
#include "platform/gpu/gpu_types.h"
#include "platform/shader/shader_microcode.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/net/storage/sign_in_monitor.h"
#include "port/game/render/components/playfield_mode.h"
#include "port/game/render/draw/pixel_shader_holders.h"
#include "port/game/render/draw/quad_passes.h"
#include "port/game/render/draw/sprite_batch.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/script/heap/small_block_allocator.h"
#include "port/game/script/instance/script_module_cache.h"
#include "port/game/script/instance/script_names.h"
#include "port/game/script/natives/storage_natives.h"
#include "port/game/script/scene/slot_record.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/objects/sound_voice.h"
#include "port/game/sound/service/sound_system.h"
#include "port/game/system/startup/pass_shader_texts.h"
#include "port/game/system/startup/runtime_startup.h"
#include "port/game/system/statics/render_statics.h"
#include "port/game/world/match/game_mode_scene.h"
#include "port/game/world/nodes/node_family.h"

namespace synthetic_title {

namespace {

constexpr u32 kImportFunctionType = 1;
constexpr u32 kNativeArraySize = 256 * 4;

void Put32(std::vector<u8>& image, u32 address, u32 value) {
  tol::StoreBigEndian32(&image[address - kImageBase], value);
}

// Each native into its group's array, the group's table entry naming it.
template <size_t N>
void PutNatives(std::vector<u8>& image, const TitleNative (&natives)[N]) {
  for (const TitleNative& native : natives) {
    const u32 group = (native.number >> 8) & 0xFF;
    const u32 array = kNativeArrays + group * kNativeArraySize;
    Put32(image, NativeGroupTable::EntryAddress(group), array);
    Put32(image, array + (native.number & 0xFF) * 4, native.function);
  }
}

void PutText(std::vector<u8>& image, u32 address, std::string_view text) {
  std::copy(text.begin(), text.end(), image.begin() + (address - kImageBase));
  image[address - kImageBase + text.size()] = 0;
}

// The passes' shaders as the stand-in compiler makes them, each at its
// blob's place; each must end before the next blob of the image begins.
constexpr auto kTintedCopyCode = FixedShaderMicrocode(pass_shaders::kProfile, pass_shaders::kTintedCopyText);
constexpr auto kCompositeCode = FixedShaderMicrocode(pass_shaders::kProfile, pass_shaders::kCompositeText);
constexpr auto kFilterCode = FixedShaderMicrocode(pass_shaders::kProfile, pass_shaders::kFilterText);
// The quad set's second shader: the one its mode byte picks after
// construction.
constexpr u32 kTintedCopyPlace = kQuadShaderMicrocode[1];
constexpr u32 kCompositePlace = kFrameHolderMicrocode[kFinalCompositeHolderIndex];
constexpr u32 kFilterPlace = kFrameHolderMicrocode[kFilterHolderIndex];

// The bytes from a blob's place to the next blob's.
constexpr u32 BlobRoom(u32 place) {
  u32 next = 0xFFFFFFFFu;
  auto nearer = [&](u32 at) {
    if (at > place && at < next) next = at;
  };
  for (const u32 at : kQuadShaderMicrocode) nearer(at);
  for (const u32 at : kFrameHolderMicrocode) nearer(at);
  nearer(kHolderVariant1Microcode);
  nearer(kHolderVariant2Microcode);
  return next - place;
}
static_assert(kTintedCopyCode.size() <= BlobRoom(kTintedCopyPlace));
static_assert(kCompositeCode.size() <= BlobRoom(kCompositePlace));
static_assert(kFilterCode.size() <= BlobRoom(kFilterPlace));

template <size_t N>
void PutCode(std::vector<u8>& image, u32 address, const std::array<u8, N>& code) {
  std::copy(code.begin(), code.end(), image.begin() + (address - kImageBase));
}

// The names the sprite batch's texts declare their constants under; the
// image keeps the two matrices' names at the batch's addresses, and the
// pixel parameter's name is the batch's own.
constexpr std::string_view kSpriteTransform = "Xform";
constexpr std::string_view kSpriteSecond = "Second";

// Each set's vertex: position, then the set's texture coordinates and
// colours, as its draws lay them out.
struct Element {
  u16 offset;
  u32 type;
  u8 usage;
  u8 index;
};
constexpr Element kColourElements[] = {{0, kGpuElementFloat2, kGpuUsagePosition, 0},
                                       {8, kGpuElementColour, kGpuUsageColor, 0}};
constexpr Element kTexturedElements[] = {{0, kGpuElementFloat2, kGpuUsagePosition, 0},
                                         {8, kGpuElementFloat2, kGpuUsageTexcoord, 0},
                                         {16, kGpuElementColour, kGpuUsageColor, 0}};
constexpr Element kSpriteElements[] = {{0, kGpuElementFloat2, kGpuUsagePosition, 0},
                                       {8, kGpuElementFloat2, kGpuUsageTexcoord, 0},
                                       {16, kGpuElementColour, kGpuUsageColor, 0},
                                       {20, kGpuElementColour, kGpuUsageColor, 1}};

void PutElements(std::vector<u8>& image, u32 at, const Element* elements, size_t count) {
  for (size_t i = 0; i <= count; ++i) {
    u8* const out = &image[at + i * sizeof(GpuVertexElement) - kImageBase];
    const bool end = i == count;
    tol::StoreBigEndian16(out, end ? kGpuVertexElementEndStream : 0);
    tol::StoreBigEndian16(out + 2, end ? 0 : elements[i].offset);
    tol::StoreBigEndian32(out + 4, end ? kGpuVertexElementEndType : elements[i].type);
    out[8] = 0;
    out[9] = end ? 0 : elements[i].usage;
    out[10] = end ? 0 : elements[i].index;
    out[11] = 0;
  }
}

// Set 0's record is image data, its element table, text and entry names
// placed from kSpriteShaderData on. Sets 1 and 2 are filled in by the
// static initialiser of the batch's parameter table, whose words name
// where the image keeps their element tables, texts and entry names.
void PutSpriteShaderSets(std::vector<u8>& image) {
  const std::vector<SpriteShaderText> texts = SpriteShaderTexts();
  const std::pair<const Element*, size_t> elements[kSpriteShaderSetCount] = {
      {kColourElements, std::size(kColourElements)},
      {kTexturedElements, std::size(kTexturedElements)},
      {kSpriteElements, std::size(kSpriteElements)}};
  for (u32 m = 0; m < kSpriteShaderSetCount; ++m) {
    const u32 record = kSpriteShaderSets + m * static_cast<u32>(sizeof(SpriteShaderSet));
    u32 place[4];
    if (m == 0) {
      u32 at = kSpriteShaderData;
      const std::string_view parts[3] = {texts[m].text, texts[m].vertexEntry, texts[m].pixelEntry};
      place[0] = at;
      at += static_cast<u32>((elements[m].second + 1) * sizeof(GpuVertexElement));
      for (u32 k = 0; k < 3; ++k) {
        place[1 + k] = at;
        at = (at + static_cast<u32>(parts[k].size()) + 1 + 3) & ~3u;
      }
      for (u32 k = 0; k < 4; ++k) Put32(image, record + 4 * k, place[k]);
    } else {
      const u32 first = (record - kSpriteParameterTable) / 4;
      // The table's words run to the end of set 2's record.
      static_assert(kSpriteParameterTable + 4 * kSpriteParameterValues.size() ==
                    kSpriteShaderSets + kSpriteShaderSetCount * sizeof(SpriteShaderSet));
      for (u32 k = 0; k < 4; ++k) place[k] = kSpriteParameterValues[first + k];
    }
    PutElements(image, place[0], elements[m].first, elements[m].second);
    PutText(image, place[1], texts[m].text);
    PutText(image, place[2], texts[m].vertexEntry);
    PutText(image, place[3], texts[m].pixelEntry);
  }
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

static_assert(kOptionsSaveScript.size() == kOptionsScriptNameLength &&
              kOptionsLoadScript.size() == kOptionsScriptNameLength);
static_assert(kStorageDone.size() == kStorageDoneNameLength && kStoragePending.size() == kStoragePendingNameLength);

std::vector<TitleText> OptionsSaveTexts() {
  return {
      {kOptionsSaveScriptName, kOptionsSaveScript},
      {kOptionsLoadScriptName, kOptionsLoadScript},
      {kStorageDoneName, kStorageDone},
      {kStoragePendingName, kStoragePending},
  };
}

std::vector<TitleText> Texts() {
  std::vector<TitleText> texts = {
      {kStartupScriptText, kStartupScript},
      {kEndHandlerNameText, kEndHandlerName},
      {kScriptFolderText, kScriptFolder},
      {kScriptExtensionText, kScriptExtension},
      {kScriptPathFormatText, kScriptPathFormat},
      // The sound start-up names its voices and streamed sounds from these;
      // without them every one would get the same empty name and only the
      // first of each would register.
      {kVoiceNameFormat, "Voice%d"},
      {kStreamNameFormat, "Stream%d"},
      // The sprite batch's compiles and the constants its matrices go to.
      {kSpritePixelProfile, "ps_3_0"},
      {kSpriteVertexProfile, "vs_3_0"},
      {kSpritePixelMacroName, "SPRITE"},
      {kSpritePixelMacroDefinition, "1"},
      {kSpriteTransformName, kSpriteTransform},
      {kSpriteSecondMatrixName, kSpriteSecond},
  };
  const std::vector<TitleText> save = OptionsSaveTexts();
  texts.insert(texts.end(), save.begin(), save.end());
  return texts;
}

std::vector<SpriteShaderText> SpriteShaderTexts() {
  // Sets 0 and 1 take both matrices, set 2 the transform alone; sets 1 and
  // 2 scale what they draw by the pixel parameter.
  return {
      {"float4x4 Xform;\n"
       "float4x4 Second;\n"
       "struct ColourOut { float4 p : POSITION; float4 c : COLOR0; };\n"
       "ColourOut ColourVS(float2 p : POSITION, float4 c : COLOR0) {\n"
       "  ColourOut o; o.p = mul(mul(float4(p, 0, 1), Xform), Second); o.c = c; return o; }\n"
       "float4 ColourPS(float4 c : COLOR0) : COLOR0 { return c; }\n",
       "ColourVS", "ColourPS"},
      {"float4x4 Xform;\n"
       "float4x4 Second;\n"
       "float4 PixelParameter;\n"
       "sampler2D SpriteTexture : register(s0);\n"
       "struct TexturedOut { float4 p : POSITION; float2 uv : TEXCOORD0; float4 c : COLOR0; };\n"
       "TexturedOut TexturedVS(float2 p : POSITION, float2 uv : TEXCOORD0, float4 c : COLOR0) {\n"
       "  TexturedOut o; o.p = mul(mul(float4(p, 0, 1), Xform), Second); o.uv = uv; o.c = c; return o; }\n"
       "float4 TexturedPS(float2 uv : TEXCOORD0, float4 c : COLOR0) : COLOR0 {\n"
       "  return tex2D(SpriteTexture, uv) * c * PixelParameter; }\n",
       "TexturedVS", "TexturedPS"},
      {"float4x4 Xform;\n"
       "float4 PixelParameter;\n"
       "sampler2D SpritePage : register(s0);\n"
       "struct SpriteOut { float4 p : POSITION; float2 uv : TEXCOORD0; float4 a : COLOR0; float4 b : COLOR1; };\n"
       "SpriteOut SpriteVS(float2 p : POSITION, float2 uv : TEXCOORD0, float4 a : COLOR0, float4 b : COLOR1) {\n"
       "  SpriteOut o; o.p = mul(float4(p, 0, 1), Xform); o.uv = uv; o.a = a; o.b = b; return o; }\n"
       "float4 SpritePS(float2 uv : TEXCOORD0, float4 a : COLOR0, float4 b : COLOR1) : COLOR0 {\n"
       "  return (tex2D(SpritePage, uv) * a + b) * PixelParameter; }\n",
       "SpriteVS", "SpritePS"},
  };
}

std::vector<PassShader> PassShaders() {
  return {
      {kTintedCopyPlace, "the tinted copy (the quad shader set's second shader)", pass_shaders::kTintedCopyText},
      {kCompositePlace, "the final composite", pass_shaders::kCompositeText},
      {kFilterPlace, "the 5 x 5 downsample", pass_shaders::kFilterText},
  };
}

std::vector<TitleWord> Words() {
  constexpr u32 first = kBuiltInStateRecordTable + kStateRecordsOffset;
  constexpr u32 playfield = PlayfieldMode::kStateRecordTable + kStateRecordsOffset;
  constexpr u32 handles = StateHandles::kAddress;
  constexpr u32 allocator = SmallBlockAllocator::kClassTableAddress;
  constexpr u32 heap = kSmallHeapClassTableAddress;
  namespace slot = small_block_allocator_slot;
  namespace heap_slot = small_heap_slot;
  std::vector<TitleWord> words = {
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
      // The playfield mode's state-record table, the least its binding
      // needs: the word that says the table is there, and one record, the
      // one the mode binds its machine to (kind 17), which its states also
      // return to as the table's first and which follows itself.
      {PlayfieldMode::kStateRecordTable, 1},
      {playfield + offsetof(StateRecord, kind), static_cast<u32>(PlayfieldMode::kFirstStateRecord)},
      {playfield + offsetof(StateRecord, nextKind), static_cast<u32>(PlayfieldMode::kFirstStateRecord)},
      // The one mode the title plays: the match, the game state's second
      // child; the other two slots stay empty.
      {kChildIdentifierTable + 4, kChildBId},
      // No state sound is held at start.
      {handles + offsetof(StateHandles, mainHandle), kNoHandle},
      {handles + offsetof(StateHandles, stateHandle), kNoHandle},
      {handles + offsetof(StateHandles, secondHandle), kNoHandle},
      {handles + offsetof(StateHandles, activeHandle), kNoHandle},
      {state_sound::kOptionScale, std::bit_cast<u32>(kOptionScale)},
      // The viewport record of a slot given none: the whole screen. The
      // frame targets are sized by it.
      {ViewSlots::kDefaultRect + 8, std::bit_cast<u32>(1.0f)},
      {ViewSlots::kDefaultRect + 12, std::bit_cast<u32>(1.0f)},
  };
  // The match's model part table: the sprites its sheet holds.
  static_assert(kPartSpriteCount == kSpriteCount);
  for (u32 i = 0; i < kPartSpriteCount; ++i) {
    const u32 entry = game_mode::kModelPartTableAddress + i * sizeof(game_mode::ModelPartEntry);
    words.push_back({entry, PartSpriteKey(i)});
    words.push_back({entry + 4, std::bit_cast<u32>(PartSpriteWidth(i))});
    words.push_back({entry + 8, std::bit_cast<u32>(kPartSpritePivot)});
    words.push_back({entry + 12, std::bit_cast<u32>(kPartSpritePivot)});
  }
  for (const std::vector<TitleWord>& more : {MatchDrawWords(), BoardLayoutWords(), FilterWords()}) {
    words.insert(words.end(), more.begin(), more.end());
  }
  return words;
}

MatchDrawTuning MatchDrawValues() {
  MatchDrawTuning k{};
  k.borderWidth = 16.0f;
  k.borderTotal = 32.0f;
  k.alphaScale = 255.0f;
  k.haloGrowthRate = 1.0f;
  k.haloGrowthOffset = 0.0f;
  k.unitVertexScale = 1.0f;
  // The appear curve 1 - (1 - t)^3: from 0 to 1, easing out; kinds 1 and 2
  // appear twice as fast.
  k.appearRate = 2.0f;
  k.appearA = 1.0f;
  k.appearB = 3.0f;
  k.appearC = 3.0f;
  // A highlighted unit pulses by a tenth once a second.
  k.pulseRate = 6.2831855f;
  k.pulseAmplitude = 0.1f;
  k.waveRate = 3.1415927f;
  k.waveScale = 0.5f;
  k.waveVertexScale = 1.0f;
  for (u32 i = 0; i < 8; ++i) {
    k.unitSpriteA[i] = static_cast<u8>(kUnitSpriteFirst + i);
    k.unitSpriteB[i] = static_cast<u8>(kUnitHighlightFirst + i / 2);
  }
  // A regular hexagon one cell high (its half height the centring factor's
  // half): the columns' step is one and a half times its mid half-width.
  k.hexTopHalfWidth = 0.28867513f;
  k.hexMidHalfWidth = 0.57735027f;
  k.markerPulse = 0.05f;
  k.markerPulseB = -0.05f;
  const u32 inner[4] = {0xFF2E4A66, 0xFF3C7A3C, 0xFF7A3C3C, 0xFF2E4A66};
  const u32 outer_a[4] = {0xFF0C141C, 0xFF143014, 0xFF301414, 0xFF0C141C};
  const u32 outer_b[4] = {0xFFC0C0C0, 0xFF80FF80, 0xFFFF8080, 0xFFC0C0C0};
  for (u32 i = 0; i < 4; ++i) {
    k.markerColoursInner[i] = inner[i];
    k.markerColoursOuterA[i] = outer_a[i];
    k.markerColoursOuterB[i] = outer_b[i];
  }
  k.iconTurn = 0.5235988f;
  k.iconCapDefault = 10.0f;
  k.iconRampScale = 2.0f;
  k.markerSize = 1.0f;
  k.markerGrow = 0.5f;
  const s32 first[5] = {64, 160, 255, 255, 0};
  const s32 second[5] = {255, 96, 64, 255, 0};
  for (u32 i = 0; i < 5; ++i) {
    k.aimColourFirst[i] = first[i];
    k.aimColourSecond[i] = second[i];
  }
  for (u32 i = 0; i < 3; ++i) k.fireColour[i] = 255;
  k.whiteOverlay = 0;
  k.fadeA[0] = 1.0f;
  k.fadeA[1] = 1.0f;
  k.fadeB[0] = 0.6f;
  k.fadeB[1] = 1.0f;
  return k;
}

std::vector<TitleWord> MatchDrawWords() {
  static_assert(kMatchDrawTuningAddress >=
                game_mode::kModelPartTableAddress + kPartSpriteCount * sizeof(game_mode::ModelPartEntry));
  static_assert(sizeof(MatchDrawTuning) % 4 == 0);
  const MatchDrawTuning k = MatchDrawValues();
  const u8* bytes = reinterpret_cast<const u8*>(&k);
  std::vector<TitleWord> words;
  for (u32 at = 0; at < sizeof(MatchDrawTuning); at += 4) {
    words.push_back({kMatchDrawTuningAddress + at, tol::LoadBigEndian32(bytes + at)});
  }
  return words;
}

std::vector<TitleWord> BoardLayoutWords() {
  const u32 categories = (u32{kBoardCategories[0]} << 24) | (u32{kBoardCategories[1]} << 16) |
                         (u32{kBoardCategories[2]} << 8) | kBoardCategories[3];
  return {
      {kBoardRowSpacing, std::bit_cast<u32>(GridColumnStep)},
      {kBoardRowOrigin, std::bit_cast<u32>(GridOriginX)},
      {kBoardCategoryTable, categories},
  };
}

std::vector<TitleWord> FilterWords() {
  namespace q = quad_constants;
  constexpr f32 kBinomial[5] = {1.0f, 4.0f, 6.0f, 4.0f, 1.0f};
  std::vector<TitleWord> words = {{q::kFilterWeightScale, std::bit_cast<u32>(1.0f / 256.0f)}};
  for (u32 r = 0; r < 5; ++r) {
    for (u32 c = 0; c < 5; ++c) {
      // The corners' weight is the image's one, which the title gives
      // already.
      if (q::kFilterWeights[r][c] == q::kOne) continue;
      const TitleWord word{q::kFilterWeights[r][c], std::bit_cast<u32>(kBinomial[r] * kBinomial[c])};
      if (std::none_of(words.begin(), words.end(), [&](const TitleWord& w) { return w.address == word.address; })) {
        words.push_back(word);
      }
    }
  }
  return words;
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

shader_snippets::Pack ShaderSnippets() {
  shader_snippets::Pack pack = shader_snippets::PixelHlsl(kShaderSnippetData);
  for (shader_snippets::PackText& text : shader_snippets::VertexHlsl()) pack.texts.push_back(std::move(text));
  return pack;
}

std::vector<u8> BuildImage() {
  std::vector<u8> image(kImageSize, 0);
  // Loading the image overwrites its range, so the data the port gives
  // initial values there (the script type count, for one) travels with it.
  tol::memory::WriteGlobalInitializersInto(kImageBase, image.data(), kImageSize);
  const std::vector<u32> initialisers = StaticInitialiserAddresses();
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
  PutNatives(image, kNatives);
  PutNatives(image, kSoundNatives);
  PutNatives(image, kCameraNatives);
  const shader_snippets::Pack snippets = ShaderSnippets();
  for (const shader_snippets::PackText& text : snippets.texts) PutText(image, text.address, text.text);
  for (const shader_snippets::PackWord& word : snippets.words) Put32(image, word.address, word.value);
  for (const TitleText& text : Texts()) {
    std::copy(text.text.begin(), text.text.end(), image.begin() + (text.address - kImageBase));
    image[text.address - kImageBase + text.text.size()] = 0;
  }
  PutNatives(image, kSaveNatives);
  for (const TitleWord& word : Words()) {
    Put32(image, word.address, word.value);
  }
  PutSpriteShaderSets(image);
  PutCode(image, kTintedCopyPlace, kTintedCopyCode);
  PutCode(image, kCompositePlace, kCompositeCode);
  PutCode(image, kFilterPlace, kFilterCode);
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
