// Writes the fuzz targets' seeds and the reproducers of mended faults, all
// made by the project's own builders, so that every seed passes the magic
// and signature checks and reaches deep into its loader:
//   orv_fuzz_seeds FOLDER
// gives FOLDER/seeds/<target>/<name> and FOLDER/reproducers/<target>/<name>.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kit/core/big_endian_bytes.h"
#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "kit/system/xex_image.h"
#include "platform/shader/shader_microcode.h"
#include "platform/shader/translate/host_shader_cache_file.h"
#include "port/game/anim/controllers/curve_controller.h"
#include "port/game/anim/controllers/track_builder.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/world/ui/ui_tables.h"
#include "testing/avatar_asset_builder.h"
#include "testing/chunk_stream_builder.h"
#include "testing/definition_list_builder.h"
#include "testing/definition_text_builder.h"
#include "testing/fixup_table_builder.h"
#include "testing/framework_record_builder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/level_file_builder.h"
#include "testing/loaded_group_builder.h"
#include "testing/mesh_geometry_builder.h"
#include "testing/model_table_builder.h"
#include "testing/node_layout_builder.h"
#include "testing/packed_file_builder.h"
#include "testing/record_table_builder.h"
#include "testing/render_resource_builder.h"
#include "testing/scene_container_file.h"
#include "testing/scene_data_builder.h"
#include "testing/scene_file_builder.h"
#include "testing/stats_reply_builder.h"
#include "testing/ui_package_builder.h"
#include "testing/user_data_builder.h"
#include "testing/wire_builder.h"
#include "testing/world_file_builder.h"
#include "tools/definition_image/definition_image_builder.h"
#include "tools/package/package_builder.h"
#include "tools/reverb/reverb_presets.h"
#include "tools/riff/riff_builder.h"
#include "tools/script_asm/script_asm.h"
#include "tools/shadercache/shader_cache_file_builder.h"
#include "tools/sound_definition/sound_definition_builder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<tol::u8>;

fs::path g_root;

void Put(std::string_view kind, std::string_view target, std::string_view name, const Bytes& bytes) {
  fs::path dir = g_root / kind / target;
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error(fmt::format("cannot write {}", (dir / name).string()));
  }
}

void Seed(std::string_view target, std::string_view name, const Bytes& bytes) { Put("seeds", target, name, bytes); }
void Reproducer(std::string_view target, std::string_view name, const Bytes& bytes) {
  Put("reproducers", target, name, bytes);
}

Bytes TextBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes AssembledOrThrow(std::string_view source) {
  orv::script_asm::Result r = orv::script_asm::Assemble(source);
  if (!r.ok) {
    throw std::runtime_error("a seed module does not assemble: " + r.error);
  }
  return r.module.bytes;
}

// --- script modules and the assembler

const char* const kModuleSources[] = {
    R"(.function main
.function other, "other"
.import score
.import lives
.source file, "seed.scr"
.const words, text "words"
.const list, array [int 1, text "in a list", array [counted "deep"]]
.const keyed, table {int 1: text "one", int 2: array [nil], text "name": float 1.5}
main:
    push.int8 1
    const words
    end
other:
    return
)",
    R"(.function first, 0x10
.function second, 0x20
.function third, 0x30
.variables 3
.stack 8
first:
    push.zero
    end
second:
    push.nil
    end
third:
    end
)",
    R"(.function loop
.string greeting, "hello"
loop:
    push.textat greeting
    jump loop
)",
};

void Put32(Bytes& b, size_t at, tol::u32 v) { tol::StoreBigEndian32(&b[at], v); }
tol::u32 Get32(const Bytes& b, size_t at) { return tol::LoadBigEndian32(&b[at]); }

void ScriptModules() {
  int n = 0;
  for (const char* source : kModuleSources) {
    ++n;
    Seed("script_module", fmt::format("module{}", n), AssembledOrThrow(source));
    Seed("script_asm", fmt::format("source{}", n), TextBytes(source));
  }
  const Bytes good = AssembledOrThrow(kModuleSources[0]);
  // An import table whose count word takes in the last byte of the prepared
  // flag: 0 when checked, 0x01000000 once the module is prepared.
  {
    Bytes m = good;
    const size_t imports = Get32(m, 28);
    const tol::u32 count = Get32(m, imports);
    m.resize(m.size() + 4 + count * 4, 0);
    Put32(m, 28, 0x3B);
    Put32(m, 0x3B - 3, 0);
    Reproducer("script_module", "imports-over-prepared-flag", m);
  }
  // An import table that lies over the value table, whose fix-ups rewrite it.
  {
    Bytes m = good;
    Put32(m, 28, Get32(m, 24) + 8);
    Reproducer("script_module", "imports-over-values", m);
  }
  // A function table at an odd offset: one byte later; what follows it a
  // word later, so the stored values stay on their words.
  {
    Bytes m = good;
    const size_t table = Get32(m, 20);
    const size_t table_size = 4 + 8 * size_t{Get32(m, table)};
    m.insert(m.begin() + static_cast<long>(table + table_size), 3, 0);
    m.insert(m.begin() + static_cast<long>(table), 0);
    for (size_t field : {24, 28, 44}) {
      if (Get32(m, field) > table) {
        Put32(m, field, Get32(m, field) + 4);
      }
    }
    Put32(m, 20, static_cast<tol::u32>(table + 1));
    Reproducer("script_module", "function-table-at-odd-offset", m);
  }
  // A function named at a label after the last instruction.
  Reproducer("script_asm", "function-label-at-the-end", TextBytes(".function f\nend\nf:\n"));
}

// A package block of one record per module, laid out as the title's.
Bytes ScriptPackageOf(const std::vector<std::pair<tol::u32, Bytes>>& modules) {
  constexpr size_t kRecords = 48;
  size_t at = kRecords + 32 * modules.size();
  Bytes b(at, 0);
  auto offset = [&b](size_t field, size_t target) { Put32(b, field, static_cast<tol::u32>(target - field)); };
  offset(8, kRecords);
  Put32(b, 12, static_cast<tol::u32>(modules.size()));
  offset(32, kRecords);
  for (size_t i = 0; i < modules.size(); ++i) {
    const size_t record = kRecords + 32 * i;
    at = (b.size() + 15) & ~size_t{15};
    b.resize(at, 0);
    Put32(b, record + 16, modules[i].first);
    offset(record + 20, at);
    offset(record + 24, 0);
    offset(record + 28, at);
    b.insert(b.end(), modules[i].second.begin(), modules[i].second.end());
  }
  return b;
}

void ScriptPackages() {
  const Bytes one = AssembledOrThrow(kModuleSources[0]);
  const Bytes two = AssembledOrThrow(kModuleSources[1]);
  Seed("script_package", "one-module", ScriptPackageOf({{NameId("main"), one}}));
  Seed("script_package", "two-modules", ScriptPackageOf({{NameId("first"), two}, {NameId("second"), one}}));
  // Its records one byte off their four-byte alignment.
  Bytes odd = ScriptPackageOf({{NameId("main"), one}});
  odd.insert(odd.begin() + 48, 0);
  Put32(odd, 8, Get32(odd, 8) + 1);
  Put32(odd, 32, Get32(odd, 32) + 1);
  Put32(odd, 49 + 24, Get32(odd, 49 + 24) - 1);  // the package reference, counted from its moved field
  Reproducer("script_package", "records-at-odd-offset", odd);
}

// --- UI chunk streams, packed resources and packages

Bytes StreamInput(const std::vector<tol::u8>& stream, const std::vector<tol::u8>& companion, tol::u32 size_word) {
  Bytes b(4);
  Put32(b, 0, size_word);
  b.insert(b.end(), stream.begin(), stream.end());
  b.insert(b.end(), companion.begin(), companion.end());
  return b;
}

void UiData() {
  namespace ui = orv::testing::ui_package;
  const ui::Package package = ui::Build(false, 20000);
  const auto& blocks = package.blocks;
  Seed("chunk_stream", "first-stream", StreamInput(*blocks[0], *blocks[1], static_cast<tol::u32>(blocks[0]->size())));
  Seed("chunk_stream", "second-stream", StreamInput(*blocks[3], *blocks[4], static_cast<tol::u32>(blocks[3]->size())));
  // A stream size word past the input: the stream takes it all and its
  // companion is empty, so the load walk hands over nothing. The never
  // relocated definition table links to a wild table and the layout chunk
  // counts far more layouts than it holds.
  {
    Bytes stream = *blocks[0];
    Put32(stream, 16, 0x100);  // the first chunk's payload: the table's next word
    for (size_t at = 0; at + 16 <= stream.size(); at += Get32(stream, at + 4)) {
      if (Get32(stream, at) == 0x554C4159 || Get32(stream, at + 4) < 16) {
        Put32(stream, at + 16, 0x7FFFFFFF);  // the layout count
        break;
      }
    }
    Reproducer("chunk_stream", "empty-companion", StreamInput(stream, {}, 0xDFFFFFFF));
  }
  // A chunk size that is not a multiple of four: the next header is misaligned.
  {
    orv::testing::ChunkStreamBuilder b;
    const auto keys = ui::KeyTracks();
    b.AddRaw(0x554B4559, 16 + 22, 20, 0x44332211, keys.payload());
    b.Add(0x554B4559, keys.payload(), keys.relocations());
    Bytes companion;
    for (int i = 0; i < 2; ++i) {
      Bytes data(20, 0);
      Put32(data, 4, 20);
      companion.insert(companion.end(), data.begin(), data.end());
    }
    Reproducer("chunk_stream", "misaligned-chunk",
               StreamInput(b.stream(), companion, static_cast<tol::u32>(b.stream().size())));
  }
  // A text table whose font's glyph array lies far outside its chunk.
  {
    orv::testing::RelocatedPayload p = ui::Texts();
    Bytes payload = p.payload();
    Put32(payload, 36, 0x00001000);  // the glyph array, before relocation an offset
    orv::testing::ChunkStreamBuilder b;
    b.Add(0x55545854, payload, p.relocations());
    Reproducer("chunk_stream", "font-glyphs-outside",
               StreamInput(b.stream(), b.companion(), static_cast<tol::u32>(b.stream().size())));
  }
  // A definition table of two whose group's kind record is its own
  // definition record: its child count is the second definition's data-set
  // word, 0 when checked and the data set's address once linked.
  {
    orv::testing::RelocatedPayload p;
    p.U32(0).U32(0).U32(2);
    p.U32(1).U32(kTagGroup).Address(12).U32(0);
    p.U32(2).U32(kTagGroup).U32(0).U32(0);
    p.Address(48);  // +44: the kind record's child array
    p.U32(0x3333);  // a child no table holds: sizing goes on to the next
    orv::testing::ChunkStreamBuilder b;
    b.Add(0x55444546, p.payload(), p.relocations());
    Reproducer("chunk_stream", "group-kind-record-over-its-definition",
               StreamInput(b.stream(), b.companion(), static_cast<tol::u32>(b.stream().size())));
  }

  // Block 3 inflates; block 4's stream is corrupt, so the second pair is
  // never published, and block 3's resource table links to a wild table.
  std::array<std::optional<std::vector<tol::u8>>, 6> wild = blocks;
  Put32(*wild[3], 16, 0x100);
  orv::testing::PackedFile damaged = orv::testing::BuildPackedFile(wild);
  damaged.bytes[damaged.places[4].offset + 6] ^= 0xFF;
  for (const char* target : {"packed_resource", "ui_package"}) {
    Seed(target, "package", package.file.bytes);
    Seed(target, "package-with-bad-chunk", ui::Build(true, 20000).file.bytes);
    Seed(target, "package-text-heavy", ui::Build(false, 20000, true).file.bytes);
    Reproducer(target, "corrupt-companion-block", damaged.bytes);
  }
}

// --- files: packages, compressed files, images, texts

Bytes Pattern(size_t size, tol::u32 seed) {
  Bytes b(size);
  for (auto& x : b) {
    seed = seed * 1103515245 + 12345;
    x = static_cast<tol::u8>((seed >> 16) % 7);
  }
  return b;
}

Bytes WithNames(const std::vector<std::string>& names, const Bytes& file) {
  Bytes b;
  b.push_back(static_cast<tol::u8>(names.size()));
  for (const std::string& n : names) {
    b.insert(b.end(), n.begin(), n.end());
    b.push_back(0);
  }
  b.insert(b.end(), file.begin(), file.end());
  return b;
}

void Files() {
  using orv::tools::CompressedFile;
  orv::tools::PackageBuilder builder;
  builder.Add("data/plain.bin", Pattern(3000, 1));
  builder.Add("data/packed.cmp", CompressedFile(Pattern(5000, 2)));
  builder.Add("text/readme.txt", TextBytes("a text of the package"));
  Seed("package", "three-files",
       WithNames({"data/plain.bin", "data/packed.cmp", "TEXT\\README.TXT", "missing"}, builder.Build()));
  Seed("package", "empty", WithNames({"x"}, orv::tools::PackageBuilder().Build()));
  orv::tools::PackageBuilder aligned;
  aligned.Align(16);
  aligned.Add("a", Pattern(10, 3));
  aligned.Add("b", CompressedFile({}));
  Seed("package", "small-alignment", WithNames({"a", "b"}, aligned.Build()));

  Seed("compressed_read", "small", CompressedFile(Pattern(1000, 4)));
  Seed("compressed_read", "two-bounce-buffers", CompressedFile(Pattern(70000, 5), 1));
  Seed("compressed_read", "stored", CompressedFile(Pattern(300, 6), 0));
  // The builder's empty payload: a size word of 0 and nothing after it.
  Reproducer("compressed_read", "empty-payload", CompressedFile({}));

  std::vector<tol::u8> image(0x3000, 0);
  for (size_t i = 0; i < 0x800; ++i) image[i] = static_cast<tol::u8>(i * 7);
  image[0x2100] = 0x42;
  tol::system::XexWriteOptions options;
  options.entry_point = 0x82000100;
  options.title_id = 0x4F52564E;
  options.import_libraries = {{"xboxkrnl.exe", {0x82000200, 0x82000204}}, {"xam.xex", {0x82000208}}};
  Seed("xex_image", "basic-compression", tol::system::WriteXex(image, options));
  options.basic_compression = false;
  options.import_libraries.clear();
  Seed("xex_image", "uncompressed", tol::system::WriteXex(image, options));
  // A file of a hundred bytes with basic compression whose header claims the
  // largest image: one block of data, then zeros up to that size.
  {
    options.basic_compression = true;
    Bytes file = tol::system::WriteXex(std::vector<tol::u8>(16, 1), options);
    const size_t security = Get32(file, 0x10);
    Put32(file, security + 4, tol::system::kMaxXexImageSize);
    Reproducer("xex_image", "huge-image-tiny-file", file);
  }
}

// --- scene files

