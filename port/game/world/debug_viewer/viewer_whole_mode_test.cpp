// The whole mode on loaded data: scene files from a package and from the
// numbered-file folder, loaded through the real resource manager and file
// layer, driven by scripted pad input through the routine table.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/browser/directory_browser.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/resources/model_file.h"
#include "port/game/script/heap/small_block_allocator.h"
#include "port/game/world/debug_viewer/viewer_mode.h"
#include "port/game/world/debug_viewer/viewer_object_groups.h"
#include "port/game/world/debug_viewer/viewer_test_support.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/property_menu/property_command_item.h"
#include "port/game/world/property_menu/property_node.h"
#include "port/game/world/property_menu/property_page.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_loader.h"
#include "port/game/world/resources/resource_manager.h"
#include "port/generated/default/port_addresses.h"
#include "testing/file_roots.h"
#include "testing/golden_file.h"
#include "tools/package/package_builder.h"

namespace {

using orv::testing::ScopedFileRoots;
using orv::tools::Bytes;

// A table file of model files, as the kind-2 loader takes it: the entry
// count, 16-byte entries {identifier, name, model file, 0}, then each model
// file and the names. A model file is a scene container: {node count, node
// array, no textures, group count 1, group entry, no list, no fix-up table,
// its last record} with that empty 24-byte record, the node array, one
// render resource per child (model field +4 set, one node: node count +8,
// node table +12, bind pose +16/+20/+24) with its node table, its root node
// (the child's identifier at +8, its name text at +12, no children, a mesh
// node of no batches as its single object at +20), its bind pose, its name
// and its mesh node, and the group entry {the entry's identifier, child
// count, members} with its member identifiers. The table's words are
// offsets from the file's start, a model file's own words offsets from the
// model file's start.
constexpr u32 kItemSize = 0x70;
constexpr u32 kRecordSize = 0x70;
constexpr u32 kNameSize = 32;
constexpr u32 kMeshSize = 48;
constexpr u32 kChildSize = kItemSize + 16 + kRecordSize + 48 + kNameSize + kMeshSize;
constexpr u32 kLastRecordSize = 24;
struct FileEntry {
  std::string name;
  u32 children;
};
Bytes RegistrationFile(const std::vector<FileEntry>& entries) {
  Bytes out;
  auto word = [&out](u32 at, u32 value) {
    if (out.size() < at + 4) {
      out.resize(at + 4);
    }
    for (u32 i = 0; i < 4; ++i) {
      out[at + i] = static_cast<u8>(value >> (24 - 8 * i));
    }
  };
  const u32 count = static_cast<u32>(entries.size());
  word(0, count);
  u32 at = 4 + count * 16;
  for (u32 i = 0; i < count; ++i) {
    const FileEntry& e = entries[i];
    const u32 n = e.children;
    const u32 entry = 4 + i * 16;
    const u32 file = (at + 15) & ~15u;
    // A pointer word of the model file: the target's offset from its start.
    auto link = [&word, file](u32 at_word, u32 target) { word(at_word, target - file); };
    word(entry, NameId(e.name));
    word(entry + 8, file);
    const u32 last = file + sizeof(ModelFile);
    const u32 nodes = last + kLastRecordSize;
    const u32 items = (nodes + 4 * n + 15) & ~15u;
    const u32 group = items + kChildSize * n;
    const u32 members = group + 12;
    word(file + offsetof(ModelFile, resourceCount), n);
    link(file + offsetof(ModelFile, resources), nodes);
    word(file + offsetof(ModelFile, recordCount), 1);
    link(file + offsetof(ModelFile, records), group);
    link(file + offsetof(ModelFile, record24), last);
    word(last + kLastRecordSize - 4, 0);
    for (u32 c = 0; c < n; ++c) {
      const std::string child = fmt::format("{}_{}", e.name, c);
      const u32 id = NameId(child);
      const u32 item = items + kChildSize * c;
      const u32 table = item + kItemSize;
      const u32 root = table + 16;
      const u32 pose = root + kRecordSize;
      link(nodes + 4 * c, item);
      word(item + 4, 1);
      word(item + 8, 1);
      link(item + 12, table);
      link(item + 16, pose);
      link(item + 20, pose + 16);
      link(item + 24, pose + 32);
      link(table, root);
      word(root, 0xFFFFFFFF);                                    // no parent, no first child
      word(root + 4, 0xFFFF0000u | kHierarchyNodeSingleObject);  // no sibling
      word(root + 8, id);
      const u32 text = pose + 48;
      link(root + 12, text);
      link(root + 20, text + kNameSize);
      word(text + kNameSize + kMeshSize - 4, 0);
      word(text + kNameSize - 4, 0);
      for (u32 k = 0; k < child.size() && k + 1 < kNameSize; ++k) {
        out[text + k] = static_cast<u8>(child[k]);
      }
      word(pose + 16 + 12, 0x3F800000);  // the rotation's w: 1
      for (u32 lane = 0; lane < 3; ++lane) {
        word(pose + 32 + 4 * lane, 0x3F800000);  // unit scale
      }
      word(members + 4 * c, id);
    }
    word(group, NameId(e.name));
    word(group + 4, n);
    link(group + 8, members);
    at = members + 4 * n;
  }
  for (u32 i = 0; i < count; ++i) {
    word(4 + i * 16 + 4, at);
    out.resize(at);
    out.insert(out.end(), entries[i].name.begin(), entries[i].name.end());
    out.push_back(0);
    at = static_cast<u32>(out.size());
    at = (at + 3) & ~3u;
  }
  out.resize(at);
  return out;
}

// A mismatch leaves the actual lines beside the test for a look.
void ExpectGolden(const std::vector<std::string>& lines, const std::string& name) {
  orv::testing::ExpectGoldenLines(std::filesystem::path(VIEWER_TESTDATA) / name, lines, "the output");
}
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

class ViewerWholeModeTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    InstallPad(0);
    InstallCameraClass();
    roots_ = std::make_unique<ScopedFileRoots>();
    orv::tools::PackageBuilder package;
    package.Add("viewer/base.res", RegistrationFile({{"viewer_base_instance", 1}}));
    package.Add("scenes/scene_01.scn", RegistrationFile({{"crates", 2}, {"barrels", 1}}));
    ScopedFileRoots::Write(roots_->game() / "viewer.pkg", package.Build());
    // The numbered-file entry lists the folder on disk.
    ScopedFileRoots::Write(roots_->game() / "scenes" / "scene_01.scn",
                           RegistrationFile({{"crates", 2}, {"barrels", 1}}));
    ScopedFileRoots::Write(roots_->game() / "scenes" / "scene_02.scn", RegistrationFile({{"lamps", 1}}));
    layer_ = FileSystem::Create();
    FileSystem::Init(layer_);
    FileSystem::MountPackage(layer_, Text("viewer.pkg"));
    // The default view the mode returns to.
    default_view_ = RenderView::FindOrCreate(kViewerDefaultViewId);
  }
  void TearDown() override {
    FileSystem::Destroy();
    roots_.reset();
    ViewerTest::TearDown();
  }

  PropertyPage& Page(u32 page) { return *Translate<PropertyPage>(page); }
  // The position of an item in a page's list, from its first item.
  u32 IndexOf(u32 page, u32 item) {
    u32 i = 0;
    for (u32 e = Page(page).firstItem; e != 0 && e != item; e = Translate<PropertyItem>(e)->next) {
      ++i;
    }
    return i;
  }
  u32 CurrentIndex(u32 page) { return IndexOf(page, Page(page).currentItem); }
  // The item at a position of a page's list.
  u32 ItemAt(u32 page, u32 index) {
    u32 e = Page(page).firstItem;
    for (u32 i = 0; i < index && e != 0; ++i) {
      e = Translate<PropertyItem>(e)->next;
    }
    return e;
  }
  // The position of the main menu's function entry that runs `command`.
  u32 CommandIndex(u32 command) {
    const u32 menu = V().mainMenu;
    for (u32 i = 0, e = Page(menu).firstItem; e != 0; ++i, e = Translate<PropertyItem>(e)->next) {
      if (Translate<PropertyItem>(e)->table == PropertyCommandItemClassTable() &&
          Translate<PropertyCommandItem>(e)->command == command) {
        return i;
      }
    }
    ADD_FAILURE() << "no entry runs " << fmt::format("{:08X}", command);
    return 0;
  }
  // The names of a page's lines in order; the back line has none.
  std::vector<std::string> LineNames(u32 page) {
    std::vector<std::string> names;
    for (u32 e = Page(page).firstItem; e != 0; e = Translate<PropertyItem>(e)->next) {
      const bool node = Translate<PropertyItem>(e)->table == PropertyNodeClassTable() ||
                        Translate<PropertyItem>(e)->table == PropertyActionNodeClassTable();
      const u32 name = node ? u32{Translate<PropertyNode>(e)->nameCopy} : 0u;
      names.push_back(name != 0 ? std::string(Translate<const char>(name)) : std::string("-"));
    }
    return names;
  }
  ViewerObjectGroup& GroupAt(s32 i) {
    return *Translate<ViewerObjectGroup>(V().groups + static_cast<u32>(i) * sizeof(ViewerObjectGroup));
  }
  u32 FirstInstanceOfGroup(s32 i) {
    const u32 model = GroupAt(i).lists.models;
    return model != 0 ? u32{ModelObject::At(model).firstInstance} : 0u;
  }
  // The single object of the root node of the group's first instance.
  u32 MeshOfFirstInstance(s32 i) {
    const u32 instance = FirstInstanceOfGroup(i);
    u32 count = 0;
    const u32 table = instance != 0 ? RenderInstance::NodeTable(instance, &count) : 0u;
    return table != 0 && count != 0 ? u32{Translate<HierarchyNode>(Load<u32>(table))->objectOrCount} : 0u;
  }
  std::vector<std::string> GroupNames() {
    std::vector<std::string> names;
    for (s32 i = 0; i < V().groupCount; ++i) {
      const ViewerObjectGroup& g =
          *Translate<ViewerObjectGroup>(V().groups + static_cast<u32>(i) * sizeof(ViewerObjectGroup));
      if (g.name != 0) {
        names.emplace_back(Translate<const char>(g.name));
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::unique_ptr<ScopedFileRoots> roots_;
  u32 layer_ = 0;
  u32 default_view_ = 0;
};

// One scripted frame's input: channels held (stepping once on their first
// frame) and pressed.
struct Input {
  std::vector<u32> held;
  std::vector<u32> pressed;
};

TEST_F(ViewerWholeModeTest, TheModeBrowsesTwoLoadedScenesUnderPadInputAndLeavesNothingBehind) {
  // A first start makes the viewer object and the global values its menus
  // bind, which stay; measured around it and then around the whole run.
  const Held before_first_init = HeldNow();
  DebugViewer::Init();
  DebugViewer::Exit();
  EXPECT_EQ(HeldNow().blocksA, before_first_init.blocksA + 1) << "only the viewer object stays in allocator A";
  const Held before_init = HeldNow();
  std::vector<std::string> events;
  std::map<std::string, Held> held_at;
  // The plan is made frame by frame from what the menus show, as a
  // developer at the pad would: the steps of a target list, then an action.
  std::vector<Input> queue;
  u32 step = 0;
  auto walk_to = [&](u32 page, u32 index) {
    const u32 current = CurrentIndex(page);
    for (u32 i = current; i < index; ++i) {
      queue.push_back({{24}, {}});
      queue.push_back({});
    }
  };
  auto step_on = [&] {
    queue.push_back({{26}, {}});
    queue.push_back({});
  };
  auto down = [&] {
    queue.push_back({{24}, {}});
    queue.push_back({});
  };
  auto pick_file = [&](const std::string& name) {
    // The numbered-file entry steps through its list with the step-on
    // channel; the activation loads the current file.
    const DirectoryBrowser& b = *Translate<DirectoryBrowser>(V().fileEntry);
    u32 index = 0;
    for (u32 i = 0; i < b.entryCount; ++i) {
      if (std::string(b.entries[i].name) == name) {
        index = i;
      }
    }
    for (u32 i = b.currentIndex; i < index; ++i) {
      queue.push_back({{26}, {}});
      queue.push_back({});
    }
    queue.push_back({{}, {31}});
  };

  // The file layer's read thread finishes a loose file's read when the
  // machine lets it: the run waits for the asked scene in the frame after
  // the pick, so the frame it is built in does not depend on the load.
  auto wait_for_scene = [&] {
    ResourceManager::WaitForResource(layer_, V().address() + offsetof(DebugViewer, sceneName));
  };

  tol::system::ScopedCallLog log;
  std::vector<size_t> frame_starts;
  testing::internal::CaptureStdout();
  const u32 frames = RunDebugViewerMode(300, [&](u32 frame) {
    frame_starts.push_back(log.calls().size());
    ReleaseAll();
    const Held unpumped = HeldNow();
    // The frame loop's pump of the resource manager.
    ResourceManager::ProcessPending(layer_);
    auto built = [&] { return V().loadState == 1 && !GroupNames().empty(); };
    if (queue.empty()) {
      switch (step) {
        case 0:  // the main menu is shown: to the numbered-file entry, pick the first scene
          events.push_back(fmt::format("frame {}: main menu shown, {} views", frame, V().viewCount));
          walk_to(V().mainMenu, IndexOf(V().mainMenu, V().fileEntry));
          pick_file("scene_01.scn");
          ++step;
          break;
        case 1:  // the frame after the pick: the scene is asked for
          held_at["the first scene asked for"] = unpumped;
          events.push_back(fmt::format("frame {}: scene {} asked for, groups [{}]", frame, V().sceneName,
                                       fmt::join(GroupNames(), " ")));
          wait_for_scene();
          ++step;
          [[fallthrough]];
        case 2:  // the scene loads and is built
          if (!built()) {
            break;
          }
          events.push_back(fmt::format("frame {}: scene {} built, groups {}, {} views", frame, V().sceneName,
                                       fmt::join(GroupNames(), " "), V().viewCount));
          queue.push_back({{}, {31}});  // the main menu again
          ++step;
          break;
        case 3:  // to the object-menu entry, activate it
          walk_to(V().mainMenu, CommandIndex(orv::addr::kDebugViewerShowObjectMenu));
          queue.push_back({{}, {31}});
          ++step;
          break;
        case 4:
          events.push_back(fmt::format("frame {}: object menu shown {}, main menu shown {}", frame,
                                       Page(V().objectMenu).isOpen, Page(V().mainMenu).isOpen));
          walk_to(V().objectMenu, 1);   // past the back line, to the first group's summary
          queue.push_back({{}, {31}});  // activate it
          queue.push_back({});
          ++step;
          break;
        case 5:
          events.push_back(
              fmt::format("frame {}: first summary activated, selected group {}", frame, V().selectedGroup));
          // Open the group, select its model's instance and open it, activate
          // the instance's summary, which builds the node entries, open it
          // and the root node, and step onto the root's mesh item.
          step_on();
          down();
          queue.push_back({{}, {31}});  // select the instance
          queue.push_back({});
          step_on();
          down();
          queue.push_back({{}, {31}});
          queue.push_back({});
          step_on();
          down();
          step_on();
          down();
          ++step;
          break;
        case 6:
          events.push_back(fmt::format("frame {}: object menu lines [{}], at line {}", frame,
                                       fmt::join(LineNames(V().objectMenu), " | "), CurrentIndex(V().objectMenu)));
          events.push_back(
              fmt::format("frame {}: selected instance {}, the mesh item names mesh node {}", frame,
                          V().selectedInstance == FirstInstanceOfGroup(0) ? "the group's" : "another",
                          Translate<PropertyItem>(Page(V().objectMenu).currentItem)->userWord == MeshOfFirstInstance(0)
                              ? "its root's"
                              : "another"));
          queue.push_back({{}, {33}});  // close the object menu
          queue.push_back({{}, {31}});  // the main menu again
          ++step;
          break;
        case 7:  // to the dump entry, activate it
          walk_to(V().mainMenu, CommandIndex(orv::addr::kDebugViewerDumpHierarchy));
          queue.push_back({{}, {31}});
          ++step;
          break;
        case 8:  // back up to the numbered-file entry
          for (u32 i = IndexOf(V().mainMenu, V().fileEntry); i < CurrentIndex(V().mainMenu); ++i) {
            queue.push_back({{23}, {}});
            queue.push_back({});
          }
          ++step;
          break;
        case 9:  // load the second scene
          pick_file("scene_02.scn");
          ++step;
          break;
        case 10:  // the frame after the pick: the first scene is given back
          held_at["the first scene released"] = unpumped;
          events.push_back(fmt::format("frame {}: selected group {}", frame, V().selectedGroup));
          events.push_back(fmt::format("frame {}: scene {} asked for, groups [{}]", frame, V().sceneName,
                                       fmt::join(GroupNames(), " ")));
          wait_for_scene();
          ++step;
          break;
        case 11:
          if (!built()) {
            break;
          }
          events.push_back(fmt::format("frame {}: scene {} built, groups {}, {} views", frame, V().sceneName,
                                       fmt::join(GroupNames(), " "), V().viewCount));
          ++step;
          break;
        default:
          if (frame >= 200) {
            queue.push_back({{}, {28}});
          }
          break;
      }
    }
    if (!queue.empty()) {
      const Input in = queue.front();
      queue.erase(queue.begin());
      for (u32 c : in.held) {
        Hold(c);
      }
      for (u32 c : in.pressed) {
        Press(c);
      }
    }
  });
  const std::string printed = testing::internal::GetCapturedStdout();
  events.push_back(fmt::format("left after {} frames", frames));

  ExpectGolden(events, "whole_mode_events.txt");
  ExpectGolden(Lines(printed), "whole_mode_stdout.txt");
  // The calls of each frame's step, groups' step and drawing; a run of
  // frames with the same calls is one line.
  const std::vector<std::string> calls = log.calls();
  frame_starts.push_back(calls.size());
  std::vector<std::string> draws;
  std::string previous;
  u32 first = 0;
  auto flush = [&](u32 last) {
    if (!previous.empty() || last > 0) {
      draws.push_back(fmt::format("frames {}-{}: {}", first, last, previous.empty() ? "(none)" : previous));
    }
  };
  for (u32 f = 0; f + 1 < frame_starts.size(); ++f) {
    std::string line;
    for (size_t i = frame_starts[f]; i < frame_starts[f + 1];) {
      size_t n = 1;
      while (i + n < frame_starts[f + 1] && calls[i + n] == calls[i]) {
        ++n;
      }
      line += (line.empty() ? "" : ", ") + calls[i] + (n > 1 ? fmt::format(" x{}", n) : "");
      i += n;
    }
    if (f == 0 || line != previous) {
      if (f > 0) {
        flush(f - 1);
      }
      previous = line;
      first = f;
    }
  }
  flush(static_cast<u32>(frame_starts.size()) - 2);
  ExpectGolden(draws, "whole_mode_draws.txt");

  EXPECT_EQ(Load<u32>(CurrentRenderView()), kViewerDefaultViewId) << "the default view is current";
  EXPECT_EQ(V().viewCount, 0u);
  EXPECT_EQ(Load<u32>(kRenderViewListHead), default_view_);
  EXPECT_EQ(Load<u32>(default_view_ + kRenderViewNextOffset), 0u) << "no view of the viewer is left";
  const Held after = HeldNow();
  EXPECT_TRUE(after == before_init) << "before " << Describe(before_init) << "; after " << Describe(after);
  ASSERT_TRUE(held_at.count("the first scene released"));
  // Both frames after a pick hold one scene entry asked for and nothing loaded.
  EXPECT_TRUE(held_at["the first scene released"] == held_at["the first scene asked for"])
      << "with the first scene asked for " << Describe(held_at["the first scene asked for"]) << "; after its release "
      << Describe(held_at["the first scene released"]);
}

}  // namespace
