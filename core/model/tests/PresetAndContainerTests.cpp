/*
 * Pins down the built-in project presets, the size limits for custom projects and the export
 * container types. Much of it concerns text that must stay stable: preset ids, the raw values that
 * enums are converted from and to, and the messages shown for a bad size. Conversions from text
 * are checked with near misses as well as valid values.
 */
#include "core/model/ExportContainer.h"
#include "core/model/ProjectPreset.h"

#include <gtest/gtest.h>

namespace ravelmoss {
namespace presetAndContainerTests {
namespace {

TEST(ProjectPreset, BuiltInList)
{
    const auto& presets = ProjectPreset::all();
    ASSERT_EQ(presets.size(), 10u);
    EXPECT_EQ(presets[0], (ProjectPreset{"iPhone 6.9\"", "App Preview", 886, 1920, PresetCategory::appStore}));
    // The escaped quote counts as one character, so iPhone 6.9" has 11.
    EXPECT_EQ(presets[0].name.size(), 11u);
    EXPECT_EQ(presets[2].name.size(), 8u);
    EXPECT_EQ(presets[3].id(), "App Store/Mac");
    EXPECT_EQ(presets[8].id(), "Social Media/Square");
    // Repeated calls must return the same list object, not an equal copy.
    EXPECT_EQ(&ProjectPreset::all(), &presets);
    EXPECT_EQ(ProjectPreset::frameRates, (std::array<std::int64_t, 5>{24, 25, 30, 60, 120}));
    EXPECT_TRUE(presets[4].matches(1920, 1080));
    // A preset also matches with its sides swapped, but the numbers must be exact: 1088 does not
    // pass for 1080.
    EXPECT_TRUE(presets[4].matches(1080, 1920));
    EXPECT_FALSE(presets[4].matches(1920, 1088));
    EXPECT_EQ(enumFromRawValue<PresetCategory>("Social Media"), PresetCategory::social);
    // The raw value is the full text "Social Media", not the enumerator's name.
    EXPECT_FALSE(enumFromRawValue<PresetCategory>("social"));
    EXPECT_EQ(allCases<PresetCategory>(),
              (std::array{PresetCategory::appStore, PresetCategory::video, PresetCategory::social}));
}

TEST(ProjectPreset, Validation)
{
    const std::string atLeast = "Width and height must be at least 16 pixels.";
    const std::string atMost = "Width and height must be at most 8192 pixels.";
    const std::string even = "Width and height must be even numbers.";
    struct Case {
        std::int64_t width, height;
        std::optional<std::string> message;
    };
    // Both limits are inclusive. When several rules are broken, the lower limit is reported first,
    // then the upper one, then evenness: 14 × 9000 and 15 × 15 give the "at least" message, and
    // 1080 × 9001 gives "at most" although 9001 is odd.
    const Case cases[] = {
        {16, 16, std::nullopt}, {8192, 8192, std::nullopt}, {1920, 1080, std::nullopt},
        {14, 9000, atLeast},    {8194, 1080, atMost},       {1921, 1080, even},
        {15, 15, atLeast},      {1080, 9001, atMost},       {-2, 100, atLeast},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProjectPreset::validate(c.width, c.height), c.message) << c.width << "×" << c.height;
}

TEST(ExportContainer, RawValuesAndFileTypes)
{
    EXPECT_EQ(allCases<ExportContainer>(), (std::array{ExportContainer::mov, ExportContainer::mp4}));
    for (const char* text : {"MOV", "mp4 ", "", " mov", "m4v"})
        EXPECT_FALSE(enumFromRawValue<ExportContainer>(text)) << text;
    for (ExportContainer c : allCases<ExportContainer>())
        EXPECT_EQ(enumFromRawValue<ExportContainer>(rawValue(c)), c);
    EXPECT_EQ(fileType(ExportContainer::mov), "mov");
    EXPECT_EQ(fileType(ExportContainer::mp4), "mp4");
    // The hash is that of the raw text, not of the enumerator's number.
    EXPECT_EQ(std::hash<ExportContainer>{}(ExportContainer::mp4), std::hash<std::string_view>{}("mp4"));
}

} // namespace
} // namespace presetAndContainerTests
} // namespace ravelmoss
