#pragma once

#include <string_view>
#include <vector>

namespace shelvora::tenantsim::otlp {

// How a field of the OTLP trace messages is written: the JSON value it takes and, for the
// binary encoding, its wire form.
enum class FieldKind {
    String,
    Bool,
    Int64,    // varint; JSON number or decimal string
    Uint32,   // varint
    Enum,     // varint; JSON integer only
    Fixed64,  // times in nanoseconds; JSON number or decimal string
    Fixed32,  // flags
    Double,
    Bytes,    // JSON: Base64
    TraceId,  // 16 bytes; JSON: hexadecimal
    SpanId,   // 8 bytes; JSON: hexadecimal
    Message,
};

struct Message;

struct Field {
    std::string_view jsonName;  // lowerCamelCase, the only spelling OTLP/JSON allows
    int number;
    FieldKind kind;
    bool repeated = false;
    const Message* message = nullptr;  // for FieldKind::Message
};

struct Message {
    std::string_view name;
    std::vector<Field> fields;
    bool oneOf = false;  // at most one field may be set (AnyValue)

    const Field* byJsonName(std::string_view name) const;
    const Field* byNumber(int number) const;
};

// opentelemetry.proto.collector.trace.v1.ExportTraceServiceRequest and what it contains.
const Message& ExportTraceServiceRequest();

}  // namespace shelvora::tenantsim::otlp
