/*
 * Fills three sets of 25 floats from a record table and copies one set at a time into the
 * constants of the final full-screen pass. Load fetches the resource, relocates its table in
 * place, finds the main record and hands one sub-record per set to ReadSet. Apply works from the
 * stored sets alone, so values from the file reach the constants only when it runs after Load. The
 * sets and both output blocks are guest globals, which the accessors hand out by reference.
 */
#include "port/game/render/frame_extras/post_process_params.h"

#include <cstring>

#include "port/game/core/names/name_hash.h"
#include "port/game/render/frame_extras/record_table.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"

namespace {

const GuestGlobal<std::array<PostProcessParamSet, kPostProcessSetCount>> g_sets("PostProcessParamSets");
const GuestGlobal<PostProcessConstants> g_constants("PostProcessConstants");
const GuestGlobal<PostProcessScalars> g_scalars("PostProcessScalars");

struct NameText {
  char text[32];
};
// The 30 name bytes go into 32 zeroed ones, so two zeros remain and end the text; a name of 32
// bytes would have no terminator.
NameText ResourceNameText() {
  NameText n{};
  std::memcpy(n.text, kPostProcessResourceName.data(), kPostProcessResourceName.size());
  return n;
}
const GuestGlobal<NameText> g_resource_name("PostProcessParams resource name", ResourceNameText());

}  // namespace

std::array<PostProcessParamSet, kPostProcessSetCount>& PostProcessParamSets() { return g_sets.get(); }
PostProcessConstants& PostProcessConstantBlock() { return g_constants.get(); }
PostProcessScalars& PostProcessScalarBlock() { return g_scalars.get(); }

void PostProcessParams::Load() {
  // One guest frame holds the name at +0, the result word at +32 and the 24-byte reader at +36, 60
  // bytes in all.
  GuestStackFrame frame(sizeof(NameText) + 4 + sizeof(RecordTableReader));
  const u32 name = frame.address();
  *Translate<NameText>(name) = g_resource_name.get();
  const u32 result = name + sizeof(NameText);
  auto* reader = Translate<RecordTableReader>(result + 4);

  const u32 manager = FileSystemInstance();
  if (manager == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Post-process parameters: no file layer; the sets stay as they were");
    return;
  }
  // The address from GetByName is read as a table right below, so the request and the wait have to
  // come first.
  ResourceManager::Acquire(manager, name, kPostProcessResourceKind, 0);
  ResourceManager::WaitForResource(manager, name);
  const u32 data = ResourceManager::GetByName(result, manager, name);

  // Init zeroes the data word, so the address is stored after it; the other way round the reader
  // would hold no table.
  RecordTableReader::Init(reader);
  reader->data = data;
  if (data == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Post-process parameters: {} holds no data; the sets stay as they were",
                 kPostProcessResourceName);
    return;
  }
  // The kind-1 routine of the port's load-step table is the scene
  // bundle's, which hands over a bundle record: data whose first word is
  // no table state is not the table, and nothing of it is touched.
  if (HoldingAllocation bounds; !FindHoldingAllocation(data, &bounds) || !bounds.Holds(data, 4) ||
                                tol::memory::Load<u32>(data) > RecordTable::kStateRelocated) {
    TOL_LOG_INFO(GetCoreLogCategory(), "Post-process parameters: {} is not a record table; the sets stay as they were",
                 kPostProcessResourceName);
    return;
  }
  // Lookups need this first: FindRecord returns 0 until the reader is marked relocated, and the
  // sub-record and value searches follow links as addresses.
  if (!RecordTable::Relocate(reader)) {
    TOL_LOG_WARN(GetCoreLogCategory(),
                 "Post-process parameters: {} is no record table that fits its block; the sets stay as they were",
                 kPostProcessResourceName);
    return;
  }
  const u32 record = RecordTable::FindMainRecord(reader);
  if (record == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Post-process parameters: {} has no record {}; the sets stay as they were",
                 kPostProcessResourceName, kMainRecordName);
    return;
  }
  // From here on all three sets are overwritten: a sub-record that is not found arrives in ReadSet
  // as 0 and clears its set.
  for (u32 k = 0; k < kPostProcessSetCount; ++k) {
    ReadSet(RecordTable::FindSubRecord(record, NameId(kPostProcessSetNames[k])), k);
  }
}

void PostProcessParams::ReadSet(u32 sub_record, u32 set) {
  if (set >= kPostProcessSetCount) {
    return;
  }
  PostProcessParamSet& s = g_sets.get()[set];
  for (u32 i = 0; i < kPostProcessParamCount; ++i) {
    const NamedValueEntry* entry =
        sub_record != 0 ? NamedValueTable::Find(sub_record, kPostProcessParamIds[i]) : nullptr;
    // The word holds the float's bits, so it is reinterpreted, not converted: 0x3FC00000 becomes
    // 1.5.
    s.p[i] = entry != nullptr ? std::bit_cast<f32>(entry->value.value()) : 0.0f;
  }
}

void PostProcessParams::Apply(u32 set) {
  if (set >= kPostProcessSetCount) {
    return;
  }
  const PostProcessParamSet& s = g_sets.get()[set];
  f32 p[kPostProcessParamCount];
  for (u32 i = 0; i < kPostProcessParamCount; ++i) {
    p[i] = s.p[i];
  }
  auto& c = g_constants.get().c;
  c[0][0] = p[0];
  c[0][1] = p[1];
  for (u32 v = 1; v <= 4; ++v) {
    for (u32 k = 0; k < 4; ++k) {
      // C1..C4 take P2..P17 in order: v = 3, k = 2 reads p[2 + 8 + 2], which is P12.
      c[v][k] = p[2 + (v - 1) * 4 + k];
    }
  }
  // Single-precision sums in the game's order.
  f32 sum = p[16] + p[17];
  sum = sum + p[15];
  sum = sum + p[14];
  sum = sum + p[13];
  sum = sum + p[12];
  sum = sum + p[11];
  sum = sum + p[10];
  sum = sum + 1.0f;
  // Eight weights of 0.5 sum to 4, plus 1 is 5, and the factor becomes 0.2.
  c[5][0] = 1.0f / sum;
  c[5][1] = p[18];
  c[5][2] = p[19];
  c[5][3] = p[20];
  c[7][0] = p[21];
  auto& e = g_scalars.get().e;
  e[0] = p[22];
  e[1] = p[23];
  e[2] = p[24];
}
