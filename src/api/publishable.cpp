#include "api/publishable.hpp"

#include "api/codec.hpp"

namespace shelvora::api {

namespace {

nlohmann::json mergeValue(nlohmann::json held, const nlohmann::json& patch) {
    if (!held.is_object())
        return patch;
    if (!patch.is_object())
        return held;
    for (const auto& [key, value] : patch.items()) {
        auto it = held.find(key);
        if (it == held.end())
            held[key] = value;
        else
            *it = mergeValue(std::move(*it), value);
    }
    return held;
}

}  // namespace

nlohmann::json DeepMerge(nlohmann::json held, const nlohmann::json& patch) {
    if (!patch.is_object())
        return held;
    return mergeValue(std::move(held), patch);
}

std::string V3PublicationResponse_Publishable::MarshalJSON() const {
    return raw_.value_or("null");
}

void V3PublicationResponse_Publishable::UnmarshalJSON(std::string_view bytes) {
    raw_ = std::string(bytes);
}

template <class V>
core::Result<V> V3PublicationResponse_Publishable::as() const {
    return DecodeBytes<V>(raw_.value_or(""));
}

template <class V>
core::Status V3PublicationResponse_Publishable::from(const V& variant) {
    auto encoded = Encode(variant);
    if (!encoded)
        return core::Fail(encoded.error());
    raw_ = encoded->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return {};
}

template <class V>
core::Status V3PublicationResponse_Publishable::merge(const V& variant) {
    auto encoded = Encode(variant);
    if (!encoded)
        return core::Fail(encoded.error());
    auto held = ParseJSON(raw_.value_or("{}"));
    if (!held)
        return core::Fail(held.error());
    // The plain (sorted) DOM is used on purpose: the merged value does not keep key order.
    raw_ = DeepMerge(std::move(*held), nlohmann::json(*encoded))
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return {};
}

// Every variant gets the same three named operations.
#define SHELVORA_PUBLISHABLE_VARIANT(V)                                    \
    core::Result<V> V3PublicationResponse_Publishable::As##V() const {     \
        return as<V>();                                                    \
    }                                                                      \
    core::Status V3PublicationResponse_Publishable::From##V(const V& v) {  \
        return from(v);                                                    \
    }                                                                      \
    core::Status V3PublicationResponse_Publishable::Merge##V(const V& v) { \
        return merge(v);                                                   \
    }

SHELVORA_PUBLISHABLE_VARIANT(V2ArticleResponse)
SHELVORA_PUBLISHABLE_VARIANT(V2BookResponse)
SHELVORA_PUBLISHABLE_VARIANT(V2MiscellaneousResponse)
SHELVORA_PUBLISHABLE_VARIANT(V2PatentResponse)
SHELVORA_PUBLISHABLE_VARIANT(V2PeriodicalResponse)
SHELVORA_PUBLISHABLE_VARIANT(V2ProceedingsResponse)
SHELVORA_PUBLISHABLE_VARIANT(V2ReportResponse)
SHELVORA_PUBLISHABLE_VARIANT(V2StandardResponse)
SHELVORA_PUBLISHABLE_VARIANT(V2ThesisResponse)
SHELVORA_PUBLISHABLE_VARIANT(V2UnknownResponse)

#undef SHELVORA_PUBLISHABLE_VARIANT

}  // namespace shelvora::api
