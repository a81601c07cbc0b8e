/*
 * Answers shader compile requests without translating the source: the code handed back is a header
 * followed by the source text. A compile checks its arguments, puts its results on the process
 * heap and keeps a host-side record of the outcome, failures included. The record's key is the one
 * set beforehand on the same thread, or else a hash of the text, and later lookups go by key or by
 * code. Result objects begin with a guest function table whose slots lead back to the release,
 * data and size functions here.
 */
#include "platform/shader/shader_compiler.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "kit/core/function_table.h"
#include "kit/core/guest_abi.h"
#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "kit/host/logging.h"
#include "platform/os/process_heap.h"
#include "platform/shader/shader_constant_table.h"

namespace {

using tol::s32;
using tol::u32;

// The kept compiles by key, and the key the next compile on a thread is
// to be kept under.
std::mutex g_kept_lock;
// `std::less<>` lets a lookup use a string_view without building a string.
std::map<std::string, ShaderCompileRecord, std::less<>> g_kept;
// Per thread, so a key set on one thread cannot be taken by a compile on another.
thread_local std::optional<std::string> t_next_key;

// Result objects made and not yet released, code and messages alike.
std::atomic<u32> g_live{0};
std::atomic<bool> g_failing{false};
std::atomic<tol::u64> g_compiles{0};
// The result objects' class table, made on first use in each address space.
std::mutex g_table_lock;
u32 g_table = 0;
const tol::StateResetRegistrar kReset("shader compiler", [] {
  g_live = 0;
  g_failing = false;
  g_compiles = 0;
  {
    std::lock_guard guard(g_kept_lock);
    g_kept.clear();
  }
  t_next_key.reset();
  std::lock_guard guard(g_table_lock);
  // The address is only forgotten, not freed; the next call to Table makes a new table and
  // registers its slots again.
  g_table = 0;
});

constexpr u32 kMaxName = 64;

// A zero-terminated guest text of at most `limit` characters; false when
// it is missing or longer.
bool ReadText(u32 address, u32 limit, std::string& text) {
  text.clear();
  if (address == 0) {
    return false;
  }
  const char* p = tol::memory::Translate<const char>(address);
  // Index `limit` is still examined, for the terminator. With a limit of 64, 64 characters and a
  // zero pass; a 65th character fails and stays in `text`.
  while (text.size() <= limit) {
    if (p[text.size()] == '\0') {
      return true;
    }
    text.push_back(p[text.size()]);
  }
  return false;
}

// The cast matters: isalnum is undefined for negative char values.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The entry point is a function of the source: its name as a whole word
// followed (after blanks) by an opening parenthesis.
bool DefinesFunction(std::string_view source, std::string_view name) {
  // For the name "main", "domain(" fails on the character before, "main2(" on the one after, and
  // "main (" matches. The name must not be empty, which the caller checks first.
  for (size_t at = source.find(name); at != std::string_view::npos; at = source.find(name, at + 1)) {
    if (at > 0 && IsNameChar(source[at - 1])) {
      continue;
    }
    size_t end = at + name.size();
    if (end < source.size() && IsNameChar(source[end])) {
      continue;
    }
    while (end < source.size() && std::isspace(static_cast<unsigned char>(source[end])) != 0) {
      ++end;
    }
    if (end < source.size() && source[end] == '(') {
      return true;
    }
  }
  return false;
}

// These three are what the guest reaches through an object's table; each passes straight on to the
// public function.
void ReleaseSlot(u32 object) { ShaderCompilerReleaseObject(object); }
u32 DataSlot(u32 object) { return ShaderCompilerObjectData(object); }
u32 SizeSlot(u32 object) { return ShaderCompilerObjectSize(object); }

// The table and its slots' registrations belong to the address space (a
// new image forgets both).
u32 Table() {
  // Held while the table is built, so two threads making their first objects cannot each make one.
  std::lock_guard guard(g_table_lock);
  if (g_table == 0) {
    // Five 4-byte words: the first two are stored as 0, and three take the registered entry
    // points.
    const u32 table = PlatformHeapAlloc(PlatformGetProcessHeap(), 0, 20);
    if (table == 0) {
      return 0;
    }
    tol::memory::Store<u32>(table, 0);
    tol::memory::Store<u32>(table + 4, 0);
    tol::memory::Store<u32>(
        table + kShaderObjectReleaseSlot,
        tol::runtime::RegisterHostFunction(tol::abi::GuestEntry<&ReleaseSlot>, 0, "ShaderObject::Release"));
    tol::memory::Store<u32>(
        table + kShaderObjectDataSlot,
        tol::runtime::RegisterHostFunction(tol::abi::GuestEntry<&DataSlot>, 0, "ShaderObject::Data"));
    tol::memory::Store<u32>(
        table + kShaderObjectSizeSlot,
        tol::runtime::RegisterHostFunction(tol::abi::GuestEntry<&SizeSlot>, 0, "ShaderObject::Size"));
    // Set only once the table is filled. If the allocation failed it stays 0 and the next call
    // tries again.
    g_table = table;
  }
  return g_table;
}

// A result object holding `bytes` (and a zero byte after them); 0 without
// memory.
u32 MakeObject(const void* bytes, u32 size) {
  const u32 table = Table();
  if (table == 0) {
    return 0;
  }
  // Header, bytes and closing zero share one allocation, so a single free ends them all. For 100
  // bytes the block is the header plus 101, while `size` says 100.
  const u32 object = PlatformHeapAlloc(PlatformGetProcessHeap(), 0, sizeof(ShaderCompilerObject) + size + 1);
  if (object == 0) {
    return 0;
  }
  auto* record = tol::memory::Translate<ShaderCompilerObject>(object);
  record->table = table;
  record->data = object + sizeof(ShaderCompilerObject);
  record->size = size;
  std::memcpy(tol::memory::Translate<char>(record->data), bytes, size);
  tol::memory::Store<tol::u8>(record->data + size, 0);
  ++g_live;
  return object;
}

void Put(u32 out, u32 value) {
  if (out != 0) {
    tol::memory::Store<u32>(out, value);
  }
}

// The status is the same whether or not the message could be stored: without an out address no
// object is made, and without memory the address receives 0.
s32 Refuse(u32 messages_out, std::string_view why) {
  const std::string message = "error: " + std::string(why) + "\n";
  Put(messages_out, messages_out != 0 ? MakeObject(message.data(), static_cast<u32>(message.size())) : 0);
  return kShaderCompileFailed;
}

}  // namespace

