#pragma once

// What the file-layer fuzz targets share: a game data folder of their own
// with the file layer made over it, guest texts for the names they read,
// and reads polled to their end.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "fuzz/fuzz_support.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/world/resources/file_system.h"
#include "testing/file_roots.h"
#include "testing/image_builder.h"

namespace file_fuzz {

// Guest words for the reads' results and room for a name, in the image
// builder's range.
inline constexpr u32 kDataWord = orv::testing::kScratchStart;
inline constexpr u32 kSizeWord = kDataWord + 4;
inline constexpr u32 kName = kDataWord + 0x100;
inline constexpr u32 kNameCapacity = 0x200;
inline constexpr u32 kRangeBuffer = kDataWord + 0x1000;
inline constexpr u32 kRangeBufferSize = 0x4000;
// No read of the files these targets write takes longer; the platform's
// reads complete on a worker thread.
inline constexpr std::chrono::seconds kMaxReadTime{20};

struct Files {
  std::unique_ptr<orv::testing::ScopedFileRoots> roots;
  u32 layer = 0;
};

inline Files& TheFiles() {
  static Files files;
  return files;
}

inline void SetUpFiles() {
  Files& f = TheFiles();
  f.roots = std::make_unique<orv::testing::ScopedFileRoots>();
  AssetChunkRegistry::Construct();
  f.layer = FileSystem::Create();
  FileSystem::Init(f.layer);
}

inline void WriteGameFile(std::string_view name, std::span<const u8> bytes) {
  orv::testing::ScopedFileRoots::Write(TheFiles().roots->game() / std::string(name),
                                       std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The name as a guest text; empty names and names longer than the room
// become "x".
inline u32 Name(std::string_view name) {
  if (name.empty() || name.size() >= kNameCapacity) {
    name = "x";
  }
  tol::memory::Write(kName, name.data(), static_cast<u32>(name.size()));
  Store<u8>(kName + static_cast<u32>(name.size()), 0);
  return kName;
}

// Polls the read in flight to its end.
inline void PollToEnd() {
  const u32 layer = TheFiles().layer;
  const auto deadline = std::chrono::steady_clock::now() + kMaxReadTime;
  while (FileSystem::PollRead(layer, 0) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      orv::fuzz::Fail("a read never ended");
    }
    std::this_thread::yield();
  }
}

// Polls the read in flight to its end and frees what it delivered.
inline void Finish(bool allocator_b) {
  const u32 layer = TheFiles().layer;
  PollToEnd();
  if (const u32 data = Load<u32>(kDataWord); data != 0) {
    FileSystem::FreeLoaded(layer, data, allocator_b ? 1 : 0);
  }
}

inline void ReadPlain(u32 name, bool allocator_b, bool aligned) {
  FileSystem::BeginRead(TheFiles().layer, name, kDataWord, kSizeWord, allocator_b, aligned);
  Finish(allocator_b);
}

inline void ReadText(u32 name, bool aligned) {
  FileSystem::BeginReadText(TheFiles().layer, name, kDataWord, kSizeWord, aligned);
  Finish(false);
}

inline void ReadCompressed(u32 name, bool allocator_b, bool aligned) {
  FileSystem::BeginCompressedRead(TheFiles().layer, name, kDataWord, kSizeWord, allocator_b, aligned);
  Finish(allocator_b);
}

}  // namespace file_fuzz