// The scene_image target's image tables hold classes 1 to 4; class 3 has a
// model.
void Scenes() {
  using orv::testing::SceneFileBuilder;
  using orv::testing::SceneHeaderFields;
  using orv::testing::SceneShapeFields;
  SceneHeaderFields header;
  header.trackLength = 500.0f;
  header.setting16 = 7;
  header.setting24 = 2.5f;
  // Objects of the base kinds (one scaled, one turned a quarter), an
  // extended one, an unknown class, and an identifier given twice; a group
  // of objects and of a later shape, a link shape with a target, and a
  // group holding the first group.
  SceneFileBuilder file;
  file.Header(header);
  file.Object({.kind = 0, .classId = 1, .values = {60, 10}, .identifier = 0x101});
  file.Object({.kind = 13, .classId = 2, .values = {100, 20}, .scale = 2, .identifier = 0x102});
  file.Object({.kind = 9, .values = {1, 2, 3, 4, 5, 6}, .angle = 7, .scale = 30, .word40 = 0x55, .identifier = 0x103});
  file.Object({.kind = 5, .classId = 3, .values = {-30, 0}, .angle = 1.5707964f, .identifier = 0x104});
  file.Object({.kind = 0, .classId = 1, .values = {200, 0}, .identifier = 0x101, .groupId = 0x9});
  file.Object({.kind = 0, .classId = 0x99, .identifier = 0x105});
  SceneShapeFields group;
  group.identifier = 0x201;
  group.points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  group.members = {0x101, 0x103, 0x999, 0x202};
  group.x = 5;
  group.y = 6;
  group.z = 7;
  file.Shape(group);
  SceneShapeFields link;
  link.identifier = 0x202;
  link.kind = 12;
  link.points = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  link.speed = 3;
  link.angle = 2;
  link.targetId = 0x102;
  link.word418 = 1;
  link.closed = 1;
  file.Shape(link);
  SceneShapeFields outer;
  outer.identifier = 0x203;
  outer.points = {{0, 0}, {1, 0}, {1, 1}, {0, 0}};
  outer.members = {0x201, 0x104};
  file.Shape(outer);
  Seed("scene_image", "objects-and-shapes", file.Build());

  // A shape of more outline points than an outline holds, and an open link
  // shape whose target is a shape.
  SceneShapeFields many_points;
  many_points.identifier = 0x301;
  many_points.pointCount = 200;
  many_points.points = {{0, 0}, {3, 0}, {3, 3}, {0, 0}};
  SceneShapeFields open_link;
  open_link.identifier = 0x302;
  open_link.kind = 12;
  open_link.points = {{0, 0}, {1, 1}};
  open_link.targetId = 0x301;
  Seed("scene_image", "capped-outline",
       SceneFileBuilder().Object({.kind = 14, .identifier = 0x300}).Shape(many_points).Shape(open_link).Build());
  Seed("scene_image", "header-only", SceneFileBuilder().Header(header).Build());

  // Motion paths of too few, exactly too many and far too many points, each
  // carrying an object, looping or back and forth.
  for (const u32 count : {0u, 3u, 129u, 200u}) {
    SceneShapeFields path;
    path.identifier = 0x400;
    path.kind = 12;
    path.pointCount = count;
    for (u32 k = 0; k < std::min(count, 128u); ++k) {
      path.points.push_back({static_cast<float>(k % 7), static_cast<float>(k / 7)});
    }
    path.speed = 40;
    path.targetId = 0x401;
    path.closed = count % 2;
    Seed("scene_image", fmt::format("motion-path-{}-points", count),
         SceneFileBuilder().Object({.kind = 0, .classId = 1, .identifier = 0x401}).Shape(path).Build());
  }
}

const char* const kEntryTables[] = {
    "<EntryTable Count=\"2\">\n"
    "  <Note Count=\"9\"/>\n"
    "  <Entry Name=\"Foo\" Group=\"Bar\" Comment=\"x\" Count=\"2\">\n"
    "    <Item Index=\"7\" Id=\"Alpha\" Target=\"Beta\" Value=\"2.5\"/>\n"
    "    <Item Index=\"-3\"/>\n"
    "  </Entry>\n"
    "  <Entry Name=\"foo\" Count=\"1\"><Item Value=\"0.1\"></Item></Entry>\n"
    "</EntryTable>\n",
    ("<?xml version='1.0'?><!-- a comment --><EntryTable Count='1'><Entry Name='A' Count='3'>"
     "<Item/><Item Id='x'/><Item Value='1e3'/></Entry></EntryTable>"),
    "<EntryTable Count=\"65537\"><Entry/><Entry/></EntryTable>",
};

const char* const kConfigs[] = {
    "fuzz_flag = true\nfuzz_number = 42\n[Other]\nfuzz_real = 1.5\nfuzz_text = \"text\"\n",
    "[log_categories]\ncore = \"debug\"\nscript = \"off\"\n[Fuzz]\nfuzz_flag = false\nunknown = [1, 2]\n",
    "# only a comment\nfuzz_number = 9223372036854775807\nfuzz_real = nan\n",
};

// Definition texts past the reader's limits: thirteen and sixty-five
// levels, names of 128 characters, an '=' without a value, refused and
// missing declarations, generated documents.
void DefinitionTexts() {
  const std::string decl = orv::testing::DefinitionDeclaration();
  auto nested = [&](int levels) {
    std::string open, close;
    for (int i = 1; i <= levels; ++i) {
      open += fmt::format("<L{} a='{}'>", i, i);
      close = fmt::format("</L{}>", i) + close;
    }
    return decl + "<EntryTable Count='1'>" + open + "<Entry Name='Deep' Count='1'><Item/></Entry>" + close +
           "</EntryTable>";
  };
  Seed("definition_text", "depth-13", TextBytes(nested(12)));
  Seed("definition_text", "depth-65", TextBytes(nested(64)));
  const std::string long_name(128, 'n');
  Seed("definition_text", "long-names",
       TextBytes(decl + "<EntryTable Count='2'><" + long_name + " a='1'><Entry/></" + long_name + "><Entry " +
                 long_name + "='1' Name='" + std::string(128, 'v') + "'/></EntryTable>"));
  Seed("definition_text", "equals-without-value",
       TextBytes(decl + "<EntryTable Count=2><Entry Name= Count='1'><Item Value=/></Entry></EntryTable>"));
  Seed("definition_text", "refused-encoding",
       TextBytes("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<EntryTable Count='1'><Entry/></EntryTable>"));
  Seed("definition_text", "declaration-without-end", TextBytes("<?xml version=\"1.0\" <EntryTable Count='1'/>"));
  Seed("definition_text", "same-name-nesting",
       TextBytes(decl + "<EntryTable Count='2'><Entry Count='1'><Entry/><Item/></Entry></Entry></EntryTable>"));
  Seed("definition_text", "object-definitions", TextBytes(decl + orv::testing::ObjectDefinitionSample()));
  std::mt19937 rng(148);
  for (int i = 1; i <= 4; ++i) {
    Seed("definition_text", fmt::format("generated{}", i), TextBytes(orv::testing::GenerateDefinitionText(rng)));
  }
}

// Record blocks of all four kinds, as stored and in the other byte order.
void SoundRecordBlocks() {
  auto with = [](u8 options, const Bytes& block) {
    Bytes b{options};
    b.insert(b.end(), block.begin(), block.end());
    return b;
  };
  orv::tools::DefinitionImageBuilder all;
  all.Bank(0xA1);
  all.Bank(0xA2, "abcde");
  all.Linked(0xC1, "xy");
  all.Attenuated(0x50);
  all.Group(0x40, 2);
  all.Unknown();
  Seed("sound_record_block", "all-kinds", with(0, all.bytes()));
  Seed("sound_record_block", "all-kinds-swapped", with(1, all.Swapped()));
  Seed("sound_record_block", "swapped-back", with(1, [&] {
         orv::tools::DefinitionImageBuilder b;
         b.Group(0x41, 3);
         b.Attenuated(0x51);
         return b.Swapped();
       }()));
  orv::tools::DefinitionImageBuilder cut;
  cut.Bank(0xA3, "cut");
  cut.Group(0x42, 1);
  Bytes cut_bytes = cut.bytes();
  cut_bytes.resize(cut_bytes.size() - 6);
  Seed("sound_record_block", "cut-in-the-chain", with(0, cut_bytes));

  // A chain whose last node points back at the first: the walk would never
  // end. And a bank text that runs into the end of the block.
  orv::tools::DefinitionImageBuilder loop;
  const u32 group = loop.Group(0x43, 2);
  Bytes loop_bytes = loop.bytes();
  const u32 first_node = group + 204, last_next = group + 204 + 8 + 4;
  for (u32 i = 0; i < 4; ++i) loop_bytes[last_next + i] = static_cast<u8>(first_node >> (24 - 8 * i));
  Reproducer("sound_record_block", "chain-turning-back", with(0, loop_bytes));
  orv::tools::DefinitionImageBuilder open_text;
  open_text.Bank(0xA4, "open");
  Bytes open_bytes = open_text.bytes();
  open_bytes.resize(open_bytes.size() - 2);
  open_bytes.back() = 'x';
  Reproducer("sound_record_block", "unterminated-text", with(0, open_bytes));
}

// Binary definition images: the sample with every kind and each of its
// damaged forms, as stored and in the other byte order.
void DefinitionImages() {
  using orv::tools::ImageDamage;
  auto with = [](u8 options, const Bytes& image) {
    Bytes b{options};
    b.insert(b.end(), image.begin(), image.end());
    return b;
  };
  struct Named {
    const char* name;
    ImageDamage damage;
    bool reproducer;  // a malformed kind the loader must refuse cleanly
  };
  for (const Named& n :
       {Named{"sample", ImageDamage::kNone, false}, Named{"cut-record", ImageDamage::kCutRecord, false},
        Named{"unterminated-text", ImageDamage::kUnterminatedText, true},
        Named{"chain-turning-back", ImageDamage::kChainTurningBack, true}}) {
    orv::tools::DefinitionImage image = orv::tools::SampleDefinitionImage();
    image.damage = n.damage;
    const auto put = n.reproducer ? &Reproducer : &Seed;
    put("definition_image", n.name, with(0, orv::tools::BuildDefinitionImage(image)));
    image.otherByteOrder = true;
    put("definition_image", std::string(n.name) + "-swapped", with(1, orv::tools::BuildDefinitionImage(image)));
  }
  Seed("definition_image", "empty", Bytes{0});
}

void FrameworkRecords() {
  using orv::testing::StoredFrameworkRecord;
  using orv::testing::StoredRecordFields;
  auto with = [](u8 options, const Bytes& record) {
    Bytes b{options};
    b.insert(b.end(), record.begin(), record.end());
    return b;
  };
  Seed("framework_record", "all-links", with(0, StoredFrameworkRecord({})));
  Seed("framework_record", "stored-swapped", with(1, StoredFrameworkRecord({})));
  StoredRecordFields unknown;
  unknown.dataRecord = 0x12345678;
  unknown.source = 0;
  Seed("framework_record", "unknown-and-empty-links", with(1, StoredFrameworkRecord(unknown)));
  StoredRecordFields other;
  other.otherByteOrder = true;
  Seed("framework_record", "other-byte-order", with(3, StoredFrameworkRecord(other)));
  StoredRecordFields cut;
  cut.size = 50;
  Seed("framework_record", "cut-at-50", with(3, StoredFrameworkRecord(cut)));
  // A block that ends inside the header: nothing past it is read or written.
  cut.size = 6;
  Reproducer("framework_record", "cut-in-the-header", with(3, StoredFrameworkRecord(cut)));
  // Links that look like addresses are identifiers nobody registered: they
  // link to 0 and are never read through.
  StoredRecordFields wild;
  wild.slotEntry = 0xFFFFFFF8;
  wild.registered = 0x00000010;
  Reproducer("framework_record", "address-like-links", with(1, StoredFrameworkRecord(wild)));
}

// A stored sound-data record at the start of its block: offsets from the
// block for its name (at 64) and its format record (at 80).
Bytes StoredSoundData(u32 name, u32 format, u32 format_type, u32 size) {
  Bytes b(size, 0);
  auto word = [&b](u32 at, u32 v) {
    if (at + 4 > b.size()) return;
    for (u32 i = 0; i < 4; ++i) b[at + i] = static_cast<tol::u8>(v >> (24 - 8 * i));
  };
  word(4, NameId(WaveData::kClassName));
  word(12, 0x3F800000);
  word(16, 0x100);
  word(20, 0x40);
  word(36, format);
  word(40, name);
  if (name + 3 <= b.size() && name != 0) {
    b[name] = '1';
    b[name + 1] = '2';
  }
  if (format != 0) word(format + 4, format_type);
  return b;
}

// RIFF sound images of every format size, with ignored chunks and an
// xWMA packet table; the reproducers cut or stretch their chunks.
void RiffSounds() {
  using orv::tools::RiffFile;
  using orv::tools::WaveFormatBody;
  auto with = [](tol::u8 options, const orv::tools::RiffBytes& image) {
    Bytes b{options};
    b.insert(b.end(), image.begin(), image.end());
    return b;
  };
  const Bytes data(32, 0x11);
  Seed("riff_sound", "pcm-16", with(0, orv::tools::PcmWaveFile(1, 8000, std::vector<tol::s16>(8, 5))));
  Seed("riff_sound", "pcm-stereo-18", with(0, orv::tools::PcmWaveFile(2, 44100, std::vector<tol::s16>(8, 5), 18)));
  Seed("riff_sound", "xma2",
       with(0, RiffFile("WAVE", {{"fmt ", WaveFormatBody(0x166, 2, 48000, 16, 2048, 52)}, {"data", data}})));
  Seed("riff_sound", "adpcm",
       with(0, RiffFile("WAVE", {{"fmt ", WaveFormatBody(2, 1, 22050, 4, 512, 50)}, {"data", data}})));
  for (tol::u8 streamed : {0, 1}) {
    Seed("riff_sound", streamed != 0 ? "xwma-streamed" : "xwma",
         with(streamed, RiffFile("XWMA", {{"fmt ", WaveFormatBody(0x161, 2, 48000, 16, 2230, 18)},
                                          {"dpds", orv::tools::PacketTableBody({100, 200, 300, 400})},
                                          {"LIST", Bytes(5, 0)},
                                          {"data", data}})));
  }
  // Stream headers: six channels (the chunk clamped to a third of the
  // ring), an ADPCM block that does not divide 64 KB, and XMA2 blocks.
  Seed("riff_sound", "pcm-six-streamed", with(1, orv::tools::PcmWaveFile(6, 48000, std::vector<tol::s16>(24, 5))));
  Seed("riff_sound", "adpcm-streamed",
       with(1, RiffFile("WAVE", {{"fmt ", WaveFormatBody(2, 2, 22050, 4, 3000, 50)}, {"data", data}})));
  Seed("riff_sound", "xma2-streamed",
       with(1, RiffFile("WAVE", {{"fmt ", WaveFormatBody(0x166, 1, 48000, 16, 2048, 52)}, {"data", data}})));
  orv::tools::RiffBytes stretched = orv::tools::PcmWaveFile(1, 8000, std::vector<tol::s16>(8, 5));
  stretched[40] = 0xF0;
  stretched[43] = 0x7F;
  Reproducer("riff_sound", "data-past-the-end", with(0, stretched));
  orv::tools::RiffBytes format = orv::tools::PcmWaveFile(1, 8000, std::vector<tol::s16>(8, 5));
  format[16] = 0xF8;
  format[17] = format[18] = format[19] = 0xFF;
  Reproducer("riff_sound", "format-size-wraps", with(0, format));
}

