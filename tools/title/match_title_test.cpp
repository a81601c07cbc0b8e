// The title's match on the game's own code: its world read from a game
// folder through the resource manager, and the front end's request for it
// becoming the game state's controller, which plays the described phases
// from the pad and hands back to the front end, which then ends the title.
#include "tools/title/match_title.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kit/host/logging.h"
#include "kit/system/call_log.h"
#include "kit/system/input_system.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/gamepad_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/options/options_record.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/sprite_types.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/shaders/shader_cache.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/system/startup/synthetic_title.h"
#include "port/game/world/match/match_flow.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/match/match_node_set.h"
#include "port/game/world/match/sprite_bank.h"
#include "port/game/world/nodes/node_set_reader.h"
#include "port/game/world/nodes/type_node_set.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_loader.h"
#include "port/game/world/resources/resource_manager.h"
#include "port/game/world/ui/ui_data_set.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_texture_index.h"
#include "port/game/world/ui/ui_widget.h"
#include "testing/file_roots.h"
#include "testing/gpu_test_device.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_pad_source.h"
#include "tools/package/package_builder.h"
#include "tools/script_asm/script_asm.h"
#include "tools/title/title_folder.h"
#include "tools/title/title_test_support.h"

namespace {

namespace mt = orv::title::match;
namespace fe = orv::title::front_end;
using orv::testing::ImageBuilder;
using orv::testing::ScopedFileRoots;
namespace pad = tol::input::buttons;

// The frames the front end's options save may take after the hand-back.
constexpr u32 kSaveFrameLimit = 300;

class MatchTitleTest : public orv::title::testing::TitleTest {
 protected:
  // One frame as the frame loop runs it with pad 0 holding the buttons: the
  // update, the full render path (its frame start moves the match on, its
  // frame draw renders the match) and the actions. Answers what the frame
  // drew (FrameDraws).
  std::string FullFrame(u16 buttons) {
    const u32 queued_before = DrawQueue::QueuedTotal();
    tol::system::ScopedCallLog log;
    RunFullFrame(buttons);
    return FrameDraws(log, DrawQueue::QueuedTotal() - queued_before);
  }
  // The frame's draw-queue items (kind, layout identifier, and the widget's
  // identifier or the number of quads), the match's sprite bank (its pages
  // and sprites) and what the sprite batch was asked to draw, the bank's
  // flush among it.
  std::string FrameDraws(const tol::system::ScopedCallLog& log, u32 queued) const {
    std::string out = "queue";
    for (u32 i = 0; i < queued; ++i) {
      const DrawQueueItem& item = DrawQueue::Item(i);
      out += fmt::format(" {}:{:08X}/", item.kind.value(), Translate<UiLayout>(item.region)->identifier.value());
      if (item.widget != 0) {
        const u32 definition = Translate<UiWidget>(item.widget)->definitionEntry;
        out += fmt::format("{:08X}", definition != 0 ? Load<u32>(definition) : 0u);
      } else {
        out += fmt::format("{} quads", item.count.value() & 0x3FFFFFFFu);
      }
    }
    u32 pages = 0;
    u32 sprites = 0;
    const u32 match = Match();
    if (const u32 bank = match != 0 ? u32{MatchMode::At(match).spriteBank} : 0u; bank != 0) {
      for (u32 page = Translate<SpriteBank>(bank)->pages; page != 0 && pages < 64;
           page = Translate<SpritePage>(page)->nextPage) {
        ++pages;
        for (u32 sprite = Translate<SpritePage>(page)->sprites; sprite != 0 && sprites < 1024;
             sprite = Translate<Sprite>(sprite)->nextInPage) {
          ++sprites;
        }
      }
    }
    out += fmt::format("; bank {} pages {} sprites; batch", pages, sprites);
    const std::string prefix = "SpriteBatch::";
    // The sheet's page by its name, not by where it was made.
    const std::string page = fmt::format("{:#x}", SheetPage());
    const char* separator = " ";
    for (const std::string& call : log.calls()) {
      if (call.rfind(prefix, 0) == 0) {
        std::string c = call.substr(prefix.size());
        if (const size_t at = c.find(page); SheetPage() != 0 && at != std::string::npos) {
          c.replace(at, page.size(), "page");
        }
        out += separator + c;
        separator = ", ";
      }
    }
    return out;
  }
  static u32 UsedBlocks() {
    HeapStatistics s{};
    AllocatorA().GetStatistics(&s);
    return s.usedBlocks;
  }
  // The blocks the shader caches hold: each entry of both kinds' tables in
  // both sets and its binding block. The caches outlive a match: the
  // shaders its models asked for stay built for the next.
  static u32 ShaderCacheBlocks() {
    u32 blocks = 0;
    const auto walk = [&blocks](const auto& self, u32 entry, u32 binding_offset) -> void {
      if (entry == 0) {
        return;
      }
      blocks += Load<u32>(entry + binding_offset) != 0 ? 2 : 1;
      const TreeLink& link = *Translate<TreeLink>(entry + offsetof(PixelShaderCacheEntry, link));
      self(self, link.left, binding_offset);
      self(self, link.right, binding_offset);
    };
    const ShaderCacheTables& tables = ShaderCacheState();
    for (u32 set = 0; set < 2; ++set) {
      walk(walk, tables.pixelRoots[set], offsetof(PixelShaderCacheEntry, bindingBlock));
      walk(walk, tables.vertexRoots[set], offsetof(VertexShaderCacheEntry, bindingBlock));
    }
    return blocks;
  }
  static std::vector<u32> OptionTotals() {
    std::vector<u32> words;
    const Options& options = GetOptionBlock();
    for (const OptionsSlot& slot : options.slots) {
      for (const auto& field : slot.fields) {
        words.push_back(field);
      }
    }
    words.push_back(options.userWord);
    return words;
  }
};

TEST_F(MatchTitleTest, TheWorldLoadsThroughTheResourceManagerAsThePlainFileItIs) {
  const u32 name = image_.Text(mt::kSceneName);
  ResourceManager::Acquire(FileSystemInstance(), name, kKindSingleFile, 0);
  ResourceManager::WaitForResource(FileSystemInstance(), name);
  const u32 data = ResourceManager::GetByName(0, FileSystemInstance(), name);
  ASSERT_NE(data, 0u) << "the world file is read from the game folder";
  const u32 size = ResourceManager::GetDataByHash(FileSystemInstance(), NameId(mt::kSceneName));
  EXPECT_EQ(size, mt::WorldFile().size());

  const u32 reader = NodeSetReader::Construct(image_.Reserve(sizeof(NodeSetReader), 4));
  const u32 set = NodeSetReader::Load(reader, data, size, 0, 1);
  ASSERT_NE(set, 0u) << "the node family's loader takes the world";
  EXPECT_FLOAT_EQ(match_set::TimeLimit(set), static_cast<f32>(mt::kTimeLimitSeconds));
  u32 nodes = 0;
  for (u32 kind = 0; kind < 3; ++kind) {
    nodes += static_cast<u32>(TypeNodeSet::GetKindCount(set, kind));
  }
  EXPECT_EQ(nodes, mt::kNodeCount);
  NodeSetReader::Destruct(reader);
  TypeNodeSet::DeletingDestructor(set, 1);
  ResourceManager::Release(FileSystemInstance(), name);
}

TEST_F(MatchTitleTest, StartMakesTheMatchTheControllerWhichPlaysItsPhasesFromThePadAndHandsBack) {
  orv::testing::ScopedLogCapture log;
  // The phase lines are debug lines.
  spdlog::logger* core = tol::GetLoggerRaw(GetCoreLogCategory());
  const spdlog::level::level_enum level = core->level();
  core->set_level(spdlog::level::debug);
  SpawnFrontEnd();
  pads_->Connect(0);
  // Until the pad is found nothing is pressed; Start then asks for the match.
  for (u32 i = 0; i < 64; ++i) {
    Frame(0);
  }
  ASSERT_EQ(GameStateObject::GetController(State()), 0u) << "no match before Start";
  ASSERT_TRUE(FramesUntilAttached(pad::kStart, 4)) << "Start attaches the requested mode";
  ASSERT_EQ(GameStateObject::GetController(State()), Match()) << "the controller is the match";
  EXPECT_EQ(app_->requestState, 0u) << "the request is withdrawn once served";
  ASSERT_NE(MatchMode::At(Match()).nodeSet, 0u) << "the match plays the world it was asked for";
  ASSERT_EQ(MatchMode::At(Match()).backgroundDirty, 1) << "its targets are made with the background to draw";
  GameStateObject::ForwardControllerSlot128(State());
  EXPECT_EQ(MatchMode::At(Match()).backgroundDirty, 0) << "the full frame's draw call renders the match";

  // Held Start readies it; the go waits for the confirm button.
  for (u32 i = 0; i < 20; ++i) {
    Frame(pad::kStart);
  }
  for (u32 i = 0; i < 10; ++i) {
    Frame(0);
  }
  EXPECT_EQ(MatchMode::At(Match()).phase, match_flow::kPhaseGo) << "held at the go";
  Frame(pad::kA);
  EXPECT_EQ(MatchMode::At(Match()).phase, match_flow::kPhasePlaying) << "the confirm button starts play";
  // The time limit's play and the node set's finishing delay at 60 frames a
  // second, then the result waits for Start.
  for (u32 i = 0; i < 400 && MatchMode::At(Match()).phase != match_flow::kPhaseResult; ++i) {
    Frame(0);
  }
  ASSERT_EQ(MatchMode::At(Match()).phase, match_flow::kPhaseResult) << "the time limit gives a result";
  Frame(0);
  EXPECT_EQ(GameStateObject::GetController(State()), Match()) << "the result waits for Start";
  for (u32 i = 0; i < 5 && GameStateObject::GetController(State()) != 0; ++i) {
    Frame(pad::kStart);
  }
  EXPECT_EQ(GameStateObject::GetController(State()), 0u) << "the finished match hands back";

  std::vector<std::string> expected;
  for (size_t i = 1; i < std::size(mt::kPhases); ++i) {
    expected.push_back(fmt::format("Match phase {} -> {}", mt::kPhases[i - 1], mt::kPhases[i]));
  }
  std::vector<std::string> logged;
  for (const std::string& message : log.Messages()) {
    if (message.starts_with("Match phase")) {
      logged.push_back(message);
    }
  }
  core->set_level(level);
  EXPECT_EQ(logged, expected) << "one line per phase change, in order";

  EXPECT_FALSE(EndAsked()) << "not before the front end has seen the hand-back";
  // The front end saves the options first, over a few frames of storage
  // requests, then ends the title.
  for (u32 i = 0; i < kSaveFrameLimit && !EndAsked(); ++i) {
    Frame(0);
  }
  EXPECT_TRUE(EndAsked()) << "the front end ends the title once the match is over";
}

// What the title's match draws today, one line per phase: the first frame
// the match spends in the phase, as FrameDraws describes it. Lines starting
// with '#' are not compared.
constexpr char kMatchDraws[] =
    // in pieces of at most a hundred characters; each line of the text ends in \n
    "# Made by running TheMatchDrawsDecidesAndLeavesTheFrontEndAsItFoundIt, which prints the frames it "
    "saw when they differ from these lines, and checking them by hand against the title: the bank holds "
    "the sheet's one page and its 37 sprites, each an eighth of the page wide (sprite n at u = (n mod 8) "
    "/ 8, v = (n div 8) / 8). The scene pass draws the board's cell markers (sprite 27, layer 0: every "
    "cell is free, so the slot record lists them all in its first categorised list), the item's fill "
    "icon (sprite 30, layer 0) and, from the go, the unit (sprite 20, the image's unit sprite for kind "
    "3, side 0) and from phase 6 the kind-4 item (sprite 12, layer 2); the background's pass draws the "
    "markers and the icon in the first frame only. The front end's layouts stay active under the match, "
    "so every frame queues the footer's bar (one quad, in the footer's layout), its prompt (10 glyph "
    "quads on the font's page) and its logo (one quad), as the front end's frames do. Each transform is the 900 x 720 "
    "target's projection (2/900, -2/720), "
    "alone or after the match's fit of the world's 3.6 x 4 design rectangle into the target less the "
    "image's 16-pixel borders (172 pixels a unit: 0.38222224, -0.47777778, from the border at 16 pixels: "
    "-0.96444446, 0.95555556).\n"
    "phase 3: queue 3:46544C59/1 quads 3:46524E54/10 quads 3:46524E54/1 quads; bank 1 pages 37 sprites; batch Begin "
    "900x720 "
    "0 0 900 720, SetTransform 0.0022222223 0 0 -0.0027777778 -1 1, UploadParameters, SetTransform "
    "0.38222224 0 0 -0.47777778 -0.96444446 0.95555556, SetMode 2, BindSpriteTexture page, "
    "DrawSpriteList 0 0.375 0.375 0.5 0.5, BindSpriteTexture page, DrawSpriteList 0 0.75 0.375 0.875 "
    "0.5, SetTransform 0.0022222223 0 0 -0.0027777778 -1 1, UploadParameters, SetMode 0, End, "
    "SetTransform 0.0022222223 0 0 -0.0027777778 -1 1, UploadParameters, Begin 900x720 0 0 900 720, "
    "SetTransform 0.0022222223 0 0 -0.0027777778 -1 1, UploadParameters, SetTransform 0.38222224 0 0 "
    "-0.47777778 -0.96444446 0.95555556, SetMode 2, BindSpriteTexture page, DrawSpriteList 0 0.375 0.375 "
    "0.5 0.5, BindSpriteTexture page, DrawSpriteList 0 0.75 0.375 0.875 0.5, BindSpriteTexture page, "
    "DrawSpriteList 0 0.5 0.25 0.625 0.375, End, SetTransform 0.0022222223 0 0 -0.0027777778 -1 1, "
    "UploadParameters, Begin 900x720 0 0 900 720, SetTransform 0.38222224 0 0 -0.47777778 -0.96444446 "
    "0.95555556, UploadParameters, SetTransform 0.0022222223 0 0 -0.0027777778 -1 1, UploadParameters, "
    "SetMode 0, End, SetTransform 0.0022222223 0 0 -0.0027777778 -1 1, UploadParameters\n"
    "phase 5: queue 3:46544C59/1 quads 3:46524E54/10 quads 3:46524E54/1 quads; bank 1 pages 37 sprites; batch Begin "
    "900x720 "
    "0 0 900 720, SetTransform 0.0022222223 0 0 -0.0027777778 -1 1, UploadParameters, SetTransform "
    "0.38222224 0 0 -0.47777778 -0.96444446 0.95555556, SetMode 2, BindSpriteTexture page, "
    "DrawSpriteList 0 0.375 0.375 0.5 0.5, BindSpriteTexture page, DrawSpriteList 0 0.75 0.375 0.875 "
    "0.5, BindSpriteTexture page, DrawSpriteList 0 0.5 0.25 0.625 0.375, End, SetTransform 0.0022222223 "
    "0 0 -0.0027777778 -1 1, UploadParameters, Begin 900x720 0 0 900 720, SetTransform 0.38222224 0 0 "
    "-0.47777778 -0.96444446 0.95555556, UploadParameters, SetTransform 0.0022222223 0 0 -0.0027777778 "
    "-1 1, UploadParameters, SetMode 0, End, SetTransform 0.0022222223 0 0 -0.0027777778 -1 1, "
    "UploadParameters\n"
    "phase 6: queue 3:46544C59/1 quads 3:46524E54/10 quads 3:46524E54/1 quads; bank 1 pages 37 sprites; batch Begin "
    "900x720 "
    "0 0 900 720, SetTransform 0.0022222223 0 0 -0.0027777778 -1 1, UploadParameters, SetTransform "
    "0.38222224 0 0 -0.47777778 -0.96444446 0.95555556, SetMode 2, BindSpriteTexture page, "
    "DrawSpriteList 0 0.375 0.375 0.5 0.5, BindSpriteTexture page, DrawSpriteList 0 0.75 0.375 0.875 "
    "0.5, BindSpriteTexture page, DrawSpriteList 0 0.5 0.25 0.625 0.375, BindSpriteTexture page, "
    "DrawSpriteList 2 0.5 0.125 0.625 0.25, End, SetTransform 0.0022222223 0 0 -0.0027777778 -1 1, "
    "UploadParameters, Begin 900x720 0 0 900 720, SetTransform 0.38222224 0 0 -0.47777778 -0.96444446 "
    "0.95555556, UploadParameters, SetTransform 0.0022222223 0 0 -0.0027777778 -1 1, UploadParameters, "
    "SetMode 0, End, SetTransform 0.0022222223 0 0 -0.0027777778 -1 1, UploadParameters\n"
    "phase 7: queue 3:46544C59/1 quads 3:46524E54/10 quads 3:46524E54/1 quads; bank 1 pages 37 sprites; batch Begin "
    "900x720 "
    "0 0 900 720, SetTransform 0.0022222223 0 0 -0.0027777778 -1 1, UploadParameters, SetTransform "
    "0.38222224 0 0 -0.47777778 -0.96444446 0.95555556, SetMode 2, BindSpriteTexture page, "
    "DrawSpriteList 0 0.375 0.375 0.5 0.5, BindSpriteTexture page, DrawSpriteList 0 0.75 0.375 0.875 "
    "0.5, BindSpriteTexture page, DrawSpriteList 0 0.5 0.25 0.625 0.375, BindSpriteTexture page, "
    "DrawSpriteList 2 0.5 0.125 0.625 0.25, End, SetTransform 0.0022222223 0 0 -0.0027777778 -1 1, "
    "UploadParameters, Begin 900x720 0 0 900 720, SetTransform 0.38222224 0 0 -0.47777778 -0.96444446 "
    "0.95555556, UploadParameters, SetTransform 0.0022222223 0 0 -0.0027777778 -1 1, UploadParameters, "
    "SetMode 0, End, SetTransform 0.0022222223 0 0 -0.0027777778 -1 1, UploadParameters\n";

std::string WithoutComments(const std::string& text) {
  std::string out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] != '#') {
      out += line + "\n";
    }
  }
  return out;
}

