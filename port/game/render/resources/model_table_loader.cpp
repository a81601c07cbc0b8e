#include "port/game/render/resources/model_table_loader.h"

#include <cstring>
#include <string>

#include "port/game/core/maps/static_maps.h"
#include "port/game/render/resources/identifier_registries.h"
#include "port/game/render/resources/model_file.h"

namespace {

ResourceEntry& Entry(u32 entry) { return ResourceEntryAt(entry); }
std::string NameOf(u32 entry) { return ResourceEntryName(entry); }

// The routine's own position once its table is registered; the single-file
// read ends at 2.
constexpr u32 kTableRegisteredStep = 3;

// Why the loaded file is not a model-file table, or nullptr when it is one
// whose every word stays inside the file.
const char* NotATable(u32 data, u32 size) {
  if (size < 4) {
    return "shorter than its count";
  }
  const u32 count = Load<u32>(data);
  if (u64{count} * sizeof(RegistrationEntry) > size - 4) {
    return "its entries run past its end";
  }
  for (u32 i = 0; i < count; ++i) {
    const RegistrationEntry& e = *Translate<RegistrationEntry>(data + 4 + i * sizeof(RegistrationEntry));
    const u32 name = e.name;
    if (name != 0 && (name >= size || std::memchr(Translate<char>(data + name), 0, size - name) == nullptr)) {
      return "a name lies outside it";
    }
    const u32 file = e.object;
    if (file != 0 && ((file & 3) != 0 || u64{file} + sizeof(ModelFile) > size)) {
      return "a model file lies outside it";
    }
    // A model file's physical base must lie inside the file: the address
    // just past it would name the next allocation.
    if (e.dataOffset > size || (file != 0 && e.dataOffset == size)) {
      return "a data offset lies outside it";
    }
  }
  return nullptr;
}

}  // namespace

const char* RegisterLoadedModelTable(u32 data, u32 size) {
  if (const char* why = NotATable(data, size)) {
    return why;
  }
  const u32 count = Load<u32>(data);
  for (u32 i = 0; i < count; ++i) {
    RegistrationEntry& r = *Translate<RegistrationEntry>(data + 4 + i * sizeof(RegistrationEntry));
    if (r.name != 0u) {
      r.name = data + r.name;
    }
    if (r.object != 0u) {
      r.object = data + r.object;
    }
  }
  GlobalIdMap::RegisterTable(data, data);
  return nullptr;
}

// The kind-2 loader: a table of model files is fixed up and registered
// once it is read; other files (worlds, text banks) are used as read.
s32 ModelTableLoader::ModelTableStep(u32 manager, u32 entry) {
  const s32 answer = ResourceLoader::SingleFileStep(manager, entry);
  ResourceEntry& e = Entry(entry);
  if (answer <= 0 || e.data == 0) {
    return answer;
  }
  if (const char* why = RegisterLoadedModelTable(e.data, e.size)) {
    TOL_LOG_DEBUG(GetCoreLogCategory(), "'{}' is no model-file table ({}); kept as read", NameOf(entry), why);
    return answer;
  }
  e.loadStep = kTableRegisteredStep;
  return answer;
}

void ModelTableLoader::ModelTableUnload(u32 manager, u32 entry) {
  if (ResourceEntry& e = Entry(entry); e.data != 0 && e.loadStep == kTableRegisteredStep) {
    GlobalIdMap::UnregisterTable(e.data);
  }
  ResourceLoader::SingleFileUnload(manager, entry);
}

namespace {

const ResourceKindRegistration g_model_table({kKindSingleFile, GuestEntry<&ModelTableLoader::ModelTableStep>,
                                              "ModelTableLoader::ModelTableStep",
                                              GuestEntry<&ModelTableLoader::ModelTableUnload>,
                                              "ModelTableLoader::ModelTableUnload"});

}  // namespace
