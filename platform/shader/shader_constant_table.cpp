#include "platform/shader/shader_constant_table.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "kit/core/function_table.h"
#include "kit/core/guest_abi.h"
#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/os/process_heap.h"
#include "platform/shader/shader_compiler.h"

namespace {

using tol::s32;
using tol::u32;
using tol::u64;
using tol::u8;

// The longest constant name an upload record keeps.
constexpr u32 kMaxName = 64;

std::mutex g_lock;
u32 g_table = 0;  // the class table, made on first use in each address space
// The uploads are a test's record, kept while the graphics runtime records
// and only the latest of them: the program uploads a few constants every
// draw pass, and a record of them all grew by half a kilobyte a frame.
constexpr size_t kRecordedUploadWindow = 4096;
std::deque<ShaderConstantUpload> g_uploads;
std::map<u32, std::string> g_names;  // handle -> the name it was looked up by
// What each live table object knows of its compile.
struct TableInfo {
  ShaderProfileKind kind = ShaderProfileKind::kNone;
  std::vector<ShaderConstantDescription> constants;
};
std::map<u32, TableInfo> g_tables;
std::atomic<u32> g_live{0};
const tol::StateResetRegistrar kReset("shader constant tables", [] {
  std::lock_guard guard(g_lock);
  g_table = 0;
  g_uploads.clear();
  g_names.clear();
  g_tables.clear();
  g_live = 0;
});

void ReleaseSlot(u32 table) { ShaderConstantTableRelease(table); }
u32 GetConstantByNameSlot(u32 table, u32 parent, u32 name) {
  return ShaderConstantTableGetConstantByName(table, parent, name);
}
s32 SetVectorSlot(u32 table, u32 device, u32 handle, u32 vector) {
  return ShaderConstantTableSetVector(table, device, handle, vector);
}
s32 SetMatrixSlot(u32 table, u32 device, u32 handle, u32 matrix) {
  return ShaderConstantTableSetMatrix(table, device, handle, matrix);
}

u32 ClassTable() {
  std::lock_guard guard(g_lock);
  if (g_table != 0) {
    return g_table;
  }
  constexpr u32 kBytes = kShaderConstantTableSetMatrixSlot + 4;
  const u32 table = PlatformHeapAlloc(PlatformGetProcessHeap(), 0, kBytes);
  if (table == 0) {
    return 0;
  }
  for (u32 at = 0; at < kBytes; at += 4) {
    tol::memory::Store<u32>(table + at, 0);
  }
  tol::memory::Store<u32>(
      table + kShaderConstantTableReleaseSlot,
      tol::runtime::RegisterHostFunction(tol::abi::GuestEntry<&ReleaseSlot>, 0, "ShaderConstantTable::Release"));
  tol::memory::Store<u32>(table + kShaderConstantTableGetConstantByNameSlot,
                          tol::runtime::RegisterHostFunction(tol::abi::GuestEntry<&GetConstantByNameSlot>, 0,
                                                             "ShaderConstantTable::GetConstantByName"));
  tol::memory::Store<u32>(
      table + kShaderConstantTableSetVectorSlot,
      tol::runtime::RegisterHostFunction(tol::abi::GuestEntry<&SetVectorSlot>, 0, "ShaderConstantTable::SetVector"));
  tol::memory::Store<u32>(
      table + kShaderConstantTableSetMatrixSlot,
      tol::runtime::RegisterHostFunction(tol::abi::GuestEntry<&SetMatrixSlot>, 0, "ShaderConstantTable::SetMatrix"));
  g_table = table;
  return table;
}

}  // namespace

namespace {

// The text as the compiler reads its declarations: names, numbers and
// single marks, with comments and preprocessor lines left out.
std::vector<std::string_view> Tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t i = 0;
  bool line_start = true;
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      line_start = true;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      ++i;
    } else if (c == '#' && line_start) {
      i = std::min(text.find('\n', i), text.size());
    } else if (text.compare(i, 2, "//") == 0) {
      i = std::min(text.find('\n', i), text.size());
    } else if (text.compare(i, 2, "/*") == 0) {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
    } else if (word(c)) {
      const size_t start = i;
      while (i < text.size() && word(text[i])) ++i;
      tokens.push_back(text.substr(start, i - start));
      line_start = false;
    } else {
      tokens.push_back(text.substr(i, 1));
      ++i;
      line_start = false;
    }
  }
  return tokens;
}

