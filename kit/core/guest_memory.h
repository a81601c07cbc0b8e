#pragma once

#include <cstring>
#include <type_traits>

#include "kit/core/byte_order.h"
#include "kit/core/guest_layout.h"
#include "kit/core/types.h"

namespace tol::memory {

namespace detail {
// Where guest address 0 sits on the host: one reservation made when the
// program starts and never moved, whichever address space is current (the
// current one's pages are moved into it). Being const, it is known to no
// guest store, so code keeps it in a register across stores instead of
// reading it again after each one.
extern u8* const g_base;
// Base while an address space is current, null while none is; and the
// number that tells address spaces apart, 0 while none is current.
inline u8* g_current_base = nullptr;
inline u64 g_space_serial = 0;
}  // namespace detail

// An address space: 4 GiB + 64 KiB of host virtual memory with no backing
// until a page is touched. Each one starts zeroed. The current one sits at
// the reservation; the others keep their pages, and what is fenced off,
// elsewhere until they are made current.
class GuestMemory {
 public:
  GuestMemory();
  ~GuestMemory();
  GuestMemory(const GuestMemory&) = delete;
  GuestMemory& operator=(const GuestMemory&) = delete;

  // Where its guest address 0 sits now: the reservation while it is current.
  u8* base() const { return pages_; }

  // Gives the pages of [address, address + size) back to the host; they read
  // as zero afterwards.
  void Decommit(u32 address, u32 size);

  // Makes the pages of [address, address + size) inaccessible, or readable
  // and writable again. The program keeps the whole space accessible; tests
  // and fuzzing fence off the ranges nothing may touch, so that a stray
  // guest access faults instead of passing unnoticed.
  void SetAccess(u32 address, u64 size, bool accessible);

 private:
  friend void SetCurrent(GuestMemory* memory);
  u8* pages_ = nullptr;
  u64 serial_ = 0;
  bool initialized_ = false;
};

// The address space the current process (or test) runs on; null before one exists.
GuestMemory* Current();
// Moves the pages of the space made current into the reservation, and the
// ones there out: no other thread may touch guest memory meanwhile.
void SetCurrent(GuestMemory* memory);

// Host place of guest address 0 while an address space is current, null
// while none is.
inline u8* Base() { return detail::g_current_base; }

// A number of its own for each address space, 0 while none is current.
// Every space sits at the one base, so what is kept for one address space
// (host copies of guest lists, indexes of guest heaps) is told from another
// space's by this, not by the base.
inline u64 SpaceSerial() { return detail::g_space_serial; }

// Reserves the host range all address spaces use, or ends the process with
// a message saying why it cannot be had. Runs once as the program starts.
u8* ReserveAddressSpace();

// Written as a choice between two offsets, so that the compiler picks one
// with a conditional move: a guest pointer chase waits on this before every
// load, and the form that adds a flag-derived shift is two steps longer.
inline u64 HostOffset(u32 address) {
  const u64 offset = address;
  return address >= layout::kHighRangeStart ? offset + layout::kHighRangeShift : offset;
}

inline u8* TranslateRaw(u32 address) { return detail::g_base + HostOffset(address); }

// Whether the guest bytes [address, address + size) lie in one host run,
// so that one translated pointer reaches them all: below the shifted high
// range, or wholly inside it and below 2^32. No bytes are always one run.
inline bool InOneHostRun(u32 address, u64 size) {
  const u64 end = u64{address} + size;
  return end <= layout::kHighRangeStart || (address >= layout::kHighRangeStart && end <= u64{1} << 32);
}

template <typename T = u8>
inline T* Translate(u32 address) {
  return reinterpret_cast<T*>(TranslateRaw(address));
}

// The guest address of a host pointer into guest memory.
inline u32 HostToGuest(const void* host) {
  u64 offset = static_cast<u64>(static_cast<const u8*>(host) - detail::g_base);
  if (offset >= u64{layout::kHighRangeStart} + layout::kHighRangeShift) {
    offset -= layout::kHighRangeShift;
  }
  return static_cast<u32>(offset);
}

inline bool IsInAddressSpace(const void* host) {
  const u8* p = static_cast<const u8*>(host);
  return Base() != nullptr && p >= detail::g_base && p < detail::g_base + layout::kReserveSize;
}

// Typed big-endian access at any alignment.
template <typename T>
inline T Load(u32 address) {
  T raw;
  std::memcpy(&raw, TranslateRaw(address), sizeof(T));
  return ByteSwap(raw);
}

// Load, for the walks that chase guest records every frame: the heaps place
// those records below the high range, and a predicted branch keeps the range
// test off the chain of loads, where HostOffset's select would sit on it.
// Reads the bytes Load reads, in either range.
template <typename T>
[[gnu::always_inline]] inline T LoadLikelyLow(u32 address) {
  T raw;
  if (address < layout::kHighRangeStart) [[likely]] {
    std::memcpy(&raw, detail::g_base + address, sizeof(T));
  } else {
    std::memcpy(&raw, TranslateRaw(address), sizeof(T));
  }
  return ByteSwap(raw);
}

// Load of the bytes `offset` into a record the caller has found to lie
// below the high range, its read included (record + offset + sizeof(T) at
// most kHighRangeStart): no range test and no wrap, so the offset goes into
// the load's own address and adds no step to a chain of such loads.
template <typename T>
[[gnu::always_inline]] inline T LoadInLowRecord(u32 record, u32 offset) {
  T raw;
  std::memcpy(&raw, detail::g_base + u64{record} + offset, sizeof(T));
  return ByteSwap(raw);
}

template <typename T>
inline void Store(u32 address, T value) {
  T raw = ByteSwap(value);
  std::memcpy(TranslateRaw(address), &raw, sizeof(T));
}

// Fills and copies in guest memory. Ranges must not cross 0xE0000000. A size
// of 0 touches nothing, whatever the address or host pointer (the C library
// calls take no null pointer, even for no bytes).
inline void Fill(u32 address, u8 value, u32 size) {
  if (size != 0) std::memset(TranslateRaw(address), value, size);
}
inline void Copy(u32 dest, u32 source, u32 size) {
  if (size != 0) std::memmove(TranslateRaw(dest), TranslateRaw(source), size);
}
inline void Write(u32 dest, const void* source, u32 size) {
  if (size != 0) std::memcpy(TranslateRaw(dest), source, size);
}
inline void Read(void* dest, u32 source, u32 size) {
  if (size != 0) std::memcpy(dest, TranslateRaw(source), size);
}

}  // namespace tol::memory

