// The library set and GoogleTest, precompiled once for every test program.
#include "cmake/pch/orv_pch_lib.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#pragma GCC diagnostic pop
