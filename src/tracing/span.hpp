#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "tracing/ids.hpp"

namespace shelvora::tracing {

using AttributeValue = std::variant<std::string, bool, std::int64_t, double>;

struct Attribute {
    std::string key;
    AttributeValue value;

    bool operator==(const Attribute&) const = default;
};
using Attributes = std::vector<Attribute>;

// Numbered as the OTLP protocol numbers them.
enum class SpanKind : int { Internal = 1, Server = 2, Client = 3, Producer = 4, Consumer = 5 };
enum class StatusCode : int { Unset = 0, Ok = 1, Error = 2 };

struct Event {
    std::string name;
    std::uint64_t timeUnixNano = 0;
    Attributes attributes;
};

// A finished span as it is exported.
struct SpanData {
    std::string scope;  // the name of the tracer that started it
    SpanContext context;
    SpanId parentSpanId{};  // all zero for a root span
    std::string name;
    SpanKind kind = SpanKind::Internal;
    std::uint64_t startUnixNano = 0;
    std::uint64_t endUnixNano = 0;
    Attributes attributes;
    std::vector<Event> events;
    StatusCode status = StatusCode::Unset;
    std::string statusMessage;  // only with StatusCode::Error
};

// One operation being traced. Every method is safe to call from several threads; nothing
// changes a span once it has ended.
class Span {
  public:
    virtual ~Span() = default;
    // False for the inactive default, which records nothing.
    virtual bool recording() const = 0;
    virtual SpanContext context() const = 0;
    virtual void setName(std::string name) = 0;
    // Replaces a value already set under the same key.
    virtual void setAttribute(std::string key, AttributeValue value) = 0;
    virtual void addEvent(std::string name, Attributes attributes) = 0;
    // The description is kept only with StatusCode::Error.
    virtual void setStatus(StatusCode code, std::string description) = 0;
    virtual void end() = 0;
};

// The span of the inactive default: it records nothing and carries no context.
const std::shared_ptr<Span>& InactiveSpan();

}  // namespace shelvora::tracing
