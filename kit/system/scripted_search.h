#pragma once

// The platform's session search as a stand-in: a search started by the
// game finishes after a scripted number of polls, with no result or with
// one session whose 60-byte information (its id, the host's address, the
// key) the script gives. With no script a started search never finishes.

#include <array>
#include <cstdint>
#include <optional>

namespace tol::system {

struct ScriptedSearch {
  std::uint32_t polls = 1;
  // The found session's information, or none for an empty result.
  std::optional<std::array<std::uint8_t, 60>> found;
};

void SetScriptedSearch(std::optional<ScriptedSearch> script);
std::optional<ScriptedSearch> GetScriptedSearch();
// Counts a poll of the search at `search`: true when it is the one that
// finishes it (the count is then forgotten).
bool PollScriptedSearch(std::uint32_t search);
void ForgetScriptedSearch(std::uint32_t search);

}  // namespace tol::system
