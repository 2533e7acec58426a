#include "jqfilter/filter.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "apierr/apierr.hpp"
#include "jqfilter/libjq.hpp"
#include "output/json_writer.hpp"
#include "output/sanitize.hpp"

namespace shelvora::jqfilter {

namespace {

using detail::libjq;

// libjq takes buffer lengths as int.
constexpr std::size_t kMaxChunk = std::size_t{1} << 20;

core::Error usageError(std::string text) {
    return apierr::NewUsageError(core::Error(std::move(text)));
}

// The text of a jv string (the value is left alone).
std::string stringOf(const libjq& lib, jv value) {
    int length = lib.stringLength(lib.copy(value));
    return {lib.stringValue(value), static_cast<std::size_t>(std::max(length, 0))};
}

// A value as compact JSON (consumes it).
std::string dump(const libjq& lib, jv value, int flags = 0) {
    jv text = lib.dumpString(value, flags);
    std::string out = stringOf(lib, text);
    lib.free(text);
    return out;
}

// jq's message: its text, or the non-string value it carries as JSON (consumes it).
std::string messageText(const libjq& lib, jv message) {
    if (lib.kind(message) != JV_KIND_STRING)
        return dump(lib, message) + " (not a string)";
    std::string text = stringOf(lib, message);
    lib.free(message);
    return text;
}

// The message an invalid value carries; none when it only marks the end of the values
// (consumes it).
std::optional<std::string> errorOf(const libjq& lib, jv invalid) {
    jv message = lib.invalidMessage(invalid);
    if (lib.kind(message) == JV_KIND_NULL) {
        lib.free(message);
        return std::nullopt;
    }
    return messageText(lib, message);
}

// Raw text for a terminal: line breaks stay, everything that could drive it goes.
std::string terminalText(std::string_view text) {
    std::string out;
    for (std::size_t start = 0;;) {
        std::size_t end = text.find('\n', start);
        out += output::SanitizeLine(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return out;
        out.push_back('\n');
        start = end + 1;
    }
}

}  // namespace

struct Filter::state {
    state(const libjq& library, Style printStyle) : lib(library), style(printStyle) {}

    const libjq& lib;
    Style style;
    jq_state* jq = nullptr;
    jv_parser* parser = nullptr;
    // What jq reports through its callback: the compiler's messages.
    std::vector<std::string> messages;
    // The parser cannot go on after an error; every later call reports the first one.
    std::optional<core::Error> failed;

    ~state() {
        if (parser != nullptr)
            lib.parserFree(parser);
        if (jq != nullptr)
            lib.teardown(&jq);
    }

    void print(jv result, std::string& out) const {
        if (lib.kind(result) == JV_KIND_STRING) {
            std::string text = stringOf(lib, result);
            lib.free(result);
            out += style.terminal ? terminalText(text) : text;
        } else {
            std::string text = dump(lib, result, style.indent ? JV_PRINT_INDENT_FLAGS(2) : 0);
            if (style.terminal)
                output::escapeTerminalControls(text);
            out += text;
        }
        out.push_back('\n');
    }

    // Runs the expression over one input (consumed) and prints every result.
    core::Status run(jv input, std::string& out) const {
        lib.start(jq, input, 0);
        while (true) {
            jv result = lib.next(jq);
            if (lib.kind(result) != JV_KIND_INVALID) {
                print(result, out);
                continue;
            }
            if (auto error = errorOf(lib, result))
                return core::Fail(usageError("jq: error: " + *error));
            return {};
        }
    }

    static void collect(void* self, jv message) {
        auto& s = *static_cast<state*>(self);
        s.messages.push_back(s.lib.kind(message) == JV_KIND_INVALID
                                 ? errorOf(s.lib, message).value_or("")
                                 : messageText(s.lib, message));
    }
};

Filter::Filter(std::unique_ptr<state> s) : s_(std::move(s)) {}
Filter::~Filter() = default;

core::Result<std::unique_ptr<Filter>> Filter::Compile(std::string_view expression, Style style) {
    auto lib = detail::loadLibjq();
    if (!lib)
        return core::Fail(lib.error());
    auto s = std::make_unique<state>(**lib, style);
    s->jq = s->lib.init();
    s->parser = s->lib.parserNew(0);
    if (s->jq == nullptr || s->parser == nullptr)
        return core::Fail("jq: cannot start the interpreter");
    s->lib.setErrorCallback(s->jq, state::collect, s.get());
    std::string program(expression);
    if (s->lib.compile(s->jq, program.c_str()) == 0) {
        std::string text;
        for (const auto& line : s->messages)
            text += (text.empty() ? "" : "\n") + line;
        return core::Fail(usageError(text.empty() ? "jq: cannot compile the expression" : text));
    }
    return std::unique_ptr<Filter>(new Filter(std::move(s)));
}

core::Status Filter::drain(std::string& out) {
    const libjq& lib = s_->lib;
    while (true) {
        jv value = lib.parserNext(s_->parser);
        if (lib.kind(value) != JV_KIND_INVALID) {
            if (auto ran = s_->run(value, out); !ran) {
                s_->failed = ran.error();
                return ran;
            }
            continue;
        }
        if (auto error = errorOf(lib, value)) {
            return core::Fail(s_->failed.emplace(
                usageError("--jq: the command's output is not JSON: " + *error)));
        }
        return {};
    }
}

core::Status Filter::Feed(std::string_view bytes, std::string& out) {
    if (const auto& failed = s_->failed)
        return core::Fail(*failed);
    while (!bytes.empty()) {
        std::size_t n = std::min(bytes.size(), kMaxChunk);
        // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): the length is passed
        s_->lib.parserSetBuffer(s_->parser, bytes.data(), static_cast<int>(n), 1);
        if (auto drained = drain(out); !drained)
            return drained;
        bytes.remove_prefix(n);
    }
    return {};
}

core::Status Filter::Finish(std::string& out) {
    if (const auto& failed = s_->failed)
        return core::Fail(*failed);
    s_->lib.parserSetBuffer(s_->parser, "", 0, 0);
    return drain(out);
}

}  // namespace shelvora::jqfilter
