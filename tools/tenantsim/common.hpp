#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace shelvora::tenantsim {

using Json = nlohmann::json;
using Clock = std::chrono::system_clock;

// A refusal decided deep inside a handler. It never leaves tenantsim: the API dispatcher turns
// it into the JSON error body, so validation code can stop at the first problem it finds.
struct ApiFailure {
    int status;
    std::string code;
    std::string message;
};
[[noreturn]] void Refuse(int status, std::string code, std::string message);
// 422 with the code used for every request-body and parameter problem.
[[noreturn]] void Invalid(std::string message);
[[noreturn]] void NotFound(std::string what);

std::string RandomBytes(std::size_t n);
std::string RandomHex(std::size_t bytes);
// 32 random bytes, URL-safe Base64 without padding: credentials and secrets.
std::string RandomToken();
std::string NewUuid();
std::string UuidFromBytes(std::string_view sixteen);
bool IsUuid(std::string_view s);

std::string ToHex(std::string_view bytes);
std::string EncodeBase64Url(std::string_view bytes);
std::optional<std::string> Base64Decode(std::string_view text);
std::string HmacSha256(std::string_view key, std::string_view data);
std::string Md5Hex(std::string_view data);
bool ConstantTimeEquals(std::string_view a, std::string_view b);

// RFC 3339 with whole seconds; offsetMinutes 0 writes "Z".
std::string Rfc3339(Clock::time_point t, int offsetMinutes = 0);
std::string NowRfc3339();
int64_t UnixNow();

std::string PercentDecode(std::string_view s);
std::string Lower(std::string_view s);
bool ContainsFold(std::string_view haystackLower, std::string_view needleLower);
std::optional<int64_t> ParseInt(std::string_view s);
std::vector<std::string> SplitPath(std::string_view path);

}  // namespace shelvora::tenantsim