namespace {

// The compile itself; `kept` gathers what the record keeps.
s32 Compile(u32 text, u32 length, u32 entry, u32 profile, u32 code_out, u32 messages_out, u32 constants_out,
            ShaderCompileRecord& kept) {
  // Cleared before any check, so an early return leaves 0 in the outputs and not what the guest
  // had there.
  Put(code_out, 0);
  Put(messages_out, 0);
  Put(constants_out, 0);
  if (text == 0 || length == 0 || length > kMaxShaderSource) {
    return Refuse(messages_out, "no source text, or too much of it");
  }
  std::string entry_name;
  std::string profile_name;
  // Both results are held back, not acted on at once, so that the record gets the text, entry and
  // profile before a refusal can return.
  const bool named = ReadText(entry, kMaxName, entry_name) && !entry_name.empty();
  const bool profiled = ReadText(profile, kMaxName, profile_name);
  const std::string_view source(tol::memory::Translate<const char>(text), length);
  // A copy, since the guest may change or free its text after the compile.
  kept.text.assign(source);
  kept.entry = entry_name;
  kept.profile = profile_name;
  // Tested after the record is filled, so a compile that is switched off still shows what was
  // asked for.
  if (g_failing.load(std::memory_order_relaxed)) {
    return Refuse(messages_out, "compilation switched off");
  }
  if (!named) {
    return Refuse(messages_out, "no entry point name");
  }
  if (!profiled) {
    return Refuse(messages_out, "no profile");
  }
  const std::vector<tol::u8> microcode = ShaderCompilerMicrocode(profile_name, source);
  // The source is not empty at this point, so a known profile yields at least its bytes; an empty
  // result can only mean an unknown profile.
  if (microcode.empty()) {
    return Refuse(messages_out, "unknown profile " + profile_name);
  }
  if (source.find(kShaderCompileFailMarker) != std::string_view::npos) {
    return Refuse(messages_out, fmt::format("the source holds {}", kShaderCompileFailMarker));
  }
  if (!DefinesFunction(source, entry_name)) {
    return Refuse(messages_out, "the source has no function " + entry_name);
  }
  // Set only after the checks have passed and cleared again if memory runs out, so a record with
  // code is one whose compile succeeded.
  kept.code = microcode;
  u32 code = 0;
  // Without an out address no code object is made, yet the compile can succeed and the record
  // keeps its code.
  if (code_out != 0) {
    code = MakeObject(microcode.data(), static_cast<u32>(microcode.size()));
    if (code == 0) {
      kept.code.clear();
      return kShaderCompileOutOfMemory;
    }
  }
  if (constants_out != 0) {
    const u32 constants = ShaderConstantTableCreate(ShaderProfileKindOf(profile_name), source);
    if (constants == 0) {
      // The guest has not been given this address, so it must be released here. It is 0 when no
      // code was asked for, which the release ignores.
      ShaderCompilerReleaseObject(code);
      kept.code.clear();
      return kShaderCompileOutOfMemory;
    }
    Put(constants_out, constants);
  }
  // Stored last, so the guest does not see the address of a code object that was released on
  // failure.
  Put(code_out, code);
  return kShaderCompileOk;
}

}  // namespace

