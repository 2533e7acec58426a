/*
 * Builds the text that surrounds a file in a multipart/form-data body. BuildFraming checks the
 * boundary, then writes one part per policy field and finally the header of the file part, leaving
 * the file's bytes to be sent between head and tail. The caller must announce the same boundary in
 * its Content-Type header, or the receiver cannot split the body.
 */
#include "upload/multipart.hpp"

#include <random>

namespace shelvora::upload {
namespace {

// RFC 2046 boundary: 1..70 characters from a restricted set, not ending in a space.
bool validBoundary(std::string_view b) {
    if (b.empty() || b.size() > 70 || b.back() == ' ')
        return false;
    for (char c : b) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
        if (!ok)
            return false;
    }
    return true;
}

// An empty out marks the first part, so the head must start empty and be filled only through this
// order of calls.
void appendPartStart(std::string& out, std::string_view boundary) {
    // Every part but the first is separated from the previous content by a line break.
    if (!out.empty())
        out += "\r\n";
    out += "--";
    out += boundary;
    out += "\r\n";
}

}  // namespace

std::string RandomBoundary() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device rd;
    std::string out;
    // Sixty digits stay below the limit of 70 that validBoundary enforces. Each draw gives up to 8
    // digits, lowest four bits first, so seven draws give 56 and an eighth supplies the last 4.
    out.reserve(60);
    while (out.size() < 60) {
        auto bits = rd();
        for (int i = 0; i < 8 && out.size() < 60; ++i, bits >>= 4)
            out += kHex[bits & 0xF];
    }
    return out;
}

// Works character by character on the input, so the backslashes it adds are not escaped again: a"b
// becomes a\"b.
std::string EscapeQuoted(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\r':
                out += "%0D";
                break;
            case '\n':
                out += "%0A";
                break;
            default:
                out += c;
        }
    }
    return out;
}

core::Result<FormFraming> BuildFraming(const Policy& policy, std::string_view fileName,
                                       std::string_view boundary) {
    if (!validBoundary(boundary))
        return core::Fail("invalid multipart boundary");
    FormFraming framing;
    std::string& head = framing.head;
    for (const auto& [name, value] : policy.Fields) {
        appendPartStart(head, boundary);
        head += "Content-Disposition: form-data; name=\"" + EscapeQuoted(name) + "\"\r\n\r\n";
        // The value is part content, not a quoted parameter, so it goes in verbatim.
        head += value;
    }
    appendPartStart(head, boundary);
    head += "Content-Disposition: form-data; name=\"file\"; filename=\"" + EscapeQuoted(fileName) +
            "\"\r\n";
    head += "Content-Type: application/octet-stream\r\n\r\n";
    // The leading line break ends the file's content and is not part of it. With a 60-character
    // boundary the tail is 68 bytes.
    framing.tail = "\r\n--" + std::string(boundary) + "--\r\n";
    return framing;
}

// Builds the real framing and measures it, so the figure cannot drift from what BuildFraming
// writes, escapes included.
core::Result<std::uint64_t> multipartOverhead(const Policy& policy, std::string_view fileName,
                                              std::string_view boundary) {
    auto framing = BuildFraming(policy, fileName, boundary);
    if (!framing)
        return core::Fail(framing.error());
    return framing->head.size() + framing->tail.size();
}

}  // namespace shelvora::upload
