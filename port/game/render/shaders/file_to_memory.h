#pragma once

// Whole-file loads into a fresh block of the game's allocator, as the
// renderer's set-up and the shader cache read their files.

#include <optional>
#include <string>
#include <vector>

#include "port/generated/default/orvendrake_pch.h"

// Reads the file named by the text at `path` into a block from
// AllocateMemory and stores the block's address at `out_data`. Answers the
// size, or -1 when the file cannot be opened or read (nothing is stored
// then). An empty file answers 0 and stores 0: there is nothing to free.
s32 LoadFileToMemory(u32 path, u32 out_data);

// Where the loads find their files: the host side's access by the guest's
// path text. Without a source no file can be opened.
class FileToMemorySource {
 public:
  virtual ~FileToMemorySource() = default;
  virtual std::optional<std::vector<u8>> Read(const std::string& path) = 0;
};

// Installs the source the loads use (nullptr: none); answers the one before.
FileToMemorySource* SetFileToMemorySource(FileToMemorySource* source);