// The title's match in whole frames, checked by what it leaves: the phases
// it drew, the result it reached, and the game as it was before, but for
// the world the front end loaded for it.
TEST_F(MatchTitleTest, TheMatchDrawsDecidesAndLeavesTheFrontEndAsItFoundIt) {
  orv::testing::ScopedLogCapture log;
  SpawnFrontEnd();
  pads_->Connect(0);
  for (u32 i = 0; i < 64; ++i) {
    FullFrame(0);
  }
  ASSERT_EQ(GameStateObject::GetController(State()), 0u);
  // The blocks are counted with no build in flight: until it finishes, a
  // build holds its request's copies and has not made its binding block.
  SettleBackgroundWork();
  const u32 blocks_before = UsedBlocks();
  const u32 shader_blocks_before = ShaderCacheBlocks();
  const std::vector<u32> totals_before = OptionTotals();
  const PlayerResults wins_before = GetPlayerResults();

  std::string draws;
  s32 drawn_phase = -1;
  s32 result_state = 0;
  auto frame = [&](u16 buttons) {
    const std::string drew = FullFrame(buttons);
    const u32 match = Match();
    if (GameStateObject::GetController(State()) == match && match != 0) {
      const MatchMode& m = MatchMode::At(match);
      if (m.phase != drawn_phase) {
        drawn_phase = m.phase;
        draws += fmt::format("phase {}: {}\n", drawn_phase, drew);
      }
      if (m.nodeSet != 0u) {
        result_state = match_set::ResultState(m.nodeSet);
      }
    }
  };
  for (u32 i = 0; i < 4 && GameStateObject::GetController(State()) == 0; ++i) {
    frame(pad::kStart);
  }
  ASSERT_EQ(GameStateObject::GetController(State()), Match()) << "Start attaches the match";
  // Who marks a result to be counted lies outside the match; here the
  // fixture does, with player 0 on the first side and player 1 on the
  // second.
  PlayerResults& players = GetPlayerResults();
  players.sidePlayer[0] = 0;
  players.sidePlayer[1] = 1;
  MatchMode::At(Match()).countResultPending = 1;
  for (u32 i = 0; i < 20; ++i) {
    frame(pad::kStart);
  }
  for (u32 i = 0; i < 10; ++i) {
    frame(0);
  }
  frame(pad::kA);
  for (u32 i = 0; i < 400 && MatchMode::At(Match()).phase != match_flow::kPhaseResult; ++i) {
    frame(0);
  }
  ASSERT_EQ(MatchMode::At(Match()).phase, match_flow::kPhaseResult) << "the time limit gives a result";
  for (u32 i = 0; i < 5 && GameStateObject::GetController(State()) != 0; ++i) {
    frame(pad::kStart);
  }
  ASSERT_EQ(GameStateObject::GetController(State()), 0u) << "the finished match hands back";
  frame(0);

  EXPECT_EQ(draws, WithoutComments(kMatchDraws)) << "what the match drew, phase by phase:\n" << draws;

  // The result: the time limit runs out with the second side ahead of the
  // first (result 3, the result flag clear), so the second side's player
  // gets the win, once. No flow object counts play ticks in this title, so
  // the option totals stay as they were.
  const MatchMode& m = MatchMode::At(Match());
  EXPECT_EQ(result_state, 3) << "the node set's outcome";
  EXPECT_EQ(m.resultFlag, mt::kResultFlag) << "the second side won";
  EXPECT_EQ(m.phase, match_flow::kPhaseFinished);
  EXPECT_EQ(m.countResultPending, 0) << "the result is counted";
  EXPECT_EQ(players.winCount[0], wins_before.winCount[0]) << "player 0 played the losing side";
  EXPECT_EQ(players.winCount[1], wins_before.winCount[1] + 1) << "player 1 played the winning side";
  EXPECT_EQ(Translate<GameStateObject>(State())->frameCounter, 0u) << "no play ticks counted";
  EXPECT_EQ(OptionTotals(), totals_before) << "no play ticks added to the option totals";

  // The state after the hand-back: the match holds no node set and no
  // targets, the front end's layout is active and has the title to end,
  // and allocator A holds what it held before the match and the world the
  // front end loaded for it, which goes with its release.
  EXPECT_EQ(m.nodeSet, 0u) << "the node set is released";
  EXPECT_EQ(m.frameTarget, 0u);
  EXPECT_EQ(m.backgroundTarget, 0u);
  EXPECT_EQ(GameStateObject::GetController(State()), 0u);
  const be<u32> layout_id = fe::kLayoutId;
  const u32 layout = FindUiLayoutById(&layout_id);
  ASSERT_NE(layout, 0u);
  EXPECT_EQ(Translate<UiLayout>(layout)->active, 1) << "the front end's layout is active";
  for (u32 i = 0; i < kSaveFrameLimit && !EndAsked(); ++i) {
    frame(0);
  }
  EXPECT_TRUE(EndAsked()) << "the front end ends the title, its options saved";
  const u32 world = image_.Text(mt::kSceneName);
  ASSERT_NE(ResourceManager::GetByName(0, FileSystemInstance(), world), 0u) << "the front end still holds the world";
  ResourceManager::Release(FileSystemInstance(), world);
  SettleBackgroundWork();
  const u32 shader_blocks = ShaderCacheBlocks() - shader_blocks_before;
  EXPECT_GT(shader_blocks, 0u) << "the stage's models had their shaders built";
  // The board's texture bindings recorded the stage's textures in the
  // mode's saved-value array, which gives them back at the hand-back and
  // keeps its array for the next match.
  EXPECT_EQ(u32{m.savedValues.count}, 0u) << "every replaced texture is given back";
  ASSERT_NE(u32{m.savedValues.pairs}, 0u) << "the board's bindings recorded the stage's textures";
  EXPECT_EQ(UsedBlocks(), blocks_before + shader_blocks + 1)
      << "allocator A holds what it held before the match, the shaders built in it and the mode's saved-value array";

  const std::vector<std::string> messages = log.Messages();
  const std::vector<int> levels = log.Levels();
  for (size_t i = 0; i < messages.size(); ++i) {
    EXPECT_LT(levels[i], static_cast<int>(spdlog::level::warn)) << "a fault on the way: " << messages[i];
  }
}

