/*
 * Names, reads and adds shader cache files, and follows each requested file until its release.
 * RequestFile queues a record per kind, OnCacheFileLoaded marks the oldest unloaded one and posts
 * the kind's single static request, RunCacheFile adds the contents and marks the record consumed,
 * and ReleaseConsumed pops consumed records and gives their resources back. One mutex guards both
 * queues; the consumed flags are accessed atomically outside it. Both kinds share this code
 * through FileKind. Start-up files and files given by path bypass the queue: they are read, added
 * and freed in one call.
 */
#include "port/game/render/shaders/precompiled_shaders.h"

#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>

#include "kit/core/state_reset.h"
#include "platform/crt/crt_format.h"
#include "platform/crt/crt_string.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/renderer/render_log.h"
#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shaders/file_to_memory.h"
#include "port/game/render/shaders/shader_build.h"
#include "port/game/render/shaders/shader_cache.h"
#include "port/game/render/shaders/shader_worker.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_loader.h"
#include "port/game/world/resources/resource_manager.h"
#include "port/generated/default/port_addresses.h"

namespace {

// Copies the literal with its terminator, which N counts; the rest of the buffer stays zero.
template <size_t N>
constexpr std::array<char, kShaderSetNameBufferSize> NameBuffer(const char (&text)[N]) {
  std::array<char, kShaderSetNameBufferSize> bytes{};
  for (size_t i = 0; i < N; ++i) {
    bytes[i] = text[i];
  }
  return bytes;
}

const GuestGlobal<std::array<char, kShaderSetNameBufferSize>> g_set_name("ShaderSetName",
                                                                         NameBuffer(kDefaultShaderSetName));

// A cache-file request: posted to the second worker with a loaded file.
struct CacheFileRequest {
  // EnsureRequests writes the class once, and OnCacheFileLoaded writes data and size for each
  // file.
  be<u32> requestClass;
  be<u32> state;
  be<u32> data;
  be<u32> size;
};
static_assert(sizeof(CacheFileRequest) == 16);

// A class is three words: first operation, run, finish. A zero second word means that
// EnsureRequests has not filled it yet.
const GuestGlobal<std::array<be<u32>, 3>> g_pixel_file_class("PixelCacheFileRequest class");
const GuestGlobal<std::array<be<u32>, 3>> g_vertex_file_class("VertexCacheFileRequest class");
const GuestGlobal<CacheFileRequest> g_pixel_file_request("PixelCacheFileRequest");
const GuestGlobal<CacheFileRequest> g_vertex_file_request("VertexCacheFileRequest");

// Texts read from the image are cut at this length.
constexpr u32 kMaxArgumentText = 1024;

// One value for a conversion: with isText set, value is the guest address of a zero-terminated
// text, otherwise the number itself.
struct NameArgument {
  bool isText;
  u32 value;
};

// Appends bytes up to the terminator, at most kMaxArgumentText of them; address 0 appends nothing.
void AppendText(std::string& out, u32 text) {
  for (u32 i = 0; text != 0 && i < kMaxArgumentText; ++i) {
    char c = static_cast<char>(Load<u8>(text + i));
    if (c == 0) {
      break;
    }
    out.push_back(c);
  }
}

// The run time's formatting as the file names use it: %s takes the next
// argument as a text, %d and %u as a number, %% is a percent sign; anything
// else is copied as it stands. Answers false when the name does not fit the
// buffer with its terminator; the buffer then holds an empty name.
bool FormatName(u32 buffer, u32 format, std::initializer_list<NameArgument> arguments) {
  std::string name;
  auto next = arguments.begin();
  for (u32 i = 0; format != 0 && i < kMaxArgumentText; ++i) {
    char c = static_cast<char>(Load<u8>(format + i));
    if (c == 0) {
      break;
    }
    // The byte after a percent sign is at worst the format's terminator, so this read stays inside
    // the text. A lone percent sign at the end gives conversion 0 and is copied.
    char conversion = c == '%' ? static_cast<char>(Load<u8>(format + i + 1)) : 0;
    if (conversion == '%') {
      name.push_back('%');
      ++i;
    } else if ((conversion == 's' || conversion == 'd' || conversion == 'u') && next != arguments.end()) {
      // Each of these conversions uses up one argument. Once none is left, the percent sign is
      // copied and its letter follows as ordinary text on the next turn.
      if (conversion == 's') {
        // A number given to %s adds nothing, since it is not an address to read.
        AppendText(name, next->isText ? next->value : 0);
      } else if (conversion == 'd') {
        // The word 0xFFFFFFFF gives -1 here and 4294967295 under %u.
        name += std::to_string(static_cast<s32>(next->value));
      } else {
        name += std::to_string(next->value);
      }
      ++next;
      ++i;
    } else {
      name.push_back(c);
    }
  }
  // The terminator needs a byte too: 259 characters fit the 260-byte buffer, 260 do not.
  if (name.size() + 1 > kPrecompiledShaderNameSize) {
    Store<u8>(buffer, 0);
    return false;
  }
  std::memcpy(Translate<u8>(buffer), name.data(), name.size());
  Store<u8>(buffer + static_cast<u32>(name.size()), 0);
  return true;
}

// One kind of cache file: its suffix, its generator's cache name, its add,
// its request and its consumed flag.
struct FileKind {
  // Used in the log lines only.
  const char* name;
  u32 (*suffix)();
  u32 (*cacheName)();
  // add puts a file into the current set at once; addToSet takes the generation the file was
  // requested for and answers the number of shaders added, or a negative number when that set has
  // been switched away.
  void (*add)(u32, u32);
  s32 (*addToSet)(u32, u32, u32);
  const GuestGlobal<CacheFileRequest>* request;
  // A pointer to member, so that one function can reach either kind's flag in the cache tables.
  u8 ShaderCacheTables::*consumed;
  // Picks the kind's queue in RequestedFiles.
  u32 index;
};

// The files requested and not yet released, oldest first, per kind: the
// resource names (the set name may change before the release) and the set
// generation each was requested for. Handlers take them in request order.
struct RequestedFile {
  std::string name;
  // Replaced by RequestFile when a file still on its way is wanted again by a newer set.
  u32 generation;
  // A record becomes loaded first and consumed later; neither mark is taken back while it is
  // queued.
  bool loaded;
  bool consumed;
};
struct RequestedFiles {
  std::mutex lock;
  std::deque<RequestedFile> files[2];
};
// Made at first use and never deleted, so the order of static construction does not matter and a
// worker thread can still use it while other statics are destroyed.
RequestedFiles& Requested() {
  static RequestedFiles* requested = new RequestedFiles;
  return *requested;
}
// Empties the queues when the state is reset. It drops the records only and asks for no release of
// their resources.
const tol::StateResetRegistrar kReset("shader set files", [] {
  std::lock_guard guard(Requested().lock);
  for (auto& files : Requested().files) {
    files.clear();
  }
});

constexpr u32 kPixelIndex = 0;
constexpr u32 kVertexIndex = 1;

const FileKind kPixelFile{"pixel",
                          ShaderTexts::PixelSuffix,
                          PixelShaderGenerator::GetFileTag,
                          ShaderCache::AddPrecompiledPixelShader,
                          ShaderCache::AddPrecompiledPixelShaderToSet,
                          &g_pixel_file_request,
                          &ShaderCacheTables::pixelSetLoaded,
                          kPixelIndex};
const FileKind kVertexFile{"vertex",
                           ShaderTexts::VertexSuffix,
                           VertexShaderGenerator::GetFileTag,
                           ShaderCache::AddPrecompiledVertexShader,
                           ShaderCache::AddPrecompiledVertexShaderToSet,
                           &g_vertex_file_request,
                           &ShaderCacheTables::vertexSetLoaded,
                           kVertexIndex};

// The counter is a plain word in the shared tables, so atomic_ref supplies the atomic read for the
// requests and for the run on the worker.
u32 Generation() { return std::atomic_ref<u32>(ShaderCacheState().setGeneration).load(std::memory_order_acquire); }

// The oldest file of the kind that has consumed set; the flag stays set
// while any consumed file waits for its release.
void MarkConsumed(const FileKind& kind) {
  {
    std::lock_guard guard(Requested().lock);
    for (RequestedFile& file : Requested().files[kind.index]) {
      if (file.loaded && !file.consumed) {
        file.consumed = true;
        break;
      }
    }
  }
  // Set after the record is marked, so that whoever sees the flag also finds the record consumed.
  // With no queued record, as for a file handed in directly, only the flag changes.
  std::atomic_ref<u8>(ShaderCacheState().*kind.consumed).store(1, std::memory_order_release);
}

void RunCacheFile(const FileKind& kind, u32 request_address) {
  CacheFileRequest& request = *Translate<CacheFileRequest>(request_address);
  // The starting value serves a file that has no record in the queue: it is taken as meant for the
  // set that is current now.
  u32 generation = Generation();
  std::string name;
  {
    // Name and generation are copied out, so the lock is not held during the add.
    std::lock_guard guard(Requested().lock);
    for (RequestedFile& file : Requested().files[kind.index]) {
      if (file.loaded && !file.consumed) {
        generation = file.generation;
        name = file.name;
        break;
      }
    }
  }
  const s32 added = kind.addToSet(request.data, request.size, generation);
  if (added < 0) {
    TOL_LOG_INFO(RenderLog(), "Shader cache file '{}' arrived after its set was switched away; it is not added", name);
  } else {
    TOL_LOG_DEBUG(RenderLog(), "Shader cache file '{}': {} {} shaders added", name, added, kind.name);
  }
  // A file that was turned away is marked as well, since its resource must still be released.
  MarkConsumed(kind);
}

void RunPixelCacheFile(u32 request) { RunCacheFile(kPixelFile, request); }
void RunVertexCacheFile(u32 request) { RunCacheFile(kVertexFile, request); }

void EnsureRequests() {
  // The second word of the pixel class, its run operation, is the mark that both classes and both
  // requests are filled already.
  if ((*g_pixel_file_class)[1] != 0u) {
    return;
  }
  *g_pixel_file_class = {orv::addr::kShaderRequestFirstOperation, orv::addr::kPixelCacheFileRun,
                         orv::addr::kShaderRequestFinishNothing};
  *g_vertex_file_class = {orv::addr::kShaderRequestFirstOperation, orv::addr::kVertexCacheFileRun,
                          orv::addr::kShaderRequestFinishNothing};
  g_pixel_file_request->requestClass = g_pixel_file_class.address();
  g_vertex_file_request->requestClass = g_vertex_file_class.address();
}

void OnCacheFileLoaded(const FileKind& kind, u32 data, u32 size) {
  EnsureRequests();
  const u32 request = kind.request->address();
  // Each kind has one static request, so its data and size must not be overwritten while the
  // worker still reads them.
  ShaderWorker::WaitWhileInFlight(request);
  {
    // The file that arrived is the oldest one requested and not yet loaded.
    std::lock_guard guard(Requested().lock);
    for (RequestedFile& file : Requested().files[kind.index]) {
      if (!file.loaded) {
        file.loaded = true;
        break;
      }
    }
  }
  if (data == 0 || size == 0) {
    // Nothing goes to the worker, but the file was requested and must still be released.
    MarkConsumed(kind);
    return;
  }
  CacheFileRequest& record = *Translate<CacheFileRequest>(request);
  record.data = data;
  record.size = size;
  if (ShaderWorker::PostStatic(request) != 0) {
    // Without the worker the file is added here, so that nothing is lost.
    RunCacheFile(kind, request);
  }
}

void LoadStartupFile(const FileKind& kind) {
  // One frame holds both: the name in bytes 0 to 259 and, at 260, the word that receives the
  // buffer's address.
  GuestStackFrame frame(kPrecompiledShaderNameSize + 4);
  const u32 name = frame.address();
  const u32 out_data = name + kPrecompiledShaderNameSize;
  Store<u32>(out_data, 0);
  // The default set's names: a switch made before this request runs has
  // changed the current name, and its own files come through the
  // resource manager.
  if (!FormatName(name, ShaderTexts::FileNameFormat(),
                  {{true, ShaderTexts::StartupPrefix()},
                   {true, ShaderTexts::Directory()},
                   {true, ShaderTexts::DefaultSetName()},
                   {true, kind.cacheName()},
                   {false, 0},
                   {true, kind.suffix()}})) {
    TOL_LOG_WARN(RenderLog(), "Precompiled {} shader file: its name is longer than {} bytes; the file is not loaded",
                 kind.name, kPrecompiledShaderNameSize - 1);
    return;
  }
  const s32 size = LoadFileToMemory(name, out_data);
  // With a size of 0 or less there is nothing to add, and the word at out_data is not used.
  if (size > 0) {
    const u32 data = Load<u32>(out_data);
    // The add reads its records from the buffer, so the free has to come after it.
    kind.add(data, static_cast<u32>(size));
    FreeMemory(data);
  }
}

// Takes the path as given, without building a name from the set, and adds to whichever set is
// current at the call.
u32 LoadCacheFile(const FileKind& kind, u32 path) {
  GuestStackFrame frame(4);
  const s32 size = LoadFileToMemory(path, frame.address());
  if (size > 0) {
    const u32 data = Load<u32>(frame.address());
    kind.add(data, static_cast<u32>(size));
    FreeMemory(data);
  }
  return 1;
}

// Queues a record and asks the resource manager for the file. An early return concerns this kind
// only; the caller still requests the other one.
void RequestFile(const FileKind& kind) {
  const u32 layer = FileSystemInstance();
  if (layer == 0) {
    TOL_LOG_WARN(RenderLog(), "Shader set '{}': there is no file layer to request its {} cache file from",
                 std::string(Translate<const char>(g_set_name.address())), kind.name);
    return;
  }
  GuestStackFrame frame(kPrecompiledShaderNameSize);
  if (FormatShaderCacheFileName(kind.suffix(), kind.cacheName(), frame.address(), 0) == 0) {
    TOL_LOG_WARN(RenderLog(), "Shader set '{}': its {} cache file's name is longer than {} bytes; it is not requested",
                 std::string(Translate<const char>(g_set_name.address())), kind.name, kPrecompiledShaderNameSize - 1);
    return;
  }
  // The queue needs its own copy, because the frame's bytes last only as long as this function.
  const std::string name = Translate<const char>(frame.address());
  {
    // A file still held from an earlier request makes no second load (the
    // resource manager only counts the reference): one still on its way is
    // given to this set; one already being added stays with its own, and
    // this set builds those shaders at run time.
    std::lock_guard guard(Requested().lock);
    for (RequestedFile& file : Requested().files[kind.index]) {
      if (file.name == name) {
        if (!file.loaded) {
          // The record is changed in place and keeps its position, so the queue still matches the
          // order in which files arrive.
          file.generation = Generation();
        }
        return;
      }
    }
    Requested().files[kind.index].push_back({name, Generation(), false, false});
  }
  // The record is queued before the request is made, so OnCacheFileLoaded finds it however soon
  // the load ends. The lock is free again by now because that handler takes the same mutex, which
  // is not recursive.
  ResourceManager::Acquire(layer, frame.address(), kKindShaderFile, 1);
}

void ReleaseConsumed(const FileKind& kind) {
  std::atomic_ref<u8> flag(ShaderCacheState().*kind.consumed);
  // With the flag clear the call ends after one atomic read, without taking the lock.
  if (flag.load(std::memory_order_acquire) == 0) {
    return;
  }
  std::deque<std::string> names;
  {
    std::lock_guard guard(Requested().lock);
    // Cleared under the lock and before the records are collected: a file marked consumed after
    // the lock is given up sets the flag again and is found by the next call.
    flag.store(0, std::memory_order_release);
    auto& files = Requested().files[kind.index];
    // Files are consumed in queue order, so the consumed ones stand at the front and the loop can
    // stop at the first that is not. Of two consumed records and one waiting, two are popped and
    // one stays.
    while (!files.empty() && files.front().consumed) {
      names.push_back(std::move(files.front().name));
      files.pop_front();
    }
  }
  const u32 layer = FileSystemInstance();
  GuestStackFrame frame(kPrecompiledShaderNameSize);
  for (const std::string& name : names) {
    // FormatName made each name within kPrecompiledShaderNameSize, so it fits the frame together
    // with its terminator.
    std::memcpy(Translate<char>(frame.address()), name.c_str(), name.size() + 1);
    if (layer != 0) {
      ResourceManager::Release(layer, frame.address());
    }
  }
}

void CopyDefaultName() {
  std::memcpy(Translate<char>(g_set_name.address()), kDefaultShaderSetName, sizeof(kDefaultShaderSetName));
}

// The set name's length, or kShaderSetNameBufferSize when it has no zero
// byte within the buffer's length.
u32 SetNameLength(u32 name) {
  const char* text = Translate<const char>(name);
  u32 length = 0;
  // The length is tested first, so no byte past the buffer's length is read.
  while (length < kShaderSetNameBufferSize && text[length] != 0) {
    ++length;
  }
  return length;
}

// Equal ignoring ASCII case, terminators included.
bool IsDefaultName(u32 name) {
  // Counting the terminator tells a longer name from the default: against "common" seven bytes are
  // compared, and "commons" differs in the seventh.
  return CompareStringNoCaseN(name, ShaderTexts::DefaultSetName(), sizeof(kDefaultShaderSetName)) == 0;
}

}  // namespace

