/*
 * The start-up tests write words into a guest image, bind host functions to guest addresses, run
 * the start-up and compare the order in which those functions logged themselves. Others split
 * launch command lines into an argument block, or check what a table entry reads before and after
 * another has run. The last test needs no fixture: it reads the bytes of the synthetic title image
 * directly and passes them through the XEX writer and parser.
 */
#include "port/game/system/startup/runtime_startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/system/command_line.h"
#include "port/game/core/names/name_hash_constants.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/render/components/playfield_mode.h"
#include "port/game/script/heap/small_block_allocator.h"
#include "port/game/script/vm/script_abi.h"
#include "port/game/script/vm/script_type_statics.h"
#include "port/game/system/startup/synthetic_title.h"
#include "port/game/world/objects/game_object.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace rs = runtime_startup;
using orv::testing::ImageBuilder;

// The bound functions are plain functions without captures, so they report through globals, which
// outlive a test and are reset in SetUp.
std::vector<std::string> g_calls;
u32 g_c_answer = 0;

void Hook() { g_calls.push_back("hook"); }
u32 CInitialiser() {
  g_calls.push_back("c");
  return g_c_answer;
}
void DestroyA() { g_calls.push_back("~a"); }
// Logs nothing, so only the exit routine count shows that it was registered.
void DestroyB() {}
void DestroyC() { g_calls.push_back("~c"); }

void InitA() {
  g_calls.push_back("a");
  // The guest function at this address adds the destructor to the exit routines, as an image
  // initialiser does for a static object.
  GuestCall(0x82351B00u, ImageBuilder::Bind(GuestEntry<&DestroyA>, "DestroyA"));
}
void InitB() {
  g_calls.push_back("b");
  // An empty destructor is still registered and called.
  GuestCall(0x82351B00u, ImageBuilder::Bind(GuestEntry<&DestroyB>, "DestroyB"));
}
void InitC() {
  g_calls.push_back("c-init");
  GuestCall(0x82351B00u, ImageBuilder::Bind(GuestEntry<&DestroyC>, "DestroyC"));
}

class RuntimeStartupTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_calls.clear();
    g_c_answer = 0;
    a_ = ImageBuilder::Bind(GuestEntry<&InitA>, "InitA");
    b_ = ImageBuilder::Bind(GuestEntry<&InitB>, "InitB");
    c_ = ImageBuilder::Bind(GuestEntry<&InitC>, "InitC");
  }
  // Writes only the words given, from the table's start; a shorter second table would leave the
  // tail of the first in place.
  void Table(std::initializer_list<u32> words) {
    u32 entry = rs::kInitialiserTable;
    for (u32 w : words) {
      image_.WordAt(entry, w);
      entry += 4;
    }
  }
  ImageBuilder image_;
  u32 a_ = 0, b_ = 0, c_ = 0;
};

TEST_F(RuntimeStartupTest, TheTableRunsInAddressOrderSkippingEmptyWordsAndUnknownEntries) {
  // Missing addresses are remembered for the whole process, so this one must not be met by an
  // earlier test, or the warning expected below would not appear.
  constexpr u32 kUnknown = 0x824DE7B0;  // nothing registered there
  // The order c, b, a differs from the binding order, so the log can only match if the table's
  // order decides. The end marker sits in the middle to show that a_ after it still runs.
  Table({c_, 0, b_, 0xFFFFFFFF, kUnknown, a_});
  image_.WordAt(rs::kInitialiserTableEnd, a_);  // past the table: never run
  orv::testing::ScopedLogCapture log;
  EXPECT_EQ(RunTimeStartup(), 0u);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"c-init", "b", "a"}));
  EXPECT_TRUE(log.Contains("No initialiser at 824DE7B0; skipped"));

  // Exit processing: the later registration first, the empty one included.
  EXPECT_EQ(ExitRoutineCount(), 3u);
  g_calls.clear();
  // Runs the exit routines and empties their list. Registration went c, b, a, so the calls go a,
  // b, c, and b leaves no trace in the log.
  GuestCall(0x82352B90u);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"~a", "~c"}));
  EXPECT_EQ(ExitRoutineCount(), 0u);

  // A missing entry is reported once only.
  orv::testing::ScopedLogCapture again;
  RunTimeStartup();
  EXPECT_FALSE(again.Contains("No initialiser at 824DE7B0"));
}

