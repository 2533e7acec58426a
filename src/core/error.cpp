/*
 * Builds error chains out of shared nodes that are filled in before they become reachable as
 * const, so copying an Error shares its node.
 */
#include "core/error.hpp"

namespace shelvora::core {

Error::Error(std::string text) {
    auto node = std::make_shared<Node>();
    node->text = std::move(text);
    node_ = std::move(node);
}

Error Error::wrapping(std::string text, Error cause) {
    auto node = std::make_shared<Node>();
    node->text = std::move(text);
    node->cause = std::make_shared<Error>(std::move(cause));
    return Error(std::move(node));
}

// Wrapping "denied" with "open" gives "open: denied".
Error Wrap(std::string_view context, const Error& cause) {
    std::string text;
    text.reserve(context.size() + 2 + cause.text().size());
    text.append(context).append(": ").append(cause.text());
    return Error::wrapping(std::move(text), cause);
}

// Compares node identity, starting with err itself, so equal texts alone do not match.
bool Is(const Error& err, const Error& target) {
    for (const Error* e = &err; e != nullptr; e = e->cause()) {
        if (e->sameAs(target))
            return true;
    }
    return false;
}

}  // namespace shelvora::core
