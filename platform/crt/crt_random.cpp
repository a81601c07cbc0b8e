#include "platform/crt/crt_random.h"

#include "kit/core/guest_thread.h"

namespace {

// Host threads that are not guest threads keep a sequence of their own.
thread_local tol::u32 t_host_rand_state = 1;

crt_random_testing::RandFunction g_rand_stand_in = nullptr;

tol::u32& State() {
  tol::cpu::GuestThreadState* thread = tol::cpu::CurrentThread();
  return thread != nullptr ? thread->crt_rand_state : t_host_rand_state;
}

}  // namespace

namespace crt {

tol::s32 rand() {
  if (g_rand_stand_in != nullptr) {
    return g_rand_stand_in();
  }
  tol::u32& state = State();
  state = state * 214013u + 2531011u;
  return static_cast<tol::s32>((state >> 16) & 0x7FFF);
}

}  // namespace crt

namespace crt_random_testing {

void ReplaceRand(RandFunction stand_in) { g_rand_stand_in = stand_in; }

}  // namespace crt_random_testing
