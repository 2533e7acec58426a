/*
 * Holds the tables that drive both trace checkers: for each message, its fields with their JSON
 * name, number, kind and, for nested messages, a pointer to that message's table. One Schema
 * object owns all the tables and is built on the first call of ExportTraceServiceRequest, which
 * hands out the root; the checkers reach the others through the field pointers. They then look
 * fields up with byJsonName or byNumber, where a null result means an unknown field.
 */
#include "components/traces/otlp_schema.hpp"

namespace shelvora::tenantsim::otlp {
namespace {

using K = FieldKind;

// The tables point at one another inside this object, so it must stay where it was built: a copy's
// fields would still point into the original.
struct Schema {
    // The last initialiser sets oneOf; the messages below leave it false.
    Message anyValue{"AnyValue", {}, true};
    Message arrayValue{"ArrayValue", {}};
    Message keyValueList{"KeyValueList", {}};
    Message keyValue{"KeyValue", {}};
    Message resource{"Resource", {}};
    Message scope{"InstrumentationScope", {}};
    Message status{"Status", {}};
    Message event{"Event", {}};
    // The JSON and protobuf checkers compare the names "Link" and "Span" to decide which messages
    // need ids, so changing either text here would turn that check off.
    Message link{"Link", {}};
    Message span{"Span", {}};
    Message scopeSpans{"ScopeSpans", {}};
    Message resourceSpans{"ResourceSpans", {}};
    Message request{"ExportTraceServiceRequest", {}};

    // The fields are filled in here and not in the member initialisers because the types are
    // recursive: an AnyValue may hold an ArrayValue, whose elements are AnyValues again. A field
    // of kind Message needs its pointer set, as the checkers follow it without a null test.
    Schema() {
        anyValue.fields = {{"stringValue", 1, K::String},
                           {"boolValue", 2, K::Bool},
                           {"intValue", 3, K::Int64},
                           {"doubleValue", 4, K::Double},
                           {"arrayValue", 5, K::Message, false, &arrayValue},
                           {"kvlistValue", 6, K::Message, false, &keyValueList},
                           {"bytesValue", 7, K::Bytes}};
        arrayValue.fields = {{"values", 1, K::Message, true, &anyValue}};
        keyValueList.fields = {{"values", 1, K::Message, true, &keyValue}};
        keyValue.fields = {{"key", 1, K::String}, {"value", 2, K::Message, false, &anyValue}};
        resource.fields = {{"attributes", 1, K::Message, true, &keyValue},
                           {"droppedAttributesCount", 2, K::Uint32}};
        scope.fields = {{"name", 1, K::String},
                        {"version", 2, K::String},
                        {"attributes", 3, K::Message, true, &keyValue},
                        {"droppedAttributesCount", 4, K::Uint32}};
        // Number 1 has no entry, so a field with that number is treated as unknown.
        status.fields = {{"message", 2, K::String}, {"code", 3, K::Enum}};
        event.fields = {{"timeUnixNano", 1, K::Fixed64},
                        {"name", 2, K::String},
                        {"attributes", 3, K::Message, true, &keyValue},
                        {"droppedAttributesCount", 4, K::Uint32}};
        link.fields = {{"traceId", 1, K::TraceId},
                       {"spanId", 2, K::SpanId},
                       {"traceState", 3, K::String},
                       {"attributes", 4, K::Message, true, &keyValue},
                       {"droppedAttributesCount", 5, K::Uint32},
                       {"flags", 6, K::Fixed32}};
        // The checkers rely on traceId being 1 and spanId being 2, here and in Link, when they
        // look for the required ids in binary data.
        span.fields = {{"traceId", 1, K::TraceId},
                       {"spanId", 2, K::SpanId},
                       {"traceState", 3, K::String},
                       {"parentSpanId", 4, K::SpanId},
                       {"name", 5, K::String},
                       {"kind", 6, K::Enum},
                       {"startTimeUnixNano", 7, K::Fixed64},
                       {"endTimeUnixNano", 8, K::Fixed64},
                       {"attributes", 9, K::Message, true, &keyValue},
                       {"droppedAttributesCount", 10, K::Uint32},
                       {"events", 11, K::Message, true, &event},
                       {"droppedEventsCount", 12, K::Uint32},
                       {"links", 13, K::Message, true, &link},
                       {"droppedLinksCount", 14, K::Uint32},
                       {"status", 15, K::Message, false, &status},
                       {"flags", 16, K::Fixed32}};
        scopeSpans.fields = {{"scope", 1, K::Message, false, &scope},
                             {"spans", 2, K::Message, true, &span},
                             {"schemaUrl", 3, K::String}};
        resourceSpans.fields = {{"resource", 1, K::Message, false, &resource},
                                {"scopeSpans", 2, K::Message, true, &scopeSpans},
                                {"schemaUrl", 3, K::String}};
        request.fields = {{"resourceSpans", 1, K::Message, true, &resourceSpans}};
    }
};

}  // namespace

// A linear search is enough, since the largest table, Span, has 16 fields. The pointer stays valid
// as long as the fields vector is not changed.
const Field* Message::byJsonName(std::string_view wanted) const {
    for (const auto& f : fields) {
        if (f.jsonName == wanted)
            return &f;
    }
    return nullptr;
}

const Field* Message::byNumber(int number) const {
    for (const auto& f : fields) {
        if (f.number == number)
            return &f;
    }
    return nullptr;
}

const Message& ExportTraceServiceRequest() {
    // Initialisation of a local static is thread-safe, so concurrent requests may make the first
    // call. The object is const afterwards and can be read without a lock.
    static const Schema schema;
    return schema.request;
}

}  // namespace shelvora::tenantsim::otlp
