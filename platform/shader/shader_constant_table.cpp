#include "platform/shader/shader_constant_table.h"

#include <atomic>
#include <map>
#include <mutex>

#include "kit/core/function_table.h"
#include "kit/core/guest_abi.h"
#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "platform/os/process_heap.h"
#include "platform/shader/shader_compiler.h"

namespace {

using tol::s32;
using tol::u32;
using tol::u8;

// The longest constant name an upload record keeps.
constexpr u32 kMaxName = 64;

std::mutex g_lock;
u32 g_table = 0;  // the class table, made on first use in each address space
std::vector<ShaderConstantUpload> g_uploads;
std::map<u32, std::string> g_names;  // handle -> the name it was looked up by
std::atomic<u32> g_live{0};
const tol::StateResetRegistrar kReset("shader constant tables", [] {
  std::lock_guard guard(g_lock);
  g_table = 0;
  g_uploads.clear();
  g_names.clear();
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
  tol::memory::Store<u32>(table + kShaderConstantTableReleaseSlot,
                          tol::runtime::RegisterHostFunction(tol::abi::GuestEntry<&ReleaseSlot>, 0,
                                                             "ShaderConstantTable::Release"));
  tol::memory::Store<u32>(table + kShaderConstantTableGetConstantByNameSlot,
                          tol::runtime::RegisterHostFunction(tol::abi::GuestEntry<&GetConstantByNameSlot>, 0,
                                                             "ShaderConstantTable::GetConstantByName"));
  tol::memory::Store<u32>(table + kShaderConstantTableSetVectorSlot,
                          tol::runtime::RegisterHostFunction(tol::abi::GuestEntry<&SetVectorSlot>, 0,
                                                             "ShaderConstantTable::SetVector"));
  tol::memory::Store<u32>(table + kShaderConstantTableSetMatrixSlot,
                          tol::runtime::RegisterHostFunction(tol::abi::GuestEntry<&SetMatrixSlot>, 0,
                                                             "ShaderConstantTable::SetMatrix"));
  g_table = table;
  return table;
}

}  // namespace

u32 ShaderConstantTableCreate() {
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
  ++g_live;
  return object;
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

s32 Upload(u32 table, u32 device, u32 handle, u32 data, u32 floats) {
  if (handle == 0 || data == 0) {
    return kShaderCompileFailed;
  }
  ShaderConstantUpload upload;
  upload.table = table;
  upload.device = device;
  upload.floats = floats;
  for (u32 i = 0; i < floats; ++i) {
    upload.matrix[i] = tol::memory::Load<float>(data + 4 * i);
  }
  std::lock_guard guard(g_lock);
  const auto name = g_names.find(handle);
  if (name == g_names.end()) {
    return kShaderCompileFailed;
  }
  upload.name = name->second;
  g_uploads.push_back(std::move(upload));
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
  PlatformHeapFree(PlatformGetProcessHeap(), 0, table);
  --g_live;
}

std::vector<ShaderConstantUpload> ShaderConstantTableUploads() {
  std::lock_guard guard(g_lock);
  return g_uploads;
}

void ShaderConstantTableClearUploads() {
  std::lock_guard guard(g_lock);
  g_uploads.clear();
}

u32 ShaderConstantTablesLive() { return g_live.load(); }
