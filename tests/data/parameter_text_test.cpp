/*
 * Checks the way from typed text to a parameter value and back: the plain decimal reader, the
 * reader that also applies a parameter's range and decimals, the texts for ranges and values, and
 * the messages for refused input. Parameter readings are table-driven, each row giving the text,
 * the range, the comma option and the expected result. One test closes the circle by reading back
 * the text made from a value.
 */
#include "data/parameter_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

namespace {

using namespace Velmora;

struct ReadCase {
    std::string name;
    const char* text;
    ParameterRange range;
    bool commaIsPoint;
    ParameterTextError error;
    float value;  // expected when error is None
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

// The syntax every typed number shares (the pixel size's as well): no limit on the decimals,
// which the caller checks from the count.
TEST(ReadDecimalText, ReadsPlainDecimalsAndCountsTheirDecimals) {
    // Starts at 99 so that a count left unwritten shows, also where the answer is 0.
    std::size_t decimals = 99;
    EXPECT_EQ(ReadDecimalText("1.488095", false, &decimals), 1.488095);
    EXPECT_EQ(decimals, 6u);
    EXPECT_EQ(ReadDecimalText("12,5", true, &decimals), 12.5);
    EXPECT_EQ(decimals, 1u);
    EXPECT_EQ(ReadDecimalText("7", false, &decimals), 7.0);
    EXPECT_EQ(decimals, 0u);
    // Forms that a C library conversion such as strtod would take, "1e3", "+1", " 1" and "0x10",
    // are refused as well, and "12,5" fails here because the comma option is off.
    for (const char* refused : {"", "12,5", "1e3", "+1", " 1", "1.2.3", "-", ".", "0x10"})
        EXPECT_FALSE(ReadDecimalText(refused, false)) << refused;
    EXPECT_FALSE(ReadDecimalText("1,2,3", true));
}

class ReadParameter : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadParameter, GivesTheTypedValueOrWhatIsWrong) {
    const ReadCase& c = GetParam();
    const ParameterReading r = ReadParameterText(c.text, c.range, c.commaIsPoint);
    EXPECT_EQ(r.error, c.error);
    if (c.error == ParameterTextError::None) {
        EXPECT_EQ(r.value, c.value);
        // A negative zero compares equal to 0, so the check above cannot see its sign; signbit
        // can.
        EXPECT_FALSE(std::signbit(r.value));
    }
}

using E = ParameterTextError;
// The area fraction range allows two decimals, so "0.155" has too many, while "0.0125" with four
// passes for the edge contrast. A minus sign is valid syntax, so "-0.1" is out of range rather
// than not a number. 0.1 and 1.9 have no exact binary form, so the range check has to work in a
// way that still accepts the bounds as typed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadParameter,
    ::testing::Values(
        ReadCase{"comma", "0,5", kAreaFractionRange, true, E::None, 0.5f},
        ReadCase{"comma_refused_without_the_option", "0,5", kAreaFractionRange, false,
                 E::NotANumber, 0},
        ReadCase{"point", "0.5", kAreaFractionRange, true, E::None, 0.5f},
        ReadCase{"above_range", "1.5", kAreaFractionRange, true, E::OutOfRange, 0},
        ReadCase{"above_range_with_comma", "1,5", kAreaFractionRange, true, E::OutOfRange, 0},
        ReadCase{"below_range", "-0.1", kEdgeContrastRange, true, E::OutOfRange, 0},
        ReadCase{"empty", "", kAreaFractionRange, true, E::Empty, 0},
        ReadCase{"letters", "abc", kAreaFractionRange, true, E::NotANumber, 0},
        ReadCase{"digits_then_letters", "0.5x", kAreaFractionRange, true, E::NotANumber, 0},
        ReadCase{"two_points", "0.5.1", kAreaFractionRange, true, E::NotANumber, 0},
        ReadCase{"point_and_comma", "0.5,1", kAreaFractionRange, true, E::NotANumber, 0},
        ReadCase{"sign_alone", "-", kAreaFractionRange, true, E::NotANumber, 0},
        ReadCase{"point_alone", ".", kAreaFractionRange, true, E::NotANumber, 0},
        ReadCase{"inner_minus", "1-", kAreaFractionRange, true, E::NotANumber, 0},
        ReadCase{"too_many_decimals", "0.155", kAreaFractionRange, true, E::TooManyDecimals, 0},
        ReadCase{"decimals_at_limit", "0.0125", kEdgeContrastRange, true, E::None, 0.0125f},
        ReadCase{"negative_zero", "-0", kAreaFractionRange, true, E::None, 0.0f},
        ReadCase{"leading_point", ".5", kAreaFractionRange, true, E::None, 0.5f},
        ReadCase{"leading_comma", ",5", kAreaFractionRange, true, E::None, 0.5f},
        ReadCase{"trailing_point", "1.", kAreaFractionRange, true, E::None, 1.0f},
        ReadCase{"float_bound_0_1", "0.1", kMaxRelativeClusterSizeRange, true, E::None, 0.1f},
        ReadCase{"float_bound_1_9", "1.9", kMaxRelativeClusterSizeRange, true, E::None, 1.9f},
        ReadCase{"below_float_bound", "0.09", kMaxRelativeClusterSizeRange, true, E::OutOfRange, 0},
        ReadCase{"expected_diameter", "120,5", kObjectDiameterRange, true, E::None, 120.5f}),
    [](const auto& info) { return info.param.name; });