namespace tol {

// A typed guest address. As a field of a guest record it is four big-endian
// bytes; as a value it dereferences into the current address space.
template <typename T>
class GuestPtr {
 public:
  GuestPtr() = default;
  constexpr explicit GuestPtr(u32 address) : address_(address) {}

  static GuestPtr FromHost(T* host) { return GuestPtr(host ? memory::HostToGuest(host) : 0u); }

  u32 address() const { return address_; }
  explicit operator bool() const { return address_.value() != 0; }

  T* get() const {
    u32 a = address_;
    return a ? memory::Translate<T>(a) : nullptr;
  }
  T* operator->() const requires(!std::is_void_v<T>) { return memory::Translate<T>(address_); }
  template <typename U = T>
  U& operator*() const requires(!std::is_void_v<U>) {
    return *memory::Translate<U>(address_);
  }
  template <typename U = T>
  U& operator[](u32 index) const requires(!std::is_void_v<U>) {
    return *memory::Translate<U>(address_ + index * static_cast<u32>(sizeof(U)));
  }
  template <typename U = T>
  GuestPtr operator+(s32 count) const requires(!std::is_void_v<U>) {
    return GuestPtr(address_ + static_cast<u32>(count) * static_cast<u32>(sizeof(U)));
  }

  GuestPtr& operator=(u32 address) = delete;  // say set() so the intent shows
  void set(u32 address) { address_ = address; }
  void reset() { address_ = 0u; }

  template <typename U>
  GuestPtr<U> cast() const {
    return GuestPtr<U>(address_);
  }

  friend bool operator==(const GuestPtr& a, const GuestPtr& b) { return a.address() == b.address(); }

 private:
  be<u32> address_;
};

static_assert(sizeof(GuestPtr<int>) == 4);
static_assert(std::is_trivially_copyable_v<GuestPtr<int>>);

}  // namespace tol

template <typename T>
struct fmt::formatter<tol::GuestPtr<T>> : fmt::formatter<tol::u32> {
  template <typename Context>
  auto format(const tol::GuestPtr<T>& p, Context& ctx) const {
    return fmt::formatter<tol::u32>::format(p.address(), ctx);
  }
};