// EnsureRequests puts these two addresses into the second word of the request classes.
GUEST_FUNCTION(orv::addr::kPixelCacheFileRun, RunPixelCacheFile);
GUEST_FUNCTION(orv::addr::kVertexCacheFileRun, RunVertexCacheFile);

u32 ShaderSetNameAddress() { return g_set_name.address(); }

u32 FormatShaderCacheFileName(u32 suffix, u32 cache_name, u32 buffer, u32 startup) {
  const u32 prefix = startup != 0 ? ShaderTexts::StartupPrefix() : ShaderTexts::ResourcePrefix();
  // The arguments stand in the order in which the format takes them; the 0 is the only number
  // among them.
  return FormatName(buffer, ShaderTexts::FileNameFormat(),
                    {{true, prefix},
                     {true, ShaderTexts::Directory()},
                     {true, g_set_name.address()},
                     {true, cache_name},
                     {false, 0},
                     {true, suffix}})
             ? 1
             : 0;
}

void ShaderCache::LoadPrecompiledFiles() {
  LoadStartupFile(kVertexFile);
  LoadStartupFile(kPixelFile);
  // Stored last and with release order, so a thread that reads 1 with acquire order also sees the
  // entries added from both files.
  std::atomic_ref<u8>(ShaderCacheState().lookupSwitch).store(1, std::memory_order_release);
}