// Banks of the builder's sounds, each input naming one sound by its offset;
// the reproducers name an offset outside the bank or cut its last sound.
void SoundBanks() {
  auto with = [](tol::u32 offset, tol::u8 options, const orv::tools::RiffBytes& bank) {
    Bytes b{static_cast<tol::u8>(offset >> 24), static_cast<tol::u8>(offset >> 16), static_cast<tol::u8>(offset >> 8),
            static_cast<tol::u8>(offset), options};
    b.insert(b.end(), bank.begin(), bank.end());
    return b;
  };
  const orv::tools::RiffBank bank = orv::tools::BankOf(
      {orv::tools::PcmWaveFile(1, 8000, std::vector<tol::s16>(8, 5)),
       orv::tools::PcmWaveFile(2, 44100, std::vector<tol::s16>(8, 5), 18), orv::tools::AdpcmWaveFile(1, 22050, 64, 1),
       orv::tools::XwmaFile(2, 48000, 6000, 64, 2, 4096), orv::tools::Xma2WaveFile(2, 48000, 128, 64, 1)},
      8);
  const char* names[] = {"pcm", "pcm-stereo", "adpcm", "xwma", "xma2"};
  for (size_t i = 0; i < bank.offsets.size(); ++i) {
    Seed("sound_bank", names[i], with(bank.offsets[i], 0, bank.bytes));
  }
  Seed("sound_bank", "xwma-streamed", with(bank.offsets[3], 1, bank.bytes));
  Reproducer("sound_bank", "offset-at-the-end", with(static_cast<tol::u32>(bank.bytes.size()), 0, bank.bytes));
  Reproducer("sound_bank", "negative-offset", with(0xFFFFFFFC, 0, bank.bytes));
  orv::tools::RiffBytes cut(bank.bytes.begin(), bank.bytes.end() - 10);
  Reproducer("sound_bank", "last-sound-cut", with(bank.offsets.back(), 0, cut));
}

void SoundImages() {
  const u32 format_type = NameId(kWaveFormatClassName);
  auto with = [](tol::u8 options, const Bytes& record) {
    Bytes b{options};
    b.insert(b.end(), record.begin(), record.end());
    return b;
  };
  Seed("sound_image", "name-and-format", with(0, StoredSoundData(64, 80, format_type, 140)));
  Seed("sound_image", "restored-header", with(1, StoredSoundData(64, 80, format_type, 140)));
  Seed("sound_image", "bare", with(0, StoredSoundData(0, 0, 0, 60)));
  Reproducer("sound_image", "format-of-no-class", with(0, StoredSoundData(0, 80, 0x0BADC1A5, 140)));
  Reproducer("sound_image", "format-past-the-end", with(0, StoredSoundData(0, 120, format_type, 140)));
  Reproducer("sound_image", "name-past-the-end", with(0, StoredSoundData(0x7FFFFFF0, 0, 0, 60)));
  Reproducer("sound_image", "cut-record", with(0, StoredSoundData(0, 0, 0, 30)));
}

// Groups as a data file stores them, and damaged ones: counts that do not
// match the chain, nodes and records past the end or misaligned, a loop.
void ObjectGroups() {
  using orv::testing::StoredGroup;
  auto with = [](tol::u8 options, const StoredGroup& group) {
    Bytes b{options};
    const Bytes stored = orv::testing::StoredGroupBytes(group);
    b.insert(b.end(), stored.begin(), stored.end());
    return b;
  };
  Seed("object_group", "two-members", with(0, StoredGroup{}));
  Seed("object_group", "empty", with(0, StoredGroup{.count = 0, .nodes = {0, 0}, .size = 212}));
  Reproducer("object_group", "count-past-the-block", with(0, StoredGroup{.count = 0x10000000}));
  Reproducer("object_group", "chain-shorter-than-count", with(0, StoredGroup{.count = 3}));
  Reproducer("object_group", "chain-longer-than-count", with(0, StoredGroup{.count = 1}));
  Reproducer("object_group", "node-past-the-end", with(0, StoredGroup{.nodes = {212, 312}}));
  Reproducer("object_group", "record-past-the-end", with(0, StoredGroup{.entries = {228, 300}}));
  Reproducer("object_group", "record-misaligned", with(0, StoredGroup{.entries = {229, 272}}));
  Reproducer("object_group", "chain-loop", with(0, StoredGroup{.lastNext = 212}));
  Reproducer("object_group", "head-outside", with(0, StoredGroup{.head = 0x10000}));
  Reproducer("object_group", "absolute-words", with(1, StoredGroup{}));
  Reproducer("object_group", "cut-record", with(0, StoredGroup{.size = 150}));
}

// Sound definition documents from the document builder, each malformed
// kind of it, and reverb preset documents for the two preset readers; the
// first byte chooses the reader.
void SoundDefinitions() {
  auto with = [](tol::u8 selector, const std::string& text) {
    Bytes b{selector};
    b.insert(b.end(), text.begin(), text.end());
    return b;
  };
  using orv::tools::Damage;
  orv::tools::SoundDocument document = orv::tools::SampleSoundDocument();
  Seed("sound_definition", "sample", with(0, orv::tools::BuildSoundDefinition(document)));
  const std::pair<const char*, Damage> damages[] = {{"no-declaration", Damage::kNoDeclaration},
                                                    {"refused-encoding", Damage::kRefusedEncoding},
                                                    {"unclosed-root", Damage::kUnclosedRoot},
                                                    {"unclosed-last", Damage::kUnclosedLast},
                                                    {"unquoted-value", Damage::kUnquotedValue},
                                                    {"too-deep", Damage::kTooDeep},
                                                    {"long-name", Damage::kLongName}};
  for (const auto& [name, damage] : damages) {
    document.damage = damage;
    Seed("sound_definition", name, with(0, orv::tools::BuildSoundDefinition(document)));
  }
  // Edge values: nine points, five curve points, saturating channels.
  orv::tools::SoundDocument edges = orv::tools::SampleSoundDocument();
  edges.pointTables[0].points.assign(9, {"1", "2", "3", "4"});
  edges.groups[0].curves[0].points.assign(5, {"100", "0.5"});
  edges.sounds[0].channels.push_back({"Volume", "1", "nan", "1e39"});
  edges.groups[0].mode = "Blend";
  edges.groups[0].settings = {{"Selector", "-1"}, {"First", "1e400"}};
  // A voice count negative in 16 bits, a fade entry's time past 32 bits.
  edges.voicePools[0].voices = "-32768";
  edges.fadeSets[0].entries[0].time = "99999999999";
  Seed("sound_definition", "edges", with(0, orv::tools::BuildSoundDefinition(edges)));
  const std::vector<orv::reverb::PresetSpec> presets = {
      {"Hall", {{"DecayTime", "1.5"}, {"WetDryMix", "50"}, {"ReflectionsDelay", "-1"}}},
      {std::nullopt, {{"Density", "100"}}},
      {"Cave", {{"RoomFilterFrequency", "1e39"}, {"RearDelay", "300"}}}};
  Seed("sound_definition", "reverb-presets", with(1, orv::reverb::PresetDocument(presets)));
  Seed("sound_definition", "mix-presets", with(2, orv::reverb::PresetDocument(presets)));
  std::vector<orv::reverb::PresetSpec> many(14, {"Room", {}});
  for (auto& p : many) p.parameters.assign(26, {"Density", "1"});
  Seed("sound_definition", "too-many-presets", with(1, orv::reverb::PresetDocument(many)));
}

void Texts() {
  int n = 0;
  for (const char* text : kEntryTables) {
    const std::string_view body = text;
    Seed("definition_text", fmt::format("entry-table{}", ++n),
         TextBytes(body.starts_with("<?xml") ? std::string(body) : orv::testing::DefinitionDeclaration() + text));
  }
  DefinitionTexts();
  FrameworkRecords();
  SoundRecordBlocks();
  DefinitionImages();
  SoundImages();
  ObjectGroups();
  RiffSounds();
  SoundBanks();
  SoundDefinitions();
  n = 0;
  for (const char* text : kConfigs) {
    Seed("config_file", fmt::format("config{}", ++n), TextBytes(text));
  }
}

// Level files of every version with pieces of every kind: beams, a ring
// with five satellites, switches and their props, a gate, a timed piece and
// a two-cell decoration; and one of each damage the builder makes.
void LevelFiles() {
  using orv::testing::LevelFault;
  using orv::testing::LevelFileBuilder;
  using orv::testing::LevelRecord;
  const auto piece = [](tol::u32 kind, tol::u8 row, tol::u8 column) {
    LevelRecord r;
    r.kind = kind;
    r.row = row;
    r.column = column;
    r.angle = 0.5f;
    r.param = kind;
    r.amount = 100;
    return r;
  };
  const auto fill = [&](LevelFileBuilder& file) {
    file.Limits(1, 2, 3).Timings(300, 400);
    for (const tol::u32 kind : {0u, 1u, 12u, 2u}) {
      file.Add(piece(kind, 0, static_cast<tol::u8>(kind)));
    }
    file.Add(piece(7, 5, 5));
    for (tol::u8 k = 0; k < 5; ++k) {
      file.Add(piece(8, 6, k));
    }
    LevelRecord sw = piece(5, 2, 2);
    sw.extra = {20, 30, 0, 0, 0, 0};
    LevelRecord prop = piece(3, 1, 1);
    prop.targetRow = 2;
    prop.targetColumn = 2;
    LevelRecord decoration = piece(11, 3, 3);
    decoration.extra = {3, 4, 0, 0, 0, 0};
    decoration.targetRow = 7;
    decoration.targetColumn = 7;
    LevelRecord gate = piece(9, 8, 8);
    gate.extra = {1, 2, 3, 4, 5, 6};
    file.Add(sw).Add(prop).Add(decoration).Add(piece(14, 7, 7)).Add(gate).Add(piece(10, 9, 9));
  };
  for (tol::u16 version = 2; version <= 7; ++version) {
    LevelFileBuilder file(version);
    fill(file);
    Seed("level_file", fmt::format("version{}", version), file.BoardSize(version % 2 == 0 ? 10 : 12).Build());
  }
  LevelFileBuilder one_word(7);
  Seed("level_file", "one-word-extra", one_word.ExtraWords({600}).Add(piece(2, 1, 1)).Build());
  const std::pair<LevelFault, const char*> faults[] = {
      {LevelFault::kCutHeader, "cut-header"},        {LevelFault::kVersionOne, "version1"},
      {LevelFault::kExtraPastEnd, "extra-past-end"}, {LevelFault::kRecordsPastEnd, "records-past-end"},
      {LevelFault::kCountWraps, "count-wraps"},      {LevelFault::kShortRecords, "short-records"},
  };
  for (const auto& [fault, name] : faults) {
    LevelFileBuilder file(5);
    fill(file);
    Seed("level_file", name, file.Break(fault).Build());
  }
  // Mended: a record count whose product with the record length wraps 32
  // bits, and version-4 records too short for the kind-9 values, both read
  // past the file before the checks were whole.
  LevelFileBuilder wraps(4);
  fill(wraps);
  Reproducer("level_file", "count-times-length-wraps", wraps.Break(LevelFault::kCountWraps).Build());
  LevelFileBuilder short_records(4);
  fill(short_records);
  Reproducer("level_file", "records-shorter-than-kind-9-reads", short_records.Break(LevelFault::kShortRecords).Build());
}

// World files: an empty grid, and one with a node of every class the file
// can name, goals, links and class data.
void WorldFiles() {
  using orv::testing::WorldFileFields;
  using orv::testing::WorldNodeRecord;
  using orv::testing::WorldWords;
  WorldFileFields empty;
  empty.linkCapacity = 0;
  Seed("world_file", "empty", orv::testing::WorldFile(empty));

  WorldFileFields full;
  full.columns = 6;
  full.rows = 4;
  full.margins[0] = 1;
  full.margins[2] = 1;
  full.goals = {3, 10};
  full.extras = {0x42};
  full.cellFlags = {0x10, 0, 0x20, 0, 0, 0, 0, 0x01};
  full.exitMasks = {0, 0x08, 0x09};
  full.entryMasks = {0x08, 0x01};
  full.routeStates = {0x08, 0x14, 0x62};
  full.linkCapacity = 2;
  Bytes kind3 = {1, 1};
  const Bytes words = WorldWords({1, 2, 3, 4, 5, 6, 7, 8, 9});
  kind3.insert(kind3.end(), words.begin(), words.end());
  full.nodes = {
      WorldNodeRecord{0, 0, 3, 1, 0, "marker", {1}},
      WorldNodeRecord{0, 0, 9, 2, 4, "", {0}},
      WorldNodeRecord{1, 0, 0, 1, 1, "linked", {1}},
      WorldNodeRecord{1, 2, 6, 0, 2, "gauge", WorldWords({0x3F000000, 0x40000000, 0x3E800000})},
      WorldNodeRecord{1, 5, 0, 3, 2, "typed", {}},
      WorldNodeRecord{2, 0x00, 3, 1, 3, "p0", {1}},
      WorldNodeRecord{2, 0x05, 3, 2, 3, "p1", {1}},
      WorldNodeRecord{2, 0x08, 3, 0, 5, "p2", {0}},
      WorldNodeRecord{2, 0x0D, 3, 2, 5, "p3", kind3},
  };
  full.timeLimit = 90;
  full.settingWords[2] = 0x42C80000;
  full.pairBytes[0] = 1;
  full.pairBytes[3] = 2;
  Seed("world_file", "every-class", orv::testing::WorldFile(full));
}

// --- registration tables

// Two model files whose render resources the resource builder makes.
orv::testing::ModelTableBuilder BuiltModelTable() {
  orv::testing::RenderResourceBuilder crates;
  crates.AddNode({.firstChild = 1, .fixupTable = true}).AddNode({}).Cameras(1).Controller(0x10).Parameters({1, 2});
  crates.ResourceFixupTable(true);
  orv::testing::RenderResourceBuilder lamps;
  lamps.AddNode({}).AddUv({0.5f, 0.25f, 1.0f, 2.0f, 3.0f}).AddCollisionMesh({.node = 0, .triangles = {{}}});
  lamps.Drawables(2).Emitters(1);
  orv::testing::ModelTableBuilder table;
  table.Add(NameId("crates"), "crates", crates).Add(NameId("lamps"), "lamps", lamps);
  return table;
}

// A count, then 16-byte entries {identifier, unused, instance list, data offset}.
Bytes RegistrationTable(tol::u32 count, const std::vector<std::array<tol::u32, 4>>& entries) {
  Bytes b(4 + 16 * entries.size());
  Put32(b, 0, count);
  for (size_t i = 0; i < entries.size(); ++i) {
    for (size_t k = 0; k < 4; ++k) Put32(b, 4 + 16 * i + 4 * k, entries[i][k]);
  }
  return b;
}

void RegistrationTables() {
  const std::vector<std::array<tol::u32, 4>> three = {
      {NameId("first"), 0, 0, 0}, {NameId("second"), 0, 0, 0x40}, {NameId("first"), 0, 0, 0x80}};
  Seed("registration_table", "three-entries", RegistrationTable(3, three));
  Seed("registration_table", "empty", RegistrationTable(0, {}));
  // Counts that the block cannot hold: one past it, and one whose size
  // wraps in 32 bits. Both are refused whole.
  Reproducer("registration_table", "count-past-the-block", RegistrationTable(4, three));
  Reproducer("registration_table", "size-wraps-32-bits", RegistrationTable(0x10000000, three));
  // Model files from the resource builder, which the registration fixes up.
  Seed("registration_table", "two-model-files", BuiltModelTable().Stored());
  // An object word naming a model file whose head runs past the block: the
  // entry stays registered with no object.
  Bytes cut = BuiltModelTable().Stored();
  Put32(cut, 4 + 8, static_cast<tol::u32>(cut.size()) - 16);
  Reproducer("registration_table", "model-file-past-the-block", cut);
}

