#include "port/app/windowed_app.h"

#include <algorithm>

#include <fmt/format.h>

std::map<std::string, std::string> MapPositionalOptions(const std::vector<std::string>& names,
                                                        const std::vector<std::string>& arguments) {
  std::map<std::string, std::string> options;
  size_t n = std::min(names.size(), arguments.size());
  for (size_t i = 0; i < n; ++i) {
    options[names[i]] = arguments[i];
  }
  return options;
}

std::optional<std::string> UnexpectedArgumentMessage(const std::string& app_name, const std::vector<std::string>& names,
                                                     const std::string& positional_usage,
                                                     const std::vector<std::string>& arguments) {
  if (arguments.size() <= names.size()) {
    return std::nullopt;
  }
  // An extra argument was never read: ignoring it would hide a mistyped flag.
  const std::string& extra = arguments[names.size()];
  const std::string takes =
      names.empty() ? "only flags, as --name=value" : fmt::format("flags, as --name=value, and {}", positional_usage);
  // One dash and a letter is an option of a kind the program has none of;
  // anything else (a word, or a flag after "--") is an argument it does
  // not take.
  if (extra.size() >= 2 && extra[0] == '-' && extra[1] != '-') {
    return fmt::format("Unknown option '{}': {} takes {} (see --help)", extra, app_name, takes);
  }
  return fmt::format("Unexpected argument '{}': {} takes {} (see --help)", extra, app_name, takes);
}
