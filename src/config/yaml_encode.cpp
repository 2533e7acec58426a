#include <yaml-cpp/yaml.h>

#include "config/yaml_codec.hpp"
#include "core/text.hpp"

namespace shelvora::config {

namespace {

// Characters that would be invisible or would move text around when the file is viewed.
bool isInvisible(char32_t c) {
    return core::IsLatin1Control(c) || core::IsBidiControl(c) || c == 0x00A0 || c == 0x00AD ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
           (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF;
}

bool isPlainAscii(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view(" ._/-+=@:~").find(c) != std::string_view::npos;
}

// Whether a YAML reader would take the plain text for a boolean or null rather than a string.
bool readsAsNonString(const std::string& s) {
    bool ignored = false;
    return s == "null" || s == "Null" || s == "NULL" ||
           YAML::convert<bool>::decode(YAML::Node(s), ignored);
}

// Plain only for texts that every YAML reader takes back as the same string: starting with a
// letter, slash or underscore (so never a number), no indicator sequences, nothing invisible.
bool canBePlain(const std::string& s) {
    if (s.empty() || s.back() == ' ' || s.back() == ':' || s.find(": ") != std::string::npos)
        return false;
    char first = s.front();
    bool letterFirst = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') ||
                       first == '/' || first == '_' || static_cast<unsigned char>(first) >= 0x80;
    if (!letterFirst || readsAsNonString(s))
        return false;
    for (std::size_t pos = 0; pos < s.size();) {
        std::size_t len = 0;
        if (!core::ValidUtf8At(s, pos, len))
            return false;
        if (len == 1) {
            if (!isPlainAscii(s[pos]))
                return false;
            ++pos;
            continue;
        }
        if (isInvisible(core::DecodeUtf8(s, pos)))
            return false;
    }
    return true;
}

void appendEscape(std::string& out, char prefix, char32_t c, int digits) {
    static constexpr std::string_view hex = "0123456789ABCDEF";
    out.push_back('\\');
    out.push_back(prefix);
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out.push_back(hex[(c >> shift) & 0xF]);
}

// A double-quoted scalar. Bytes that are not UTF-8 are kept as they are, since an escape
// would read back as a different character.
std::string doubleQuoted(const std::string& s) {
    std::string out = "\"";
    for (std::size_t pos = 0; pos < s.size();) {
        std::size_t len = 0;
        if (!core::ValidUtf8At(s, pos, len)) {
            out.push_back(s[pos++]);
            continue;
        }
        std::size_t start = pos;
        char32_t c = core::DecodeUtf8(s, pos);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x80 && isInvisible(c)) {
            appendEscape(out, 'x', c, 2);
        } else if (isInvisible(c)) {
            appendEscape(out, 'u', c, 4);
        } else {
            out.append(s, start, pos - start);
        }
    }
    out.push_back('"');
    return out;
}

std::string scalar(const std::string& s) {
    return canBePlain(s) ? s : doubleQuoted(s);
}

void appendKey(std::string& out, int depth, std::string_view key) {
    out.append(static_cast<std::size_t>(depth) * 4, ' ');
    out.append(key).append(":");
}

void appendEntry(std::string& out, int depth, std::string_view key, const std::string& value) {
    appendKey(out, depth, key);
    out.append(" ").append(scalar(value)).append("\n");
}

}  // namespace

std::string encodeConfig(const Config& cfg) {
    std::string out = "version: " + std::to_string(cfg.Version) + "\n";
    appendEntry(out, 0, "current-context", cfg.CurrentContext);
    appendKey(out, 0, "contexts");
    out.append(cfg.Contexts.empty() ? " {}\n" : "\n");
    for (const auto& [name, ctx] : cfg.Contexts) {
        appendKey(out, 1, scalar(name));
        out.append("\n");
        appendEntry(out, 2, "host", ctx.Host);
        if (!ctx.Output.empty())
            appendEntry(out, 2, "output", ctx.Output);
        if (!ctx.AuthMethod.empty())
            appendEntry(out, 2, "auth-method", ctx.AuthMethod);
    }
    if (cfg.Telemetry)
        out.append("telemetry: ").append(*cfg.Telemetry ? "true" : "false").append("\n");
    return out;
}

}  // namespace shelvora::config
