/*
 * Pins the range rule of DurationValue, finite and not below zero, at both of its entrances: the
 * constructor, which throws a ShowModelError carrying the refused number, and JSON reading, which
 * reports a decoding error that keeps that same model error underneath. The last test checks that
 * accepted numbers survive writing and reading exactly.
 */
#include "QRVNShowCore/Timing/DurationValue.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "CodingTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;

TEST(DurationValue, AcceptsFiniteNonNegativeAndRefusesTheRestCarryingTheNumber) {
    // The limits of the range count as valid: the smallest subnormal, the largest finite double,
    // and negative zero, which is not less than zero.
    const double accepted[] = {0.0, -0.0, std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::max(), 2.5};
    for (const double seconds : accepted) {
        const DurationValue duration(seconds);
        EXPECT_EQ(duration.seconds(), seconds);
        // The sign bit needs its own check, since -0.0 == 0.0 and the comparison above would not
        // notice a lost sign.
        EXPECT_EQ(std::signbit(duration.seconds()), std::signbit(seconds));
    }
    EXPECT_EQ(DurationValue(-0.0), DurationValue::zero());

    // Even the negative number closest to zero is refused, so there is no tolerance below zero.
    const double refused[] = {-0.001, -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::denorm_min()};
    for (const double seconds : refused) {
        try {
            (void)DurationValue(seconds);
            ADD_FAILURE() << seconds;
        } catch (const ShowModelError& error) {
            EXPECT_EQ(error, ShowModelError::invalidDuration(seconds));
        }
    }
    // NaN is tested apart because it is unequal to itself: comparing the whole error with an
    // expected one holding NaN could not be relied on, so the case and the number are checked
    // separately.
    try {
        (void)DurationValue(std::nan(""));
        ADD_FAILURE();
    } catch (const ShowModelError& error) {
        EXPECT_EQ(error.errorCase(), ShowModelError::Case::invalidDuration);
        EXPECT_TRUE(std::isnan(error.value()));
    }
}

TEST(DurationValue, ReadsAndRefusesJSONWithTheSentence) {
    EXPECT_EQ(decodeJSON<DurationValue>(R"({"seconds":0})"), DurationValue::zero());
    // An unknown key is ignored, and the integer 3 reads as the number 3.0.
    EXPECT_EQ(decodeJSON<DurationValue>(R"({"seconds":3,"milliseconds":9})"), DurationValue(3));
    EXPECT_EQ(decodeJSON<DurationValue>(R"({"seconds":-0.0})"), DurationValue::zero());

    for (const char* json : {R"({"seconds":-1})", R"({"seconds":-1e-300})"}) {
        expectDecodingFailure<DurationValue>(json, {dataCorrupted, durationSentence, "seconds"});
    }
    const auto error = decodingError<DurationValue>(R"({"seconds":-1})");
    ASSERT_TRUE(error);
    // The range error raised while reading stays attached to the decoding error; rethrowing it
    // gives back the typed error with the refused -1.
    try {
        rethrowUnderlying(*error);
        ADD_FAILURE();
    } catch (const ShowModelError& underlying) {
        EXPECT_EQ(underlying, ShowModelError::invalidDuration(-1));
    }
    expectDecodingFailure<DurationValue>("{}", {keyNotFound, "", ""});
    expectDecodingFailure<DurationValue>(R"({"seconds":null})", {valueNotFound, "", "seconds"});
    expectDecodingFailure<DurationValue>(R"({"seconds":"2"})", {typeMismatch, "", "seconds"});
    expectDecodingFailure<DurationValue>("2.5", {typeMismatch, "", ""});
}

TEST(DurationValue, WritesItsNumberUnchanged) {
    EXPECT_EQ(encodeJSON(DurationValue(2.5)), R"({"seconds":2.5})");
    // Covers values that lose digits when written with too little precision, such as 0.1 and
    // 59.999999999, and the subnormal 1e-310, which must not collapse to zero.
    for (const double seconds : {0.0, 0.1, 1e-310, 1e300, 59.999999999}) {
        EXPECT_EQ(roundTrip(DurationValue(seconds)), DurationValue(seconds));
    }
}