u32 ShaderCache::LoadPixelCacheFile(u32 path) { return LoadCacheFile(kPixelFile, path); }
u32 ShaderCache::LoadVertexCacheFile(u32 path) { return LoadCacheFile(kVertexFile, path); }

void ShaderCache::OnVertexCacheFileLoaded(u32 data, u32 size) { OnCacheFileLoaded(kVertexFile, data, size); }
void ShaderCache::OnPixelCacheFileLoaded(u32 data, u32 size) { OnCacheFileLoaded(kPixelFile, data, size); }

namespace {
// Byte offsets: 8 and 12 are the third and fourth words, of a load record as well as of a table
// owner.
constexpr u32 kLoadRecordDataOffset = 8;
constexpr u32 kLoadRecordSizeOffset = 12;
constexpr u32 kOwnerFirstTableOffset = 8;
constexpr u32 kOwnerSecondTableOffset = 12;
}  // namespace

void ShaderCache::OnVertexFileLoaded(u32 load_record) {
  OnVertexCacheFileLoaded(Load<u32>(load_record + kLoadRecordDataOffset),
                          Load<u32>(load_record + kLoadRecordSizeOffset));
}

void ShaderCache::OnPixelFileLoaded(u32 load_record) {
  OnPixelCacheFileLoaded(Load<u32>(load_record + kLoadRecordDataOffset),
                         Load<u32>(load_record + kLoadRecordSizeOffset));
}

