/*
 * Exercises the limits, ordering and cancellation of LoginChecker by submitting password checks
 * under session ids from two addresses. The result of check() says only whether a check was
 * accepted. Its verdict comes later as an id paired with success or failure, which answers()
 * collects by polling ready_fd() and draining take_answers(). Verdicts need start() to have been
 * called, so the test of the whole queue's bound leaves it out to keep the queue still.
 */
#include "login_checker.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>

namespace {

constexpr uint32_t flooder = 0x7f000002, other = 0x7f000001;

using Answers = std::vector<std::pair<SessionId, bool>>;

// Answers until `count` have come, or the one for `last`, or 60 seconds pass; in the order
// they came.
Answers answers(LoginChecker& checker, size_t count, SessionId last = 0) {
    Answers got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto done = [&] {
        // A `last` of 0 means no particular id. Only the newest answer is compared, after a whole
        // batch is appended, so the result can also exceed `count`.
        return got.size() >= count || (last && !got.empty() && got.back().first == last);
    };
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        pollfd p{checker.ready_fd(), POLLIN, 0};
        // The short timeout brings the loop back to its deadline even when no answer comes.
        if (::poll(&p, 1, 100) <= 0) continue;
        for (auto a : checker.take_answers())
            got.push_back(a);
    }
    return got;
}

struct LoginCheckerTest : testing::Test {
    std::string hash = hash_password(Secret("right"));
    void SetUp() override { ASSERT_FALSE(hash.empty()); }
};

TEST_F(LoginCheckerTest, AnAddressGetsItsShareOfChecksAndNoMore) {
    LoginLimits limits;
    limits.per_address = 3;
    limits.queue = 100;
    LoginChecker checker(limits);
    std::string error;
    ASSERT_TRUE(checker.start(error)) << error;
    for (SessionId id = 1; id <= 3; ++id)
        EXPECT_TRUE(checker.check(id, flooder, Secret("wrong"), hash)) << id;
    EXPECT_FALSE(checker.check(4, flooder, Secret("wrong"), hash));
    // Ids 1, 2, 3 and 5 were accepted and 4 was not, hence four answers below.
    EXPECT_TRUE(checker.check(5, other, Secret("right"), hash));
    // Answered checks make room again.
    EXPECT_EQ(answers(checker, 4).size(), 4u);
    EXPECT_TRUE(checker.check(6, flooder, Secret("right"), hash));
    EXPECT_EQ(answers(checker, 1), (Answers{{6, true}}));
}

TEST_F(LoginCheckerTest, TheQueueAsAWholeIsBounded) {
    LoginLimits limits;
    limits.per_address = 100;
    limits.queue = 3;
    LoginChecker checker(limits); // not started: nothing is taken off the queue
    for (SessionId id = 1; id <= 3; ++id)
        EXPECT_TRUE(checker.check(id, flooder + static_cast<uint32_t>(id), Secret("x"), hash));
    EXPECT_FALSE(checker.check(4, other, Secret("x"), hash));
    checker.cancel(2);
    EXPECT_EQ(checker.waiting(), 2u);
    EXPECT_TRUE(checker.check(4, other, Secret("x"), hash));
}

TEST_F(LoginCheckerTest, AFloodFromOneAddressDelaysAnotherByOneCheckAtMost) {
    LoginLimits limits;
    limits.per_address = 8;
    LoginChecker checker(limits);
    std::string error;
    ASSERT_TRUE(checker.start(error)) << error;
    for (SessionId id = 1; id <= 8; ++id)
        ASSERT_TRUE(checker.check(id, flooder, Secret("wrong"), hash));
    // Served strictly in order of arrival, this check would come ninth, at place 8.
    ASSERT_TRUE(checker.check(100, other, Secret("right"), hash));
    auto got = answers(checker, 9);
    ASSERT_EQ(got.size(), 9u);
    size_t place = 0;
    while (place < got.size() && got[place].first != 100)
        ++place;
    // The first flood check may already run; the other address comes next.
    EXPECT_LE(place, 1u);
    EXPECT_TRUE(got[place].second);
}

TEST_F(LoginCheckerTest, ChecksOfConnectionsThatWentAreNotRun) {
    LoginChecker checker;
    std::string error;
    ASSERT_TRUE(checker.start(error)) << error;
    for (SessionId id = 1; id <= 4; ++id)
        ASSERT_TRUE(checker.check(id, flooder, Secret("wrong"), hash));
    for (SessionId id = 1; id <= 4; ++id)
        checker.cancel(id);
    ASSERT_TRUE(checker.check(9, other, Secret("right"), hash));
    // At most five answers can come, so the count of 100 is out of reach and id 9 ends the wait.
    Answers got = answers(checker, 100, 9);
    // Only a check that was already running when it was cancelled may still answer.
    ASSERT_FALSE(got.empty());
    EXPECT_LE(got.size(), 2u);
    EXPECT_EQ(got.back(), (std::pair<SessionId, bool>{9, true}));
}

} // namespace