// A run of decimal digits as a number, capped past any register count so
// that a long one cannot wrap.
std::optional<u32> Number(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  u32 n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = std::min<u32>(n * 10 + static_cast<u32>(c - '0'), 2 * kShaderFloatRegisterCount);
  }
  return n;
}

// A float type's shape: rows and columns of one element; none for any
// other type.
struct Shape {
  u32 rows = 1;
  u32 columns = 1;
  bool matrix = false;
};
std::optional<Shape> FloatShape(std::string_view type) {
  if (type == "vector") return Shape{1, 4, false};
  if (type == "matrix") return Shape{4, 4, true};
  std::string_view rest;
  if (type.substr(0, 5) == "float") {
    rest = type.substr(5);
  } else if (type.substr(0, 4) == "half") {
    rest = type.substr(4);
  } else {
    return std::nullopt;
  }
  const auto dimension = [](char c) { return c >= '1' && c <= '4'; };
  if (rest.empty()) return Shape{1, 1, false};
  if (rest.size() == 1 && dimension(rest[0])) return Shape{1, static_cast<u32>(rest[0] - '0'), false};
  if (rest.size() == 3 && dimension(rest[0]) && rest[1] == 'x' && dimension(rest[2])) {
    return Shape{static_cast<u32>(rest[0] - '0'), static_cast<u32>(rest[2] - '0'), true};
  }
  return std::nullopt;
}

// A declared constant before placing: its register when the text names one.
struct Declared {
  ShaderConstantDescription description;
  std::optional<u32> named_register;
};

// The float constants of one global declaration (the tokens between two
// semicolons): qualifiers, a type, then names, each with an array length,
// a semantic or register and an initialiser.
void ReadDeclaration(const std::vector<std::string_view>& t, std::vector<Declared>& out) {
  size_t i = 0;
  for (; i < t.size(); ++i) {
    if (t[i] == "static") return;  // not a constant of the table
    if (t[i] != "uniform" && t[i] != "extern" && t[i] != "shared" && t[i] != "const" && t[i] != "volatile" &&
        t[i] != "row_major" && t[i] != "column_major") {
      break;
    }
  }
  if (i >= t.size()) return;
  const std::optional<Shape> shape = FloatShape(t[i++]);
  if (!shape) return;
  while (i < t.size()) {
    const auto is_name = [](std::string_view v) {
      return !v.empty() && (std::isalpha(static_cast<unsigned char>(v[0])) != 0 || v[0] == '_');
    };
    if (!is_name(t[i])) return;
    Declared d;
    d.description.name = std::string(t[i++]);
    d.description.rows = shape->rows;
    d.description.columns = shape->columns;
    d.description.matrix = shape->matrix;
    bool float_register = true;
    if (i < t.size() && t[i] == "[") {
      const std::optional<u32> length = i + 2 < t.size() && t[i + 2] == "]" ? Number(t[i + 1]) : std::nullopt;
      if (!length || *length == 0) return;
      d.description.elements = *length;
      i += 3;
    }
    if (i < t.size() && t[i] == "(") return;  // a function
    while (i < t.size() && t[i] == ":") {
      ++i;
      if (i + 1 < t.size() && t[i] == "register" && t[i + 1] == "(") {
        i += 2;
        for (; i < t.size() && t[i] != ")"; ++i) {
          // "c8", or a profile and "c8"; another register set is no float.
          if (t[i].size() >= 2 && std::isalpha(static_cast<unsigned char>(t[i][0])) != 0 && Number(t[i].substr(1))) {
            if (t[i][0] == 'c') {
              d.named_register = Number(t[i].substr(1));
            } else {
              float_register = false;
            }
          }
        }
        if (i < t.size()) ++i;
      } else if (i < t.size()) {
        ++i;  // a semantic
      }
    }
    // An initialiser runs to the next comma outside brackets.
    if (i < t.size() && t[i] == "=") {
      int depth = 0;
      for (; i < t.size(); ++i) {
        if (t[i] == "(" || t[i] == "{" || t[i] == "[") ++depth;
        if (t[i] == ")" || t[i] == "}" || t[i] == "]") --depth;
        if (depth == 0 && t[i] == ",") break;
      }
    }
    d.description.register_count = d.description.rows * d.description.elements;
    if (float_register) out.push_back(std::move(d));
    if (i >= t.size() || t[i] != ",") return;
    ++i;
  }
}

