// The library set and GoogleTest, precompiled once for every test program.
#include "cmake/pch/orv_pch_lib.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
