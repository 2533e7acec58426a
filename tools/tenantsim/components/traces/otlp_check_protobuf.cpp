/*
 * Checks a binary trace export by reading it field by field against the schema tables, without
 * building any message objects. CheckTracesProtobuf starts checkMessage on the whole body;
 * checkMessage takes tags and values from a wireReader, and checkLengthValue sends each known
 * nested message back to checkMessage with a view of just its bytes. The views all point into the
 * caller's body, which must outlive the call. The first problem ends the walk and is returned with
 * its path.
 */
#include <algorithm>
#include <cstdint>
#include <map>

#include "components/traces/otlp_check.hpp"
#include "components/traces/otlp_schema.hpp"
#include "core/text.hpp"

namespace shelvora::tenantsim::otlp {
namespace {

using Problem = std::optional<std::string>;

enum WireType { kVarint = 0, kFixed64 = 1, kLength = 2, kFixed32 = 5 };

// Gives the one wire type a known field may arrive with. Strings, bytes, ids and nested messages
// fall to the default, as all of them are length-delimited.
int wireTypeOf(FieldKind kind) {
    switch (kind) {
        case FieldKind::Bool:
        case FieldKind::Int64:
        case FieldKind::Uint32:
        case FieldKind::Enum:
            return kVarint;
        case FieldKind::Fixed64:
        case FieldKind::Double:
            return kFixed64;
        case FieldKind::Fixed32:
            return kFixed32;
        default:
            return kLength;
    }
}

// A forward-only cursor over one message. pos_ never passes the end of data_, so the remaining
// size data_.size() - pos_ cannot wrap.
class wireReader {
  public:
    explicit wireReader(std::string_view data) : data_(data) {}
    bool done() const { return pos_ >= data_.size(); }

    bool varint(std::uint64_t& out) {
        out = 0;
        // Seven bits come from each byte, lowest group first: 0xAC 0x02 gives 44 + (2 << 7) = 300.
        // The shift limit stops after ten bytes, and a varint still unfinished there or at the end
        // of the data fails.
        for (int shift = 0; shift < 64 && pos_ < data_.size(); shift += 7) {
            auto byte = static_cast<std::uint8_t>(data_[pos_++]);
            out |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0)
                return true;
        }
        return false;
    }
    bool skip(std::uint64_t n) {
        // Comparing with what remains, not adding n to pos_, avoids overflow when a huge length
        // comes off the wire.
        if (n > data_.size() - pos_)
            return false;
        pos_ += static_cast<std::size_t>(n);
        return true;
    }
    bool bytes(std::uint64_t n, std::string_view& out) {
        if (n > data_.size() - pos_)
            return false;
        out = data_.substr(pos_, static_cast<std::size_t>(n));
        pos_ += static_cast<std::size_t>(n);
        return true;
    }

  private:
    std::string_view data_;
    std::size_t pos_ = 0;
};

bool nonZero(std::string_view id) {
    return std::any_of(id.begin(), id.end(), [](char c) { return c != 0; });
}

Problem checkMessage(std::string_view data, const Message& m, const std::string& path);

Problem checkLengthValue(std::string_view value, const Field& f, const std::string& at) {
    switch (f.kind) {
        case FieldKind::String:
            return core::ValidUtf8(value) ? Problem() : at + ": string is not UTF-8";
        case FieldKind::TraceId:
            // An empty id passes here because a root span has an empty parentSpanId; checkMessage
            // tests the required ids once all fields are read.
            return value.empty() || value.size() == 16 ? Problem() : at + ": want 16 bytes";
        case FieldKind::SpanId:
            return value.empty() || value.size() == 8 ? Problem() : at + ": want 8 bytes";
        case FieldKind::Message:
            return checkMessage(value, *f.message, at);
        default:
            return std::nullopt;
    }
}

Problem checkMessage(std::string_view data, const Message& m, const std::string& path) {
    wireReader r(data);
    bool traceId = false;
    bool spanId = false;
    // Counts the elements seen for each field number, since elements of different repeated fields
    // may be interleaved, and supplies the index shown in the path.
    std::map<std::uint64_t, std::size_t> repeats;
    while (!r.done()) {
        std::uint64_t tag = 0;
        if (!r.varint(tag))
            return path + ": truncated field tag";
        // The low three bits hold the wire type and the rest the field number: tag 0x0A is field
        // 1, length-delimited. The upper limit below, 2^29 - 1, also makes the cast to int
        // lossless.
        const auto number = tag >> 3;
        const auto wire = static_cast<int>(tag & 7);
        if (number == 0 || number > 536870911)
            return path + ": invalid field number " + std::to_string(number);
        const Field* f = m.byNumber(static_cast<int>(number));
        std::string at = path;
        if (!path.empty())
            at.push_back('.');
        at.append(f != nullptr ? std::string(f->jsonName) : std::to_string(number));
        if (f != nullptr && f->repeated) {
            at.push_back('[');
            at.append(std::to_string(repeats[number]++));
            at.push_back(']');
        }
        // Expecting one wire type per kind works because the schema's repeated fields are all
        // messages; a repeated number could also arrive packed, as a length-delimited run.
        if (f != nullptr && wire != wireTypeOf(f->kind))
            return at + ": wire type " + std::to_string(wire) + " where " +
                   std::to_string(wireTypeOf(f->kind)) + " belongs";
        std::uint64_t n = 0;
        std::string_view value;
        // Unknown fields are read too, by wire type alone, because the next tag can only be found
        // after stepping over the value.
        switch (wire) {
            case kVarint:
                if (!r.varint(n))
                    return at + ": truncated varint";
                break;
            case kFixed64:
                if (!r.skip(8))
                    return at + ": truncated";
                break;
            case kFixed32:
                if (!r.skip(4))
                    return at + ": truncated";
                break;
            case kLength:
                if (!r.varint(n) || !r.bytes(n, value))
                    return at + ": length beyond the message";
                if (f != nullptr) {
                    if (auto p = checkLengthValue(value, *f, at))
                        return p;
                    // The number matters as well as the kind: parentSpanId is also a SpanId, but
                    // as field 4 it must not stand in for the span's own id.
                    traceId |= f->kind == FieldKind::TraceId && f->number == 1 && nonZero(value);
                    spanId |= f->kind == FieldKind::SpanId && f->number == 2 && nonZero(value);
                }
                break;
            default:
                return at + ": unsupported wire type " + std::to_string(wire);
        }
    }
    // This can only be decided after the loop, as fields may come in any order.
    if ((m.name == "Span" || m.name == "Link") && !(traceId && spanId))
        return path + ": traceId or spanId is missing or all zero";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> CheckTracesProtobuf(std::string_view body) {
    auto problem = checkMessage(body, ExportTraceServiceRequest(), "");
    // An empty path means that the fault lies in the outermost message, so "body" names it.
    if (problem && problem->starts_with(": "))
        return "body" + *problem;
    return problem;
}

}  // namespace shelvora::tenantsim::otlp
