/*
 * Maps a library name and ordinal to a host function or to the guest address of a variable. The
 * ExportTable object holds no data: its methods share one process-wide map behind a mutex.
 */
#include "kit/system/exports.h"

#include <map>
#include <mutex>

namespace tol::kernel {

namespace {

struct State {
  std::mutex lock;
  std::map<std::pair<std::string, u32>, ExportTable::Export> exports;
};

State& TheState() {
  static State state;
  return state;
}

}  // namespace

ExportTable& ExportTable::Get() {
  static ExportTable table;
  return table;
}

void ExportTable::RegisterFunction(std::string_view library, u32 ordinal, const char* name, PPCFunc* function) {
  auto& s = TheState();
  std::lock_guard guard(s.lock);
  // Registering a pair again replaces its entry. Only the name pointer is kept, so its text must
  // outlive the entry.
  s.exports[{std::string(library), ordinal}] = {name, function, 0};
}

void ExportTable::RegisterVariable(std::string_view library, u32 ordinal, const char* name, u32 guest_address) {
  auto& s = TheState();
  std::lock_guard guard(s.lock);
  s.exports[{std::string(library), ordinal}] = {name, nullptr, guest_address};
}

const ExportTable::Export* ExportTable::Find(std::string_view library, u32 ordinal) const {
  auto& s = TheState();
  std::lock_guard guard(s.lock);
  auto it = s.exports.find({std::string(library), ordinal});
  // A std::map doesn't move its entries on insertion, so the pointer holds until Clear.
  return it == s.exports.end() ? nullptr : &it->second;
}

void ExportTable::Clear() {
  auto& s = TheState();
  std::lock_guard guard(s.lock);
  s.exports.clear();
}

}  // namespace tol::kernel