TEST_F(RuntimeStartupTest, TheHookAndTheCInitialisersComeFirstAndANonZeroAnswerEndsStartUp) {
  u32 hook = ImageBuilder::Bind(GuestEntry<&Hook>, "Hook");
  u32 c = ImageBuilder::Bind(GuestEntry<&CInitialiser>, "CInitialiser");
  image_.WordAt(rs::kSetupHookWord, hook);
  image_.WordAt(rs::kCInitialiserTable, c);
  // The second of the three words is left unset: two "c" entries in the log show that the gap is
  // passed over and the third word is still reached.
  image_.WordAt(rs::kCInitialiserTable + 8, c);
  Table({a_});
  EXPECT_EQ(RunTimeStartup(), 0u);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"hook", "c", "c", "a"}));

  g_calls.clear();
  // The hook runs again, then the first C initialiser answers 7, which must come back unchanged.
  g_c_answer = 7;
  orv::testing::ScopedLogCapture log;
  EXPECT_EQ(RunTimeStartup(), 7u);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"hook", "c"})) << "no second C initialiser, no table";
  EXPECT_TRUE(log.Contains("answered 7"));
}

TEST_F(RuntimeStartupTest, TheTitlesStartUpRegistersTheInstanceHandleTypeAfterTheImagesInitialisers) {
  // A reference into guest memory, so the code read after start-up is the one registration has
  // written there.
  const ScriptTypeDescriptor& instance = *Translate<ScriptTypeDescriptor>(InstanceHandleTypeDescriptor());
  // The model type's initialiser in the table: it registers first.
  Table({0x824DEFB8});
  // New types take the current count as their code: from a count of 10, the model would get 10 and
  // the instance handle 11.
  const s32 before = ScriptTypeRegistry::Count();
  EXPECT_EQ(RunTitleStartup(), 0u);
  EXPECT_EQ(NamedScriptTypeCode(NamedScriptType::kModel), before);
  EXPECT_EQ(instance.code, before + 1);
  EXPECT_EQ(ScriptTypeRegistry::Find(before + 1), InstanceHandleTypeDescriptor());
  // Being last in the list, the handle type's destroyer is the first to run at exit.
  EXPECT_EQ(ExitRoutines().back(), orv::addr::kDestroyInstanceHandleType);

  // A start-up that fails registers nothing further.
  g_c_answer = 5;
  image_.WordAt(rs::kCInitialiserTable, ImageBuilder::Bind(GuestEntry<&CInitialiser>, "CInitialiser"));
  orv::testing::ScopedLogCapture log;
  const s32 count = ScriptTypeRegistry::Count();
  // The table still names the model's initialiser, so an unchanged count shows that neither the
  // table nor the handle type's registration was reached.
  EXPECT_EQ(RunTitleStartup(), 5u);
  EXPECT_EQ(ScriptTypeRegistry::Count(), count);
}

