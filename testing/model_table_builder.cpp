#include "testing/model_table_builder.h"

namespace orv::testing {

namespace {

void Put32(std::vector<tol::u8>& b, tol::u32 at, tol::u32 v) {
  if (b.size() < at + 4) b.resize(at + 4, 0);
  for (tol::u32 i = 0; i < 4; ++i) b[at + i] = static_cast<tol::u8>(v >> (24 - 8 * i));
}

void Align16(std::vector<tol::u8>& b) { b.resize((b.size() + 15) & ~size_t{15}, 0); }

// Last-record words, offsets from the model file.
constexpr tol::u32 kLastRecordWordA = 0x48;
constexpr tol::u32 kLastRecordWordB = 0x4C;

}  // namespace

ModelTableBuilder& ModelTableBuilder::Add(tol::u32 identifier, const std::string& name,
                                          const RenderResourceBuilder& resource) {
  models_.push_back({identifier, name, {resource}});
  return *this;
}

ModelTableBuilder& ModelTableBuilder::Add(tol::u32 identifier, const std::string& name,
                                          const std::vector<RenderResourceBuilder>& resources) {
  models_.push_back({identifier, name, resources});
  return *this;
}

std::vector<tol::u8> ModelTableBuilder::StoredModel(tol::u32 index) const { return RelocatedModel(index, 0); }

std::vector<tol::u8> ModelTableBuilder::RelocatedModel(tol::u32 index, tol::u32 address) const {
  const Model& m = models_.at(index);
  const tol::u32 count = static_cast<tol::u32>(m.resources.size());
  // One resource's list fits before the last record; a longer one follows it.
  const tol::u32 list = count == 1 ? kResourceList : kResource;
  std::vector<tol::u8> b(count == 1 ? kResource : kResource + 4 * count, 0);
  Align16(b);
  Put32(b, 0x00, count);
  Put32(b, 0x04, list + address);
  // No textures, records or listed records: their list words name the head.
  Put32(b, 0x0C, address);
  Put32(b, 0x14, address);
  Put32(b, 0x1C, address);
  Put32(b, 0x24, kLastRecord + address);
  Put32(b, kLastRecord + 8, kLastRecordWordA + address);
  Put32(b, kLastRecord + 20, kLastRecordWordB + address);
  for (tol::u32 i = 0; i < count; ++i) {
    const tol::u32 at = static_cast<tol::u32>(b.size());
    Put32(b, list + 4 * i, at + address);
    const std::vector<tol::u8> resource = m.resources[i].Relocated(at + address);
    b.insert(b.end(), resource.begin(), resource.end());
    Align16(b);
  }
  return b;
}

std::vector<tol::u8> ModelTableBuilder::Build(bool relocated, tol::u32 load_address) const {
  std::vector<tol::u8> b(4 + 16 * models_.size(), 0);
  Put32(b, 0, static_cast<tol::u32>(models_.size()));
  Align16(b);
  model_offsets_.clear();
  const tol::u32 base = relocated ? load_address : 0;
  for (tol::u32 i = 0; i < models_.size(); ++i) {
    const tol::u32 file = static_cast<tol::u32>(b.size());
    model_offsets_.push_back(file);
    const std::vector<tol::u8> model = relocated ? RelocatedModel(i, load_address + file) : StoredModel(i);
    b.insert(b.end(), model.begin(), model.end());
    const tol::u32 name = static_cast<tol::u32>(b.size());
    b.insert(b.end(), models_[i].name.begin(), models_[i].name.end());
    b.push_back(0);
    Align16(b);
    Put32(b, EntryOffset(i), models_[i].identifier);
    Put32(b, EntryOffset(i) + 4, name + base);
    Put32(b, EntryOffset(i) + 8, file + base);
    Put32(b, EntryOffset(i) + 12, 0);
  }
  return b;
}

std::vector<tol::u8> ModelTableBuilder::Stored() const { return Build(false, 0); }
std::vector<tol::u8> ModelTableBuilder::Relocated(tol::u32 load_address) const { return Build(true, load_address); }

}  // namespace orv::testing