// Splits the text's global scope into declarations (the tokens between two
// semicolons, initialiser blocks included) and the statements that open a
// block (a structure, a function, a buffer: the tokens before its brace);
// what a block holds is left out.
template <typename Declaration, typename Opening>
void ForEachGlobalStatement(std::string_view text, Declaration&& declaration, Opening&& opening) {
  const std::vector<std::string_view> tokens = Tokens(text);
  std::vector<std::string_view> statement;
  bool assigns = false;  // the statement so far holds an "="
  int depth = 0;
  bool initialiser = false;
  for (std::string_view token : tokens) {
    if (depth > 0) {
      if (token == "{") ++depth;
      if (token == "}" && --depth == 0 && !initialiser) {
        statement.clear();
        assigns = false;
      }
      if (initialiser) statement.push_back(token);
      continue;
    }
    if (token == "{") {
      ++depth;
      initialiser = assigns;
      if (initialiser) {
        statement.push_back(token);
      } else {
        opening(statement);
      }
    } else if (token == ";") {
      declaration(statement);
      statement.clear();
      assigns = false;
    } else if (token != "}") {
      statement.push_back(token);
      assigns = assigns || token == "=";
    }
  }
}

}  // namespace

std::vector<ShaderConstantDescription> ShaderConstantsOfText(std::string_view text) {
  std::vector<Declared> declared;
  ForEachGlobalStatement(
      text, [&](const std::vector<std::string_view>& statement) { ReadDeclaration(statement, declared); },
      [](const std::vector<std::string_view>&) {});
  // Named registers first, then the others in the lowest free run of
  // registers long enough.
  std::array<bool, kShaderFloatRegisterCount> taken{};
  std::vector<std::optional<u32>> first(declared.size());
  for (size_t k = 0; k < declared.size(); ++k) {
    const Declared& d = declared[k];
    const u32 count = d.description.register_count;
    if (d.named_register && u64{*d.named_register} + count <= kShaderFloatRegisterCount) {
      first[k] = d.named_register;
      std::fill_n(taken.begin() + *d.named_register, count, true);
    }
  }
  for (size_t k = 0; k < declared.size(); ++k) {
    const Declared& d = declared[k];
    const u32 count = d.description.register_count;
    if (d.named_register || count == 0) continue;
    u32 run = 0;
    for (u32 r = 0; r < kShaderFloatRegisterCount; ++r) {
      run = taken[r] ? 0 : run + 1;
      if (run == count) {
        first[k] = r + 1 - count;
        std::fill_n(taken.begin() + *first[k], count, true);
        break;
      }
    }
  }
  std::vector<ShaderConstantDescription> placed;
  for (size_t k = 0; k < declared.size(); ++k) {
    if (first[k]) {
      placed.push_back(std::move(declared[k].description));
      placed.back().first_register = *first[k];
    }
  }
  return placed;
}

