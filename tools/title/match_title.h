#pragma once

// The synthetic title's match: the world the match mode plays (a small node
// set in the node family's world-file format, made by the world-file
// builder), the name it is loaded under, and what a run through it shows.
// The tool writes the files and the tests check the game plays them as
// described here.

#include <string>
#include <vector>

#include "kit/core/types.h"
#include "port/game/world/match/game_mode_scene.h"
#include "tools/title/front_end.h"

namespace orv::title::match {

// The scene the match mode asks for. The front end loads it as a plain
// file under this name and names it in the scene-choice state variable;
// the mode's own request then finds the loaded entry.
inline constexpr char kSceneName[] = "match\\arena.wld";
inline constexpr char kSceneVariable[] = "CurrentSceneChoice";

// The world: a grid of four columns and three rows holding a marker, an
// item and a node that takes units, and a time limit in whole seconds.
inline constexpr tol::u32 kColumns = 4;
inline constexpr tol::u32 kRows = 3;
inline constexpr tol::u32 kNodeCount = 3;
inline constexpr tol::s32 kTimeLimitSeconds = 1;
// Every cell of the board is open ground a unit may be placed on, in mode
// 0 (free): the byte the board's cell lists take as a categorised cell.
inline constexpr tol::u8 kCellByte = 0x04;
inline constexpr tol::u32 kCellCount = kColumns / 2 * (2 * kRows - 1);
// The design rectangle {left, top, right, bottom} the match fits into its
// target: the grid's cells (columns 0.866 apart from x = 0.5, rows one
// apart from y = 0.5 or 1) with half a cell around them.
inline constexpr tol::f32 kDesignRect[4] = {0.0f, 0.0f, 3.6f, 4.0f};

// The phases a played match logs ("Match phase A -> B"), in order: reset to
// waiting, Start makes it ready, the opened overlay lets it go, the confirm
// button starts play, the time limit gives a result, Start finishes it.
inline constexpr tol::s32 kPhases[] = {0, 2, 3, 5, 6, 7, 8};

// A pad script that plays it: Start in the front end (which also starts the
// match), the confirm button at the go, and from a reading past the result
// of a paced run (a second of play and the node set's two seconds of
// finishing) Start held to the end. The pad is read once in each frame
// that runs a fixed step, while the match moves once a step: a run whose
// frames alternate two, one and no steps reads on two frames of three, so
// the same reading falls later by frames. The last hold has no end for
// that reason.
inline constexpr char kPadScript[] = "start@30-40,a@80-100,start@330-1000000";
// What the played match comes to: the time limit runs out with the second
// side ahead (the result flag clear), and nothing in this title counts the
// result into the players' wins.
inline constexpr tol::u32 kResultFlag = 0;
inline constexpr tol::s32 kWinsAfter[2] = {0, 0};
// The title's frame limit for that run: the match ends well before it.
inline constexpr tol::u32 kFrameLimit = 540;

// The match's sprite sheet: the bundle the match mode asks for by its fixed
// name (its chunk file, companion and texture file), one texture chunk
// holding the page and a sprite per entry of the image's model part table,
// each an 8 x 8 cell of the page in entry order, eight to a row.
inline constexpr const char* kSheetBundle = game_mode::kBoundResourceName;
inline constexpr tol::u32 kSheetPageWidth = 64;
inline constexpr tol::u32 kSheetPageHeight = 64;
inline constexpr tol::u32 kSheetCell = 8;
inline constexpr tol::u32 kSheetColumns = kSheetPageWidth / kSheetCell;
std::vector<front_end::File> SheetFiles();

// The match's stage scene: the table of model files the match mode acquires
// as kind 2 by its fixed name, whose one model file holds the stage node
// (the definition the first layout instantiates, with one camera whose view
// the mode's camera takes, see kStageCameraId) and a model per heads-up display slot (the
// definitions the overlay names), each a render resource whose root node
// carries the definition's identifier.
// Each root node is a mesh node drawing one quad: a square of
// 2 x kStageMeshHalfSize about the node's origin in its x-y plane, shaded
// by a material part of the shader set kStageMaterialName with one
// texture stage on a kStageTextureSize square texture.
inline constexpr const char* kStageSceneName = game_mode::kKindTwoResourceName;
inline constexpr tol::u16 kRenderNodeMeshFlag = 0x0008;
// The material part's face mode: one-sided, the card's back faces culled.
inline constexpr tol::u8 kStageFaceMode = 0;
inline constexpr float kStageMeshHalfSize = 0.5f;
inline constexpr char kStageMaterialName[] = "StageModel";
// The match's Begin binds its frame target's colour texture into every
// texture of the list the identifier map holds for the bound list's
// identifier whose name hashes to that target's identifier; the stage's
// table is that list, so the stage models show the board. No text gives a
// name of that hash: this one was found by trying names (a prefix and
// seven letters or digits) until one hashed to it.
inline constexpr char kStageTextureName[] = "board_qaw9s1b";
inline constexpr tol::u32 kStageTextureSize = 4;
inline constexpr tol::u32 kStageTableId = game_mode::kBoundInstanceListId;
inline constexpr tol::u32 kStageCameraId = 0x5A6E0C01;
// The stage's camera follows a second node of the stage's resource, a child
// of the root kStageCameraDistance along +z, and looks back along -z at the
// quad with a fixed field of view (degrees). The title's match puts it into
// view slot 0, so the stage and the heads-up display are seen through it.
inline constexpr float kStageCameraDistance = 4.0f;
inline constexpr float kStageCameraFieldOfView = 60.0f;
// A third node of the stage's resource, a child of the root too, carries a
// second card kStageTurnedCardOffset along +x and turned half a circle about
// y, so that its one-sided front faces away from the camera: culled, it
// leaves no mark on the picture.
inline constexpr float kStageTurnedCardOffset = 1.5f;
std::vector<tol::u8> StageSceneFile();

std::vector<tol::u8> WorldFile();
// The files below the game folder.
std::vector<front_end::File> Files();

}  // namespace orv::title::match
