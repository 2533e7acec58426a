#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

namespace shelvora::core {

// An error is a cheap, immutable value: a shared node holding the rendered text, an optional
// cause (the wrap chain) and an optional typed payload. Kinds are found again by walking the
// chain with As<T>() or Is(), never by comparing texts.
class Error {
  public:
    // A plain error with a fixed text and nothing underneath.
    explicit Error(std::string text);

    const std::string& text() const { return node_->text; }
    // The next error down the wrap chain, or nullptr at the bottom.
    const Error* cause() const { return node_->cause.get(); }

    // Wraps `cause` under a text that already contains whatever it should say about the
    // cause; the cause stays in the chain for Is and As.
    static Error wrapping(std::string text, Error cause);

    // An error carrying a typed payload, found again with As<T>().
    template <class T>
    static Error of(T payload, std::string text, const Error* cause = nullptr) {
        auto node = std::make_shared<Node>();
        node->text = std::move(text);
        if (cause != nullptr)
            node->cause = std::make_shared<Error>(*cause);
        node->payload = std::make_shared<const T>(std::move(payload));
        node->payloadType = &typeid(T);
        return Error(std::move(node));
    }

    // True when both values are the same error (sentinels are compared this way).
    bool sameAs(const Error& other) const { return node_ == other.node_; }

    // The type of this error's own payload (not its causes'), or nullptr for a plain error.
    const std::type_info* payloadType() const { return node_->payloadType; }

    template <class T>
    const T* payload() const {
        if (node_->payloadType == nullptr || *node_->payloadType != typeid(T))
            return nullptr;
        return static_cast<const T*>(node_->payload.get());
    }

  private:
    struct Node {
        std::string text;
        std::shared_ptr<const Error> cause;
        std::shared_ptr<const void> payload;
        const std::type_info* payloadType = nullptr;
    };
    explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    std::shared_ptr<const Node> node_;
};

// "context: cause", keeping the cause in the chain.
Error Wrap(std::string_view context, const Error& cause);

// Whether `target` (a sentinel) occurs anywhere in the chain of `err`.
bool Is(const Error& err, const Error& target);

// The first payload of type T in the chain of `err`, or nullptr.
template <class T>
const T* As(const Error& err) {
    for (const Error* e = &err; e != nullptr; e = e->cause()) {
        if (const T* p = e->payload<T>())
            return p;
    }
    return nullptr;
}

}  // namespace shelvora::core