// A kind-2 file: a table of model files with no lists (each one's last
// record right behind its head), their names after each, every word an
// offset from the file's start or, inside a model file, from its own.
Bytes ModelTable(const std::vector<std::string>& names) {
  Bytes b(4 + 16 * names.size());
  Put32(b, 0, static_cast<tol::u32>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    const tol::u32 file = static_cast<tol::u32>(b.size());
    b.resize(file + 0x28 + 24, 0);
    Put32(b, 4 + 16 * i, NameId(names[i]));
    Put32(b, 4 + 16 * i + 8, file);
    Put32(b, file + 0x24, 0x28);
    Put32(b, file + 0x28 + 8, 0x30);
    Put32(b, file + 0x28 + 20, 0x34);
    Put32(b, 4 + 16 * i + 4, static_cast<tol::u32>(b.size()));
    b.insert(b.end(), names[i].begin(), names[i].end());
    b.resize((b.size() + 4) & ~size_t{3}, 0);
  }
  return b;
}

// A model file alone: its main block's size, the block, its data.
Bytes ModelFileInput(const Bytes& main, const Bytes& data) {
  orv::testing::ByteWriter out;
  out.U32(static_cast<tol::u32>(main.size())).Bytes(main).Bytes(data);
  return out.bytes();
}

void ModelFiles() {
  const orv::testing::ModelTableBuilder table = BuiltModelTable();
  table.Stored();
  for (tol::u32 i = 0; i < 2; ++i) {
    Seed("model_file", i == 0 ? "crates" : "lamps", ModelFileInput(table.StoredModel(i), table.ModelData(i)));
  }
  // A model of two resources that draw, their data behind.
  orv::testing::RenderResourceBuilder::Mesh mesh;
  mesh.vertices = {{.position = {0, 0, 0}}, {.position = {1, 0, 0}}, {.position = {0, 1, 0}}};
  mesh.indices = {0, 1, 2};
  orv::testing::RenderResourceBuilder first, second;
  first.AddNode({.flags = 0x0008, .mesh = mesh}).Cameras(1);
  second.AddNode({.firstChild = 1, .flags = 0x0008, .mesh = mesh}).AddNode({}).Controller(0x10);
  orv::testing::ModelTableBuilder drawing;
  drawing.Add(NameId("drawing"), "drawing", std::vector<orv::testing::RenderResourceBuilder>{first, second});
  drawing.Stored();
  Seed("model_file", "two-resources-that-draw", ModelFileInput(drawing.StoredModel(0), drawing.ModelData(0)));
  // The crates' resource with its camera list at offset 0: its entries were
  // the file's own resource count and list word, relocated before the
  // file's loop read them again.
  Bytes camera_on_head = table.StoredModel(0);
  Put32(camera_on_head, orv::testing::ModelTableBuilder::kResource + 0x34, 0);
  Reproducer("model_file", "camera-list-on-the-file-head", ModelFileInput(camera_on_head, table.ModelData(0)));
}

void ModelTables() {
  Seed("model_table", "two-model-files", ModelTable({"first", "second"}));
  Seed("model_table", "empty", ModelTable({}));
  Seed("model_table", "built-model-files", BuiltModelTable().Stored());
  Seed("model_table", "a-world-file", Bytes{'T', 'u', 'r', 'D', 0, 0, 0, 0, 'E', 'O', 'F', 'M'});
}

// A 0x400-byte resource with a definition at its start: the given offsets
// at +204 (item count) through +232, the items and blocks behind them.
Bytes MeshResource(const std::array<tol::u32, 8>& words) {
  Bytes b(0x400);
  for (size_t k = 0; k < words.size(); ++k) Put32(b, 204 + 4 * k, words[k]);
  for (tol::u32 i = 0; i < 4; ++i) {
    Put32(b, 0x100 + 32 * i + 4, 5);                           // kind 5
    Put32(b, 0x100 + 32 * i + 12, 0x3F800000 + i * 0x100000);  // values from 1.0
  }
  Put32(b, 0x200, 17);
  Put32(b, 0x210, 16);
  Put32(b, 0x220, 0x40);
  Put32(b, 0x304, 0x20);  // the part's data word
  return b;
}

void MeshDefinitions() {
  Seed("mesh_definition", "every-field", MeshResource({4, 0x100, 0x200, 0x210, 0x220, 0x240, 0x250, 0x300}));
  Seed("mesh_definition", "part-without-batch", MeshResource({0, 0, 0, 0, 0, 0, 0, 0x300}));
  Seed("mesh_definition", "nothing", MeshResource({0, 0, 0, 0, 0, 0, 0, 0}));
  // Offsets past the resource's block, a block word straddling its end, a
  // count whose items run past it and a batch that does not fit: each is
  // stored as absent.
  Reproducer("mesh_definition", "offsets-past-the-block",
             MeshResource({4, 0x100000, 0xFFFFFFF0, 0x3FE, 0x220, 0x7FFFFFF0, 0x3A0, 0x300}));
  Reproducer("mesh_definition", "items-past-the-block", MeshResource({0x7FFFFFFF, 0x100, 0, 0, 0, 0, 0, 0}));
  // Offsets inside the block but off the alignment of what is read there: a
  // part at 0x7F with no batch (its data word at 0x83), an item array at an
  // odd offset, a batch on 8 bytes.
  Reproducer("mesh_definition", "part-at-0x7F-without-batch", MeshResource({0, 0, 0, 0, 0, 0, 0, 0x7F}));
  Reproducer("mesh_definition", "items-at-an-odd-offset", MeshResource({4, 0x101, 0, 0, 0, 0, 0, 0}));
  Reproducer("mesh_definition", "batch-on-8-bytes", MeshResource({0, 0, 0, 0, 0, 0, 0x248, 0}));
  // The batch's material followed where it leads: a texture list and a
  // stage outside the block (32 words, each stage's +4), an input list and
  // a float table it counts but does not hold, and a material laid over
  // the definition, whose relocation moved the definition's part word out
  // of the block.
  auto with = [](Bytes b, std::initializer_list<std::pair<tol::u32, tol::u32>> words) {
    for (const auto& [at, value] : words) Put32(b, at, value);
    return b;
  };
  const Bytes batch_at_0x340 = MeshResource({0, 0, 0, 0, 0, 0, 0x340, 0});
  Reproducer("mesh_definition", "texture-list-past-the-block",
             with(batch_at_0x340, {{0x340 + 116, 32}, {0x340 + 120, 0x7FFFFF00}}));
  Reproducer("mesh_definition", "texture-stage-past-the-block",
             with(batch_at_0x340, {{0x340 + 116, 1}, {0x340 + 120, 0x3C0}, {0x3C0, 0x7FFFFF00}}));
  Reproducer("mesh_definition", "input-list-missing", with(batch_at_0x340, {{0x340 + 4, 1}, {0x340 + 36, 3}}));
  Reproducer("mesh_definition", "class-float-missing",
             with(batch_at_0x340, {{0x340 + 4, 1}, {0x340 + 36, 1}, {0x340 + 60, 0x3C0}, {0x3C0, 0x00FF6000}}));
  Reproducer("mesh_definition", "material-over-the-definition", MeshResource({0, 0, 0, 0, 0, 0, 0x88, 0x300}));
}

// --- query geometry and material chunks

// A model's query geometry from the fixture builder: stacked triangles, a
// sphere kind, no triangles. The reproducers damage the stored record: a
// count past the block, a count whose triangle bytes wrap 32 bits, arrays
// off their alignment, a record cut short.
void MeshGeometries() {
  using B = orv::testing::MeshGeometryBuilder;
  const auto flat = [](float z, tol::u32 value) { return B::Triangle{{-4, -4, z}, {4, -4, z}, {0, 4, z}, value}; };
  B stacked;
  stacked.Sphere(0, 0, 0, 4).Add(flat(2, 0xA0)).Add(flat(1, 0xA1)).Add(flat(2, 0xA2));
  const Bytes stored = stacked.Stored();
  Seed("mesh_geometry", "stacked", stored);
  B sphere;
  sphere.Kind(1).Sphere(1, 2, 3, 4).Add(flat(0, 1));
  Seed("mesh_geometry", "sphere-kind", sphere.Stored());
  Seed("mesh_geometry", "no-triangles", B().Stored());
  Bytes damaged = stored;
  Put32(damaged, 0x68, 4);
  Reproducer("mesh_geometry", "count-past-the-block", damaged);
  damaged = stored;
  Put32(damaged, 0x68, 0x05555556);
  Reproducer("mesh_geometry", "count-wrapping-32-bits", damaged);
  damaged = stored;
  Put32(damaged, 0x70, stacked.TrianglesOffset() + 4);
  Put32(damaged, 0x6C, 0x82);
  Reproducer("mesh_geometry", "arrays-off-their-alignment", damaged);
  Reproducer("mesh_geometry", "record-cut-short", Bytes(stored.begin(), stored.begin() + 0x70));
}

// A material chunk input: the table's length in floats, the table, then the
// chunk (mode +0, extras +4 and +8, kind +12, bound resource +40, mask +44,
// values +48..+64) and a resource record at +0x50 {+4 offset}.
Bytes MaterialChunk(tol::u32 mode, tol::u32 kind, tol::u32 resource, tol::u32 inner, tol::u32 mask,
                    const std::array<tol::u32, 5>& values) {
  Bytes b = {4};
  for (tol::u32 f : {0x41200000u, 0x41300000u, 0x41400000u, 0x41500000u}) {  // 10, 11, 12, 13
    Bytes word(4);
    Put32(word, 0, f);
    b.insert(b.end(), word.begin(), word.end());
  }
  Bytes chunk(0x60, 0);
  Put32(chunk, 0, mode);
  Put32(chunk, 4, 0x3F000000);
  Put32(chunk, 8, 0x40000000);
  Put32(chunk, 12, kind);
  Put32(chunk, 40, resource);
  Put32(chunk, 44, mask);
  for (tol::u32 k = 0; k < 5; ++k) Put32(chunk, 48 + 4 * k, values[k]);
  Put32(chunk, 0x54, inner);
  b.insert(b.end(), chunk.begin(), chunk.end());
  return b;
}

void MaterialChunks() {
  const tol::u32 fifth = 0x3E4CCCCD;  // 0.2
  Seed("material_chunk", "plain-values", MaterialChunk(0, 0, 0, 0, 0, {0, fifth, fifth, fifth, fifth}));
  Seed("material_chunk", "overridden", MaterialChunk(1, 2, 0, 0, 0x1E, {0, 1, 2, 3, 0}));
  Seed("material_chunk", "bound-resource", MaterialChunk(5, 1, 0x50, 0x58, 0, {}));
  Seed("material_chunk", "falloff-kind-3", MaterialChunk(2, 3, 0, 0, 0, {0, fifth, fifth, fifth, fifth}));
  Reproducer("material_chunk", "resource-past-the-block", MaterialChunk(1, 1, 0x5C, 0, 0, {}));
  Reproducer("material_chunk", "resource-offset-past-the-block", MaterialChunk(1, 1, 0x50, 0x7FFF0000, 0, {}));
  Reproducer("material_chunk", "override-past-the-table",
             MaterialChunk(1, 1, 0, 0, 0x0E, {0, 4, 0x40000000, 0xFFFFFFFF, 0}));
}

// --- sprite sheets

// A sheet block: the pair count, {identifier, definition offset} pairs,
// then 52-byte definitions {key, six corner floats, two words, width,
// height, a word, texture}.
Bytes SpriteSheet(tol::u32 count, tol::u32 width, tol::u32 definitions, tol::u32 texture_of_first) {
  const size_t pairs_end = 4 + 8 * static_cast<size_t>(definitions);
  Bytes b(pairs_end + 52 * static_cast<size_t>(definitions));
  Put32(b, 0, count);
  for (tol::u32 i = 0; i < definitions; ++i) {
    const size_t d = pairs_end + 52 * i;
    Put32(b, 4 + 8 * i, 0x100 + i);
    Put32(b, 8 + 8 * i, static_cast<tol::u32>(d));
    Put32(b, d, 0x100 + i);
    Put32(b, d + 12, 0x3F800000);  // u of corner 1: 1.0
    Put32(b, d + 24, 0x3F800000);  // v of corner 2: 1.0
    Put32(b, d + 36, width);
    Put32(b, d + 40, 64);
    Put32(b, d + 48, i == 0 ? texture_of_first : 0x7E000000 + 0x100 * (i % 2));
  }
  return b;
}

// A scene container from the definition-list builder, laid out in one
// arena of guest memory and written as a flat file with offsets.
using ContainerMaker = std::function<tol::u32(orv::testing::DefinitionListBuilder&)>;
Bytes SceneContainerFile(const ContainerMaker& make) {
  tol::memory::GuestMemory memory;
  tol::memory::SetCurrent(&memory);
  tol::ResetRegisteredState();
  InitGlobalAllocators();
  constexpr tol::u32 kArena = 0x4000;
  const tol::u32 arena = AllocateMemory(kArena);
  tol::memory::Fill(arena, 0, kArena);
  tol::u32 used = 0;
  orv::testing::DefinitionListBuilder builder([&](tol::u32 size) {
    const tol::u32 block = arena + used;
    used += (size + 15) & ~15u;
    return block;
  });
  const tol::u32 container = make(builder);
  // The file is a word of the container's offset, then the arena.
  auto offset = [arena](tol::u32 address) { return address != 0 ? address - arena + 4 : 0u; };
  auto holds = [arena, used](tol::u32 address, tol::u32 bytes) {
    return address >= arena && tol::u64{address} + bytes <= tol::u64{arena} + used;
  };
  orv::testing::ForEachContainerPointer(container, used, holds, [&](tol::u32 word, tol::u32) {
    const tol::u32 address = Load<tol::u32>(word);
    Store<tol::u32>(word, offset(address));
    return address;
  });
  Bytes out(4 + used);
  tol::StoreBigEndian32(out.data(), offset(container));
  for (tol::u32 i = 0; i < used; ++i) {
    out[4 + i] = Load<tol::u8>(arena + i);
  }
  tol::memory::SetCurrent(nullptr);
  return out;
}

void SceneContainers() {
  using B = orv::testing::DefinitionListBuilder;
  Seed("scene_container", "models-bare-and-groups", SceneContainerFile([](B& b) {
         b.Add({.id = 0xA1, .nodes = {B::Node{}}, .animations = {}, .model = true, .name = "ALPHA"});
         b.Add({.id = 0xA2, .nodes = {B::Node{}}, .animations = {}, .model = true, .name = nullptr});
         b.Add({.id = 0xB1, .nodes = {B::Node{}}, .animations = {}, .model = false, .name = nullptr});
         b.AddGroup(0x61, {0xA1, 0xDEAD, 0xB1, 0xA2});
         b.AddGroup(0x62, {0xB1});
         return b.Build();
       }));
  Seed("scene_container", "no-groups", SceneContainerFile([](B& b) {
         b.AddModels({0xA1, 0xA2});
         return b.Build();
       }));
  Seed("scene_container", "empty-group", SceneContainerFile([](B& b) {
         b.AddModels({0xA1});
         b.AddGroup(0x61, {});
         return b.Build();
       }));
  auto named = [] {
    return SceneContainerFile([](B& b) {
      b.Add({.id = 0xA1, .nodes = {B::Node{}}, .animations = {}, .model = true, .name = "ALPHA"});
      b.AddGroup(0x61, {0xA1});
      return b.Build();
    });
  };
  // A node's name text running to the file's end with no terminator.
  Bytes endless = named();
  const auto text = std::search(endless.begin(), endless.end(), std::begin("ALPHA"), std::end("ALPHA") - 1);
  if (text != endless.end()) {
    std::fill(text, endless.end(), static_cast<tol::u8>('A'));
    Reproducer("scene_container", "name-text-without-an-end", endless);
  }
  // The first node of the node array one byte off its word.
  Bytes odd = named();
  const tol::u32 container = Get32(odd, 0);
  const tol::u32 nodes = Get32(odd, container + 4);
  Put32(odd, nodes, Get32(odd, nodes) + 1);
  Reproducer("scene_container", "node-off-its-word", odd);
}