// The front end's frames as the frame loop runs them, read back from the
// graphics runtime: each frame's flush draws the logo as one quad of the
// logo's texture and the prompt as one glyph quad per visible character of
// the font's page, from the queue's vertex buffer; between two frames the
// logo's quad moves by its track's step.
TEST_F(MatchTitleTest, TheFrontEndsFramesDrawTheLogoAndThePromptThroughTheQueue) {
  orv::testing::ScopedLogCapture log;
  SpawnFrontEnd();
  pads_->Connect(0);
  // By then the logo plays and the text bank has given the prompt its text.
  for (u32 i = 0; i < 64; ++i) {
    FullFrame(0);
  }
  const u32 logo = KeyedRegistry::Find(fe::kLogo);
  ASSERT_NE(logo, 0u);
  const u32 index = Translate<UiWidget>(logo)->definitionSet + offsetof(UiDataSet, textureIndex);
  const u32 logo_texture = Translate<SpriteFrame>(UiTextureIndex::FindSprite(index, fe::kLogoSprite))->texture;
  const u32 font_texture = Translate<SpriteFrame>(UiTextureIndex::FindSprite(index, fe::kFontPage))->texture;
  const be<u32> layout_id = fe::kLayoutId;
  const UiLayout& layout = *Translate<UiLayout>(FindUiLayoutById(&layout_id));

  // The draw code's device, as the start-up sets it.
  DrawDevice() = DeviceInstance()->value();
  GpuRecorder& gpu = GpuRecorder::Get();
  gpu.SetRecording(true);
  gpu.SetDrawSnapshots(true);
  struct Seen {
    u32 logo_draws = 0, prompt_draws = 0;
    f32 logo_x = 0.0f, logo_width = 0.0f;
    f32 state_x = 0.0f;
  };
  auto frame = [&]() {
    gpu.SetRecording(false);
    gpu.SetRecording(true);
    gpu.SetDrawSnapshots(true);
    const std::string drew = FullFrame(0);
    EXPECT_EQ(drew.substr(0, drew.find(';')), "queue 3:46544C59/1 quads 3:46524E54/10 quads 3:46524E54/1 quads")
        << "the front end's items: " << drew;
    Seen seen;
    seen.state_x = Translate<UiWidget>(logo)->state.x;
    for (const GpuDrawRecord& draw : gpu.draws()) {
      if (!draw.state.has_value() || draw.primitive != 13) continue;
      const u32 texture = draw.state->textures[0];
      if (texture == font_texture) {
        ++seen.prompt_draws;
        EXPECT_EQ(draw.count, 4 * fe::PromptGlyphQuads()) << "one glyph quad per visible character";
      }
      if (texture != logo_texture) continue;
      ++seen.logo_draws;
      EXPECT_EQ(draw.count, 4u) << "one quad";
      // Its vertices as the flush drew them, from the bound buffer.
      const GpuStreamBinding stream = draw.state->streams.at(0);
      EXPECT_EQ(stream.stride, sizeof(QueueVertex));
      const u32 data = Translate<GpuBuffer>(stream.buffer)->fetch0 & ~3u;
      const u32 first = data + stream.offset + draw.first * stream.stride;
      seen.logo_x = Translate<QueueVertex>(first)->x;
      seen.logo_width = f32{Translate<QueueVertex>(first + 2 * stream.stride)->x} - seen.logo_x;
    }
    return seen;
  };
  const Seen a = frame();
  const Seen b = frame();
  gpu.SetRecording(false);
  for (const Seen& s : {a, b}) {
    EXPECT_EQ(s.logo_draws, 1u) << "the logo is drawn once a frame";
    EXPECT_EQ(s.prompt_draws, 1u) << "the prompt's glyphs are one draw";
    EXPECT_FLOAT_EQ(s.logo_x, s.state_x * layout.designWidth * layout.scaleX + layout.offsetX)
        << "at its track's place";
    EXPECT_FLOAT_EQ(s.logo_width, fe::kLogoWidth * layout.designWidth * layout.scaleX) << "its track record's width";
  }
  // One fixed step a frame, unless the track started again in between.
  const f32 step = (fe::kLogoEndX - fe::kLogoStartX) / static_cast<f32>(fe::kLogoLastFrame);
  if (b.state_x > a.state_x) {
    EXPECT_NEAR(b.logo_x - a.logo_x, step * layout.designWidth * layout.scaleX, 1e-3f) << "the logo moves";
  }
  for (int level : log.Levels()) {
    EXPECT_LT(level, static_cast<int>(spdlog::level::warn)) << "a fault on the way";
  }
}

TEST_F(MatchTitleTest, WithoutStartTheFrontEndNeverAttachesTheMatch) {
  SpawnFrontEnd();
  pads_->Connect(0);
  EXPECT_FALSE(FramesUntilAttached(pad::kA, 200));
  EXPECT_EQ(app_->requestState, 0u);
  EXPECT_FALSE(EndAsked());
}

}  // namespace
