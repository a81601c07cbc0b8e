#pragma once

#if defined(__x86_64__)
#include <cpuid.h>
#endif

// Hot bodies compiled twice where the compiler can, the copy chosen when
// the program loads: with fused multiply-add instructions (std::fmaf one
// instruction instead of a library call) or with AVX2, and once for the
// rest. Both copies round alike, so both give the same bits. Helpers they
// call must be always inlined for each copy to get its own.
// Not under the thread sanitizer: the loader runs the chooser before the
// sanitizer's runtime is up, and its instrumented code crashes there.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define ORV_HAS_CPU_CLONES 1  // for bodies written once per processor
#define ORV_FMA_CLONES __attribute__((target_clones("fma", "default")))
#define ORV_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ORV_FMA_CLONES
#define ORV_AVX2_CLONES
#endif

// Whether the processor runs a body compiled for target("avx2,bmi2,movbe,
// prfchw"). Both compilers name AVX2 and BMI2 to their processor query;
// only GCC's knows the other two, so those come from the processor's
// identification words, as GCC's query reads them.
inline bool HostHasAvx2MoveSwap() {
#if defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  const bool movbe = __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_MOVBE) != 0;
  const bool prefetchw = __get_cpuid(0x80000001u, &a, &b, &c, &d) != 0 && (c & bit_PRFCHW) != 0;
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && movbe && prefetchw;
#else
  return false;
#endif
}