void SpriteSheets() {
  Seed("sprite_sheet", "three-on-two-pages", SpriteSheet(3, 64, 3, 0x7E000000));
  Seed("sprite_sheet", "no-pairs", SpriteSheet(0, 64, 0, 0));
  // A count past the block's pairs (no sprite: the table runs past the
  // block), a texture width of 0 (no inset), and a definition that runs past
  // the block's end (that sprite is left unmade).
  Reproducer("sprite_sheet", "count-past-the-block", SpriteSheet(0x10000000, 64, 2, 0x7E000000));
  // A count whose table size wraps 32 bits.
  Reproducer("sprite_sheet", "count-wrapping-the-table-size", SpriteSheet(0x20000000, 64, 2, 0x7E000000));
  Reproducer("sprite_sheet", "width-zero", SpriteSheet(2, 0, 2, 0x7E000000));
  Bytes past = SpriteSheet(2, 64, 2, 0x7E000000);
  Put32(past, 8, static_cast<tol::u32>(past.size() - 20));
  Reproducer("sprite_sheet", "definition-past-the-block", past);
  // A definition at 0xFF, off its word; and one beyond the block's end, in
  // whatever live block follows it.
  Bytes odd = SpriteSheet(2, 64, 2, 0x7E000000);
  Put32(odd, 8, 0xFF);
  odd.resize(0x200);
  Reproducer("sprite_sheet", "definition-at-0xFF", odd);
  Bytes beyond = SpriteSheet(2, 64, 2, 0x7E000000);
  Put32(beyond, 16, static_cast<tol::u32>(beyond.size()) + 0x40);
  Reproducer("sprite_sheet", "definition-beyond-the-block", beyond);
}

// --- options save images

// A sealed image of `data_size` bytes of a patterned record in a buffer of
// 2048 bytes: {checksum, version, data sum, data size}, then the data.
Bytes SaveImage(tol::u32 version, tol::u32 data_size) {
  Bytes b(2048);
  tol::u32 data_sum = 0;
  for (tol::u32 i = 0; i < 500; i += 4) {
    const tol::u32 word = 0x01020304u * (i / 4 + 1);
    Put32(b, 16 + i, word);
    data_sum += word;
  }
  Put32(b, 4, version);
  Put32(b, 8, data_sum);
  Put32(b, 12, data_size);
  Put32(b, 0, version + data_size + 2 * data_sum);
  return b;
}

void SaveImages() {
  Seed("save_image", "sealed", SaveImage(19, 500));
  // Damage of each kind the checks refuse: an older version, a data size
  // other than the buffer's, a flipped data word and a read one byte short.
  Reproducer("save_image", "version-18", SaveImage(18, 500));
  Reproducer("save_image", "size-499", SaveImage(19, 499));
  Bytes flipped = SaveImage(19, 500);
  flipped[16 + 40] ^= 0x01;
  Reproducer("save_image", "flipped-word", flipped);
  Bytes short_read = SaveImage(19, 500);
  short_read.resize(2047);
  Reproducer("save_image", "read-of-2047-bytes", short_read);
}

// --- node layouts

// The handle's four item kinds (A, the offset kind, C, D), the mode byte
// (0 the whole block, 1 its first element on its own), then the block.
constexpr tol::u32 kLayoutOffsetKind = 0x0FF5E7;

Bytes NodeLayoutInput(const orv::testing::NodeLayoutBlock& block, tol::u8 mode) {
  Bytes b(17);
  Put32(b, 0, 0xA0A0A0A0);
  Put32(b, 4, kLayoutOffsetKind);
  Put32(b, 8, 0xC0C0C0C0);
  Put32(b, 12, 0xD0D0D0D0);
  b[16] = mode;
  b.insert(b.end(), block.bytes.begin(), block.bytes.end());
  return b;
}

orv::testing::NodeLayoutBlock SampleNodeLayout() {
  return orv::testing::BuildNodeLayout({
      {0xE0,
       {{0x01, {{kLayoutOffsetKind, 0x10, 7}, {0xA0A0A0A0, 0x20, 8}, {0x12345678, 0x30, 9}}},
        {NameId("hinge"), {{kLayoutOffsetKind, 0x40, 0}}}}},
      {NameId("DefaultLayoutElement"), {{0x02, {{0xD0D0D0D0, 0x50, 0}}}}},
  });
}

void NodeLayouts() {
  Seed("node_layout", "two-elements", NodeLayoutInput(SampleNodeLayout(), 0));
  Seed("node_layout", "first-element-alone", NodeLayoutInput(SampleNodeLayout(), 1));
  Seed("node_layout", "empty", NodeLayoutInput(orv::testing::BuildNodeLayout({}), 0));
  // A node slot leading to the second element, whose hash reads as no
  // items and whose node count runs far past the block: planned as a node
  // first, it was then skipped as an element.
  {
    orv::testing::NodeLayoutBlock b = SampleNodeLayout();
    b.Patch(b.elementOffsets[1], 0);
    b.Patch(b.NodeCountWord(1), 1000);
    b.Patch(b.NodeSlot(0, 1), b.elementOffsets[1]);
    Reproducer("node_layout", "node-that-is-also-an-element", NodeLayoutInput(b, 0));
  }
  // An element that is its own node: its hash read as an item count.
  {
    orv::testing::NodeLayoutBlock b = SampleNodeLayout();
    b.Patch(b.NodeSlot(0, 1), b.elementOffsets[0]);
    Reproducer("node_layout", "element-that-is-its-own-node", NodeLayoutInput(b, 0));
  }
}

// --- board node transforms

// A piece definition's block: its item (node count +8, record addresses
// +12, offsets +16, rotations +20, each an offset from the block start),
// the 16-byte offsets and rotations, the record addresses and the 12-byte
// node records {parent, _, name}; the target names the root by the kind.
struct TransformNode {
  tol::u16 parent;
  tol::u32 name;
  std::array<float, 4> offset;
  std::array<float, 4> rotation;
};

Bytes NodeTransformBlock(const std::vector<TransformNode>& nodes) {
  const auto n = static_cast<tol::u32>(nodes.size());
  const tol::u32 offsets = 32;
  const tol::u32 rotations = offsets + 16 * n;
  const tol::u32 records = rotations + 16 * n;
  const tol::u32 node_records = records + 4 * n;
  Bytes b(node_records + 12 * n);
  Put32(b, 8, n);
  Put32(b, 16, offsets);
  Put32(b, 20, rotations);
  Put32(b, 12, records);
  for (tol::u32 i = 0; i < n; ++i) {
    for (tol::u32 lane = 0; lane < 4; ++lane) {
      Put32(b, offsets + 16 * i + 4 * lane, std::bit_cast<tol::u32>(nodes[i].offset[lane]));
      Put32(b, rotations + 16 * i + 4 * lane, std::bit_cast<tol::u32>(nodes[i].rotation[lane]));
    }
    const tol::u32 record = node_records + 12 * i;
    Put32(b, records + 4 * i, record);
    b[record] = static_cast<tol::u8>(nodes[i].parent >> 8);
    b[record + 1] = static_cast<tol::u8>(nodes[i].parent);
    Put32(b, record + 8, nodes[i].name);
  }
  return b;
}

void NodeTransforms() {
  const float h = 0.70710677f;
  const std::vector<TransformNode> chain = {
      {0xFFFF, 0xA, {1, 0, 0, 0}, {0, 0, h, h}},
      {2, 0xC, {0, 0, 3, 0}, {0, 0, 0, 1}},
      {0, 0xB, {0, 2, 0, 0}, {h, 0, 0, h}},
  };
  Seed("node_transform", "three-levels", NodeTransformBlock(chain));
  Seed("node_transform", "one-root", NodeTransformBlock({{0xFFFF, 0x1, {1, 2, 3, 0}, {0, 0, 0, 1}}}));
  // Offsets at +0x2D of the item, off the 16 bytes of their vectors.
  {
    Bytes b = NodeTransformBlock(chain);
    Put32(b, 16, 0x2D);
    Reproducer("node_transform", "offsets-at-0x2D", b);
  }
  // Rotations on 8 bytes, read as 16-byte vectors by the quaternion step.
  {
    Bytes b = NodeTransformBlock(chain);
    Put32(b, 20, Get32(b, 20) + 8);
    Reproducer("node_transform", "rotations-on-8-bytes", b);
  }
  // Arrays past the block's end, where other live blocks lie.
  {
    Bytes b = NodeTransformBlock(chain);
    Put32(b, 16, static_cast<tol::u32>(b.size()) + 0x40);
    Put32(b, 12, static_cast<tol::u32>(b.size()) + 0x100);
    Reproducer("node_transform", "arrays-past-the-block", b);
  }
}

// --- animation controllers

// The time, the options byte, then the controller's block as the file
// holds it: the type code in word 0 and the value data as an offset.
void AnimControllers() {
  using orv::testing::AuxTracks;
  using orv::testing::ChannelTracks;
  using orv::testing::ControllerSpec;
  using orv::testing::CurveTrack;
  using orv::testing::MakeTrack;
  using orv::testing::SwitchTrack;
  // The builder writes into guest memory.
  orv::testing::GuestEnvironment guest;
  auto track = [](tol::u32 components, std::vector<tol::u32> times) {
    return MakeTrack(components, std::move(times), 0,
                     [](tol::u32 j, tol::u32 e) { return static_cast<float>(j + e) * 0.25f; });
  };
  const std::pair<CurveEncoding, tol::u32> codes[] = {{CurveEncoding::k16x16, 6},
                                                      {CurveEncoding::k8x16, 7},
                                                      {CurveEncoding::k16xFloat, 8},
                                                      {CurveEncoding::k16x8, 9},
                                                      {CurveEncoding::k8x8, 10}};
  for (const auto& [encoding, code] : codes) {
    ControllerSpec spec;
    spec.encoding = encoding;
    spec.channels.resize(2);
    spec.channels[0].firstVector = track(3, {10, 20});
    spec.channels[0].rotation = track(4, {5});
    spec.channels[0].switchTrack = SwitchTrack{0, {4, 8}};
    spec.channels[1].secondVector = track(3, {7, 7, 9});
    spec.aux.resize(1);
    spec.aux[0].firstPair = track(2, {3});
    spec.aux[0].middleValue = track(1, {3, 4});
    spec.scalars.resize(3);
    spec.scalars[0] = track(1, {2, 3});
    spec.scalars[2] = track(1, {12});
    const tol::u32 at = orv::testing::kScratchStart;
    const orv::testing::BuiltController built = orv::testing::BuildController(spec, at);
    Bytes b(5);
    Put32(b, 0, std::bit_cast<tol::u32>(6.5f));
    b[4] = 0;
    const size_t start = b.size();
    for (tol::u32 a = built.blockStart; a < built.blockEnd; ++a) {
      b.push_back(Load<tol::u8>(a));
    }
    Put32(b, start, code);
    Put32(b, start + 20, built.valueData - built.blockStart);
    Seed("anim_controller", fmt::format("every-track-{}", CurveEncodingName(encoding)), b);
  }
  // The sampled frames and the keyframe classes from a bare header (no
  // channel, the value data just past it), for the campaign to grow; a code
  // of no class is left as stored.
  for (const tol::u32 code : {0u, 1u, 2u, 3u, 4u, 5u}) {
    Bytes b(5 + 24 + 16);
    Put32(b, 0, std::bit_cast<tol::u32>(1.0f));
    Put32(b, 5, code);
    Put32(b, 5 + 20, 24);
    Seed("anim_controller", fmt::format("bare-header-code-{}", code), b);
  }
}

// Datagrams, built from the wire format's tables: messages of every length
// class at its edges, a snapshot packet as a payload, a voice part, only
// voice, nothing at all; a first part longer than the datagram, a payload
// and a length field that pass the end are refused.
void Datagrams() {
  namespace wire = orv::testing::wire;
  const auto bits = [](tol::u32 n) {
    wire::Bits b;
    for (tol::u32 i = 0; i < n; ++i) b.Put(i % 3 == 0, 1);
    return b;
  };
  const Bytes voice = {0x10, 0x20, 0x30, 0x40};
  Seed("datagram", "two-parts", wire::Datagram({{14, bits(9)}, {17, bits(40)}}, voice));
  Seed("datagram", "class-edges",
       wire::Datagram(
           {{1, {}}, {2, bits(15)}, {3, bits(16)}, {4, bits(271)}, {5, bits(272)}, {6, bits(2319)}, {7, bits(2320)}}));
  Seed("datagram", "snapshot",
       wire::Datagram({{34, wire::Snapshot(5, wire::Bits().Put(0xDEADBEEF, 32).Put(0x3FF, 10))}}, voice));
  Seed("datagram", "only-voice", wire::Datagram({}, voice));
  Seed("datagram", "empty", wire::Datagram({}));
  Reproducer("datagram", "first-part-too-long", Bytes{0x00, 0x40, 0x38, 0x90});
  Reproducer("datagram", "payload-past-the-end", Bytes{0x00, 0x02, 0x3B, 0xFF});
  Reproducer("datagram", "length-field-past-the-end", Bytes{0x00, 0x01, 0x3E});
  Reproducer("datagram", "one-byte", Bytes{0x00});
}

// Datagrams one peer's reliable and channel records receive: reliable data
// on a handled and a held channel, a duplicate, a floor, acknowledgement
// groups, channel packets (one repeated) and clear and set records; a
// payload under its sequence number, a held payload past its area, a cut
// group, a cut floor and a cut set record.
void ReliableDatagrams() {
  namespace wire = orv::testing::wire;
  using M = wire::Message;
  const auto data = [](tol::u32 sequence, tol::u32 payload_bits) {
    wire::Bits b;
    b.Put(sequence, 16);
    for (tol::u32 i = 0; i < payload_bits; ++i) b.Put(i % 5 == 1, 1);
    return b;
  };
  Seed("reliable_receive", "data-and-floor",
       wire::Datagram({M{2, data(1, 30)}, M{7, data(2, 560)}, M{2, data(1, 30)}, M{11, wire::Bits().Put(1, 16)}}));
  Seed("reliable_receive", "acknowledgements",
       wire::Datagram({M{12, wire::Bits().Put(0x01, 8).Put(1, 16).Put(12, 16).Put(0x20, 8).Put(3, 16)}}));
  Seed("reliable_receive", "channels",
       wire::Datagram({M{33, wire::Snapshot(4, wire::Bits().Put(0xABCD, 16))},
                       M{33, wire::Snapshot(4, wire::Bits().Put(0xABCD, 16))},
                       M{34, wire::Snapshot(1023, wire::Bits().Put(1, 3))}, M{40, wire::Bits().Put(0b000111, 6)},
                       M{41, wire::Bits().Put(0b010, 3).Put(0x3FF, 10)}}));
  Reproducer("reliable_receive", "under-a-sequence", wire::Datagram({M{3, wire::Bits().Put(5, 15)}}));
  Reproducer("reliable_receive", "held-past-its-area", wire::Datagram({M{8, data(9, 600)}}));
  Reproducer("reliable_receive", "cut-fields",
             wire::Datagram({M{12, wire::Bits().Put(0x11, 8).Put(1, 16).Put(2, 9)}, M{11, wire::Bits().Put(7, 12)},
                             M{41, wire::Bits().Put(1, 3).Put(5, 6)}, M{36, wire::Bits().Put(3, 9)}}));
}

