/*
 * Checks identifiers in three respects: their text form, read in either case and written in upper
 * case; the version and variant bits and distinctness of random ones; and the replay scope, which
 * hands out again what was drawn under it. The replay test rests on the order of draws: record,
 * replay, then draw past the record.
 */
#include "base/UUID.h"
#include "base/UUIDReplay.h"

#include <gtest/gtest.h>

#include <thread>
#include <unordered_set>
#include <vector>

namespace ravelmoss {
namespace uUIDTests {
namespace {

TEST(UUID, TextFormRoundTripsInUpperCase)
{
    const auto parsed = UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(UUID::parse(parsed->string()), parsed);
    EXPECT_EQ(UUID::parse("E621E1F8-c36c-495A-93fc-0C247A3E6E5F"), parsed);
    EXPECT_EQ(parsed->bytes()[0], 0xE6);
    EXPECT_EQ(parsed->bytes()[15], 0x5F);
}

TEST(UUID, ParsingAcceptsNothingButTheHyphenatedForm)
{
    // Several entries have the right length of 36 bytes, so a length check alone would not catch
    // them: the ones with a space, a plus sign, a shifted hyphen, a G, or a two-byte accented
    // letter in place of the last two digits.
    const char* rejected[] = {
        "",
        "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
        "E621E1F8C36C495A93FC0C247A3E6E5F",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",
        " E621E1F8-C36C-495A-93FC-0C247A3E6E5",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5 ",
        "E621E1F8-C36C-495A-93FC+0C247A3E6E5F",
        "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",
        "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E\xC3\xA9",
    };
    for (const char* text : rejected)
        EXPECT_FALSE(UUID::parse(text)) << text;
}

TEST(UUID, RandomIdentifiersAreVersion4AndDistinct)
{
    std::unordered_set<UUID> seen;
    for (int i = 0; i < 2000; ++i) {
        const UUID id = UUID::random();
        // The high four bits of byte 6 hold the version, and the top two bits of byte 8 are binary
        // 10, the standard variant.
        EXPECT_EQ(id.bytes()[6] >> 4, 4);
        EXPECT_EQ(id.bytes()[8] >> 6, 2);
        EXPECT_EQ(UUID::parse(id.string()), id);
        // The insertion reports false for an identifier already in the set, so a repeat fails
        // here.
        EXPECT_TRUE(seen.insert(id).second);
    }
    EXPECT_TRUE(UUID().isNil());
    EXPECT_FALSE(UUID::random().isNil());
}

std::vector<UUID> draw(int count)
{
    std::vector<UUID> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(UUID::random());
    return ids;
}

// Run twice under one replay, code names what it makes alike: the second run
// gets the first one's identifiers in order, and past them fresh ones, as
// does everything after the replay, on its thread and on any other; an inner
// replay keeps its own.
TEST(UUID, AReplayGivesTheIdentifiersDrawnBeforeItAgainInOrder)
{
    std::unordered_set<UUID> seen;
    std::vector<UUID> first, second, inner, innerAgain, elsewhere, later;
    {
        UUIDReplay replay;
        first = draw(3);
        {
            UUIDReplay nested;
            inner = draw(1);
            nested.replay();
            innerAgain = draw(1);
        }
        replay.replay();
        // Runs while the replay still has three identifiers to give; the other thread must neither
        // receive them nor use them up.
        std::thread([&] { elsewhere = draw(2); }).join();
        // Two more than were recorded: the first three repeat, the last two have to be new.
        second = draw(5);
    }
    later = draw(2);
    // Stops the test before the iterator range and the indices 3 and 4 below could reach past the
    // end.
    ASSERT_EQ(second.size(), 5U);
    EXPECT_EQ(std::vector<UUID>(second.begin(), second.begin() + 3), first);
    EXPECT_EQ(innerAgain, inner);
    // The repeated draws, innerAgain and the first three of second, are left out, since they would
    // be duplicates by design.
    for (const auto* ids : {&first, &inner, &elsewhere, &later})
        for (const UUID& id : *ids)
            EXPECT_TRUE(seen.insert(id).second) << id.string() << " given twice";
    for (const UUID& id : {second[3], second[4]})
        EXPECT_TRUE(seen.insert(id).second) << id.string() << ": past the first run's, fresh ones";
}

} // namespace
} // namespace uUIDTests
} // namespace ravelmoss
