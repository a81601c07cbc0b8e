#pragma once

// Declares that benchmark `subject` is to be reported against `reference`
// as a ratio of their times (reference / subject): above 1.0 the subject is faster.
struct BenchRatio {
  BenchRatio(const char* subject, const char* reference);
};

// Declares that benchmark `subject`'s items per second are to be reported
// at the end of the run under `what` (for instance "frames per second").
struct BenchRate {
  BenchRate(const char* subject, const char* what);
};
