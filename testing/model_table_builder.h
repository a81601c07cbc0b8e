#pragma once

// Builds the table files the kind-2 loader registers: an entry count, then
// 16-byte entries {identifier, name, model file, data offset}, then per
// entry a model file (its head, its render resource list, its last record,
// the render resources RenderResourceBuilder makes, the list of their
// texture records), its name and the data its meshes' data words are
// offsets into, which the entry's data offset names.
// Words of the table are offsets from the file's start; words inside a
// model file are offsets from that model file's start, data words offsets
// from the model's data. Also gives the same bytes as the loader leaves
// them at a load address (for models without meshes: what the runtime
// makes of a mesh is its own): names and model files made addresses, each
// model file relocated by its own address and its data's.

#include <string>
#include <vector>

#include "kit/core/types.h"
#include "testing/render_resource_builder.h"

namespace orv::testing {

class ModelTableBuilder {
 public:
  // Where a model file keeps its render resource list, its last record
  // and its render resource.
  static constexpr tol::u32 kResourceList = 0x28;
  static constexpr tol::u32 kLastRecord = 0x30;
  static constexpr tol::u32 kResource = 0x50;

  ModelTableBuilder& Add(tol::u32 identifier, const std::string& name, const RenderResourceBuilder& resource);
  // A model file of several render resources: the resource list follows
  // the last record, then the resources, each on a 16-byte boundary.
  ModelTableBuilder& Add(tol::u32 identifier, const std::string& name,
                         const std::vector<RenderResourceBuilder>& resources);

  std::vector<tol::u8> Stored() const;
  std::vector<tol::u8> Relocated(tol::u32 load_address) const;

  // One model file alone, as stored and as fixed up at `address` with its
  // data at `data_address`; its data.
  std::vector<tol::u8> StoredModel(tol::u32 index) const;
  std::vector<tol::u8> RelocatedModel(tol::u32 index, tol::u32 address, tol::u32 data_address = 0) const;
  std::vector<tol::u8> ModelData(tol::u32 index) const;

  // Offsets in the stored table (after Stored()).
  tol::u32 EntryOffset(tol::u32 index) const { return 4 + 16 * index; }
  tol::u32 ModelOffset(tol::u32 index) const { return model_offsets_.at(index); }
  tol::u32 DataOffset(tol::u32 index) const { return data_offsets_.at(index); }

  // Each resource's data starts on this boundary of the model's data.
  static constexpr tol::u32 kDataAlignment = RenderResourceBuilder::kTextureDataAlignment;

 private:
  struct Model {
    tol::u32 identifier;
    std::string name;
    std::vector<RenderResourceBuilder> resources;
  };
  std::vector<tol::u8> Build(bool relocated, tol::u32 load_address) const;
  std::vector<Model> models_;
  mutable std::vector<tol::u32> model_offsets_;
  mutable std::vector<tol::u32> data_offsets_;
};

}  // namespace orv::testing
