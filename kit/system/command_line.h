#pragma once

#include <string>
#include <string_view>

#include "kit/core/types.h"

// The title's command line as the kernel keeps it: zero-terminated text in
// guest memory that the title may write into (its tokenizer puts terminators
// into it in place).
namespace tol::kernel {

// Room for the text and its terminator; longer command lines are cut there.
inline constexpr u32 kCommandLineCapacity = 1024;

// Sets the text for this run and every fresh address space after it.
void SetTitleCommandLine(std::string_view text);
std::string GetTitleCommandLine();
// Writes the kept text into guest memory again (a fresh run of the title).
void WriteTitleCommandLine();

// Guest address of the text.
u32 ExLoadedCommandLine();

}  // namespace tol::kernel
