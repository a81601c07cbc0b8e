/*
 * Parses a TOML scenario into request outcomes and hands them to the platform. LoadOnlineScenario
 * runs in two passes: it first checks and collects the requests through Outcome and Word, then
 * scripts them in the order of the text. Failures come back as false with a message in `error`,
 * which must point to a string.
 */
#include "testing/online_scenario.h"

#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "platform/online/platform_requests.h"

namespace orv::testing {

namespace {

// An absent key takes the fallback, but a present one of the wrong type or range fails. The value
// is read as 64 bits so that 4294967296 or -1 is refused rather than wrapped.
bool Word(const toml::table& t, const char* key, tol::u32 fallback, tol::u32* out, std::string* error) {
  const toml::node* node = t.get(key);
  if (node == nullptr) {
    *out = fallback;
    return true;
  }
  const auto value = node->value<int64_t>();
  if (!value || *value < 0 || *value > 0xFFFFFFFFll) {
    *error = std::string("'") + key + "' is not a 32-bit unsigned number";
    return false;
  }
  *out = static_cast<tol::u32>(*value);
  return true;
}

bool Outcome(const toml::table& t, RequestOutcome* out, std::string* error) {
  // value_or below would turn a number into the default, so without this check a mistyped outcome
  // would pass as a success.
  if (const toml::node* node = t.get("outcome"); node != nullptr && !node->is_string()) {
    *error = "'outcome' is not a text";
    return false;
  }
  const std::string kind = t["outcome"].value_or(std::string("success"));
  tol::u32 result = 0, code = 0, extended = 0, ticks = 1;
  // The numbers are checked whatever the outcome, so a bad `code` fails a success request as well.
  if (!Word(t, "result", 0, &result, error) || !Word(t, "code", kOnlineServiceUnavailable, &code, error) ||
      !Word(t, "extended", 0, &extended, error) || !Word(t, "ticks", 1, &ticks, error)) {
    return false;
  }
  std::vector<tol::u8> reply;
  if (const toml::node* node = t.get("reply")) {
    const toml::array* bytes = node->as_array();
    if (bytes == nullptr) {
      *error = "'reply' is not an array of bytes";
      return false;
    }
    for (const toml::node& b : *bytes) {
      const auto v = b.value<int64_t>();
      if (!v || *v < 0 || *v > 255) {
        *error = "'reply' holds a value that is no byte";
        return false;
      }
      reply.push_back(static_cast<tol::u8>(*v));
    }
  }
  if (kind == "success") {
    *out = RequestOutcome::Success(result, std::move(reply));
  } else if (kind == "error") {
    *out = RequestOutcome::Error(code, extended);
  } else if (kind == "never") {
    *out = RequestOutcome::Never();
  } else {
    *error = "unknown outcome '" + kind + "'";
    return false;
  }
  // Set last because the outcome is replaced as a whole above; it applies to all three kinds.
  out->ticks = ticks;
  return true;
}

}  // namespace

bool LoadOnlineScenario(std::string_view text, std::string* error) {
  toml::table parsed;
  try {
    parsed = toml::parse(text);
  } catch (const toml::parse_error& e) {
    *error = std::string(e.description());
    return false;
  }
  std::vector<std::pair<std::string, RequestOutcome>> scripts;
  if (const toml::node* node = parsed.get("request")) {
    const toml::array* requests = node->as_array();
    if (requests == nullptr) {
      *error = "'request' is not an array of tables";
      return false;
    }
    for (const toml::node& r : *requests) {
      const toml::table* t = r.as_table();
      if (t == nullptr) {
        *error = "'request' is not an array of tables";
        return false;
      }
      // Without this check a kind that is no text would read as empty, which stands for every
      // kind.
      if (const toml::node* kind = t->get("kind"); kind != nullptr && !kind->is_string()) {
        *error = "'kind' is not a text";
        return false;
      }
      RequestOutcome outcome;
      if (!Outcome(*t, &outcome, error)) {
        return false;
      }
      scripts.emplace_back((*t)["kind"].value_or(std::string()), std::move(outcome));
    }
  }
  // Reached once the whole text has passed, so a bad last request leaves the earlier ones
  // unscripted too.
  for (auto& [kind, outcome] : scripts) {
    PlatformScriptRequests(kind, std::move(outcome));
  }
  return true;
}

bool LoadOnlineScenarioFile(const std::filesystem::path& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path.string();
    return false;
  }
  std::ostringstream text;
  // An empty file yields an empty text, which loads as a scenario without requests.
  text << in.rdbuf();
  return LoadOnlineScenario(text.str(), error);
}

}  // namespace orv::testing
