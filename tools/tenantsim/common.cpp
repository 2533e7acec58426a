/*
 * Helpers shared by the simulator's handlers: refusals that unwind as exceptions, random
 * identifiers, digests and their text forms, timestamps, and parsing of request text. The random
 * helpers build on RandomBytes and turn its raw bytes into hex, Base64 or UUID text, while the
 * digest helpers finish in ToHex, so digests come back as lower-case hex rather than raw bytes.
 * Parsers report malformed input through an empty optional or copy it through unchanged, and leave
 * it to the caller to refuse. The functions share no state of their own and need no order of
 * calls.
 */
#include "tenantsim/common.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <charconv>
#include <ctime>
#include <stdexcept>

#include "core/text.hpp"

namespace shelvora::tenantsim {

// Does not return: the throw unwinds the handler, so code after a refusal does not run. Invalid
// and NotFound go through here and differ only in status and code.
void Refuse(int status, std::string code, std::string message) {
    throw ApiFailure{status, std::move(code), std::move(message)};
}
void Invalid(std::string message) {
    Refuse(422, "UnprocessableEntity", std::move(message));
}
void NotFound(std::string what) {
    Refuse(404, "NotFound", std::move(what) + " not found");
}

std::string RandomBytes(std::size_t n) {
    std::string out(n, '\0');
    // RAND_bytes returns 1 only on success. Without this check a failure would hand out the
    // zero-filled buffer as if it were random. The exception is a runtime_error, not an
    // ApiFailure, since the request is not at fault.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
        throw std::runtime_error("random source failed");
    return out;
}

std::string ToHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        // char may be signed; without the cast a byte such as 0xAF could become negative and index
        // before the table. As unsigned it gives 10 and 15, so "af".
        const auto c = static_cast<unsigned char>(ch);
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

std::string RandomHex(std::size_t bytes) {
    return ToHex(RandomBytes(bytes));
}

// Three bytes become four characters, and a tail of one or two bytes becomes two or three, with no
// padding. The single byte 0xFF gives the sextets 63 and 48, so "_w".
std::string EncodeBase64Url(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return uint32_t{static_cast<unsigned char>(bytes[k])}; };
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes. The loop leaves zero, one or two bytes for the branches below.
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        for (int s = 18; s >= 0; s -= 6)
            out.push_back(kAlphabet[(v >> s) & 63]);
    }
    if (bytes.size() - i == 1) {
        uint32_t v = at(i) << 16;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
    } else if (bytes.size() - i == 2) {
        uint32_t v = (at(i) << 16) | (at(i + 1) << 8);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
    }
    return out;
}

// Accepts the standard and the URL-safe alphabet, even mixed, with or without padding. Decoding
// stops at the first '='; other characters outside the alphabets, white space included, give
// nullopt.
std::optional<std::string> Base64Decode(std::string_view text) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+' || c == '-')
            v = 62;
        else if (c == '/' || c == '_')
            v = 63;
        else if (c == '=')
            break;
        else
            return std::nullopt;
        // Old bits fall off the top of acc, which is harmless because at most 12 are still needed.
        // For "_w" acc is 0xFF0 with 12 bits; eight are written as 0xFF and the four left over are
        // dropped.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xff));
        }
    }
    return out;
}

std::string RandomToken() {
    return EncodeBase64Url(RandomBytes(32));
}

// The result depends only on the input, so equal bytes give equal UUIDs. The caller must pass at
// least 16 bytes, because bytes 6 and 8 are written without a length check; extra bytes are
// ignored.
std::string UuidFromBytes(std::string_view sixteen) {
    std::string b(sixteen.substr(0, 16));
    // Marks the value as a version 4 UUID with the RFC variant while keeping the remaining bits:
    // 0xFF becomes 0x4F in byte 6 and 0xBF in byte 8.
    b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);
    std::string hex = ToHex(b);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

std::string NewUuid() {
    return UuidFromBytes(RandomBytes(16));
}

// Checks the 8-4-4-4-12 shape only. Hex digits may be in either case, and the version and variant
// bits are not examined.
bool IsUuid(std::string_view s) {
    if (s.size() != 36)
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i])))
            return false;
    }
    return true;
}

// Returns 64 hex digits, not the raw 32-byte code, so a value to compare with it must be
// lower-case hex too.
std::string HmacSha256(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
    return ToHex(std::string_view(reinterpret_cast<char*>(out), len));
}

std::string Md5Hex(std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, EVP_md5(), nullptr);
    return ToHex(std::string_view(reinterpret_cast<char*>(out), len));
}

// The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
// sides. Texts of different length therefore return early; for equal lengths the time does not
// show where they differ.
bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Rfc3339(Clock::time_point t, int offsetMinutes) {
    // Shifting the instant and then formatting it as UTC yields the wall-clock time at that
    // offset. The epoch with an offset of 90 minutes prints as 1970-01-01T01:30:00+01:30.
    std::time_t secs = Clock::to_time_t(t) + std::time_t{offsetMinutes} * 60;
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    std::string out = buf;
    if (offsetMinutes == 0)
        return out + "Z";
    // The sign is printed separately, so hours and minutes are taken from the absolute value: -330
    // gives 330, then 5 and 30, written as "-05:30".
    int m = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', m / 60, m % 60);
    return out + buf;
}

std::string NowRfc3339() {
    return Rfc3339(Clock::now());
}

int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch())
        .count();
}

// An incomplete or non-hex escape is copied as it stands, so "50%" survives unchanged. A '+' is
// also kept, since it stands for a space only in form data.
std::string PercentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() &&
            std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(
                static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::string Lower(std::string_view s) {
    return core::ToLowerAscii(s);
}

// Does no folding itself: both arguments must already have gone through Lower, or differences in
// case prevent a match. An empty needle is found in any text.
bool ContainsFold(std::string_view haystackLower, std::string_view needleLower) {
    return haystackLower.find(needleLower) != std::string_view::npos;
}

std::optional<int64_t> ParseInt(std::string_view s) {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be one number in range: "12a", "+5", an empty string and values that
    // overflow int64_t are refused, while "-5" is accepted.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

// Splits before decoding, so an encoded slash stays inside its segment: "/a/b%2Fc/" gives "a",
// "b/c" and an empty last segment.
std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    if (!path.empty() && path[0] == '/')
        start = 1;
    // The comparison includes size() so that the empty segment after a trailing slash is kept. It
    // also means the result has at least one element, even for an empty path.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos)
            slash = path.size();
        out.push_back(PercentDecode(path.substr(start, slash - start)));
        start = slash + 1;
    }
    return out;
}

}  // namespace shelvora::tenantsim
