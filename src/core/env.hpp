#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace shelvora::core {

// The process environment as seen by the program. Commands read variables only through an
// Env so that tests can run them against an environment of their own.
class Env {
  public:
    virtual ~Env() = default;
    // The variable's value, or nullopt when it is not present (present but empty is "").
    virtual std::optional<std::string> get(std::string_view name) const = 0;

    // The value, or "" when absent.
    std::string value(std::string_view name) const { return get(name).value_or(""); }
    bool has(std::string_view name) const { return get(name).has_value(); }
};

class ProcessEnv final : public Env {
  public:
    std::optional<std::string> get(std::string_view name) const override;
};

class MapEnv final : public Env {
  public:
    MapEnv() = default;
    explicit MapEnv(std::map<std::string, std::string, std::less<>> vars)
        : vars_(std::move(vars)) {}
    std::optional<std::string> get(std::string_view name) const override;
    void set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }
    void unset(std::string_view name);

  private:
    std::map<std::string, std::string, std::less<>> vars_;
};

}  // namespace shelvora::core
