#include "base/Interruption.h"

#include <gtest/gtest.h>

#include <thread>

namespace interruptionTests {

using namespace ravelmoss;

// Outside any scope work goes on. A scope answers for its own thread only,
// keeps a "no" once given (work half done stays half done), and an inner
// scope hands the question back to the outer one when it ends.
TEST(Interruption, AScopeAnswersForItsThreadUntilItEnds)
{
    EXPECT_FALSE(interruptionAsked());
    bool wanted = true;
    {
        const InterruptionScope outer([&] { return wanted; });
        EXPECT_FALSE(interruptionAsked());
        bool otherThread = true;
        {
            const InterruptionScope inner([] { return false; });
            EXPECT_TRUE(interruptionAsked());
            EXPECT_TRUE(inner.interrupted());
            std::thread([&] { otherThread = interruptionAsked(); }).join();
        }
        EXPECT_FALSE(otherThread) << "another thread's work was stopped";
        EXPECT_FALSE(interruptionAsked()) << "the inner scope's answer outlived it";
        EXPECT_FALSE(outer.interrupted());
        wanted = false;
        EXPECT_TRUE(interruptionAsked());
        wanted = true;
        EXPECT_TRUE(interruptionAsked()) << "work told to stop was told to go on";
        EXPECT_TRUE(outer.interrupted());
    }
    EXPECT_FALSE(interruptionAsked());
}

} // namespace interruptionTests
