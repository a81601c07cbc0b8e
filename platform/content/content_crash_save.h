#pragma once

// What the content store's crash test and its child agree on: the user,
// the package, the save's path and the bytes of each generation.

#include <string>

#include "kit/core/guest_memory.h"
#include "platform/content/platform_content.h"
#include "testing/image_builder.h"

namespace content_crash {

inline constexpr tol::u64 kUser = 0x0009000000C0FFEEull;
inline constexpr const char* kRoot = "save";
inline constexpr const char* kGuestPath = "save:\\game.sav";
inline constexpr const char* kPackage = "Crash";
inline constexpr tol::u32 kSaveBytes = 4096;

// Every byte depends on the generation, so two generations never share a
// block that a torn write could mix up unnoticed.
inline std::string Save(tol::u32 generation) {
  std::string bytes(kSaveBytes, '\0');
  tol::u32 x = generation * 2654435761u + 1;
  for (char& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<char>(x >> 24);
  }
  return bytes;
}

inline tol::u32 Description(orv::testing::ImageBuilder& image) {
  const tol::u32 d = image.Reserve(content_record::kSize, 8);
  tol::memory::Fill(d, 0, content_record::kSize);
  tol::memory::Store<tol::u32>(d + content_record::kDeviceId, kStorageDeviceHardDrive);
  tol::memory::Store<tol::u32>(d + content_record::kContentType, kContentSavedGame);
  tol::memory::Store<uint16_t>(d + content_record::kDisplayName, 'C');
  tol::memory::Write(d + content_record::kFileName, kPackage, 5);
  return d;
}

}  // namespace content_crash
