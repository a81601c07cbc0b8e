// Package mount and reads: a package file from the input, mounted by the
// file layer, and the names the input lists read from it plainly, as text,
// compressed and by range. Every read ends, delivers what it says or
// nothing, and gives its buffer back.
//
// Input: a count of names, that many zero-terminated names, then the
// package file.

#include "fuzz/targets/file_target_support.h"
#include "platform/files/platform_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&file_fuzz::SetUpFiles);
  orv::fuzz::InputReader in(data, size);
  std::vector<std::string> names;
  for (u32 n = in.U8() % 8; n > 0; --n) {
    std::string name;
    for (u8 c = in.U8(); c != 0 && in.left() > 0; c = in.U8()) {
      name.push_back(static_cast<char>(c));
    }
    names.push_back(std::move(name));
  }
  file_fuzz::WriteGameFile("fuzz.pkg", in.Rest());
  const u32 layer = file_fuzz::TheFiles().layer;
  FileSystem::MountPackage(layer, file_fuzz::Name("fuzz.pkg"));
  u32 k = 0;
  for (const std::string& name : names) {
    const bool b = (k++ & 1) != 0;
    file_fuzz::ReadPlain(file_fuzz::Name(name), b, !b);
    file_fuzz::ReadText(file_fuzz::Name(name), b);
    file_fuzz::ReadCompressed(file_fuzz::Name(name), b, b);
    FileSystem::ReadRange(layer, file_fuzz::Name(name), file_fuzz::kRangeBuffer, 0, file_fuzz::kRangeBufferSize, 0);
  }
  return 0;
}
