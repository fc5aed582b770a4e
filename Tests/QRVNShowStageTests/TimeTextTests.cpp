/*
 * Checks how times turn into text and how typed text turns back into times, using tables of inputs
 * with exact results. The display calls take seconds or a minute of the day; the reading calls
 * return std::nullopt when the text is no time. The timer text is made in two steps, first
 * rounding to whole seconds by counting direction, then formatting.
 */
#include "QRVNShowStage/TimeText.hpp"

#include "QtPrinters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace QRVNShowStage;

namespace {

const double infinity = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();
// Displayed texts carry U+2212 as their sign, while the typed texts below use the ASCII hyphen.
const QString minus = QString(QChar(0x2212));

} // namespace

TEST(TimeText, DurationTable) {
    struct Case {
        double seconds;
        QString text;
    };
    // Fractions are cut toward zero but the sign survives, so -0.4 reads as minus 0:00; -0.0
    // equals zero and gets no sign.
    for (const Case& c : {Case{0, "0:00"}, Case{59.9, "0:59"}, Case{61, "1:01"}, Case{3599, "59:59"},
                          Case{3600, "1:00:00"}, Case{90000, "25:00:00"}, Case{-61.5, minus + "1:01"},
                          Case{-0.4, minus + "0:00"}, Case{-0.0, "0:00"}, Case{600, "10:00"}}) {
        EXPECT_EQ(TimeText::duration(c.seconds), c.text) << c.seconds;
    }
}

TEST(TimeText, DurationTooLargeToFormatReadsAsUnknownInsteadOfOverflowing) {
    // Converting such a value to whole seconds overflowed 64 bits before.
    for (double seconds : {infinity, -infinity, notANumber, 9223372036854775808.0, -1e300})
        EXPECT_EQ(TimeText::duration(seconds), "--:--") << seconds;
    EXPECT_EQ(TimeText::duration(4611686018427387904.0), "1281023894007607:45:04");
}

TEST(TimeText, TimerSecondsTable) {
    struct Case {
        double seconds;
        bool countUp;
        std::int64_t shown;
    };
    // Above zero a countdown rounds up, so 0.0001 still shows 1, and counting up rounds down.
    // Below zero, -0.5 gives -1 either way. Non-finite values give 0, and huge ones stop at 2 to
    // the 62nd with their sign.
    for (const Case& c : {Case{59.2, false, 60}, Case{59.2, true, 59}, Case{0.0001, false, 1}, Case{0, false, 0},
                          Case{0, true, 0}, Case{-0.5, false, -1}, Case{-0.5, true, -1}, Case{infinity, false, 0},
                          Case{notANumber, true, 0}, Case{1e300, false, 4611686018427387904LL},
                          Case{-1e300, true, -4611686018427387904LL}}) {
        EXPECT_EQ(TimeText::timerSeconds(c.seconds, c.countUp), c.shown) << c.seconds << " " << c.countUp;
    }
    EXPECT_EQ(TimeText::timer(3599.5, false), "1:00:00");
    EXPECT_EQ(TimeText::timer(-0.5, false), minus + "0:01");
    EXPECT_EQ(TimeText::timer(59.8, false), "1:00");
}

TEST(TimeText, ClockTable) {
    struct Case {
        std::int64_t minute;
        QString text;
    };
    // 1500 runs past the 1440 minutes of a day and wraps to minute 60, 1:00 AM.
    for (const Case& c : {Case{0, "12:00 AM"}, Case{59, "12:59 AM"}, Case{720, "12:00 PM"}, Case{1140, "7:00 PM"},
                          Case{1439, "11:59 PM"}, Case{1500, "1:00 AM"}, Case{425, "7:05 AM"}}) {
        EXPECT_EQ(TimeText::clock(c.minute), c.text) << c.minute;
    }
}

TEST(TimeText, SecondsFromTypedText) {
    struct Case {
        QString typed;
        std::optional<double> seconds;
    };
    // An empty part is skipped, not counted as zero: 1::30 is 1*60+30 = 90, not 3630. The sign
    // belongs to its own part, so -1:30 is -60+30 = -30. Blanks at the ends are trimmed, but a
    // newline or an inner space makes the text invalid.
    for (const Case& c : {Case{"90", 90}, Case{"1:30", 90}, Case{"  1:30\t", 90}, Case{QString(QChar(0x2003)) + "1:30", 90},
                          Case{"1:00:05", 3605}, Case{"1::30", 90}, Case{":45", 45}, Case{"1.5:00", 90},
                          Case{"-1:30", -30}, Case{"1e1", 10}, Case{"1: 30", std::nullopt},
                          Case{"1:2:3:4", std::nullopt}, Case{"abc", std::nullopt}, Case{"", std::nullopt},
                          Case{"   ", std::nullopt}, Case{"1:30\n", std::nullopt}, Case{":", std::nullopt}}) {
        EXPECT_EQ(TimeText::seconds(c.typed), c.seconds) << c.typed.toStdString();
    }
}

TEST(TimeText, TypedNumberAcceptsDecimalNumbersOnly) {
    // Words for infinity and not-a-number, and hexadecimal forms, give no value.
    for (const char* typed : {"inf", "infinity", "-inf", "nan", "NaN", "0x10", "0x1p4", "1:inf", "nan:00"})
        EXPECT_EQ(TimeText::seconds(typed), std::nullopt) << typed;
    // A sum too large for a double is no time either.
    EXPECT_EQ(TimeText::seconds("1e308:0:0"), std::nullopt);
}

TEST(TimeText, MinuteOfDayFromTypedText) {
    struct Case {
        QString typed;
        std::optional<int> minute;
    };
    // 12 AM is minute 0 and 12:15 PM is 12*60+15 = 735. With AM or PM, hours 0 and 13 are refused.
    for (const Case& c : {Case{"7", 420}, Case{"7:5", 425}, Case{"19:30", 1170}, Case{"7:30 pm", 1170},
                          Case{"7:30PM", 1170}, Case{"12 AM", 0}, Case{"12:15 PM", 735}, Case{" 9:00 am ", 540},
                          Case{"0 PM", std::nullopt}, Case{"13:00 PM", std::nullopt}, Case{"24:00", std::nullopt},
                          Case{"7:60", std::nullopt}, Case{"7.30", std::nullopt}, Case{"10:30:00", std::nullopt},
                          Case{"PM", std::nullopt}, Case{"", std::nullopt}, Case{"0x7", std::nullopt}}) {
        EXPECT_EQ(TimeText::minuteOfDay(c.typed), c.minute) << c.typed.toStdString();
    }
}