// Each word is cleared after its table is destroyed, so a second call on the same owner does
// nothing.
void ShaderCache::DestroyTables(u32 owner) {
  if (u32 table = Load<u32>(owner + kOwnerFirstTableOffset); table != 0) {
    DestroyFirstTable(table);
    Store<u32>(owner + kOwnerFirstTableOffset, 0);
  }
  if (u32 table = Load<u32>(owner + kOwnerSecondTableOffset); table != 0) {
    DestroySecondTable(table);
    Store<u32>(owner + kOwnerSecondTableOffset, 0);
  }
}

// Fills the request before giving out its address, so its class word is set even when no file has
// loaded yet.
u32 ShaderCache::PixelCacheFileRequest() {
  EnsureRequests();
  return g_pixel_file_request.address();
}

u32 ShaderCache::VertexCacheFileRequest() {
  EnsureRequests();
  return g_vertex_file_request.address();
}

namespace {
const GuestGlobal<std::array<std::array<char, kPrecompiledShaderNameSize>, 2>> g_dump_names("ShaderDumpNames");
}  // namespace

// guest 0x821389F0
void ShaderGenerators::FormatDumpName() {
  // This order fixes what DumpName's index means. It is the reverse of kPixelIndex and
  // kVertexIndex, so the two numberings must not be mixed.
  const u32 answers[] = {VertexShaderGenerator::GetFileTag(), PixelShaderGenerator::GetFileTag()};
  for (u32 kind = 0; kind < 2; ++kind) {
    const std::array<crt::FormatArg, 1> values = {answers[kind]};
    // A negative answer means the text was cut; it is logged, and the loop goes on to the other
    // name.
    if (crt::snprintf(DumpName(kind), kPrecompiledShaderNameSize, kDumpNameFormat, values) < 0) {
      TOL_LOG_WARN(RenderLog(), "A shader dump name does not fit its {} bytes; it is cut short",
                   kPrecompiledShaderNameSize);
    }
  }
}
GUEST_FUNCTION(0x821389F0, ShaderGenerators::FormatDumpName);