std::vector<ShaderSamplerDescription> ShaderSamplersOfText(std::string_view text) {
  struct Sampler {
    std::string name;
    std::optional<u32> named_register;
  };
  std::vector<Sampler> declared;
  const auto is_sampler = [](std::string_view type) {
    return type == "sampler" || type == "sampler1D" || type == "sampler2D" || type == "sampler3D" ||
           type == "samplerCUBE";
  };
  ForEachGlobalStatement(
      text,
      [&](const std::vector<std::string_view>& t) {
        size_t i = 0;
        while (i < t.size() && (t[i] == "uniform" || t[i] == "extern" || t[i] == "shared")) ++i;
        if (i + 1 >= t.size() || !is_sampler(t[i])) return;
        ++i;
        // Names, each with its register or semantic, and an initialiser
        // (sampler_state) up to the next comma.
        while (i < t.size()) {
          Sampler s{std::string(t[i++]), std::nullopt};
          while (i < t.size() && t[i] == "[") {
            while (i < t.size() && t[i] != "]") ++i;
            if (i < t.size()) ++i;
          }
          while (i < t.size() && t[i] == ":") {
            ++i;
            if (i + 1 < t.size() && t[i] == "register" && t[i + 1] == "(") {
              for (i += 2; i < t.size() && t[i] != ")"; ++i) {
                if (t[i].size() >= 2 && t[i][0] == 's' && Number(t[i].substr(1)))
                  s.named_register = Number(t[i].substr(1));
              }
              if (i < t.size()) ++i;
            } else if (i < t.size()) {
              ++i;
            }
          }
          int depth = 0;
          for (; i < t.size(); ++i) {
            if (t[i] == "(" || t[i] == "{" || t[i] == "[") ++depth;
            if (t[i] == ")" || t[i] == "}" || t[i] == "]") --depth;
            if (depth == 0 && t[i] == ",") break;
          }
          declared.push_back(std::move(s));
          if (i >= t.size()) break;
          ++i;
        }
      },
      // A sampler with a sampler_state block opens one.
      [](const std::vector<std::string_view>&) {});
  std::array<bool, kShaderSamplerRegisterCount> taken{};
  for (const Sampler& s : declared) {
    if (s.named_register && *s.named_register < kShaderSamplerRegisterCount) taken[*s.named_register] = true;
  }
  std::vector<ShaderSamplerDescription> placed;
  for (const Sampler& s : declared) {
    std::optional<u32> r = s.named_register;
    if (!r) {
      for (u32 k = 0; k < kShaderSamplerRegisterCount && !r; ++k) {
        if (!taken[k]) {
          taken[k] = true;
          r = k;
        }
      }
    }
    if (r && *r < kShaderSamplerRegisterCount) placed.push_back({s.name, *r});
  }
  return placed;
}

std::vector<std::string> ShaderFunctionsOfText(std::string_view text) {
  std::vector<std::string> names;
  ForEachGlobalStatement(
      text, [](const std::vector<std::string_view>&) {},
      [&](const std::vector<std::string_view>& t) {
        // ... NAME ( ... ) [: SEMANTIC]
        size_t end = t.size();
        if (end >= 2 && t[end - 2] == ":") end -= 2;
        if (end == 0 || t[end - 1] != ")") return;
        int depth = 0;
        size_t open = end - 1;
        for (size_t k = end; k-- > 0;) {
          if (t[k] == ")") ++depth;
          if (t[k] == "(" && --depth == 0) {
            open = k;
            break;
          }
        }
        if (depth != 0 || open < 2) return;  // a type and a name come first
        const std::string_view name = t[open - 1];
        if (t[open - 2] == ":") return;  // a register or a semantic: a block's declaration
        if (std::isalpha(static_cast<unsigned char>(name[0])) == 0 && name[0] != '_') return;
        names.emplace_back(name);
      });
  return names;
}

u32 ShaderConstantTableCreate(ShaderProfileKind kind, std::string_view text) {
  const u32 table = ClassTable();
  if (table == 0) {
    return 0;
  }
  const u32 object = PlatformHeapAlloc(PlatformGetProcessHeap(), 0, sizeof(ShaderConstantTable));
  if (object == 0) {
    return 0;
  }
  auto* t = tol::memory::Translate<ShaderConstantTable>(object);
  t->table = table;
  t->pad4 = 0;
  TableInfo info{kind, ShaderConstantsOfText(text)};
  {
    std::lock_guard guard(g_lock);
    g_tables[object] = std::move(info);
  }
  ++g_live;
  return object;
}

std::vector<ShaderConstantDescription> ShaderConstantTableConstants(u32 table) {
  std::lock_guard guard(g_lock);
  const auto it = g_tables.find(table);
  return it == g_tables.end() ? std::vector<ShaderConstantDescription>{} : it->second.constants;
}

ShaderProfileKind ShaderConstantTableKind(u32 table) {
  std::lock_guard guard(g_lock);
  const auto it = g_tables.find(table);
  return it == g_tables.end() ? ShaderProfileKind::kNone : it->second.kind;
}