TEST(ParameterText, RangeTextCutsTrailingZeros) {
    EXPECT_EQ(RangeText(kEdgeContrastRange), "0 to 1");
    EXPECT_EQ(RangeText(kMaxRelativeClusterSizeRange), "0.1 to 1.9");
    EXPECT_EQ(RangeText(kMinObjectDiameterRange), "0 to 0.5");
    EXPECT_EQ(RangeText(kObjectDiameterRange), "0 to 5000");
    EXPECT_EQ(RangeText(kWorkingResolutionRange), "0 to 100000");
}

TEST(ParameterText, ValueTextUsesThePointAndTheRangeDecimals) {
    // The text is rounded to the range's decimals and then loses its trailing zeros, so 0.005f,
    // which binary floating point cannot hold exactly, reads "0.005", and 1.0f reads "1" without a
    // point.
    EXPECT_EQ(ParameterValueText(0.005f, kEdgeContrastRange), "0.005");
    EXPECT_EQ(ParameterValueText(0.15f, kAreaFractionRange), "0.15");
    EXPECT_EQ(ParameterValueText(1.0f, kRelativeExosomeSizeRange), "1");
    EXPECT_EQ(ParameterValueText(0.0f, kAreaFractionRange), "0");
    EXPECT_EQ(ParameterValueText(-0.0f, kAreaFractionRange), "0");
    // Every value shown reads back as itself.
    constexpr ParameterRange wide{0.0, 2.0, 4};
    // Four decimals are just enough for 0.0125, and the bounds 0 to 2 take in the largest value,
    // 1.9. The floats are compared exactly, so writing and reading may lose nothing.
    for (float v : {0.005f, 0.0125f, 0.15f, 0.75f, 0.03f, 0.045f, 1.9f, 0.1f})
        EXPECT_EQ(ReadParameterText(ParameterValueText(v, wide), wide, false).value, v);
}

TEST(ParameterText, MessagesNameTheFieldAndTheRange) {
    // A value out of range is shown bare, since it is a proper number, whereas refused text stands
    // in quotes. The limits named in the texts fit the range passed in, such as 3 decimals for the
    // minimum object diameter.
    EXPECT_EQ(ParameterTextMessage("Area fraction (alpha)", "1.5", kAreaFractionRange,
                                   ParameterTextError::OutOfRange),
              "Area fraction (alpha): 1.5 is outside the range 0 to 1.");
    EXPECT_EQ(ParameterTextMessage("Roundness threshold", "", kRoundnessThresholdRange,
                                   ParameterTextError::Empty),
              "Roundness threshold is empty. Enter a number from 0 to 1.");
    EXPECT_EQ(ParameterTextMessage("Area fraction (alpha)", "abc", kAreaFractionRange,
                                   ParameterTextError::NotANumber),
              "Area fraction (alpha): 'abc' is not a number. Enter a number from 0 to 1.");
    EXPECT_EQ(ParameterTextMessage("Minimum object diameter (in um)", "0.0125",
                                   kMinObjectDiameterRange, ParameterTextError::TooManyDecimals),
              "Minimum object diameter (in um): '0.0125' has more than 3 decimals. Enter a "
              "number from 0 to 0.5.");
}

}  // namespace
