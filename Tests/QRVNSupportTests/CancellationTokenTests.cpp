/*
 * Checks that cancelling a source runs the hooks registered through its token, once and in order
 * of registration. Hooks added afterwards run immediately, and a token without a source never
 * cancels.
 */
#include "QRVNSupport/CancellationToken.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace QRVNSupport;

TEST(CancellationToken, HooksRunOnceInOrderAndLateHooksRunAtOnce) {
    CancellationSource source;
    const CancellationToken token = source.token();
    std::vector<int> ran;
    token.onCancel([&ran] { ran.push_back(1); });
    const auto removed = token.onCancel([&ran] { ran.push_back(99); });
    token.onCancel([&ran] { ran.push_back(2); });
    token.removeHook(removed);
    EXPECT_FALSE(token.isCancelled());
    EXPECT_NO_THROW(token.throwIfCancelled());

    source.cancel();
    // The second cancel must not run the hooks again.
    source.cancel();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_TRUE(token.isCancelled());
    EXPECT_THROW(token.throwIfCancelled(), CancellationError);

    // The id 0 means nothing was stored, as the hook has already run.
    EXPECT_EQ(token.onCancel([&ran] { ran.push_back(3); }), 0u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(CancellationToken, DefaultTokenIsNeverCancelled) {
    const CancellationToken token;
    bool ran = false;
    EXPECT_EQ(token.onCancel([&ran] { ran = true; }), 0u);
    EXPECT_FALSE(token.isCancelled());
    EXPECT_FALSE(ran);
}

TEST(CancellationToken, HookMayRegisterAnotherWithoutDeadlock) {
    CancellationSource source;
    const CancellationToken token = source.token();
    int ran = 0;
    // The inner hook is added while cancel() is running the outer one, so it runs at once and both
    // add to the count.
    token.onCancel([&] { token.onCancel([&ran] { ++ran; }); ++ran; });
    source.cancel();
    EXPECT_EQ(ran, 2);
}
