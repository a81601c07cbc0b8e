#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/host/windowed_app_context.h"

// The kit's windowed-application base.
class WindowedApp {
 public:
  WindowedApp(tol::ui::WindowedAppContext& app_context, std::string name, std::string positional_usage = {},
              std::vector<std::string> positional_options = {})
      : app_context_(app_context),
        name_(std::move(name)),
        positional_usage_(std::move(positional_usage)),
        positional_options_(std::move(positional_options)) {}
  virtual ~WindowedApp() = default;
  WindowedApp(const WindowedApp&) = delete;
  WindowedApp& operator=(const WindowedApp&) = delete;

  virtual bool OnInitialize() = 0;
  virtual void OnDestroy() {}

  tol::ui::WindowedAppContext& app_context() const { return app_context_; }
  const std::string& name() const { return name_; }
  const std::string& positional_usage() const { return positional_usage_; }
  const std::vector<std::string>& positional_options() const { return positional_options_; }
  const std::map<std::string, std::string>& options() const { return options_; }
  void set_options(std::map<std::string, std::string> options) { options_ = std::move(options); }

 private:
  tol::ui::WindowedAppContext& app_context_;
  std::string name_;
  std::string positional_usage_;
  std::vector<std::string> positional_options_;
  std::map<std::string, std::string> options_;
};

// Positional arguments by the names the application declares.
std::map<std::string, std::string> MapPositionalOptions(const std::vector<std::string>& names,
                                                        const std::vector<std::string>& arguments);
// The refusal of the first argument past the declared positional options
// (one that begins with "-" is an option the program does not know), naming
// it and what the program takes; none when every argument has its name.
std::optional<std::string> UnexpectedArgumentMessage(const std::string& app_name, const std::vector<std::string>& names,
                                                     const std::string& positional_usage,
                                                     const std::vector<std::string>& arguments);
