#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shelvora::http {

// The canonical form of a header name: "x-request-id" -> "X-Request-Id".
std::string CanonicalHeaderKey(std::string_view name);

// HTTP header fields in arrival order. Names compare case-insensitively and are stored in
// canonical form; a name may carry several values.
class Headers {
  public:
    // The first value of `name`, or "" when absent.
    std::string get(std::string_view name) const;
    std::vector<std::string> values(std::string_view name) const;
    bool has(std::string_view name) const;
    // Replaces every value of `name` with `value`.
    void set(std::string_view name, std::string value);
    void add(std::string_view name, std::string value);
    void remove(std::string_view name);

    const std::vector<std::pair<std::string, std::string>>& all() const { return fields_; }
    bool empty() const { return fields_.empty(); }

  private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace shelvora::http
