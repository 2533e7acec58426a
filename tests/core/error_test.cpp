/*
 * Builds a chain of errors over one sentinel and checks that the joined text, the typed payload
 * and the sentinel can all be reached from the outermost error.
 */
#include "core/error.hpp"

#include <gtest/gtest.h>

namespace shelvora::core {
namespace {

struct Payload {
    int code;
};

TEST(Error, WrapChainsTextAndFindsPayloadAndSentinel) {
    const Error sentinel("aborted");
    Error typed = Error::of(Payload{7}, "typed", &sentinel);
    Error outer = Wrap("outer", Wrap("inner", typed));

    EXPECT_EQ(outer.text(), "outer: inner: typed");
    ASSERT_NE(As<Payload>(outer), nullptr);
    EXPECT_EQ(As<Payload>(outer)->code, 7);
    EXPECT_TRUE(Is(outer, sentinel));
    EXPECT_FALSE(Is(outer, Error("aborted"))) << "sentinels compare by identity, not text";
    // No int was attached anywhere in the chain, so the lookup gives null.
    EXPECT_EQ(As<int>(outer), nullptr);
}

}  // namespace
}  // namespace shelvora::core