// Datagrams a hosting session receives, after the sender byte (0 a new
// address, 1 a connected peer, 2 a joining one): a join request of status
// 0x01 (8 bits, class 0); peer information of eight identity bytes (64 bits,
// class 1); a list of two identifiers; a leave; a join request whose status
// byte is cut short.
void SessionDatagrams() {
  Seed("session_receive", "join-request", Bytes{0x00, 0x00, 0x03, 0x38, 0x80, 0x10});
  Seed("session_receive", "peer-info",
       Bytes{0x02, 0x00, 0x0A, 0x41, 0x30, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  Seed("session_receive", "peer-ids", Bytes{0x01, 0x00, 0x06, 0x45, 0x10, 0x00, 0x20, 0x00, 0x24});
  Seed("session_receive", "leave", Bytes{0x01, 0x00, 0x02, 0x50, 0x00});
  Reproducer("session_receive", "join-request-cut-short", Bytes{0x00, 0x00, 0x02, 0x38, 0x80});

  // To the client, from its host (0x81) or another machine (0x82): a join
  // answer, an introduction, a disconnect, a peer list and a session state
  // under their keys, and a peer list that names more than thirteen.
  namespace wire = orv::testing::wire;
  const auto to_client = [](tol::u8 sender, const std::vector<wire::Message>& messages) {
    Bytes b{sender};
    const std::vector<tol::u8> datagram = wire::Datagram(messages);
    b.insert(b.end(), datagram.begin(), datagram.end());
    return b;
  };
  Seed("session_receive", "client-join-answer",
       to_client(0x81, {{15, wire::Bits().Put(0x10C, 16).Put(3, 8).Put(0x104, 16).Append(wire::StatusRecord(0, 1))}}));
  wire::Bits address;
  for (tol::u32 i = 0; i < 36; ++i) address.Put(0x30 + i, 8);
  Seed("session_receive", "client-introduction",
       to_client(0x81, {{18, wire::Bits().Put(0x0F0, 16).Append(address).Append(wire::StatusRecord(0, 1))}}));
  Seed("session_receive", "client-disconnect", to_client(0x81, {{21, wire::Bits().Put(3, 3)}}));
  Seed("session_receive", "client-peer-list",
       to_client(0x81,
                 {{32, wire::Snapshot(1, wire::Bits().Put(0x108, 16).Put(0x104, 16).Put(0x100, 16).Put(0xF0, 16))}}));
  wire::Bits state = wire::Bits().Put(2, 8).Put(2, 8);
  for (tol::u32 i = 0; i < 31; ++i) state.Put(0x41 + i, 8);
  Seed("session_receive", "client-session-state", to_client(0x81, {{33, wire::Snapshot(1, state)}}));
  wire::Bits many;
  for (tol::u32 id = 0xFFFC; id > 0xFF00; id -= 4) many.Put(id, 16);
  Seed("session_receive", "client-long-peer-list", to_client(0x81, {{32, wire::Snapshot(2, many)}}));
  Seed("session_receive", "client-forged-answer",
       to_client(0x82, {{15, wire::Bits().Put(0x10C, 16)}, {21, wire::Bits().Put(1, 3)}}));
}

// Message 37 after the byte that picks the machine, the sender and the
// service's state: a description and a ready message from the host, a
// description from another peer, a description cut short.
void PeerMessage() {
  namespace wire = orv::testing::wire;
  const auto with = [](tol::u8 setup, const wire::Bits& bits) {
    Bytes b{setup};
    const std::vector<tol::u8> body = bits.Bytes();
    b.insert(b.end(), body.begin(), body.end());
    return b;
  };
  const tol::u8 client = 0x80, other = 0x04, waiting = 0 << 3, ready = 6 << 3;
  wire::Bits description;
  description.Put(0, 8);
  for (tol::u32 i = 0; i < 60; ++i) description.Put(0xA0 + i, 8);
  description.Put(0x01020304, 32).Put(0x05060708, 32).Put(0x01D9, 32).Put(0x1234, 32);
  Seed("peer_message", "description", with(client | waiting, description));
  Seed("peer_message", "ready", with(client | ready, wire::Bits().Put(1, 8)));
  Seed("peer_message", "ready-on-host", with(ready, wire::Bits().Put(1, 8)));
  Reproducer("peer_message", "description-from-another-peer", with(client | other | waiting, description));
  Reproducer("peer_message", "description-cut-short",
             with(client | waiting, wire::Bits().Put(0, 8).Put(0xA0, 8).Put(0xA1, 8)));
}

// Payloads to the session's state machine and statistics exchange, after
// the byte that picks the machine, the reader, the sender and the phase:
// member lists, turn and finish messages, turn and finish reports, two
// statistics records; a list of fifteen, a report and records cut short.
void SessionControl() {
  namespace wire = orv::testing::wire;
  const auto with = [](tol::u8 setup, const wire::Bits& bits) {
    Bytes b{setup};
    const std::vector<tol::u8> body = bits.Bytes();
    b.insert(b.end(), body.begin(), body.end());
    return b;
  };
  const tol::u8 client = 0x80, phase1 = 0 << 3, phase4 = 3 << 3, phase5 = 4 << 3;
  Seed("session_control", "member-list",
       with(client | phase1, wire::Bits()
                                 .Put(1, 2)
                                 .Put(1, 1)
                                 .Put(1, 1)
                                 .Put(3, 4)
                                 .Put(0x1234, 16)
                                 .Put(0x100, 16)
                                 .Put(0x104, 16)
                                 .Put(0x108, 16)));
  Seed("session_control", "pending-list",
       with(client | phase4,
            wire::Bits().Put(1, 2).Put(1, 1).Put(0, 1).Put(2, 4).Put(0x55AA, 16).Put(0x100, 16).Put(0x104, 16)));
  Seed("session_control", "turn", with(client | phase4, wire::Bits().Put(2, 2).Put(1, 1)));
  Seed("session_control", "finish", with(client | phase5, wire::Bits().Put(3, 2).Put(1, 1).Put(0xABCDEF, 24)));
  Seed("session_control", "turn-report",
       with(0x01 | phase4, wire::Bits().Put(5, 10).Put(0, 1).Put(1, 1).Put(9, 8).Put(0, 1)));
  Seed("session_control", "finish-report", with(0x01 | phase5, wire::Bits().Put(6, 10).Put(1, 1).Put(0xF, 4)));
  wire::Bits records;
  for (tol::u32 i = 0; i < 2; ++i)
    records.Put(i, 8).Put(3 + i, 32).Put(5, 32).Put(7, 32).Put(0x01D9, 32).Put(0x1234, 32);
  Seed("session_control", "statistics", with(0x02, records));
  Reproducer(
      "session_control", "fifteen-members",
      with(client | phase1, wire::Bits().Put(1, 2).Put(1, 1).Put(0, 1).Put(15, 4).Put(0x1234, 16).Put(0x100, 16)));
  Reproducer(
      "session_control", "list-from-another-peer",
      with(client | 0x04 | phase4, wire::Bits().Put(1, 2).Put(1, 1).Put(0, 1).Put(1, 4).Put(1, 16).Put(0x108, 16)));
  Reproducer("session_control", "report-cut-short", with(0x01 | phase4, wire::Bits().Put(5, 10).Put(0, 1).Put(1, 1)));
  Reproducer("session_control", "statistics-cut-short", with(0x02, wire::Bits().Put(0, 8).Put(3, 32).Put(5, 32)));
  Reproducer("session_control", "statistics-index-far",
             with(0x02, wire::Bits().Put(250, 8).Put(3, 32).Put(5, 32).Put(7, 32).Put(0, 32).Put(0, 32)));
}

// What a machine says about itself, after the byte that sets the record
// up (bits 0-1 the session identifier's kind, bits 2-3 the remote talkers):
// a status record and player information, a link-status record, a voice
// part and voice flag bytes; a claimed third player, records cut short and
// a voice part that is not whole bytes.
void PeerRecords() {
  namespace wire = orv::testing::wire;
  const auto with = [](tol::u8 setup, const wire::Bits& bits) {
    Bytes b{setup};
    const std::vector<tol::u8> body = bits.Bytes();
    b.insert(b.end(), body.begin(), body.end());
    return b;
  };
  const std::vector<wire::PlayerRecord> two = {{"Ann", 1, 0x0009000000000001ull, 0x8000000400000000ull, 3, 9},
                                               {"Bob", 2, 0x0049000000000002ull, 0, 0, 0}};
  std::array<tol::u8, 10> entry{};
  entry.fill(0x3C);
  Seed("peer_records", "status-and-players", with(0x00, wire::StatusRecord(2, 2).Append(wire::PlayerInformation(two))));
  Seed("peer_records", "identifier-in-status", with(0x02, wire::StatusRecord(3, 1, 0x1122334455667788ull)));
  Seed("peer_records", "identifier-in-players",
       with(0x01, wire::StatusRecord(1, 1).Append(wire::PlayerInformation({two[0]}, 0x99ull))));
  Seed("peer_records", "link-status", with(0x00, wire::LinkStatus(7, true, false, true, two)));
  Seed("peer_records", "voice", with(0x08, wire::VoicePart({{0, {entry, entry}}, {1, {entry}}, {2, {entry}}})));
  Seed("peer_records", "voice-flags", with(0x08, wire::Bits().Put(0x01, 8).Put(0x46, 8).Put(0x07, 8)));

  // A page of three rows (11 to 13 of 30) and a friends page of four rows
  // from row 5, as the readers hold them.
  {
    Bytes stats(1 + 40 + 3 * 80);
    stats[1 + 3] = 3;    // state: done
    stats[1 + 19] = 10;  // page start
    stats[1 + 20] = 10;  // page size
    stats[1 + 28] = 3;   // row count
    stats[1 + 35] = 30;  // total
    for (size_t r = 0; r < 3; ++r) {
      stats[1 + 40 + r * 80 + 3] = static_cast<tol::u8>(11 + r);    // rank
      stats[1 + 40 + r * 80 + 24] = static_cast<tol::u8>('A' + r);  // name
      stats[1 + 40 + r * 80 + 57] = r == 1 ? 0x80 : 0;              // flags
    }
    Seed("stats_reply", "statistics-rows", stats);
    Bytes window(1 + 848 + 9 * 80);
    window[0] = 0x01;
    window[1 + 3] = 2;    // state: done
    window[1 + 17] = 5;   // page start
    window[1 + 18] = 10;  // page size
    window[1 + 28] = 4;   // rows on the page
    window[1 + 31] = 40;  // rows kept
    window[1 + 848 + 6 * 80 + 24] = 'A';
    window[1 + 848 + 6 * 80 + 25] = 'n';
    window[1 + 848 + 6 * 80 + 26] = 'n';
    Seed("stats_reply", "ranked-window", window);
    Bytes huge(1 + 40, 0xFF);  // every count at its largest, the start negative
    huge[0] = 0x01;
    Reproducer("stats_reply", "counts-past-capacity", huge);
  }
  // Replies laid in each reader's buffer (the target's fixed readers), good
  // and broken.
  {
    using orv::testing::ReplyRow;
    using orv::testing::ReplyView;
    using orv::testing::StatsReplyLayout;
    struct Reader {
      const char* name;
      tol::u8 which;
      tol::u32 buffer;
    };
    const Reader readers[] = {{"page", 0, 0x9F000000u + 1128},
                              {"refresh", 1, 0x9F000000u + 1128},
                              {"friends", 2, 0x9F001000u + 8960},
                              {"players", 3, 0x9F009000u + 504}};
    for (const Reader& r : readers) {
      std::vector<ReplyRow> rows;
      for (tol::u32 i = 1; i <= 4; ++i) {
        ReplyRow row;
        row.userId = 0x0009000000000100ull + i;
        row.rank = 10 + i;
        row.rating = 1000 - i;
        row.name = "P" + std::to_string(i);
        row.columns = {{1, 1, i}, {2, 3, 0x4000000000000000ull}, {5, 0xFF, 0}};
        rows.push_back(row);
      }
      ReplyView view;
      view.id = 3;
      view.total = 40;
      view.rows = rows;
      const auto with = [&](const StatsReplyLayout& layout) {
        Bytes b{static_cast<tol::u8>(0x20 | r.which)};
        const std::vector<tol::u8> reply = orv::testing::BuildStatsReply(r.buffer, layout);
        b.insert(b.end(), reply.begin(), reply.end());
        return b;
      };
      StatsReplyLayout good;
      good.views = {view};
      Seed("stats_reply", fmt::format("{}-reply", r.name), with(good));
      StatsReplyLayout rows_out = good;
      rows_out.views[0].rowsReturned = 5000;
      Seed("stats_reply", fmt::format("{}-rows-past-the-buffer", r.name), with(rows_out));
      StatsReplyLayout columns_out = good;
      columns_out.views[0].rows[2].columnPointer = r.buffer - 24;
      Seed("stats_reply", fmt::format("{}-columns-outside", r.name), with(columns_out));
      StatsReplyLayout fewer = good;
      fewer.views[0].rows.resize(1);
      Seed("stats_reply", fmt::format("{}-fewer-rows", r.name), with(fewer));
    }
  }
  {
    // One search result naming a session, with a host-id property.
    Bytes results(1 + 8 + 92 + 24);
    results[0] = 0;
    results[1 + 3] = 1;         // one result
    results[1 + 7] = 8;         // the first record 8 bytes in
    results[1 + 8] = 7;         // its session id
    results[1 + 8 + 79] = 1;    // one property
    results[1 + 8 + 87] = 100;  // 100 bytes in
    results[1 + 100] = 0x20;
    results[1 + 101] = 0x00;
    results[1 + 102] = 0x81;
    results[1 + 103] = 0x07;
    Seed("online_replies", "search-result", results);
    Bytes huge(1 + 8, 0xFF);  // a result count far past the buffer
    huge[0] = 0;
    Reproducer("online_replies", "result-count-past-buffer", huge);
    Bytes batch(1 + 2 + 2 * 196);
    batch[0] = 1;
    batch[2] = 2;  // two records
    batch[3 + 7] = 0x51;
    batch[3 + 8] = 'D';
    batch[3 + 196 + 24] = 0x80;  // the second one hidden
    Seed("online_replies", "friends-batch", batch);
    Bytes wild(1 + 2, 0xFF);  // a group and a count past their bounds
    wild[0] = 1;
    Reproducer("online_replies", "friends-count-past-batch", wild);
    Bytes probe(1 + 33);
    probe[0] = 2;
    probe[1 + 17] = 'H';
    probe[1 + 32] = 0x31;
    Seed("online_replies", "probe-host-data", probe);
    Bytes payload(1 + 3, 0xAB);
    payload[0] = 3;
    Seed("online_replies", "short-payload", payload);
  }
  {
    Bytes clip(1 + 1000);
    clip[0] = 0;
    clip[1] = 7;  // game clip 7
    for (size_t i = 2; i < clip.size(); ++i) clip[i] = static_cast<tol::u8>(i * 7);
    Seed("download_result", "game-clip", clip);
    Bytes big(1 + 40, 0x5C);
    big[0] = 2;  // repeated past the buffer
    Seed("download_result", "clip-past-the-buffer", big);
    Bytes laid(1 + 4 + 1 + 20);
    laid[0] = 1;
    laid[1 + 4] = 0x80;  // running, finished with status 0
    laid[1 + 5 + 2] = 0x03;
    laid[1 + 5 + 3] = 0xE8;  // 1000 bytes
    Seed("download_result", "finished-record", laid);
    Bytes wild(1 + 4 + 1 + 20, 0xFF);  // a failure, every flag, a count past the buffer
    wild[0] = 1;
    Reproducer("download_result", "count-past-the-buffer", wild);
  }
  {
    Bytes info(1 + 60);
    info[0] = 0x03;  // awaited, from the expected peer
    for (size_t i = 0; i < 60; ++i) info[1 + i] = static_cast<tol::u8>(0x30 + i);
    Seed("session_info", "handover-information", info);
    Bytes cut(1 + 20, 0x5A);
    cut[0] = 0x13;  // a message that ends early, its last byte cut
    Reproducer("session_info", "information-past-the-message-end", cut);
    Bytes stray(1 + 60, 0x77);
    stray[0] = 0x01;  // awaited, from another peer
    Reproducer("session_info", "information-from-another-peer", stray);
  }
  Reproducer("peer_records", "three-players",
             with(0x00, wire::Bits().Put(0x23, 8).Append(wire::PlayerInformation(two))));
  Reproducer("peer_records", "cut-player", with(0x01, wire::StatusRecord(0, 2).Put(0xAB, 8)));
  Reproducer("peer_records", "voice-not-whole", with(0x04, wire::VoicePart({{0, {entry}}}).Put(0x1F, 5)));
  Reproducer("peer_records", "voice-group-past-the-end", with(0x04, wire::Bits().Put(0x3F, 8).Put(0xFF, 8)));
}

// --- fix-up tables

// A fix-up input: the table's size, the base's offset from the block's
// start, the table, then a block of `block_size` bytes. The types are those
// the target registers: 0x11111111 without a routine, 0xD9A5B2BB and
// 0x7796EBEA recorded, 0x907E8832 leading nowhere.
Bytes FixupInput(const Bytes& table, tol::u32 base_offset, tol::u32 block_size) {
  orv::testing::ByteWriter out;
  out.U32(static_cast<tol::u32>(table.size())).U32(base_offset).Bytes(table).Zeros(block_size);
  return out.bytes();
}

void FixupTables() {
  using orv::testing::FixupTableBuilder;
  FixupTableBuilder three;
  three.Add(0xD9A5B2BB, 0x10).Add(0x11111111, 0x20, 7).Add(0x7796EBEA, 0x3C);
  Seed("resource_fixup", "three-entries", FixupInput(three.Bytes(), 0, 0x40));
  Seed("resource_fixup", "empty", FixupInput(FixupTableBuilder().Bytes(), 0, 0x40));
  Seed("resource_fixup", "routine-leading-nowhere",
       FixupInput(FixupTableBuilder().Add(0x907E8832, 0).Add(0x907E8832, 4).Add(0xD9A5B2BB, 8).Bytes(), 0, 0x40));
  // base + offset wraps at 32 bits back into the block.
  Seed("resource_fixup", "wrapping-offset",
       FixupInput(FixupTableBuilder().Add(0xD9A5B2BB, 0xFFFFFFE0).Bytes(), 0x30, 0x40));
  // Counts past the table, one of them wrapping in 32 bits, and a target
  // straddling the block's end: each refused before anything is written.
  Reproducer("resource_fixup", "count-past-the-table", FixupInput(three.Bytes(4), 0, 0x40));
  Reproducer("resource_fixup", "count-wraps-32-bits", FixupInput(three.Bytes(0x40000000), 0, 0x40));
  Reproducer("resource_fixup", "target-past-the-block",
             FixupInput(FixupTableBuilder(three).Add(0xD9A5B2BB, 0x3E).Bytes(), 0, 0x40));
}

// Render resources: the main block, then a small physical block.
Bytes ResourceInput(const Bytes& main, tol::u32 physical_size = 64) {
  orv::testing::ByteWriter out;
  out.U32(static_cast<tol::u32>(main.size())).Bytes(main).Zeros(physical_size);
  return out.bytes();
}

void PutWord(Bytes& bytes, tol::u32 at, tol::u32 value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<tol::u8>(value >> (24 - 8 * i));
}
void PutHalf(Bytes& bytes, tol::u32 at, tol::u16 value) {
  bytes[at] = static_cast<tol::u8>(value >> 8);
  bytes[at + 1] = static_cast<tol::u8>(value);
}
tol::u32 WordAt(const Bytes& bytes, tol::u32 at) {
  return tol::u32{bytes[at]} << 24 | tol::u32{bytes[at + 1]} << 16 | tol::u32{bytes[at + 2]} << 8 | bytes[at + 3];
}

void RenderResources() {
  using B = orv::testing::RenderResourceBuilder;
  B full;
  full.AddNode({.firstChild = 1, .flags = 0x0008, .fixupTable = true})
      .AddNode({.nextSibling = 2})
      .AddNode({.firstChild = 3, .flags = 0x0010, .levels = {{2.0f, true, 0xFFFF}, {4.0f, false, 3}}})
      .AddNode({.flags = 0x0018, .levels = {{1.0f}}});
  full.AddUv({0.5f, 0.25f, 1.0f, 2.0f, 3.0f});
  B::Triangle triangle;
  triangle.corners = {-5, -5, 0, 5, -5, 0, 0, 8, 0};
  full.AddCollisionMesh({.node = 1, .triangles = {triangle}});
  full.AddCollisionMesh({.node = 3, .kind = 1});
  full.Drawables(2).Cameras(1).Emitters(2).Controller(0x10).Controller(0x20);
  full.Parameters({1, 2, 3});
  full.ResourceFixupTable(true);
  const Bytes stored = full.Stored();
  Seed("render_resource", "every-record", ResourceInput(stored));
  Seed("render_resource", "empty", ResourceInput(B().Stored()));
  B lod;
  lod.AddNode({.flags = 0x0010, .levels = {{1.0f, true, 1}, {5.0f, true, 2}, {9.0f, false, 0xFFFF}}})
      .AddNode({.flags = 0x0008})
      .AddNode({.flags = 0x0008});
  Seed("render_resource", "levels", ResourceInput(lod.Stored()));

  // Damages each refused before a word is written.
  Bytes damaged = stored;
  PutHalf(damaged, full.NodeOffset(2) + 2, 1);
  Reproducer("render_resource", "parent-after-child", ResourceInput(damaged));
  damaged = stored;
  PutWord(damaged, full.NodeOffset(2) + 0x14, 0);
  Reproducer("render_resource", "no-levels", ResourceInput(damaged));
  damaged = stored;
  PutWord(damaged, 0x08, 0x4000);
  Reproducer("render_resource", "node-count-past-the-block", ResourceInput(damaged));
  damaged = stored;
  PutWord(damaged, full.FixupTableOffset(), 0x100000);
  Reproducer("render_resource", "fixup-table-past-the-block", ResourceInput(damaged));
  damaged = stored;
  PutHalf(damaged, full.NodeOffset(0) + 2, 4);
  Reproducer("render_resource", "child-index-n", ResourceInput(damaged));
  // Two node entries naming one record: prepared once.
  damaged = stored;
  const tol::u32 table = WordAt(damaged, 0x0C);
  PutWord(damaged, table + 4, WordAt(damaged, table));
  Reproducer("render_resource", "one-node-twice", ResourceInput(damaged));

  // A resource that draws: two mesh nodes, each a batch over a triangle with
  // its part and mesh, their data in the physical block; a camera following
  // node 1 and an emitter that emits.
  B drawing;
  B::Mesh mesh;
  mesh.vertices = {{.position = {0, 0, 0}}, {.position = {1, 0, 0}}, {.position = {0, 1, 0}}};
  mesh.indices = {0, 1, 2};
  drawing.AddNode({.firstChild = 1, .flags = 0x0008, .mesh = mesh}).AddNode({.flags = 0x0008, .mesh = mesh});
  drawing.CameraDefinitions({{.id = 5, .node = 1, .fieldOfView = 60.0f}}).Emitters(1).Parameters({0});
  Bytes drawn = drawing.Stored();
  const tol::u32 emitter = WordAt(drawn, WordAt(drawn, 0x3C));
  PutWord(drawn, emitter + 240, std::bit_cast<tol::u32>(2.0f));  // its rate
  PutWord(drawn, emitter + 24, 8);                               // its cap
  PutWord(drawn, emitter + 16, std::bit_cast<tol::u32>(1.0f));   // its particles' lifetime
  PutWord(drawn, emitter + 20, std::bit_cast<tol::u32>(1.0f));
  PutWord(drawn, emitter + 80, 0xFFFFFFFFu);  // in the identity's space
  const Bytes physical = drawing.Physical();
  auto drawn_input = [&physical](const Bytes& main) {
    orv::testing::ByteWriter out;
    out.U32(static_cast<tol::u32>(main.size())).Bytes(main).Bytes(physical);
    return out.bytes();
  };
  for (const char* target : {"render_resource", "render_instance"}) {
    Seed(target, "meshes-camera-and-emitter", drawn_input(drawn));
  }
  Seed("render_instance", "every-record", ResourceInput(stored));
  Seed("render_instance", "levels", ResourceInput(lod.Stored()));
  Seed("render_instance", "empty", ResourceInput(B().Stored()));

  // Inputs of the fuzzing round that found the loaders following records
  // they had not checked, each refused now before a word is written (or, for
  // the emitters, updated to an end).
  const auto mesh_node_of = [&drawing, &drawn](tol::u32 node) {
    return WordAt(drawn, drawing.NodeOffset(node) + 0x14);
  };
  const auto batch_entry_of = [&](tol::u32 node) { return WordAt(drawn, mesh_node_of(node) + 0x14); };
  struct Damaged {
    const char* name;
    std::function<void(Bytes&)> apply;
  };
  const Damaged damages[] = {
      // Its one camera entry 5 MiB past the block: instances and their views
      // read the definition there.
      {"camera-definition-past-the-block",
       [&](Bytes& b) { PutWord(b, WordAt(b, 0x34), static_cast<tol::u32>(b.size()) + 0x500000); }},
      // Node 0's mesh node over the resource's header: its relocation
      // rewrote header words, the relocation then refused part-way and the
      // fix-up answered "accepted" with raw offsets left in the header.
      {"mesh-node-over-the-header", [&](Bytes& b) { PutWord(b, drawing.NodeOffset(0) + 0x14, 0x08); }},
      // Node 1's mesh node eight bytes into node 0's: each relocated the
      // other's batch-table words.
      {"mesh-nodes-over-each-other", [&](Bytes& b) { PutWord(b, drawing.NodeOffset(1) + 0x14, mesh_node_of(0) + 8); }},
      // A batch-table entry at an odd offset, bound as a 16-byte record.
      {"batch-at-an-odd-offset", [&](Bytes& b) { PutWord(b, batch_entry_of(0), WordAt(b, batch_entry_of(0)) + 1); }},
      // An emitter whose phase moves by 1e20 or infinitely far a second: a
      // unit step no longer changes the phase.
      {"emitter-phase-rate-1e20", [&](Bytes& b) { PutWord(b, emitter + 156, std::bit_cast<tol::u32>(1e20f)); }},
      {"emitter-phase-rate-infinite",
       [&](Bytes& b) { PutWord(b, emitter + 160, std::bit_cast<tol::u32>(std::numeric_limits<float>::infinity())); }},
  };
  for (const Damaged& d : damages) {
    Bytes b = drawn;
    d.apply(b);
    Reproducer("render_instance", d.name, drawn_input(b));
    Reproducer("render_resource", d.name, drawn_input(b));
  }
  // A header cut short at the block's end: the refused resource's emitter
  // count was read before its refusal was.
  Reproducer("render_instance", "header-cut-short", ResourceInput(Bytes(drawn.begin(), drawn.begin() + 8), 0));
}

}  // namespace

// Named-record tables: a table of two records with float and text values,
// an empty one, and two whose links overlap.
void NamedRecordTables() {
  using orv::testing::RecordTableBuilder;
  const tol::u32 kFloat = NameId("FLOAT");
  const tol::u32 kText = NameId("STRING");
  RecordTableBuilder two;
  two.Record(NameId("PostProcessingParams"), {{.identifier = NameId("DefaultLook"),
                                               .values = {RecordTableBuilder::Float(0x41AE7BF1, kFloat, 0.5f),
                                                          RecordTableBuilder::Text(0x89DF7665, kText, "text")}},
                                              {.identifier = NameId("BrightLook"), .values = {}}});
  two.Record(0x12345678, {{.identifier = 1, .values = {RecordTableBuilder::Float(2, kFloat, 3.0f)}}});
  Seed("record_table", "two-records", two.Build());
  Seed("record_table", "empty", RecordTableBuilder().Build());
  Bytes shared = two.Build();
  // Record 1 leads to record 0's bytes: its sub-records are shared.
  for (int i = 0; i < 4; ++i) {
    shared[RecordTableBuilder::RecordOffsetWord(1) + i] = shared[RecordTableBuilder::RecordOffsetWord(0) + i];
  }
  Seed("record_table", "shared-record", shared);
  Bytes self = RecordTableBuilder().Record(1, {}).Build();
  // The record is the table's own header: its count is the state word.
  for (int i = 0; i < 4; ++i) {
    self[RecordTableBuilder::RecordOffsetWord(0) + i] = 0;
  }
  Seed("record_table", "record-at-the-header", self);
}

// A profile-settings reply: count, the records' offset from the buffer,
// then 40-byte records {source, identifier +16, value +32}.
Bytes ProfileReply(tol::u32 count, tol::u32 records_offset, const std::vector<std::array<tol::u32, 3>>& records) {
  Bytes bytes(8 + 40 * records.size(), 0);
  PutWord(bytes, 0, count);
  PutWord(bytes, 4, records_offset);
  for (size_t i = 0; i < records.size(); ++i) {
    const tol::u32 at = 8 + 40 * static_cast<tol::u32>(i);
    PutWord(bytes, at, records[i][0]);
    PutWord(bytes, at + 16, records[i][1]);
    PutWord(bytes, at + 32, records[i][2]);
  }
  return bytes;
}

void ProfileReplies() {
  Seed("profile_result", "seven-settings",
       ProfileReply(7, 8,
                    {{1, 0x10040005, 3},
                     {1, 0x10040013, 9},
                     {1, 0x10040015, 1},
                     {0, 0x10040026, 1},
                     {1, 0x10040027, 2},
                     {1, 0x10040028, 1},
                     {1, 0x10040029, 0}}));
  Seed("profile_result", "empty", ProfileReply(0, 0, {}));
  Reproducer("profile_result", "count-past-the-buffer", ProfileReply(0x00FFFFFF, 8, {{1, 0x10040005, 3}}));
  Reproducer("profile_result", "records-before-the-buffer", ProfileReply(1, 0xFFFFFF00, {{1, 0x10040005, 3}}));
  Reproducer("profile_result", "difficulty-beyond-the-map", ProfileReply(1, 8, {{1, 0x10040015, 0x80000000}}));
}

// Shader cache files: a pixel file of two records, a vertex file with
// binding words, a record cut inside its code, and a word count whose
// bytes wrap 32 bits.
void ShaderCacheFiles() {
  using orv::tools::ShaderCacheFileBuilder;
  using orv::tools::ShaderCacheKind;
  ShaderCacheFileBuilder pixel(ShaderCacheKind::kPixel);
  pixel.Add({1, 2, 3, 4, 5, 6, 7, 8}, {}, "float4 main() : COLOR { return 0; }");
  pixel.Add({9, 2, 3, 4, 5, 6, 7, 8}, {0x0E}, "float4 main() : COLOR { return 1; }");
  Seed("shader_cache_file", "two-pixel-records", pixel.bytes());
  ShaderCacheFileBuilder vertex(ShaderCacheKind::kVertex);
  vertex.Add({1, 2, 3, 4, 5, 6, 7}, {0x0E, 0x68, 1, 2}, "float4 main() : POSITION { return 0; }");
  Seed("shader_cache_file", "vertex-record", vertex.bytes());
  Bytes cut = pixel.bytes();
  cut.resize(cut.size() - 3);
  Seed("shader_cache_file", "cut-in-the-code", cut);
  ShaderCacheFileBuilder wrap(ShaderCacheKind::kVertex);
  wrap.AddRaw({1, 2, 3, 4, 5, 6, 7}, {}, {0x01});
  Bytes wrapped = wrap.bytes();
  // N = 0x40000001: 4N is 4 in 32 bits.
  wrapped[28] = 0x40;
  wrapped[31] = 0x01;
  Seed("shader_cache_file", "wrapping-word-count", wrapped);
}

// Host shader cache files as the cache writes them, each after its stage
// byte, text length and text: a vertex and a pixel file, one cut short,
// one given with another text.
void HostShaderFiles() {
  const auto input = [](HostShaderStage stage, std::string_view text, const Bytes& file) {
    Bytes in{static_cast<tol::u8>(stage == HostShaderStage::kPixel ? 1 : 0)};
    for (int i = 0; i < 4; ++i) in.push_back(static_cast<tol::u8>(text.size() >> (8 * i)));
    in.insert(in.end(), text.begin(), text.end());
    in.insert(in.end(), file.begin(), file.end());
    return in;
  };
  const std::string_view vertex_text = "float4 main(float4 p : POSITION) : POSITION { return p; }\n";
  const std::string_view pixel_text = "float4 main() : COLOR0 { return 1; }\n";
  const Bytes vertex = HostShaderFileBytes(
      HostShader{HostShaderStage::kVertex, "#version 450\nvoid main() {}\n", ShaderTextHash(vertex_text)}, vertex_text);
  const Bytes pixel = HostShaderFileBytes(
      HostShader{HostShaderStage::kPixel, "#version 450\nvoid main() {}\n", ShaderTextHash(pixel_text)}, pixel_text);
  Seed("host_shader_file", "vertex", input(HostShaderStage::kVertex, vertex_text, vertex));
  Seed("host_shader_file", "pixel", input(HostShaderStage::kPixel, pixel_text, pixel));
  Seed("host_shader_file", "cut-short",
       input(HostShaderStage::kVertex, vertex_text, Bytes(vertex.begin(), vertex.end() - 9)));
  Seed("host_shader_file", "another-text", input(HostShaderStage::kPixel, vertex_text, pixel));
}

// The players' profile file and a package's metadata, as the platform
// writes them, and damaged forms of both.
void UserDataFiles() {
  using orv::testing::UserDataBuilder;
  Seed("profile_file", "default", TextBytes(UserDataBuilder::ProfileText(DefaultProfiles())));
  Seed("profile_file", "rich",
       TextBytes(UserDataBuilder::ProfileText({orv::testing::RichProfile(0x0009000000000002ull, "Ann", 0),
                                               orv::testing::RichProfile(0x0009000000000003ull, "Bo", -1)})));
  Seed("profile_file", "empty", TextBytes(""));
  Reproducer("profile_file", "long-name",
             TextBytes("[[profile]]\nuser_id = \"0009000000000001\"\nname = \"Sixteen chars!!!\"\n"));
  Reproducer("profile_file", "shared-pad",
             TextBytes("[[profile]]\nuser_id = \"0009000000000001\"\nname = \"A\"\npad = 1\n"
                       "[[profile]]\nuser_id = \"0009000000000002\"\nname = \"B\"\npad = 1\n"));
  Seed("content_metadata", "save", TextBytes(UserDataBuilder::MetadataText("Saved game", "Save1")));
  Seed("content_metadata", "wide", TextBytes(UserDataBuilder::MetadataText("Sauvegard\u00e9e \U0001F3CE", "Save 2")));
  Reproducer("content_metadata", "climbing-name",
             TextBytes("display_name = \"x\"\ncontent_type = 1\nfile_name = \"../x\"\n"));
  Reproducer("content_metadata", "wrong-type", TextBytes("display_name = 1\ncontent_type = \"1\"\nfile_name = 2\n"));

  // Packages as the enumeration reads them: a byte of records per batch,
  // then per package its folder byte, its name and its metadata.
  struct Package {
    bool saved;
    std::string name;
    std::string metadata;
  };
  auto packages = [](tol::u8 batch, const std::vector<Package>& list) {
    orv::testing::ByteWriter out;
    out.U8(batch);
    for (const Package& p : list) {
      out.U8(p.saved ? 1 : 0).U8(static_cast<tol::u8>(p.name.size())).Bytes(TextBytes(p.name));
      out.U16(static_cast<tol::u16>(p.metadata.size())).Bytes(TextBytes(p.metadata));
    }
    return out.bytes();
  };
  Seed("content_enumeration", "three-saves-and-another",
       packages(1, {{true, "Save1", UserDataBuilder::MetadataText("First", "Save1")},
                    {true, "Save2", UserDataBuilder::MetadataText("Second", "Save2")},
                    {false, "Other", UserDataBuilder::MetadataText("Other", "Other", 2)},
                    {true, "Save3", UserDataBuilder::MetadataText("Sauvegard\u00e9e", "Save3")}}));
  Seed("content_enumeration", "a-damaged-and-a-misnamed-save",
       packages(3, {{true, "Save1", "display_name = "},
                    {true, "Save2", UserDataBuilder::MetadataText("Second", "Elsewhere")},
                    {true, "Save3", UserDataBuilder::MetadataText("Third", "Save3")}}));
  // A package of the saved-game folder whose metadata says another type:
  // listed with that type, it was then passed over by the title.
  Reproducer("content_enumeration", "saved-game-of-another-type",
             packages(2, {{true, "Save1", UserDataBuilder::MetadataText("Typed", "Save1", 2)},
                          {true, "Save2", UserDataBuilder::MetadataText("Plain", "Save2")}}));
}

// An avatar asset set as the fuzz target reads it: the two buffers with
// their sizes, then the pointer words.
Bytes AvatarInput(const AvatarAssetSet& set) {
  Bytes out;
  auto word = [&](tol::u32 v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<tol::u8>(v >> (24 - 8 * i)));
  };
  word(static_cast<tol::u32>(set.result.size()));
  out.insert(out.end(), set.result.begin(), set.result.end());
  word(static_cast<tol::u32>(set.gpu.size()));
  out.insert(out.end(), set.gpu.begin(), set.gpu.end());
  for (const AvatarAssetSet::Pointer& p : set.pointers) {
    out.push_back(static_cast<tol::u8>((p.inGpu ? 1 : 0) | (p.toGpu ? 2 : 0)));
    out.push_back(static_cast<tol::u8>(p.at >> 8));
    out.push_back(static_cast<tol::u8>(p.at));
  }
  return out;
}

