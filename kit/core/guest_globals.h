#pragma once

#include <type_traits>

#include "kit/core/guest_memory.h"
#include "kit/core/types.h"

namespace tol::memory {

// Hands out a place in the port's globals block (a guest range of the kit's
// layout) during static initialisation; the same binary always gets the same
// addresses. Fresh guest memory reads as zero, so every global starts zeroed.
u32 ReserveGlobal(u32 size, u32 alignment, const char* name);

// Bytes of the globals block handed out so far.
u32 GlobalsBlockUsed();

// Initial bytes of a global (the image's initialised data, for globals the
// port places itself). Written into every new address space.
void RegisterGlobalInitializer(u32 address, const void* bytes, u32 size);
void ApplyGlobalInitializers();

// Copies the initial bytes of every global that lies in [begin, begin + size)
// into `image` (which holds that range): an image the port describes itself
// carries them in its data, as the title's own image would.
void WriteGlobalInitializersInto(u32 begin, u8* image, u32 size);

}  // namespace tol::memory

namespace tol {

// A global of the game in guest memory: at the game's own guest address
// where it is known, or in the port's globals block.
template <typename T>
class GuestGlobal {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  explicit GuestGlobal(u32 fixed_address) : address_(fixed_address) {}
  explicit GuestGlobal(const char* name)
      : address_(memory::ReserveGlobal(sizeof(T), alignof(T) < 4 ? 4 : alignof(T), name)) {}
  // A global of the globals block that starts as `initial` in every address space.
  GuestGlobal(const char* name, const T& initial) : GuestGlobal(name) {
    memory::RegisterGlobalInitializer(address_, &initial, sizeof(T));
  }

  u32 address() const { return address_; }
  T& get() const { return *memory::Translate<T>(address_); }
  T& operator*() const { return get(); }
  T* operator->() const { return &get(); }

 private:
  u32 address_;
};

}  // namespace tol