s32 ShaderCompilerCompileSource(u32 text, u32 length, u32 /*macros*/, u32 /*include*/, u32 entry, u32 profile,
                                u32 /*flags*/, u32 code_out, u32 messages_out, u32 constants_out) {
  ShaderCompileRecord kept;
  // Counts each call, refused ones too.
  g_compiles.fetch_add(1, std::memory_order_relaxed);
  kept.status = Compile(text, length, entry, profile, code_out, messages_out, constants_out, kept);
  if (t_next_key.has_value()) {
    kept.key = std::move(*t_next_key);
    // The key serves one compile, whether it succeeds or fails. Moving the string out leaves the
    // optional engaged, so it has to be reset.
    t_next_key.reset();
  } else {
    kept.key = ShaderCompilerTextKey(kept.text);
  }
  // Status and key are copied out first because `kept` is moved into the map below.
  const s32 status = kept.status;
  std::string key = kept.key;
  // The compile ran without this lock; it is needed only for the insertion, where a later compile
  // under the same key replaces the earlier record.
  std::lock_guard guard(g_kept_lock);
  g_kept.insert_or_assign(std::move(key), std::move(kept));
  return status;
}

void ShaderCompilerKeyNextCompile(u32 words, u32 size) {
  // Takes exactly `size` bytes, zeros included, and copies them. A second call before the compile
  // replaces the first key.
  t_next_key.emplace(tol::memory::Translate<const char>(words), size);
}

std::string ShaderCompilerTextKey(std::string_view text) {
  // The text's hash as eight big-endian bytes.
  const tol::u64 hash = ShaderTextHash(text);
  std::string key(8, '\0');
  // For the hash 0x0102030405060708, i = 0 shifts by 56 and gives 01, and i = 7 shifts by 0 and
  // gives 08.
  for (int i = 0; i < 8; ++i) key[i] = static_cast<char>(hash >> (56 - 8 * i));
  return key;
}

std::optional<ShaderCompileRecord> ShaderCompilerFindCompiled(std::string_view key) {
  std::lock_guard guard(g_kept_lock);
  const auto it = g_kept.find(key);
  if (it == g_kept.end()) return std::nullopt;
  // A copy, so it stays valid after the lock is dropped and the record is replaced or cleared.
  return it->second;
}

tol::u64 ShaderCompilerCompileCount() { return g_compiles.load(std::memory_order_relaxed); }

std::optional<std::string> ShaderCompilerNamedKeyOfCode(const std::vector<tol::u8>& code) {
  std::lock_guard guard(g_kept_lock);
  for (const auto& [key, kept] : g_kept) {
    // Skips failed compiles and records kept under their own text's hash. Among several named
    // records with the same code, the smallest key is answered.
    if (!kept.code.empty() && kept.code == code && key != ShaderCompilerTextKey(kept.text)) {
      return key;
    }
  }
  return std::nullopt;
}

size_t ShaderCompilerKeptCount() {
  std::lock_guard guard(g_kept_lock);
  return g_kept.size();
}

// The same compile with one more argument, which is ignored.
s32 ShaderCompilerCompile(u32 text, u32 length, u32 macros, u32 include, u32 entry, u32 profile, u32 flags,
                          u32 code_out, u32 messages_out, u32 constants_out, u32 /*parameters*/) {
  return ShaderCompilerCompileSource(text, length, macros, include, entry, profile, flags, code_out, messages_out,
                                     constants_out);
}

u32 ShaderCompilerObjectData(u32 object) {
  return object == 0 ? 0 : u32{tol::memory::Translate<ShaderCompilerObject>(object)->data};
}

// The closing zero byte is not counted; a null object answers 0.
u32 ShaderCompilerObjectSize(u32 object) {
  return object == 0 ? 0 : u32{tol::memory::Translate<ShaderCompilerObject>(object)->size};
}

// Call it once per object, since each call with a non-null address lowers the live count. The
// function table is shared by the objects and stays.
void ShaderCompilerReleaseObject(u32 object) {
  if (object == 0) {
    return;
  }
  PlatformHeapFree(PlatformGetProcessHeap(), 0, object);
  --g_live;
}

std::vector<tol::u8> ShaderCompilerMicrocode(std::string_view profile, std::string_view text) {
  if (ShaderProfileKindOf(profile) == ShaderProfileKind::kNone) {
    return {};
  }
  // Header first, then the text unchanged: a 10-byte source gives the header size plus 10.
  std::vector<tol::u8> code(kShaderMicrocodeHeaderSize + text.size());
  shader_microcode::PutHeader(code.data(), profile, text);
  std::memcpy(code.data() + kShaderMicrocodeHeaderSize, text.data(), text.size());
  return code;
}

// Holds for later compiles on any thread until it is changed or the state is reset.
void ShaderCompilerSetFailing(bool failing) { g_failing = failing; }

u32 ShaderCompilerLiveBuffers() { return g_live.load(); }
