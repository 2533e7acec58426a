/*
 * Checks how errors map to exit codes and how the error kinds read and unwrap. ExitCode looks
 * through the chain of wrapped errors: an abort gives 0, otherwise a usage error gives 2, and the
 * other errors tried here give 1. The second test covers the texts and the lookups by kind (As)
 * and by identity (Is, sameAs).
 */
#include <gtest/gtest.h>

#include "apierr/apierr.hpp"

namespace shelvora::apierr {
namespace {

TEST(ExitCode, ByKindAnywhereInTheChain) {
    core::Error plain("boom");
    core::Error usage = NewUsageError(core::Error("accepts 1 arg(s), received 0"));
    core::Error network = NewNetworkError(core::Error("connection refused"));

    // A null pointer and a default Status both mean that nothing failed.
    EXPECT_EQ(ExitCode(nullptr), 0);
    EXPECT_EQ(ExitCode(core::Status{}), 0);
    EXPECT_EQ(ExitCode(&plain), 1);
    EXPECT_EQ(ExitCode(&network), 1);
    APIError serverError;
    serverError.Status = 500;
    core::Error api = MakeAPIError(serverError);
    EXPECT_EQ(ExitCode(&api), 1);

    core::Error abortedDeep = core::Wrap("delete", core::Wrap("confirm", ErrAborted()));
    EXPECT_EQ(ExitCode(&abortedDeep), 0);
    core::Error usageDeep = core::Wrap("outer", core::Wrap("inner", usage));
    EXPECT_EQ(ExitCode(&usageDeep), 2);
    EXPECT_EQ(ExitCode(core::Status(core::Fail(usageDeep))), 2);

    // A declined confirmation beats a usage error around it.
    core::Error usageAroundAbort = NewUsageError(ErrAborted());
    EXPECT_EQ(ExitCode(&usageAroundAbort), 0);
    // Same text as a sentinel is not the sentinel.
    core::Error lookalike("aborted");
    EXPECT_EQ(ExitCode(&lookalike), 1);
}

TEST(ErrorKinds, TextsAndUnwrapping) {
    core::Error cause("dial tcp: connection refused");
    core::Error network = core::Wrap("list publications", NewNetworkError(cause));
    EXPECT_EQ(network.text(), "list publications: network error: dial tcp: connection refused");
    const NetworkError* ne = core::As<NetworkError>(network);
    ASSERT_NE(ne, nullptr);
    // Identity, not equal text: the wrapper keeps the original cause.
    EXPECT_TRUE(ne->Err.sameAs(cause));
    EXPECT_TRUE(core::Is(network, cause));

    core::Error usage = NewUsageError(cause);
    // A usage error adds no prefix, unlike a network error.
    EXPECT_EQ(usage.text(), cause.text());
    EXPECT_TRUE(core::Is(usage, cause));
    EXPECT_EQ(core::As<NetworkError>(usage), nullptr);

    EXPECT_EQ(ErrAborted().text(), "aborted");
    // Each call must give the same sentinel, or finding an abort in a chain by identity would
    // fail.
    EXPECT_TRUE(ErrAborted().sameAs(ErrAborted()));

    // Designated initialisers have to follow the order in which APIError declares its members.
    core::Error api = core::Wrap("decode users list", MakeAPIError(APIError{
                                                          .Status = 418,
                                                          .Code = "teapot",
                                                          .Message = "short and stout",
                                                          .RequestID = "",
                                                          .Body = "{}",
                                                          .Challenge = std::nullopt,
                                                      }));
    EXPECT_EQ(api.text(), "decode users list: HTTP 418: short and stout");
    ASSERT_NE(core::As<APIError>(api), nullptr);
    // The code is not part of the text, so it is read from the typed error.
    EXPECT_EQ(core::As<APIError>(api)->Code, "teapot");
}

}  // namespace
}  // namespace shelvora::apierr
