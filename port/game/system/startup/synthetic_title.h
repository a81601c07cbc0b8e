#pragma once

// The project's own small title, so that the whole start-up chain runs
// without game files: the one description of its image that both the
// program's start-up code and the tool that writes its game data folder use.

#include <string_view>
#include <vector>

#include "kit/system/xex_image.h"
#include "port/game/system/startup/shader_snippet_pack.h"
#include "port/game/world/match/match_draw_constants.h"
#include "port/generated/default/orvendrake_pch.h"
#include "port/generated/default/port_addresses.h"

namespace synthetic_title {

inline constexpr u32 kImageBase = 0x82000000;
inline constexpr u32 kImageSize = 0x011A0000;  // the indirect-call table follows
inline constexpr u32 kEntryPoint = orv::addr::kTitleEntryPoint;
inline constexpr u32 kTitleId = 0x4F520001;

// Import records, one word each: type (1 function) in the top byte, the
// ordinal in the low half.
inline constexpr u32 kImportRecords = 0x82000400;
struct Import {
  std::string_view library;
  u32 ordinal;
};
std::vector<Import> Imports();

// The title's native numbering, which its scripts are compiled against:
// bits 8 to 15 of a number select the entry of the native group table
// (0x82531C30), bits 0 to 7 the word of that group's array. The arrays lie
// in a range of the image the port keeps nothing else in, one of 256 words
// per group from kNativeArrays on.
inline constexpr u32 kNativeArrays = 0x82600000;
struct TitleNative {
  u32 number;
  u32 function;  // guest address
};
inline constexpr u32 kQuitNative = 0x0101;                  // NativeSetSystemByteFour
inline constexpr u32 kSpawnInstanceNative = 0x0201;         // NativeSpawnInstance
inline constexpr u32 kEndInstancesNative = 0x0202;          // NativeEndInstances
inline constexpr u32 kIsInstanceRunningNative = 0x0203;     // NativeIsInstanceRunning
inline constexpr u32 kGetInstanceHandleNative = 0x0204;     // NativeGetInstanceHandle
inline constexpr u32 kFindInstanceFunctionNative = 0x0205;  // NativeFindInstanceFunction
inline constexpr u32 kCallHandleFunctionNative = 0x0206;    // NativeCallHandleFunction
inline constexpr u32 kCallInstanceFunctionNative = 0x0207;  // NativeCallInstanceFunction
inline constexpr u32 kListLoadedModulesNative = 0x0208;     // NativeListLoadedModules
inline constexpr u32 kPostEventNative = 0x0301;             // NativePostEvent
inline constexpr u32 kRequestAndWaitNative = 0x0302;        // NativeRequestAndWait
inline constexpr u32 kSendReplyNative = 0x0303;             // NativeSendReply
inline constexpr u32 kReadEventsNative = 0x0304;            // NativeReadEvents
inline constexpr u32 kGetStateVariableNative = 0x0401;      // NativeGetStateVariable
inline constexpr u32 kHasStateVariableNative = 0x0402;      // NativeHasStateVariable
inline constexpr u32 kSetStateVariableNative = 0x0403;      // NativeSetStateVariable
inline constexpr u32 kDeclareStateArrayNative = 0x0404;     // NativeDeclareStateArray
inline constexpr u32 kGetStateElementNative = 0x0405;       // NativeGetStateArrayElement
inline constexpr u32 kSetStateElementNative = 0x0406;       // NativeSetStateArrayElement
// The load natives by kind: 0x05kk for kind kk.
inline constexpr u32 kLoadResourceNatives = 0x0500;
inline constexpr u32 kReleaseResourceNative = 0x0520;         // NativeReleaseResource
inline constexpr u32 kWaitSecondsNative = 0x0521;             // NativeWaitSeconds
inline constexpr u32 kWaitForResourceNative = 0x0522;         // NativeWaitForResource
inline constexpr u32 kIsResourcePendingNative = 0x0523;       // NativeIsResourcePending
inline constexpr u32 kGetLoadedResourceNative = 0x0524;       // NativeGetLoadedResource
inline constexpr u32 kGetLanguageIndexNative = 0x0525;        // NativeGetLanguageIndex
inline constexpr u32 kSelectLanguageNative = 0x0526;          // NativeSelectLanguage
inline constexpr u32 kGetSuffixedResourceNative = 0x0601;     // NativeGetSuffixedResource
inline constexpr u32 kAcquireSuffixedNative = 0x0602;         // NativeAcquireSuffixedResource
inline constexpr u32 kReleaseSuffixedNative = 0x0603;         // NativeReleaseSuffixedResource
inline constexpr u32 kLoadTextBankNative = 0x0604;            // NativeLoadTextBank
inline constexpr u32 kUnloadTextBankNative = 0x0605;          // NativeUnloadTextBank
inline constexpr u32 kActivateLayoutNative = 0x0701;          // NativeActivateUiLayout
inline constexpr u32 kIsLayoutActiveNative = 0x0702;          // NativeIsUiLayoutActive
inline constexpr u32 kDeactivateLayoutNative = 0x0703;        // NativeDeactivateUiLayout
inline constexpr u32 kRunWidgetActionEndlessNative = 0x0704;  // NativeRunWidgetActionEndless
inline constexpr u32 kSelectTextInLayoutNative = 0x0705;      // NativeSelectTextWidgetEntryInLayout
inline constexpr u32 kFindPadPressingStartNative = 0x0801;    // NativeFindPadCh28Bit10
inline constexpr u32 kRequestModeNative = 0x0901;             // NativeRequestMode
// The rest of a mode change: the request made ready, read and withdrawn,
// the requested child attached as the game state's controller.
inline constexpr u32 kSetRequestGatesNative = 0x0902;   // NativeSetGameFlags84And85
inline constexpr u32 kStepRequestDelayNative = 0x0903;  // NativeStepModeRequestDelay
inline constexpr u32 kIsRequestReadyNative = 0x0904;    // NativeIsModeRequestReady
inline constexpr u32 kGetRequestedModeNative = 0x0905;  // NativeGetRequestedMode
inline constexpr u32 kResetRequestNative = 0x0906;      // NativeResetModeRequest
inline constexpr u32 kAttachControllerNative = 0x0907;  // GameStateNatives::AttachControllerById
inline constexpr u32 kHasControllerNative = 0x0908;     // GameStateNatives::HasController
inline constexpr TitleNative kNatives[] = {
    {kQuitNative, 0x8243F7D0},
    {kSpawnInstanceNative, 0x8243F548},
    {kEndInstancesNative, 0x8243F538},
    {kIsInstanceRunningNative, 0x8243EBB0},
    {kGetInstanceHandleNative, 0x8243EB10},
    {kFindInstanceFunctionNative, 0x8243EA90},
    {kCallHandleFunctionNative, 0x8243F478},
    {kCallInstanceFunctionNative, 0x8243F3A0},
    {kListLoadedModulesNative, 0x8243F250},
    {kPostEventNative, 0x8243EFD8},
    {kRequestAndWaitNative, 0x8243F148},
    {kSendReplyNative, 0x8243F0C8},
    {kReadEventsNative, 0x8243F2B8},
    {kGetStateVariableNative, 0x82442720},
    {kHasStateVariableNative, 0x82442788},
    {kSetStateVariableNative, 0x82442840},
    {kDeclareStateArrayNative, 0x82442830},
    {kGetStateElementNative, 0x824426B0},
    {kSetStateElementNative, 0x824427E0},
    {kLoadResourceNatives + 1, 0x8243D868},
    {kLoadResourceNatives + 2, 0x8243D910},
    {kLoadResourceNatives + 4, 0x8243D670},
    {kLoadResourceNatives + 5, 0x8243D7C0},
    {kLoadResourceNatives + 6, 0x8243D718},
    {kLoadResourceNatives + 8, 0x8243D5C8},
    {kLoadResourceNatives + 9, 0x8243D520},
    {kLoadResourceNatives + 10, 0x8243D478},
    {kLoadResourceNatives + 11, 0x8243D3D0},
    {kLoadResourceNatives + 12, 0x8243D280},
    {kLoadResourceNatives + 13, 0x8243D328},
    {kReleaseResourceNative, 0x8243D9B8},
    {kWaitSecondsNative, 0x8243DD30},
    {kWaitForResourceNative, 0x8243D150},
    {kIsResourcePendingNative, 0x8243D220},
    {kGetLoadedResourceNative, 0x8243D1B8},
    {kGetLanguageIndexNative, 0x8243D168},
    {kSelectLanguageNative, 0x8243D140},
    {kGetSuffixedResourceNative, 0x82441F18},
    {kAcquireSuffixedNative, 0x824422A8},
    {kReleaseSuffixedNative, 0x82442628},
    {kLoadTextBankNative, 0x82442458},
    {kUnloadTextBankNative, 0x82442378},
    {kActivateLayoutNative, 0x82442280},
    {kIsLayoutActiveNative, 0x824419D0},
    {kDeactivateLayoutNative, 0x82441ED8},
    {kRunWidgetActionEndlessNative, 0x824408D0},
    {kSelectTextInLayoutNative, 0x82440B28},
    {kFindPadPressingStartNative, 0x82438DC8},
    {kRequestModeNative, 0x8243F878},
    {kSetRequestGatesNative, 0x8243F948},
    {kStepRequestDelayNative, 0x8243FE48},
    {kIsRequestReadyNative, 0x8243FDE8},
    {kGetRequestedModeNative, 0x8243FED0},
    {kResetRequestNative, 0x8243F8C0},
    {kAttachControllerNative, 0x824CAD60},
    {kHasControllerNative, 0x824CB2A0},
};
// The options save and load: the scripts that run them, the storage
// requests those send and the option they keep, and the print of what was
// read. Numbers far up in the first group, apart from those above; a group
// of their own would need a group-table entry past the tenth, whose words
// the start-up's data shares.
inline constexpr u32 kInitSaveDataNative = 0x01B0;       // NativeInitSaveData
inline constexpr u32 kLoadOptionsNative = 0x01B1;        // NativeLoadOptions
inline constexpr u32 kSaveOptionsNative = 0x01B2;        // NativeSaveOptions
inline constexpr u32 kAllocSaveImageNative = 0x01B3;     // NativeAllocSaveImage
inline constexpr u32 kPrepareSaveImageNative = 0x01B4;   // NativePrepareSaveImage
inline constexpr u32 kApplySaveImageNative = 0x01B5;     // NativeApplyLoadedSaveImage
inline constexpr u32 kFreeSaveImageNative = 0x01B6;      // NativeFreeSaveImage
inline constexpr u32 kRunStorageRequestNative = 0x01B7;  // NativeRunStorageRequest
inline constexpr u32 kSetOptionFlagNative = 0x01B8;      // NativeSetOptionFlag
inline constexpr u32 kGetOptionFlagNative = 0x01B9;      // NativeGetOptionFlag
inline constexpr u32 kPrintNative = 0x01BA;              // PrintFormatted
inline constexpr TitleNative kSaveNatives[] = {
    {kInitSaveDataNative, 0x8243CA48},
    {kLoadOptionsNative, 0x8243CBA0},
    {kSaveOptionsNative, 0x8243CAD0},
    {kAllocSaveImageNative, 0x8243C700},
    {kPrepareSaveImageNative, 0x8243C978},
    {kApplySaveImageNative, 0x8243C9D0},
    {kFreeSaveImageNative, 0x8243C6A0},
    {kRunStorageRequestNative, 0x8243C318},
    {kSetOptionFlagNative, 0x824379A0},
    {kGetOptionFlagNative, 0x82437D38},
    {kPrintNative, 0x824CD1D8},
};
// The module names of the options saving and loading scripts: eleven
// characters each, as the game hashes them, whose identifiers are the two
// keys the options natives wait on while such a script runs. And the names
// whose identifiers report a storage request done (seven characters) and
// not finished (four).
inline constexpr std::string_view kOptionsSaveScript = "optban4elmf";
inline constexpr std::string_view kOptionsLoadScript = "optdagev_mj";
inline constexpr std::string_view kStorageDone = "success";
inline constexpr std::string_view kStoragePending = "busy";

// The title's sounds: every sound stopped and the levels reset, and a
// sound started or stopped by name (group 0, from 0x0010).
inline constexpr u32 kStartSoundNative = 0x0010;   // SoundNatives::StartByName
inline constexpr u32 kStopSoundNative = 0x0011;    // SoundNatives::StopRegisteredByName
inline constexpr u32 kResetSoundsNative = 0x0012;  // SoundNatives::StopAllAndDrain
inline constexpr TitleNative kSoundNatives[] = {
    {kStartSoundNative, 0x824CB570},
    {kStopSoundNative, 0x824CB488},
    {kResetSoundsNative, 0x824CB780},
};
// The match puts its stage's camera into view slot 0 by identifier.
inline constexpr u32 kActivateCameraNative = 0x0013;  // CameraNatives::ActivateById
inline constexpr TitleNative kCameraNatives[] = {
    {kActivateCameraNative, 0x824DB978},
};
// Groups 0 to kNativeGroupCount - 1 have arrays.
inline constexpr u32 kNativeGroupCount = 10;

// The image texts the port names by address, with the values this image
// carries.
struct TitleText {
  u32 address;
  std::string_view text;
};
std::vector<TitleText> Texts();
// The texts of the options save at their image places.
std::vector<TitleText> OptionsSaveTexts();

// The image words the port reads by address, with the values this image
// carries: the game state's record table holds one record, of kind 1, that
// follows itself; the title has no children for the game state; its state
// sounds hold no handles, and an option level of 8 scales to 1.
struct TitleWord {
  u32 address;
  u32 value;
};
std::vector<TitleWord> Words();
inline constexpr f32 kOptionScale = 0.125f;

// The match's sprites as the image's model part table names them, one
// entry per sprite: its key in the title's sprite sheet, the quad's width in
// design units (the board's cell markers, sprites 27 to 29, nearly a cell
// wide; the rest half a cell) and its pivot, the picture's centre.
inline constexpr u32 kPartSpriteCount = 37;
inline constexpr u32 kPartSpriteKeyBase = 0x50540000;
constexpr u32 PartSpriteKey(u32 sprite) { return kPartSpriteKeyBase + sprite; }
constexpr f32 PartSpriteWidth(u32 sprite) { return sprite >= 27 && sprite <= 29 ? 0.8f : 0.5f; }
inline constexpr f32 kPartSpritePivot = 0.5f;
// The match's drawing values as the title's image carries them, at their
// block's place (part of Words): the viewport's border, the item emitters'
// alpha scale, halo, appear curve, pulse and wave, the units' sprites (the
// sheet's sprites 14 to 21 by kind and side, their highlights 22 to 25 by
// kind), the hexagons of a cell-high regular hexagon, the markers' pulse
// and colours, the node icons' turn and fill ramp, the aim cursors' size
// and colours; no white overlay, the play field unfaded and the background
// dimmed.
MatchDrawTuning MatchDrawValues();
inline constexpr u32 kUnitSpriteFirst = 14;
inline constexpr u32 kUnitHighlightFirst = 22;
std::vector<TitleWord> MatchDrawWords();
// The board's cell layout as the title's image carries it (part of Words):
// the marker lists' columns lie at the grid's column step from its origin,
// and a cell's mode (its byte's low two bits) picks its list: free and
// taken-by-a-unit cells list 1, the other two modes lists 2 and 3.
inline constexpr u8 kBoardCategories[4] = {1, 2, 3, 1};
std::vector<TitleWord> BoardLayoutWords();

// The 5 x 5 downsample's weights as the title's image carries them (part of
// Words): the binomial weights 1, 4, 6, 4, 1 across and down (so 1 to 36
// at the filter's weight words) and the scale 1/256, so that a flat
// picture keeps its brightness; its tap offsets are the image's words the
// sound values share.
std::vector<TitleWord> FilterWords();

// The sound framework's image values this title carries: the cleared and
// unit floats, the distance range, the voices' volume curve (attenuation in
// hundredths of a decibel: volume = 10^(-a/2000)), the voices' largest
// frequency ratio and the curve distance scale.
std::vector<TitleWord> SoundWords();

// The sprite batch's three shader sets as a title's image carries them:
// each set's record (at the batch's table) names its vertex elements, its
// one text holding both shaders and their entry points, all placed from
// kSpriteShaderData on, in the same range as the native arrays; the
// profiles, the pixel shaders' macro and the two matrices' constant names
// lie at the addresses the batch reads them from (Texts).
inline constexpr u32 kSpriteShaderData = kNativeArrays + 0x10000;
struct SpriteShaderText {
  std::string_view text;
  std::string_view vertexEntry;
  std::string_view pixelEntry;
};
// Sets 0 to 2: coloured, textured and the sprite pages' quads.
std::vector<SpriteShaderText> SpriteShaderTexts();

// The frame renderer's precompiled pixel shaders that the title's frames
// draw through, as its image carries them: at the blob places the quad
// shader set and the holders read (pixel_shader_holders.h), what the
// stand-in shader compiler makes of the title's texts for those passes
// (pass_shader_texts.h): the tinted copy, the final composite and the 5 x 5
// downsample. The other blob places stay empty, kept by address as console
// microcode would be; no frame of the title draws through them.
struct PassShader {
  u32 address;
  std::string_view pass;
  std::string_view text;  // ps_3_0
};
std::vector<PassShader> PassShaders();

// The shader generators' snippet pack (shader_snippet_pack.h) as the
// title's image carries it, so that the generators write compiling text
// for the title's materials: the vertex and pixel formats and assemblies at
// the addresses the generators read, the pixel tables' texts from
// kShaderSnippetData on, in the same range as the native arrays, and the
// table words naming them. The body programs' value tables stay zero.
inline constexpr u32 kShaderSnippetData = kNativeArrays + 0x18000;
shader_snippets::Pack ShaderSnippets();

// The image: the initialiser table lists every initialiser the port
// registers, ascending; the set-up hook and the C initialisers are empty;
// the native group table leads the title's numbers to their natives; the
// texts and words the game reads by address are in their places.
std::vector<u8> BuildImage();
tol::system::XexWriteOptions XexOptions();

}  // namespace synthetic_title
