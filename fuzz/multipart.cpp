// Multipart framing of an upload, from a policy, file name, boundary and file bytes taken
// from the input. The framing's size is the overhead announced before sending; read back as
// a receiver would, the body has one part per policy field, in name order, with the name and
// value sent, then the file part with its name and bytes. Names can never end their quoted
// string or header line early, whatever they hold.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "check.hpp"
#include "upload/multipart.hpp"

namespace upload = shelvora::upload;

namespace {

constexpr std::size_t kMaxText = 48;
constexpr int kMaxFields = 6;

struct Part {
    std::string headers;
    std::string content;
};

// A quoted-string parameter value starting at `pos` (just after the opening quote): ends at
// the first unescaped quote, which `pos` is left on.
std::string readQuoted(std::string_view text, std::size_t& pos) {
    std::string out;
    while (pos < text.size() && text[pos] != '"') {
        if (text[pos] == '\\' && pos + 1 < text.size())
            ++pos;
        out += text[pos++];
    }
    FUZZ_CHECK(pos < text.size());
    return out;
}

// What a name looks like on the receiving side: line breaks arrive percent-encoded.
std::string received(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

std::vector<Part> splitParts(std::string_view body, const std::string& boundary) {
    std::string first = "--" + boundary + "\r\n";
    std::string between = "\r\n--" + boundary + "\r\n";
    std::string last = "\r\n--" + boundary + "--\r\n";
    FUZZ_CHECK(body.starts_with(first) && body.ends_with(last));
    body = body.substr(first.size(), body.size() - first.size() - last.size());
    std::vector<Part> parts;
    while (true) {
        std::size_t end = body.find(between);
        std::string_view part = body.substr(0, end);
        std::size_t blank = part.find("\r\n\r\n");
        FUZZ_CHECK(blank != std::string_view::npos);
        parts.push_back(
            {std::string(part.substr(0, blank + 2)), std::string(part.substr(blank + 4))});
        if (end == std::string_view::npos)
            return parts;
        body = body.substr(end + between.size());
    }
}

void checkHeaders(const Part& part, const std::string& name, const std::string* fileName) {
    std::string_view headers = part.headers;
    std::string_view start = "Content-Disposition: form-data; name=\"";
    FUZZ_CHECK(headers.starts_with(start));
    std::size_t pos = start.size();
    FUZZ_CHECK(readQuoted(headers, pos) == received(name));
    std::string_view rest = headers.substr(pos);
    if (fileName == nullptr) {
        FUZZ_CHECK(rest == "\"\r\n");
        return;
    }
    std::string_view fileStart = "\"; filename=\"";
    FUZZ_CHECK(rest.starts_with(fileStart));
    pos = fileStart.size();
    FUZZ_CHECK(readQuoted(rest, pos) == received(*fileName));
    FUZZ_CHECK(rest.substr(pos) == "\"\r\nContent-Type: application/octet-stream\r\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    upload::Policy policy;
    int fields = in.ConsumeIntegralInRange(0, kMaxFields);
    for (int i = 0; i < fields; ++i) {
        std::string name = in.ConsumeRandomLengthString(kMaxText);
        policy.Fields[name] = in.ConsumeRandomLengthString(kMaxText);
    }
    std::string fileName = in.ConsumeRandomLengthString(kMaxText);
    // Mostly a boundary as uploads make them; sometimes any text, which must be refused
    // unless it is a valid boundary.
    std::string boundary = in.ConsumeBool()
                               ? in.ConsumeRandomLengthString(80)
                               : "0123456789abcdef0123456789abcdef0123456789abcdef0123456789ab";
    std::string file = in.ConsumeRemainingBytesAsString();

    auto framing = upload::BuildFraming(policy, fileName, boundary);
    auto overhead = upload::multipartOverhead(policy, fileName, boundary);
    FUZZ_CHECK(framing.has_value() == overhead.has_value());
    if (!framing)
        return 0;
    FUZZ_CHECK(*overhead == framing->head.size() + framing->tail.size());
    FUZZ_CHECK(!boundary.empty() && boundary.size() <= 70 && boundary.back() != ' ');

    // Content that happens to hold the delimiter would end its part early; a random
    // 60-digit boundary makes that impossible in practice.
    std::string delimiter = "\r\n--" + boundary;
    std::string body = framing->head + file + framing->tail;
    bool delimiterInside = (file + "\r\n").find(delimiter) != std::string::npos ||
                           ("\r\n" + file).find(delimiter) != std::string::npos;
    for (const auto& [name, value] : policy.Fields)
        delimiterInside =
            delimiterInside || ("\r\n" + value + "\r\n").find(delimiter) != std::string::npos;
    if (delimiterInside)
        return 0;

    auto parts = splitParts(body, boundary);
    FUZZ_CHECK(parts.size() == policy.Fields.size() + 1);
    std::size_t i = 0;
    for (const auto& [name, value] : policy.Fields) {
        checkHeaders(parts[i], name, nullptr);
        FUZZ_CHECK(parts[i].content == value);
        ++i;
    }
    checkHeaders(parts.back(), "file", &fileName);
    FUZZ_CHECK(parts.back().content == file);
    return 0;
}
