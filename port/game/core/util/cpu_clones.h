#pragma once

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
