#pragma once

// Declares that benchmark `subject` is to be reported against `reference`
// as a ratio of their times (reference / subject): above 1.0 the subject is faster.
struct BenchRatio {
  BenchRatio(const char* subject, const char* reference);
};
