#include "port/app/windowed_app.h"

#include <algorithm>

std::map<std::string, std::string> MapPositionalOptions(const std::vector<std::string>& names,
                                                        const std::vector<std::string>& arguments) {
  std::map<std::string, std::string> options;
  size_t n = std::min(names.size(), arguments.size());
  for (size_t i = 0; i < n; ++i) {
    options[names[i]] = arguments[i];
  }
  return options;
}
