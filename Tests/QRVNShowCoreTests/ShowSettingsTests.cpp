/*
 * Checks that show settings hold values within their ranges however they are made: by constructor,
 * by setter or from JSON. The constructor and the setters throw a settings error directly. The
 * reader wraps the same error in a decoding error with a general sentence, and a fault in the
 * backup retention is wrapped twice, so the tests here unwrap layer by layer. A last test covers
 * operator messages, which have no such checks.
 */
#include "QRVNShowCore/Document/ShowSettings.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "CodingTestSupport.hpp"
#include "QRVNShowCore/Document/OperatorMessage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

namespace {

// The sentence that wraps a fault in any settings field. A retention fault inside settings has the
// second sentence as a further layer beneath this one; a retention policy read by itself has the
// second sentence outermost.
const std::string unsafeSettings = "Show settings contain unsafe values";
const std::string unsafeRetention = "Backup retention must use positive values";

// Only the three range-checked numbers vary. The rest is fixed at the standard values, so an error
// from this call must come from one of the arguments.
ShowSettings settingsWith(std::int64_t lockout, double scale, double interval) {
    return ShowSettings(lockout, true, false, false, false, WorkspaceDensity::comfortable, scale, interval,
                        BackupRetentionPolicy::standard());
}

// The settings error that a call throws; none when it does not throw.
std::optional<ShowSettingsError> settingsError(const std::function<void()>& call) {
    // Only settings errors are turned into a result. Any other exception passes through and fails
    // the test, so it can't be mistaken for "did not throw".
    try {
        call();
    } catch (const ShowSettingsError& error) {
        return error;
    }
    return std::nullopt;
}

// Reads settings JSON that must fail, and returns the error beneath "Show settings contain unsafe values".
std::exception_ptr underlyingOfUnsafeSettings(const Json& json) {
    try {
        (void)decodeValue<ShowSettings>(json);
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.description(), unsafeSettings);
        // The exception_ptr keeps the inner error alive after the outer one is destroyed at the
        // end of this handler, so the caller can still rethrow it.
        return error.underlyingError();
    }
    ADD_FAILURE() << "read " << json.dump();
    return nullptr;
}

} // namespace

TEST(ShowSettings, StandardSettings) {
    const ShowSettings& standard = ShowSettings::standard();
    EXPECT_EQ(standard, ShowSettings(350, true, false, false, false, WorkspaceDensity::comfortable, 1.0, 2.0,
                                     BackupRetentionPolicy(24, 30, 10)));
    // The exact text fixes what a round trip can't: the order of the keys, their spelling, and
    // whole numbers in floating-point fields written as 1.0 and 2.0.
    EXPECT_EQ(encodeJSON(standard),
              R"({"goRepeatLockoutMilliseconds":350,"structuralEditingLockedInShow":true,)"
              R"("requireVerifiedMusicFallbackInShow":false,"reduceMotion":false,"reduceTransparency":false,)"
              R"("workspaceDensity":"comfortable","uiScale":1.0,"autosaveJournalIntervalSeconds":2.0,)"
              R"("backupRetention":{"hourlyHours":24,"dailyDays":30,"showModeEntries":10}})");
    EXPECT_EQ(roundTrip(standard), standard);
}

