#pragma once

#include <string>
#include <string_view>

#include "core/json_encode.hpp"

namespace shelvora::cmd {

// A JSON object written member by member in order, where a member may be JSON text kept byte
// for byte (an API record passed through as the API sent it).
class rawJSONObject {
  public:
    rawJSONObject& text(std::string_view key, std::string_view value) {
        std::string quoted;
        core::json::AppendQuoted(quoted, value);
        return raw(key, quoted);
    }
    rawJSONObject& raw(std::string_view key, std::string_view json) {
        out_ += out_.size() == 1 ? "" : ",";
        core::json::AppendQuoted(out_, key);
        out_ += ':';
        out_ += json;
        return *this;
    }
    rawJSONObject& null(std::string_view key) { return raw(key, "null"); }
    rawJSONObject& boolean(std::string_view key, bool value) {
        return raw(key, value ? "true" : "false");
    }
    std::string str() const { return out_ + "}"; }

  private:
    std::string out_ = "{";
};

}  // namespace shelvora::cmd