// The names lie side by side, so kind 1 starts 260 bytes after kind 0. kind must be 0 or 1.
u32 ShaderGenerators::DumpName(u32 kind) { return g_dump_names.address() + kind * kPrecompiledShaderNameSize; }

void ShaderGenerators::DumpIfRequested() {
  ReleaseConsumed(kVertexFile);
  ReleaseConsumed(kPixelFile);
}

// The order of the steps matters. The switch comes before RequestFile, so the generation stored
// with each request is read after it, and the new name is in place before the file names are built
// from it.
void LoadShaderFromNamedSource(u32 set_name) {
  ShaderGenerators::DumpIfRequested();
  ShaderCache::SwitchSet();
  CompilePixelShaderFromText();
  // Address 0 is not read: it counts as length 0, and the test below takes the default set for it.
  const u32 length = set_name != 0 ? SetNameLength(set_name) : 0;
  if (length >= kShaderSetNameBufferSize) {
    TOL_LOG_WARN(RenderLog(), "A shader set name of {} bytes or more does not fit; the default set is used",
                 kShaderSetNameBufferSize);
  }
  if (set_name == 0 || length >= kShaderSetNameBufferSize || IsDefaultName(set_name)) {
    CopyDefaultName();
    return;
  }
  // Here length is less than the buffer's size, which leaves room for the terminator.
  std::memcpy(Translate<char>(g_set_name.address()), Translate<const char>(set_name), length);
  Store<u8>(g_set_name.address() + length, 0);
  RequestFile(kPixelFile);
  RequestFile(kVertexFile);
}

// Files of the set left behind may still be on their way. They stay queued with their old
// generation, which is what lets RunCacheFile turn them away later.
void ResetShaderSetToDefault() {
  ShaderGenerators::DumpIfRequested();
  ShaderCache::SwitchSet();
  CompilePixelShaderFromText();
  CopyDefaultName();
}
