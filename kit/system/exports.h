#pragma once

#include <string>
#include <string_view>

#include "kit/core/image_info.h"
#include "kit/core/types.h"

namespace tol::kernel {

// The system exports the kit implements, by library and ordinal. The image's
// import records name them; the loader binds each record it knows to the
// host function here.
class ExportTable {
 public:
  struct Export {
    const char* name;
    PPCFunc* function;  // function exports
    u32 variable;       // variable exports: guest address of the value (0 for functions)
  };

  static ExportTable& Get();

  void RegisterFunction(std::string_view library, u32 ordinal, const char* name, PPCFunc* function);
  void RegisterVariable(std::string_view library, u32 ordinal, const char* name, u32 guest_address);
  const Export* Find(std::string_view library, u32 ordinal) const;
  void Clear();
};

// Library names as import records spell them.
inline constexpr std::string_view kKernelLibrary = "xboxkrnl.exe";
inline constexpr std::string_view kXamLibrary = "xam.xex";

}  // namespace tol::kernel
