/*
 * Assembles a table of models in one growing byte buffer, in stored form or relocated to a load
 * address. Build appends each model file, its name and its data in turn, then fills the entry
 * reserved for it at the front. RelocatedModel writes a single model file, and the stored form is
 * the same code run with zero addresses. The placing of mesh data is worked out in both ModelData
 * and RelocatedModel, and the two must round alike.
 */
#include "testing/model_table_builder.h"

namespace orv::testing {

namespace {

// Grows the buffer with zeros when the word lies past its end, so a list can be written straight
// after the last byte.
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

std::vector<tol::u8> ModelTableBuilder::StoredModel(tol::u32 index) const { return RelocatedModel(index, 0, 0); }

std::vector<tol::u8> ModelTableBuilder::ModelData(tol::u32 index) const {
  std::vector<tol::u8> data;
  for (const RenderResourceBuilder& resource : models_.at(index).resources) {
    const std::vector<tol::u8> bytes = resource.Physical();
    if (bytes.empty()) continue;
    data.resize((data.size() + kDataAlignment - 1) / kDataAlignment * kDataAlignment, 0);
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  return data;
}

std::vector<tol::u8> ModelTableBuilder::RelocatedModel(tol::u32 index, tol::u32 address, tol::u32 data_address) const {
  const Model& m = models_.at(index);
  const tol::u32 count = static_cast<tol::u32>(m.resources.size());
  // One resource's list fits before the last record; a longer one follows it.
  const tol::u32 list = count == 1 ? kResourceList : kResource;
  // With one resource the list sits at 0x28, inside the 0x50-byte front part. With three it runs
  // from 0x50 to 0x5C, and alignment puts the first resource at 0x60.
  std::vector<tol::u8> b(count == 1 ? kResource : kResource + 4 * count, 0);
  Align16(b);
  Put32(b, 0x00, count);
  Put32(b, 0x04, list + address);
  // No records or listed records: their list words name the head, as the
  // texture list's does without textures.
  Put32(b, 0x0C, address);
  Put32(b, 0x14, address);
  Put32(b, 0x1C, address);
  Put32(b, 0x24, kLastRecord + address);
  Put32(b, kLastRecord + 8, kLastRecordWordA + address);
  Put32(b, kLastRecord + 20, kLastRecordWordB + address);
  std::vector<tol::u32> textures;
  tol::u32 data = 0;
  for (tol::u32 i = 0; i < count; ++i) {
    const tol::u32 at = static_cast<tol::u32>(b.size());
    Put32(b, list + 4 * i, at + address);
    const RenderResourceBuilder& r = m.resources[i];
    const tol::u32 data_size = static_cast<tol::u32>(r.Physical().size());
    // Follows ModelData's rounding: with 4 KiB alignment, 0x10 bytes from the first resource put
    // the next data at 0x1000. A resource without data moves nothing.
    if (data_size != 0) data = (data + kDataAlignment - 1) / kDataAlignment * kDataAlignment;
    const std::vector<tol::u8> resource = r.Relocated(at + address, data + data_address);
    // Texture offsets count from their resource, so adding `at` makes them count from the model
    // file; the address is added when the list is written.
    for (const tol::u32 texture : r.TextureOffsets()) textures.push_back(at + texture);
    data += data_size;
    b.insert(b.end(), resource.begin(), resource.end());
    Align16(b);
  }
  // The texture list follows the resources whose records it names.
  if (!textures.empty()) {
    const tol::u32 at = static_cast<tol::u32>(b.size());
    Put32(b, 0x08, static_cast<tol::u32>(textures.size()));
    Put32(b, 0x0C, at + address);
    for (tol::u32 i = 0; i < textures.size(); ++i) Put32(b, at + 4 * i, textures[i] + address);
    Align16(b);
  }
  return b;
}

std::vector<tol::u8> ModelTableBuilder::Build(bool relocated, tol::u32 load_address) const {
  std::vector<tol::u8> b(4 + 16 * models_.size(), 0);
  Put32(b, 0, static_cast<tol::u32>(models_.size()));
  Align16(b);
  // Stored and Relocated both come through here, so the offset accessors answer for the latest
  // build; before one, their at() throws.
  model_offsets_.clear();
  data_offsets_.clear();
  const tol::u32 base = relocated ? load_address : 0;
  for (tol::u32 i = 0; i < models_.size(); ++i) {
    const tol::u32 file = static_cast<tol::u32>(b.size());
    model_offsets_.push_back(file);
    // The model's data follows its name on a 4 KiB boundary; without data
    // its offset is 0.
    const tol::u32 size = static_cast<tol::u32>(StoredModel(i).size());
    // The end of the padded name is computed ahead, because relocating the model needs its data
    // address before anything is appended. A file at 0x20 of 0x100 bytes with the name abc ends at
    // 0x124, so 0x130.
    const tol::u32 name_end = (file + size + static_cast<tol::u32>(models_[i].name.size()) + 1 + 15) & ~15u;
    const std::vector<tol::u8> data = ModelData(i);
    const tol::u32 data_offset = data.empty() ? 0 : (name_end + kDataAlignment - 1) / kDataAlignment * kDataAlignment;
    data_offsets_.push_back(data_offset);
    const std::vector<tol::u8> model =
        relocated ? RelocatedModel(i, load_address + file, load_address + data_offset) : StoredModel(i);
    b.insert(b.end(), model.begin(), model.end());
    const tol::u32 name = static_cast<tol::u32>(b.size());
    b.insert(b.end(), models_[i].name.begin(), models_[i].name.end());
    b.push_back(0);
    Align16(b);
    if (!data.empty()) {
      // Relies on the relocated model having the size of the stored one; then this only pads up to
      // the data.
      b.resize(data_offset, 0);
      b.insert(b.end(), data.begin(), data.end());
      Align16(b);
    }
    Put32(b, EntryOffset(i), models_[i].identifier);
    Put32(b, EntryOffset(i) + 4, name + base);
    Put32(b, EntryOffset(i) + 8, file + base);
    // Stays an offset in the relocated form too, unlike the two words before it.
    Put32(b, EntryOffset(i) + 12, data_offset);
  }
  return b;
}

std::vector<tol::u8> ModelTableBuilder::Stored() const { return Build(false, 0); }
std::vector<tol::u8> ModelTableBuilder::Relocated(tol::u32 load_address) const { return Build(true, load_address); }

}  // namespace orv::testing
