/*
 * Writes raw JSON indented and, for a terminal, with the control characters beyond ASCII escaped.
 * The text is never decoded into a DOM, which is what keeps member order and existing escapes as
 * received. Indenting comes first, so invalid input fails before anything is written.
 */
#include "output/json_writer.hpp"

#include <algorithm>

#include "core/json_raw.hpp"
#include "core/text.hpp"
#include "output/write.hpp"

namespace shelvora::output {

void escapeTerminalControls(std::string& json) {
    auto beyondASCII = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
    if (std::none_of(json.begin(), json.end(), beyondASCII))
        return;
    std::string out;
    out.reserve(json.size());
    for (std::size_t pos = 0; pos < json.size();) {
        std::size_t length = 0;
        // ASCII and malformed bytes are copied one at a time, so scanning resumes at the very next
        // byte after a bad one.
        if (!beyondASCII(json[pos]) || !core::ValidUtf8At(json, pos, length)) {
            out.push_back(json[pos++]);
            continue;
        }
        std::size_t next = pos;
        char32_t c = core::DecodeUtf8(json, next);
        if (core::IsLatin1Control(c) || core::IsBidiControl(c)) {
            constexpr std::string_view kHex = "0123456789abcdef";
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out.push_back(kHex[(c >> shift) & 0xF]);
        } else {
            out.append(json, pos, length);
        }
        pos += length;
    }
    json = std::move(out);
}

core::Status WriteJSON(std::ostream& out, std::string_view raw, JSONReader reader) {
    auto indented = core::json::Indent(raw, "  ");
    if (!indented)
        return core::Fail(core::Wrap("render json", indented.error()));
    if (reader == JSONReader::Terminal)
        escapeTerminalControls(*indented);
    indented->push_back('\n');
    return writeAll(out, *indented);
}

}  // namespace shelvora::output