TEST_F(RuntimeStartupTest, MainsArgumentsComeFromTheLaunchCommandLine) {
  struct Row {
    const char* line;
    std::vector<std::string> args;
  };
  std::string many;
  // Twenty tokens against a capacity of 16: t16 to t19 are dropped, and t15 must end at its own
  // space. The string must outlive the rows, which keep only a pointer to it.
  for (int i = 0; i < 20; ++i) {
    many += "t" + std::to_string(i) + " ";
  }
  const Row rows[] = {
      {"", {}},
      {"   ", {}},
      {"game:\\default.xex", {"game:\\default.xex"}},
      {"  game:\\default.xex  -x   y ", {"game:\\default.xex", "-x", "y"}},
      {many.c_str(),
       {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "t10", "t11", "t12", "t13", "t14", "t15"}},
  };
  for (const Row& row : rows) {
    tol::kernel::SetTitleCommandLine(row.line);
    GuestStackFrame frame(ArgumentBlockSize());
    // Starts non-zero, so that a null argv for an empty list proves the call wrote it.
    u32 argv = 0xCDCDCDCD;
    s32 argc = BuildMainArguments(frame.address(), &argv);
    ASSERT_EQ(argc, static_cast<s32>(row.args.size())) << row.line;
    if (argc == 0) {
      EXPECT_EQ(argv, 0u) << row.line;
      continue;
    }
    for (s32 i = 0; i < argc; ++i) {
      u32 text = Load<u32>(argv + 4 * i);
      EXPECT_EQ(std::string(Translate<const char>(text)), row.args[i]) << row.line;
    }
    // For the 20-token row this reads the seventeenth slot, the one beyond the capacity.
    EXPECT_EQ(Load<u32>(argv + 4 * argc), 0u) << "the list ends with a null entry";
    // Splitting writes zeros over the spaces, so an intact line here shows that this was done to
    // the copy.
    EXPECT_STREQ(Translate<const char>(tol::kernel::ExLoadedCommandLine()), row.line) << "main splits the original";
  }
  // Replaces the last row's line so that it does not stay set after the test.
  tol::kernel::SetTitleCommandLine("");
}

// A reader earlier in the image's table than the initialiser of the
// identifier it copies sees the load-time value; a later one the identifier.
u32 g_read = 0;
// Samples the identifier at the moment its own table entry is reached.
void ReadTypeIdentifier() { g_read = Load<u32>(kSingleObjectTypeId); }

TEST_F(RuntimeStartupTest, AReaderBeforeAnIdentifiersInitialiserSeesTheLoadTimeValue) {
  constexpr u32 kLoadTime = 0x5EED0001;
  constexpr u32 kInitialiser = 0x824E0550;  // the single-object type identifier
  const u32 reader = ImageBuilder::Bind(GuestEntry<&ReadTypeIdentifier>, "ReadTypeIdentifier");
  const struct {
    const char* what;
    std::vector<u32> table;
    bool sees_load_time;
  } kOrders[] = {
      {"reader first", {reader, kInitialiser}, true},
      {"initialiser first", {kInitialiser, reader}, false},
  };
  for (const auto& order : kOrders) {
    SCOPED_TRACE(order.what);
    // The previous order's run has overwritten the identifier; without this reset a reader placed
    // first would see that result instead of the load-time value.
    image_.WordAt(kSingleObjectTypeId, kLoadTime);
    u32 entry = rs::kInitialiserTable;
    // Both orders have two words, so the second fully replaces the first.
    for (u32 w : order.table) {
      image_.WordAt(entry, w);
      entry += 4;
    }
    g_read = 0;
    EXPECT_EQ(RunTimeStartup(), 0u);
    const u32 identifier = Load<u32>(kSingleObjectTypeId);
    // Without this difference the check below could not tell the two orders apart.
    EXPECT_NE(identifier, kLoadTime);
    EXPECT_EQ(g_read, order.sees_load_time ? kLoadTime : identifier);
  }
}

