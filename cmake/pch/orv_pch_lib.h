// The headers nearly every file of the project parses: precompiled once for
// the whole build.
//
// GCC 12 reports -Warray-bounds inside the standard library's string copies
// when those come from a precompiled header, though it keeps them quiet when
// the same headers are parsed; so the library headers' own lines stay quiet
// here as they would without one. Our code keeps the warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#pragma GCC diagnostic pop

#include "kit/core/byte_order.h"
#include "kit/core/guest_memory.h"
#include "kit/core/types.h"
#include "kit/host/logging.h"
