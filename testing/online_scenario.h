#pragma once

// Online scenarios for tests: a TOML text that scripts how the platform's
// requests end, for tests of the online code that need the service to
// answer. Each [[request]] table names a kind ("" or none: every kind) and
// its outcome:
//
//   [[request]]
//   kind = "stats.write"
//   outcome = "success"    # or "error", "never"
//   result = 0             # the result word of a success
//   code = 1245            # the status of an error
//   extended = 0
//   ticks = 1              # 0 finishes within the start
//   reply = [1, 2, 3]      # out-data bytes of a success
//
// Without a scenario the service is absent: online starts end refused.

#include <filesystem>
#include <string>
#include <string_view>

namespace orv::testing {

// Scripts the platform from the scenario text; false with `error` set (and
// nothing scripted) when the text is malformed.
bool LoadOnlineScenario(std::string_view text, std::string* error);
bool LoadOnlineScenarioFile(const std::filesystem::path& path, std::string* error);

}  // namespace orv::testing