// A main block size, a node count and the node offsets, the main block,
// the data block: the scene-data builder's nodes.
Bytes MeshNodeInput(const orv::testing::SceneDataBuilder& b, const std::vector<int>& nodes, tol::u32 main_size = 0) {
  const Bytes main = b.Stored(0);
  const Bytes data = b.Data();
  Bytes out;
  const auto word = [&out](tol::u32 v) {
    for (tol::u32 i = 0; i < 4; ++i) out.push_back(static_cast<tol::u8>(v >> (24 - 8 * i)));
  };
  word(main_size != 0 ? main_size : static_cast<tol::u32>(main.size()));
  word(static_cast<tol::u32>(nodes.size()));
  for (const int node : nodes) word(b.NodeOffset(node));
  out.insert(out.end(), main.begin(), main.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

void MeshNodes() {
  using orv::testing::SceneDataBuilder;
  SceneDataBuilder b;
  const int part = b.AddPart();
  const int mesh = b.AddMesh();
  const int narrow = b.AddBatch({.part = part, .mesh = mesh, .indexCount = 7});
  const int wide = b.AddBatch({.part = part, .mesh = mesh, .indexCount = 6, .wide = true});
  const int bare = b.AddBatch({.mesh = mesh, .indexCount = 3});
  b.AddNode({.batches = {narrow, -1, wide}, .boneNodes = {2, 0}});
  b.AddNode({.batches = {bare}, .boneNodes = {}});
  Seed("mesh_node", "two-nodes", MeshNodeInput(b, {0, 1}));
  SceneDataBuilder empty;
  empty.AddNode({.batches = {}, .boneNodes = {}});
  Seed("mesh_node", "empty-node", MeshNodeInput(empty, {0}));
  // The same node read twice, and a main block cut short before its batches.
  Reproducer("mesh_node", "node-listed-twice", MeshNodeInput(b, {0, 1, 0}));
  Reproducer("mesh_node", "main-block-cut-short", MeshNodeInput(b, {0, 1}, b.BatchOffset(1)));
  // A batch without indices before two with them: its header, never filled,
  // was relocated all the same and wrote into the next free header's link,
  // which the third batch's header allocation then followed.
  SceneDataBuilder no_indices;
  const int shared_part = no_indices.AddPart();
  const int shared_mesh = no_indices.AddMesh();
  const int none = no_indices.AddBatch({.part = shared_part, .mesh = shared_mesh, .indexCount = 0});
  const int some = no_indices.AddBatch({.part = shared_part, .mesh = shared_mesh, .indexCount = 3});
  const int more = no_indices.AddBatch({.part = shared_part, .mesh = shared_mesh, .indexCount = 6});
  no_indices.AddNode({.batches = {none, some, more}, .boneNodes = {}});
  Reproducer("mesh_node", "batch-without-indices", MeshNodeInput(no_indices, {0}));

  // The walks over the same nodes.
  Seed("mesh_node_walk", "two-nodes", MeshNodeInput(b, {0, 1}));
  Seed("mesh_node_walk", "empty-node", MeshNodeInput(empty, {0}));
  Seed("mesh_node_walk", "shared-part-and-mesh", MeshNodeInput(no_indices, {0}));
  // Nodes lying over each other: each relocated the other's batch-table
  // words, and the walks read past the block or went on for ever.
  for (const char* target : {"mesh_node", "mesh_node_walk"}) {
    Bytes overlapping = MeshNodeInput(b, {0, 1});
    PutWord(overlapping, 12, b.NodeOffset(0) + 8);
    Reproducer(target, "nodes-over-each-other", overlapping);
    // A batch entry at an odd offset, bound as a 16-byte record.
    Bytes odd = MeshNodeInput(b, {0, 1});
    const tol::u32 main_at = 8 + 4 * 2;
    const tol::u32 entry = main_at + WordAt(odd, main_at + b.NodeOffset(0) + 20);
    PutWord(odd, entry, WordAt(odd, entry) + 1);
    Reproducer(target, "batch-at-an-odd-offset", odd);
  }
}

void AvatarAssetSets() {
  using B = orv::testing::AvatarAssetBuilder;
  B full;
  full.Add({.meshes = {{.kind = 0, .parameters = {{22, {1, 2, 3, 4}}, {27, {5, 6, 7, 8}}}}, {.kind = 4}},
            .textures = {{}, {}, {.stride = 64, .images = 3}}})
      .Add({.gate = 0, .meshes = {{.kind = 3}}, .textures = {{}}})
      .AddBone({.position = {1, 2, 3}})
      .AddBone({.rotation = {0, 0.6f, 0, 0.8f}})
      .AddBone({});
  Seed("avatar_assets", "two-components", AvatarInput(full.Build()));
  B small;
  small.Add({.meshes = {{.kind = 2}}}).WithoutSkeleton();
  Seed("avatar_assets", "no-skeleton", AvatarInput(small.Build()));
  Seed("avatar_assets", "empty", AvatarInput(B().Build()));
  // Shapes the check refuses: a kind above 4, a table past the result.
  B kind;
  kind.Add({.meshes = {{.kind = 5}}});
  Seed("avatar_assets", "kind-five", AvatarInput(kind.Build()));
  B outside;
  outside.Add({.meshes = {{}}});
  AvatarAssetSet far = outside.Build();
  far.result[outside.ComponentOffset(0) + 44] = 0x7F;
  Seed("avatar_assets", "mesh-table-outside", AvatarInput(far));
  // A record table off its words (read as words, so refused).
  B shifted;
  shifted.Add({.meshes = {{}}, .textures = {{}}});
  AvatarAssetSet off = shifted.Build();
  off.result[shifted.ComponentOffset(0) + 48 + 3] += 2;
  Reproducer("avatar_assets", "texture-table-off-its-words", AvatarInput(off));
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  g_root = argv[1];
  try {
    // Every target has both folders, empty or not.
    for (const char* target :
         {"xex_image",       "package",           "compressed_read",  "chunk_stream",       "packed_resource",
          "ui_package",      "script_module",     "script_package",   "script_asm",         "definition_text",
          "config_file",     "scene_image",       "world_file",       "registration_table", "model_table",
          "mesh_definition", "save_image",        "datagram",         "session_receive",    "sprite_sheet",
          "node_layout",     "node_transform",    "anim_controller",  "record_table",       "scene_container",
          "peer_records",    "shader_cache_file", "profile_file",     "content_metadata",   "mesh_geometry",
          "material_chunk",  "avatar_assets",     "sound_definition", "mesh_node",          "host_shader_file",
          "render_resource", "render_instance",   "model_file",       "mesh_node_walk",     "content_enumeration"}) {
      fs::create_directories(g_root / "seeds" / target);
      fs::create_directories(g_root / "reproducers" / target);
    }
    ScriptModules();
    ScriptPackages();
    UiData();
    Files();
    Texts();
    Scenes();
    WorldFiles();
    LevelFiles();
    RegistrationTables();
    ModelTables();
    ModelFiles();
    SceneContainers();
    MeshDefinitions();
    MeshGeometries();
    MaterialChunks();
    SaveImages();
    SpriteSheets();
    Datagrams();
    ReliableDatagrams();
    SessionDatagrams();
    PeerRecords();
    SessionControl();
    PeerMessage();
    NodeLayouts();
    NodeTransforms();
    AnimControllers();
    FixupTables();
    RenderResources();
    NamedRecordTables();
    ShaderCacheFiles();
    UserDataFiles();
    ProfileReplies();
    AvatarAssetSets();
    MeshNodes();
    HostShaderFiles();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orv_fuzz_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