// FNV-1a over the name's bytes; 0 is kept for "no constant".
u32 ShaderConstantTableGetConstantByName(u32 /*table*/, u32 /*parent*/, u32 name) {
  if (name == 0) {
    return 0;
  }
  const char* text = tol::memory::Translate<const char>(name);
  std::string key;
  u32 hash = 2166136261u;
  while (key.size() < kMaxName && text[key.size()] != '\0') {
    hash = (hash ^ static_cast<u8>(text[key.size()])) * 16777619u;
    key.push_back(text[key.size()]);
  }
  if (hash == 0) {
    hash = 1;
  }
  std::lock_guard guard(g_lock);
  g_names.emplace(hash, std::move(key));
  return hash;
}

namespace {

// The registers an upload of `floats` floats writes for the constant the
// handle names: its first register and how many, or none when the table's
// text places no such constant.
struct Registers {
  u32 first = 0;
  u32 count = 0;
  bool vertex = true;
};
std::optional<Registers> PlaceOf(const TableInfo& info, const std::string& name, u32 floats) {
  if (info.kind == ShaderProfileKind::kNone) return std::nullopt;
  for (const ShaderConstantDescription& c : info.constants) {
    if (c.name == name) {
      return Registers{c.first_register, std::min(floats / 4, c.register_count),
                       info.kind == ShaderProfileKind::kVertex};
    }
  }
  return std::nullopt;
}

s32 Upload(u32 table, u32 device, u32 handle, u32 data, u32 floats) {
  if (handle == 0 || data == 0) {
    return kShaderCompileFailed;
  }
  std::optional<Registers> registers;
  const bool recording = GpuRecorder::Get().recording();
  {
    std::lock_guard guard(g_lock);
    const auto name = g_names.find(handle);
    if (name == g_names.end()) {
      return kShaderCompileFailed;
    }
    if (const auto info = g_tables.find(table); info != g_tables.end()) {
      registers = PlaceOf(info->second, name->second, floats);
    }
    if (recording) {
      ShaderConstantUpload upload;
      upload.table = table;
      upload.device = device;
      upload.name = name->second;
      upload.floats = floats;
      for (u32 i = 0; i < floats; ++i) {
        upload.matrix[i] = tol::memory::Load<float>(data + 4 * i);
      }
      if (g_uploads.size() >= kRecordedUploadWindow) {
        g_uploads.pop_front();
      }
      g_uploads.push_back(std::move(upload));
    }
  }
  // Through the runtime's setters, outside this lock: they take the
  // runtime's, and leave a device they did not make alone.
  if (registers && registers->count != 0) {
    tol::u64 dirty = 0;
    for (u32 g = registers->first / 4; g <= (registers->first + registers->count - 1) / 4; ++g) {
      dirty |= GpuConstantGroupDirtyBit(g);
    }
    if (registers->vertex) {
      GpuSetShaderConstantsF(device, registers->first, data, registers->count, dirty);
    } else {
      GpuSetShaderFloatConstants(device, registers->first, data, registers->count, dirty);
    }
  }
  return 0;
}

}  // namespace

s32 ShaderConstantTableSetMatrix(u32 table, u32 device, u32 handle, u32 matrix) {
  return Upload(table, device, handle, matrix, 16);
}

s32 ShaderConstantTableSetVector(u32 table, u32 device, u32 handle, u32 vector) {
  return Upload(table, device, handle, vector, 4);
}

void ShaderConstantTableRelease(u32 table) {
  if (table == 0) {
    return;
  }
  {
    std::lock_guard guard(g_lock);
    g_tables.erase(table);
  }
  PlatformHeapFree(PlatformGetProcessHeap(), 0, table);
  --g_live;
}

std::vector<ShaderConstantUpload> ShaderConstantTableUploads() {
  std::lock_guard guard(g_lock);
  return {g_uploads.begin(), g_uploads.end()};
}

void ShaderConstantTableClearUploads() {
  std::lock_guard guard(g_lock);
  g_uploads.clear();
}

u32 ShaderConstantTablesLive() { return g_live.load(); }
