#pragma once

// Models for tests of the material walks: an instance list {count, array}
// of render resources whose node tables carry mesh nodes, their batches,
// material parts, texture stages and named texture records, all in the
// builder's scratch range.

#include <string>
#include <string_view>
#include <vector>

#include "kit/core/types.h"
#include "testing/image_builder.h"

namespace orv::testing {

// A 12-byte name whose name identifier (lookup2 with the name seed) is
// `id`: lets a test name a texture the game knows only by identifier.
std::string NameWithId(tol::u32 id);

class MaterialModelBuilder {
 public:
  explicit MaterialModelBuilder(ImageBuilder& image) : image_(image) {}

  // A 60-byte texture record whose first word is its name text (0: none).
  tol::u32 Texture(std::string_view name);
  tol::u32 UnnamedTexture();
  // A stage {flags 0, texture, bias 0}.
  tol::u32 Stage(tol::u32 texture);
  // A 128-byte material part listing the stages (0 entries allowed).
  tol::u32 Material(const std::vector<tol::u32>& stages, tol::u32 blend_mode = 0);
  // A 176-byte mesh batch shaded by the material.
  tol::u32 Batch(tol::u32 material);
  // A mesh node with the batches.
  tol::u32 MeshNode(const std::vector<tol::u32>& batches);
  // A render resource whose node table holds one hierarchy node per mesh
  // node: the first is the root, the others its children in a sibling
  // chain, so the walks reach them in the given order.
  tol::u32 Resource(const std::vector<tol::u32>& mesh_nodes);
  // The list {count, array of resource addresses}; 0 entries allowed.
  tol::u32 List(const std::vector<tol::u32>& resources);

 private:
  ImageBuilder& image_;
};

}  // namespace orv::testing
