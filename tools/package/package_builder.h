#pragma once

// Builders of the game's package files and compressed files, for tests and
// the command-line tool. A package starts with its directory: a 24-byte
// header whose first two words are 0 (they end the list of mounted
// packages), the directory size and the index of the last entry, then
// 20-byte entries {key, offset, size, 0, 0} sorted by key; the files follow.
// Keys are the file layer's own: HashPackagePath of the path it builds,
// base path included.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/types.h"

namespace orv::tools {

using Bytes = std::vector<tol::u8>;

// The game's compressed file: one zlib stream of a big-endian u32 payload
// size followed by the payload.
Bytes CompressedFile(const Bytes& payload, int level = 6);

// The game's packed file (UI packages and text banks): a 72-byte table of
// six {offset, unpacked size, packed size} entries, then each present block
// as a zlib stream on a 4-byte boundary. An empty block is absent (all
// zero in the table).
Bytes PackedBlockFile(const std::vector<Bytes>& blocks, int level = 6);

class PackageBuilder {
 public:
  // The key the file layer looks `name` up by.
  static tol::u32 KeyFor(std::string_view name);

  // False (nothing added) when the key is already present.
  bool Add(std::string_view name, const Bytes& data);
  bool AddWithKey(tol::u32 key, const Bytes& data);
  // Each file starts at a multiple of this (default 2048, the read granule).
  PackageBuilder& Align(tol::u32 alignment);
  Bytes Build() const;

 private:
  std::map<tol::u32, Bytes> files_;
  tol::u32 alignment_ = 2048;
};

// One compiled module of a script package: its name identifier, the name
// the package keeps for it, and the module's bytes.
struct ScriptPackageModule {
  tol::u32 key;
  std::string name;
  Bytes module;
};

// A script package, the data of a resource of kind 4: the 36-byte header,
// one 32-byte record per module {link words, key, name, package, module},
// then the names and the modules (each on a 16-byte boundary). Every address
// is stored as an offset from its own field; a record's package reference
// is the package's first byte.
Bytes ScriptPackageFile(const std::vector<ScriptPackageModule>& modules);

}  // namespace orv::tools