TEST(SyntheticTitleTest, TheImageListsThePortsInitialisersAndTheImportRecords) {
  std::vector<u8> image = synthetic_title::BuildImage();
  ASSERT_EQ(image.size(), synthetic_title::kImageSize);
  // Assembles a big-endian word from the image's bytes, as guest memory holds it: 00 00 00 0A
  // reads as 10. The address must lie within the image.
  auto word = [&](u32 address) {
    u32 o = address - synthetic_title::kImageBase;
    return (u32{image[o]} << 24) | (u32{image[o + 1]} << 16) | (u32{image[o + 2]} << 8) | image[o + 3];
  };
  std::vector<u32> expected = StaticInitialiserAddresses();
  ASSERT_FALSE(expected.empty());
  ASSERT_LE(expected.size(), rs::kInitialiserCount);
  // Walks the whole table, not just the listed part: the remaining words must be zero, which
  // start-up skips.
  for (size_t i = 0; i < rs::kInitialiserCount; ++i) {
    u32 w = word(rs::kInitialiserTable + 4 * static_cast<u32>(i));
    EXPECT_EQ(w, i < expected.size() ? expected[i] : 0u) << i;
    if (i < expected.size()) {
      EXPECT_NE(tol::runtime::LookupFunction(w), nullptr) << std::hex << w;
    }
  }
  EXPECT_EQ(word(rs::kSetupHookWord), 0u);
  // The playfield mode's state-record table: there, with the record its
  // machine is bound to first.
  EXPECT_EQ(word(PlayfieldMode::kStateRecordTable), 1u);
  const u32 first_record = PlayfieldMode::kStateRecordTable + kStateRecordTableHeader;
  EXPECT_EQ(word(first_record + offsetof(StateRecord, kind)), 17u);
  EXPECT_EQ(word(first_record + offsetof(StateRecord, nextKind)), 17u);
  // The names the identifiers are hashed from, of the listed lengths.
  auto text = [&](u32 address) {
    const char* t = reinterpret_cast<const char*>(&image[address - synthetic_title::kImageBase]);
    return std::string(t, strnlen(t, 64));
  };
  for (const NameHashConstant& c : kNameHashConstants) {
    // For these entries the length field is a marker, not a length, so the check is only that the
    // name's first word is not zero.
    if (c.length != kCountedName) {
      EXPECT_EQ(text(c.name).size(), c.length) << std::hex << c.name;
    } else {
      EXPECT_NE(word(c.name), 0u) << std::hex << c.name;
    }
  }
  // The small-block allocator's tables, their callers' slots bound.
  constexpr u32 allocator = SmallBlockAllocator::kClassTableAddress;
  for (u32 slot : {small_block_allocator_slot::kAllocate, small_block_allocator_slot::kFree,
                   small_block_allocator_slot::kInitialise}) {
    EXPECT_NE(tol::runtime::LookupFunction(word(allocator + slot)), nullptr) << slot;
  }
  // The bound is inclusive: each word slot from 0 up to kInit must lead to a registered function.
  for (u32 slot = 0; slot <= small_heap_slot::kInit; slot += 4) {
    EXPECT_NE(tol::runtime::LookupFunction(word(kSmallHeapClassTableAddress + slot)), nullptr) << slot;
  }
  // The image's data carries the initial script type count: loading it
  // over zeros would let the named types take the built-in codes 0 to 6,
  // and an int would then read as a model.
  EXPECT_EQ(word(kScriptTypeCountAddress), 10u);

  tol::system::XexWriteOptions options = synthetic_title::XexOptions();
  std::string error;
  // Writing and parsing back checks the header fields and import list as a loader would read them.
  auto parsed = tol::system::ParseXex(tol::system::WriteXex(image, options), error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(parsed->load_address, synthetic_title::kImageBase);
  EXPECT_EQ(parsed->image_size, synthetic_title::kImageSize);
  EXPECT_EQ(parsed->entry_point, synthetic_title::kEntryPoint);
  EXPECT_NE(tol::runtime::LookupFunction(parsed->entry_point), nullptr);
  auto imports = synthetic_title::Imports();
  ASSERT_EQ(parsed->imports.size(), imports.size());
  for (size_t i = 0; i < imports.size(); ++i) {
    EXPECT_EQ(parsed->imports[i].library, imports[i].library);
    // The import record is read from the image built above, at the address the parser found. It
    // holds 1 in the top byte and the ordinal below: ordinal 5 gives 0x01000005.
    EXPECT_EQ(word(parsed->imports[i].record_address), (1u << 24) | imports[i].ordinal);
  }
}

}  // namespace