TEST(ShowSettings, RangeBoundariesAreRefusedNeverClamped) {
    struct Case {
        std::int64_t lockout;
        double scale;
        double interval;
        std::optional<ShowSettingsError> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The accepted ranges are 100 to 1000 for the lockout and 0.85 to 1.25 for the scale, both
    // with their ends, and above 0 up to and including 2 for the interval. Each end is paired with
    // a value just outside it. The last two rows fix the order of the checks: lockout before
    // scale, and interval before scale, although the scale comes first in the argument list.
    const Case cases[] = {
        {100, 1, 2, std::nullopt},
        {1000, 1, 2, std::nullopt},
        {99, 1, 2, ShowSettingsError::invalidGORepeatLockout(99)},
        {1001, 1, 2, ShowSettingsError::invalidGORepeatLockout(1001)},
        {-1, 1, 2, ShowSettingsError::invalidGORepeatLockout(-1)},
        {350, 1, 0.001, std::nullopt},
        {350, 1, 2.0000001, ShowSettingsError::invalidAutosaveInterval(2.0000001)},
        {350, 1, 0, ShowSettingsError::invalidAutosaveInterval(0)},
        {350, 1, 60, ShowSettingsError::invalidAutosaveInterval(60)},
        {350, 1, -inf, ShowSettingsError::invalidAutosaveInterval(-inf)},
        {350, 0.85, 2, std::nullopt},
        {350, 1.25, 2, std::nullopt},
        {350, 0.8499, 2, ShowSettingsError::invalidUIScale(0.8499)},
        {350, 1.2501, 2, ShowSettingsError::invalidUIScale(1.2501)},
        {350, inf, 2, ShowSettingsError::invalidUIScale(inf)},
        // The first check decides.
        {5000, 3, 2, ShowSettingsError::invalidGORepeatLockout(5000)},
        {350, 3, 60, ShowSettingsError::invalidAutosaveInterval(60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lockout << " " << c.scale << " " << c.interval);
        const auto error = settingsError([&] { (void)settingsWith(c.lockout, c.scale, c.interval); });
        EXPECT_EQ(error, c.expected);

        // The reader refuses the same values with the sentence, the check's error beneath it.
        Json json = encodeValue(ShowSettings::standard());
        // All three numbers are replaced in otherwise valid JSON, so the reader meets the same
        // combination as the constructor did.
        json["goRepeatLockoutMilliseconds"] = c.lockout;
        json["uiScale"] = c.scale;
        json["autosaveJournalIntervalSeconds"] = c.interval;
        if (!std::isfinite(c.scale) || !std::isfinite(c.interval)) {
            continue; // not expressible in JSON
        }
        // An accepted value must come back exactly as the constructor holds it, at the ends of the
        // ranges too: nothing is rounded or moved inwards.
        if (!c.expected) {
            EXPECT_EQ(decodeValue<ShowSettings>(json), settingsWith(c.lockout, c.scale, c.interval));
            continue;
        }
        try {
            // Rethrowing is the way to learn the type held by the exception_ptr. The error must
            // equal the constructor's, offending value included.
            std::rethrow_exception(underlyingOfUnsafeSettings(json));
        } catch (const ShowSettingsError& underlying) {
            EXPECT_EQ(underlying, *c.expected);
        } catch (...) {
            ADD_FAILURE() << "wrong underlying error";
        }
    }
    // NaN isn't equal to itself, so neither are two errors that carry it. That is why NaN has no
    // rows in the table and the next two lines ask only whether an error was thrown. The check
    // matters because every ordered comparison with NaN is false: a test written as "below the
    // minimum or above the maximum" would let it through.
    EXPECT_NE(ShowSettingsError::invalidUIScale(nan), ShowSettingsError::invalidUIScale(nan));
    EXPECT_TRUE(settingsError([&] { (void)settingsWith(350, nan, 2); }));
    EXPECT_TRUE(settingsError([&] { (void)settingsWith(350, 1, nan); }));
}

TEST(ShowSettings, SettersAreCheckedSoNoValueCanFailToOpen) {
    ShowSettings settings = ShowSettings::standard();
    // Each setter must test the new value before storing it. If it stored first and threw
    // afterwards, the comparison with the standard settings below would fail.
    EXPECT_EQ(settingsError([&] { settings.setGoRepeatLockoutMilliseconds(5000); }),
              ShowSettingsError::invalidGORepeatLockout(5000));
    EXPECT_EQ(settingsError([&] { settings.setUIScale(3); }), ShowSettingsError::invalidUIScale(3));
    EXPECT_EQ(settingsError([&] { settings.setAutosaveJournalIntervalSeconds(60); }),
              ShowSettingsError::invalidAutosaveInterval(60));
    EXPECT_EQ(settings, ShowSettings::standard()); // refused changes leave it as it was

    // 1000 and 0.85 are ends of their ranges, so the setters must include them just as the
    // constructor does.
    settings.setGoRepeatLockoutMilliseconds(1000);
    settings.setUIScale(0.85);
    settings.setAutosaveJournalIntervalSeconds(0.5);
    settings.setWorkspaceDensity(WorkspaceDensity::touchFriendly);
    settings.setReduceMotion(true);
    BackupRetentionPolicy retention = BackupRetentionPolicy::standard();
    // The policy is a separate copy with setters of its own, so changing it does nothing to the
    // settings until it is handed back with setBackupRetention. Zero days are refused; 1, used on
    // the next line, is the smallest count accepted.
    EXPECT_EQ(settingsError([&] { retention.setDailyDays(0); }), ShowSettingsError::invalidBackupRetention());
    retention.setShowModeEntries(1);
    settings.setBackupRetention(retention);
    // Reading applies the same range checks again, so this round trip shows that what the setters
    // accept can also be opened.
    EXPECT_EQ(roundTrip(settings), settings);
}

TEST(ShowSettings, ReadingFaultsAreWrappedInTheSentence) {
    const Json valid = encodeValue(ShowSettings::standard());
    // For each of these keys the fault must surface under the settings sentence and not as the
    // coder's bare error. "uiScale" is missing from the list because it may be left out.
    expectRequiredKeys<ShowSettings>(valid,
                                     {"goRepeatLockoutMilliseconds", "structuralEditingLockedInShow",
                                      "requireVerifiedMusicFallbackInShow", "reduceMotion", "reduceTransparency",
                                      "workspaceDensity", "autosaveJournalIntervalSeconds", "backupRetention"},
                                     unsafeSettings);

    // "uiScale" alone has a default, and is written back.
    for (const bool useNull : {false, true}) {
        Json json = valid;
        json["uiScale"] = 1.1;
        if (useNull) {
            json["uiScale"] = nullptr;
        } else {
            json.erase("uiScale");
        }
        const auto settings = decodeValue<ShowSettings>(json);
        EXPECT_EQ(settings.uiScale(), 1.0);
        EXPECT_TRUE(encodeValue(settings).contains("uiScale"));
    }

    // A density is read by its stored name, such as "comfortable", and letter case counts. The
    // display text from label() is a separate thing and can't be used in the JSON.
    Json withLabel = valid;
    withLabel["workspaceDensity"] = "Compact";
    EXPECT_TRUE(underlyingOfUnsafeSettings(withLabel));
    EXPECT_EQ(label(WorkspaceDensity::touchFriendly), "Touch-Friendly");

    // Not an object: the coder's own error, unwrapped.
    expectDecodingFailure<ShowSettings>("[]", {typeMismatch, "", ""});
}

TEST(ShowSettings, RetentionFaultsNestTwoSentences) {
    // The text is parsed as JSON, so "24.5" becomes a number and "\"24\"" a string. The flag tells
    // which kind of error should lie innermost.
    struct Case {
        const char* hourlyHours;
        bool innerIsCoderError;
    };
    for (const Case& c : {Case{"0", false}, Case{"-3", false}, Case{"24.5", true}, Case{"\"24\"", true}}) {
        SCOPED_TRACE(c.hourlyHours);
        Json json = encodeValue(ShowSettings::standard());
        json["backupRetention"]["hourlyHours"] = Json::parse(c.hourlyHours);
        try {
            // Follows the chain inwards. For 0 the settings sentence wraps the retention sentence
            // at "backupRetention", which wraps the range error. For 24.5 the innermost error is
            // the coder's own, because the value never became an integer that could be
            // range-checked, and its path goes one step deeper, to "backupRetention.hourlyHours".
            std::rethrow_exception(underlyingOfUnsafeSettings(json));
        } catch (const DecodingError& retentionError) {
            EXPECT_EQ(retentionError.description(), unsafeRetention);
            EXPECT_EQ(codingPathText(retentionError.codingPath()), "backupRetention");
            try {
                rethrowUnderlying(retentionError);
            } catch (const ShowSettingsError& innermost) {
                // Which handler runs depends on the type of the innermost error, so each one also
                // checks that the case expected it.
                EXPECT_FALSE(c.innerIsCoderError);
                EXPECT_EQ(innermost, ShowSettingsError::invalidBackupRetention());
            } catch (const DecodingError& innermost) {
                EXPECT_TRUE(c.innerIsCoderError);
                EXPECT_EQ(codingPathText(innermost.codingPath()), "backupRetention.hourlyHours");
            }
        }
    }
    expectRequiredKeys<BackupRetentionPolicy>(encodeValue(BackupRetentionPolicy::standard()),
                                              {"hourlyHours", "dailyDays", "showModeEntries"}, unsafeRetention);
    expectDecodingFailure<BackupRetentionPolicy>("5", {typeMismatch, "", ""});
    // The pair marks the lower end: three counts of 1 are accepted, and a single 0 is enough to
    // refuse the policy.
    EXPECT_EQ(settingsError([] { (void)BackupRetentionPolicy(1, 1, 0); }), ShowSettingsError::invalidBackupRetention());
    EXPECT_FALSE(settingsError([] { (void)BackupRetentionPolicy(1, 1, 1); }));
}

TEST(OperatorMessage, ExpiryIsOptionalAndNothingElseIsChecked) {
    const OperatorMessage message{*UUID::parse("3E000000-0000-4000-8000-000000000001"), "Wrap up",
                                  {*UUID::parse("DE000000-0000-4000-8000-000000000002")}, ShowDate{800000000.25},
                                  ShowDate{799000000}};
    EXPECT_EQ(roundTrip(message), message);
    const Json json = encodeValue(message);
    expectRequiredKeys<OperatorMessage>(json, {"id", "text", "destinationIDs", "createdAt"});
    expectOptionalKeys<OperatorMessage>(json, {"expiresAt"});
    // Empty text, no destinations and no expiry still make a message that can be written and read
    // back, so callers can't rely on the reader to refuse a blank one.
    const OperatorMessage empty{message.id, "", {}, ShowDate{0}, std::nullopt};
    EXPECT_EQ(roundTrip(empty), empty);
}
