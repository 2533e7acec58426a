/*
 * Wraps client calls so that they answer plain text, and checks how such a call ended. Successes
 * and errors are both reduced to one string, which lets a table of cases compare them through
 * expectOutcome.
 */
#include "client_live/outcomes.hpp"

#include <gtest/gtest.h>

#include "apierr/apierr.hpp"
#include "client_live/live.hpp"

namespace shelvora::client::live {

Call listCall(std::string path, const pager::ListDecoder& decoder) {
    // The closure owns the path but only refers to the decoder, so the decoder must outlive the
    // returned call.
    return [path = std::move(path), &decoder](const Client& c) -> core::Result<std::string> {
        auto page = pager::listPage(ctx(), getter(c), path, pager::Values{}, decoder);
        if (!page)
            return core::Fail(page.error());
        return std::to_string(page->Records.size()) + " records, total " +
               (page->Total ? std::to_string(*page->Total) : "none");
    };
}

Call presignKeyCall() {
    return [](const Client& c) -> core::Result<std::string> {
        auto policy = presign(c, "/assets/presign", "a.pdf", "application/pdf");
        if (!policy)
            return core::Fail(policy.error());
        return upload::RequiredKey(*policy);
    };
}

void expectOutcome(const core::Result<std::string>& got, Outcome kind, const std::string& text) {
    std::string seen = got ? *got : got.error().text();
    // "HTTP 503..." is compared as the prefix "HTTP 503"; a shorter text simply compares unequal.
    if (text.ends_with("...")) {
        auto prefix = text.substr(0, text.size() - 3);
        EXPECT_EQ(seen.substr(0, prefix.size()), prefix);
    } else {
        EXPECT_EQ(seen, text);
    }
    EXPECT_EQ(got.has_value(), kind == Outcome::Ok);
    if (got)
        return;
    // For Outcome::Plain both lookups must come back null.
    EXPECT_EQ(core::As<apierr::APIError>(got.error()) != nullptr, kind == Outcome::API);
    EXPECT_EQ(core::As<apierr::NetworkError>(got.error()) != nullptr, kind == Outcome::Network);
}

}  // namespace shelvora::client::live
