/*
 * Checks the conversions between frame numbers, timecode text and media times. Tables of cases fix
 * the printed and the accepted forms, and a long loop feeds printed text back through the parser
 * to show that the two agree. Throughout, odd input has a defined result: bad text gives no frame,
 * a frame rate below 1 counts as 1 when printing, and totals too large for 64 bits are refused or
 * held at the limit.
 */
#include "core/model/Timecode.h"

#include <gtest/gtest.h>

#include <limits>

namespace ravelmoss {
namespace timecodeTests {
namespace {

TEST(Timecode, Printing)
{
    struct Case {
        std::int64_t frame;
        std::int64_t fps;
        const char* text;
    };
    // 95 frames at 30 fps are 3 seconds (90 frames) and 5 left over. The hour field appears from
    // 30 × 3600 frames on, so one frame less still prints 59:59:29. Hours are not folded into
    // days, and a negative frame prints as zero.
    const Case cases[] = {
        {95, 30, "00:03:05"},
        {30 * 3600, 30, "1:00:00:00"},
        {1, 120, "00:00:001"},
        {-10, 30, "00:00:00"},
        {30 * 3600 - 1, 30, "59:59:29"},
        {24 * 86400, 24, "24:00:00:00"},
        {0, 1, "00:00:00"},
        {1000, 1000, "00:01:000"},
        {std::numeric_limits<std::int64_t>::max(), 30, "85401592933840:31:00:07"},
        {100, 0, "01:40:00"}, // an fps below 1 counts as 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(Timecode::string(c.frame, c.fps), c.text) << c.frame << " at " << c.fps;
    for (std::int64_t fps : {1, 25, 30, 60, 100})
        EXPECT_EQ(Timecode::frameDigits(fps), 2) << fps;
    // The width must hold the highest frame number within a second, fps - 1, with two digits at
    // least. At 100 fps that is 99, two digits; at 101 it is 100, three.
    EXPECT_EQ(Timecode::frameDigits(101), 3);
    EXPECT_EQ(Timecode::frameDigits(120), 3);
    EXPECT_EQ(Timecode::frameDigits(1000), 3);
    EXPECT_EQ(Timecode::frameDigits(1001), 4);
}

TEST(Timecode, Parsing)
{
    struct Case {
        const char* text;
        std::int64_t fps;
        std::optional<std::int64_t> frame;
    };
    const std::optional<std::int64_t> absent;
    // Text with separators is read as fields from the right: 1.2.3 is (1 × 60 + 2) × 30 + 3 =
    // 1863. Bare digits are split from the right too, frames first and then pairs, so 12345 means
    // 1:23:45, or 83 × 30 + 45 = 2535. At 120 fps the frames take three digits, giving 12 seconds
    // and 345 frames, 1785.
    const Case cases[] = {
        {"1:02", 30, 32},
        {"1:00:00:00", 30, 30 * 3600},
        {"00:03:05", 30, 95},
        {"1.2.3", 30, 1863},
        {"1;2,3", 30, 1863},
        {"1 2", 30, 32},
        {" 12 ", 30, 12},
        {"\t12\xC2\xA0", 30, 12},        // tab and no-break space are trimmed
        {"\xE3\x80\x80" "12", 30, 12},   // ideographic space
        {"0:90:45", 30, 90 * 30 + 45},   // no field is range-checked
        {"12 :30", 30, absent},
        {"12:30\n", 30, absent},
        {"\n12", 30, absent},
        {"-5", 30, absent},
        {"+5", 30, absent},
        {"1:2:3:4:5", 30, absent},
        {":12", 30, absent},
        {"12:", 30, absent},
        {"", 30, absent},
        {"   ", 30, absent},
        {"1a", 30, absent},
        {"\xD9\xA3", 30, absent},        // a non-ASCII digit
        {"1\xC2\xA0" "2", 30, absent},   // a no-break space inside is no separator
        {"5", 30, 5},
        {"100", 30, 30},
        {"12345", 30, 2535},
        {"1234567", 30, ((1 * 60 + 23) * 60 + 45) * 30 + 67},
        {"123456789", 30, absent},
        {"12345", 120, 1785},
        {"0000000", 30, 0},
        // Totals beyond 64 bits are absent, never a wrapped number.
        {"99999999999999999999", 30, absent},
        {"9223372036854775807", 30, absent},
        {"0:0:0:9223372036854775807", 30, std::numeric_limits<std::int64_t>::max()},
        {"0:0:1:9223372036854775807", 30, absent},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Timecode::parse(c.text, c.fps), c.frame) << '"' << c.text << '"';
}

TEST(Timecode, PrintThenParseGivesTheSameFrame)
{
    for (std::int64_t fps : {24, 25, 30, 60}) {
        // 100000 frames pass the one-hour mark at 24 and 25 fps (86400 and 90000 frames), so the
        // form with an hour field is covered as well.
        for (std::int64_t frame = 0; frame <= 100000; ++frame) {
            const auto back = Timecode::parse(Timecode::string(frame, fps), fps);
            // An assertion that ends the test here avoids thousands of repeated failures.
            ASSERT_EQ(back, frame) << Timecode::string(frame, fps) << " at " << fps;
        }
    }
    // Three-digit frames: the last of a second, the first of the next, and 120 full hours.
    for (std::int64_t frame : {0LL, 119LL, 120LL, 432000LL * 120})
        EXPECT_EQ(Timecode::parse(Timecode::string(frame, 120), 120), frame);
}

TEST(Timecode, MediaTimesAndFrames)
{
    EXPECT_EQ(Timecode::time(45, 30), Time(45, 30));
    EXPECT_EQ(Timecode::time(45, 30).timescale(), 30);
    // A timescale of 0 or one as large as 2^40 gives an invalid time instead of a truncated one.
    EXPECT_FALSE(Timecode::time(1, 0).isValid());
    EXPECT_FALSE(Timecode::time(1, 1LL << 40).isValid());
    EXPECT_EQ(Timecode::frameIndex(Time(1, 30), 30), 1);
    // 0.033333 s × 30 is 0.99999, and the index rounds down to 0. Rounding down also holds below
    // zero, so -0.5 becomes -1.
    EXPECT_EQ(Timecode::frameIndex(Time(33333, 1000000), 30), 0);
    EXPECT_EQ(Timecode::frameIndex(Time(1001, 30000), 30), 1);
    EXPECT_EQ(Timecode::frameIndex(Time(-1, 60), 30), -1);
    // Here halves go away from zero: 0.5 becomes 1 and -0.5 becomes -1.
    EXPECT_EQ(Timecode::roundedFrame(Time(1, 60), 30), 1);
    EXPECT_EQ(Timecode::roundedFrame(Time(-1, 60), 30), -1);
    EXPECT_EQ(Timecode::roundedFrame(Time(29, 1000), 30), 1);
    for (const Time& t : {Time::invalid(), Time::indefinite(), Time::positiveInfinity(), Time::negativeInfinity()}) {
        EXPECT_EQ(Timecode::frameIndex(t, 30), 0);
        EXPECT_EQ(Timecode::roundedFrame(t, 30), 0);
    }
    // The product does not fit in 64 bits and stops at the largest value instead of wrapping.
    EXPECT_EQ(Timecode::frameIndex(Time(std::numeric_limits<std::int64_t>::max(), 1), 1000),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Timecode::secondsLabel(60, 30), "2s");
    EXPECT_EQ(Timecode::secondsLabel(75, 30), "2.5s");
    EXPECT_EQ(Timecode::secondsLabel(0, 30), "0s");
    // 31 / 30 is 1.033, shown with one decimal. Whole seconds drop the decimal, so "1.0s" tells
    // the reader that the length is not exact.
    EXPECT_EQ(Timecode::secondsLabel(31, 30), "1.0s");
    EXPECT_EQ(Timecode::secondsLabel(10, 0), "10s");
}

} // namespace
} // namespace timecodeTests
} // namespace ravelmoss
