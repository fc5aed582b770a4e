/*
 * Keeps the show settings and backup counts within their ranges and codes both as keyed objects.
 * The check functions hold the limits. Constructors and ranged setters call the same ones, and the
 * decoders build their results through the constructors, so a value from JSON meets the same
 * limits as one set in code. Constructors and setters report a refused value as ShowSettingsError;
 * the decoders turn that into a decoding error with the original attached.
 */
#include "QRVNShowCore/Document/ShowSettings.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include <cmath>

namespace QRVNShowCore {

namespace {

// Both ends are allowed: 100 and 1000 pass, while 99 and 1001 throw with the refused number in the
// error.
void checkLockout(std::int64_t milliseconds) {
    if (milliseconds < 100 || milliseconds > 1000) {
        throw ShowSettingsError::invalidGORepeatLockout(milliseconds);
    }
}

// Zero is refused, but a small fraction passes, as does 2 itself. The negated comparison is also
// true for NaN, which a plain "seconds <= 0" would let through.
void checkAutosaveInterval(double seconds) {
    if (!std::isfinite(seconds) || !(seconds > 0) || seconds > 2) {
        throw ShowSettingsError::invalidAutosaveInterval(seconds);
    }
}

// Here the finite test is what stops NaN, because both range comparisons are false for it.
void checkUIScale(double scale) {
    // 0.85 here is the double nearest to 0.85, the same one that JSON's 0.85 reads as.
    if (!std::isfinite(scale) || scale < 0.85 || scale > 1.25) {
        throw ShowSettingsError::invalidUIScale(scale);
    }
}

// The error carries no count and is equal for all three fields, so a caller cannot tell from it
// which one was refused.
void checkRetention(std::int64_t count) {
    if (count < 1) {
        throw ShowSettingsError::invalidBackupRetention();
    }
}

} // namespace

// Returns literals, so nothing is allocated and the pointer outlives the exception. With no
// default label, a compiler can warn when a new case has no branch here.
const char* ShowSettingsError::what() const noexcept {
    switch (case_) {
    case Case::invalidGORepeatLockout:
        return "ShowSettingsError.invalidGORepeatLockout";
    case Case::invalidAutosaveInterval:
        return "ShowSettingsError.invalidAutosaveInterval";
    case Case::invalidUIScale:
        return "ShowSettingsError.invalidUIScale";
    case Case::invalidBackupRetention:
        break;
    }
    return "ShowSettingsError.invalidBackupRetention";
}

// The view points at a literal and stays valid for the whole run. These words are for display;
// stored files use the names in EnumCases, so a label can change without affecting them.
std::string_view label(WorkspaceDensity density) {
    switch (density) {
    case WorkspaceDensity::compact:
        return "Compact";
    case WorkspaceDensity::comfortable:
        return "Comfortable";
    case WorkspaceDensity::touchFriendly:
        break;
    }
    return "Touch-Friendly";
}

// ---- BackupRetentionPolicy ----

BackupRetentionPolicy::BackupRetentionPolicy(std::int64_t hourlyHours, std::int64_t dailyDays,
                                             std::int64_t showModeEntries)
    : hourlyHours_(hourlyHours), dailyDays_(dailyDays), showModeEntries_(showModeEntries) {
    // The members are already set at this point, but a throw from a constructor body leaves no
    // object behind, so a refused count never becomes reachable.
    checkRetention(hourlyHours);
    checkRetention(dailyDays);
    checkRetention(showModeEntries);
}

const BackupRetentionPolicy& BackupRetentionPolicy::standard() {
    // Built once, on the first call, so it is ready whenever the standard settings ask for it
    // during their own initialisation.
    static const BackupRetentionPolicy policy(24, 30, 10);
    return policy;
}

void BackupRetentionPolicy::setHourlyHours(std::int64_t hours) {
    // Checking before assigning is what keeps the old count when the new one is refused; the other
    // checked setters follow the same order.
    checkRetention(hours);
    hourlyHours_ = hours;
}

void BackupRetentionPolicy::setDailyDays(std::int64_t days) {
    checkRetention(days);
    dailyDays_ = days;
}

void BackupRetentionPolicy::setShowModeEntries(std::int64_t entries) {
    checkRetention(entries);
    showModeEntries_ = entries;
}

void BackupRetentionPolicy::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("hourlyHours", hourlyHours_);
    object.encode("dailyDays", dailyDays_);
    object.encode("showModeEntries", showModeEntries_);
}

BackupRetentionPolicy BackupRetentionPolicy::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object(); // not an object: the coder's own error, unwrapped
    // Example: a dailyDays of 0 decodes as an integer, is refused by the constructor and reaches
    // the second handler. A missing key reaches the first. Both give the same sentence with a
    // different cause attached.
    try {
        const auto hourlyHours = object.decode<std::int64_t>("hourlyHours");
        const auto dailyDays = object.decode<std::int64_t>("dailyDays");
        const auto showModeEntries = object.decode<std::int64_t>("showModeEntries");
        return BackupRetentionPolicy(hourlyHours, dailyDays, showModeEntries);
    } catch (const DecodingError&) {
        decoder.dataCorrupted("Backup retention must use positive values", std::current_exception());
    } catch (const ShowSettingsError&) {
        decoder.dataCorrupted("Backup retention must use positive values", std::current_exception());
    }
}

// ---- ShowSettings ----

ShowSettings::ShowSettings(std::int64_t goRepeatLockoutMilliseconds, bool structuralEditingLockedInShow,
                           bool requireVerifiedMusicFallbackInShow, bool reduceMotion, bool reduceTransparency,
                           WorkspaceDensity workspaceDensity, double uiScale, double autosaveJournalIntervalSeconds,
                           BackupRetentionPolicy backupRetention)
    : goRepeatLockoutMilliseconds_(goRepeatLockoutMilliseconds),
      structuralEditingLockedInShow_(structuralEditingLockedInShow),
      requireVerifiedMusicFallbackInShow_(requireVerifiedMusicFallbackInShow), reduceMotion_(reduceMotion),
      reduceTransparency_(reduceTransparency), workspaceDensity_(workspaceDensity), uiScale_(uiScale),
      autosaveJournalIntervalSeconds_(autosaveJournalIntervalSeconds), backupRetention_(backupRetention) {
    // The order of the checks decides which error a value with several faults gets.
    checkLockout(goRepeatLockoutMilliseconds);
    // A lockout of 50 with a scale of 3 is reported as a lockout error and the scale is not looked
    // at. Retention needs no check here, since its own type refuses counts below 1.
    checkAutosaveInterval(autosaveJournalIntervalSeconds);
    checkUIScale(uiScale);
}

const ShowSettings& ShowSettings::standard() {
    // The interval of 2.0 sits exactly on its upper limit, so lowering that limit would make this
    // initialiser throw.
    static const ShowSettings settings(350, true, false, false, false, WorkspaceDensity::comfortable, 1.0, 2.0,
                                       BackupRetentionPolicy::standard());
    return settings;
}

void ShowSettings::setGoRepeatLockoutMilliseconds(std::int64_t milliseconds) {
    checkLockout(milliseconds);
    goRepeatLockoutMilliseconds_ = milliseconds;
}

void ShowSettings::setUIScale(double scale) {
    checkUIScale(scale);
    uiScale_ = scale;
}

void ShowSettings::setAutosaveJournalIntervalSeconds(double seconds) {
    checkAutosaveInterval(seconds);
    autosaveJournalIntervalSeconds_ = seconds;
}

void ShowSettings::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("goRepeatLockoutMilliseconds", goRepeatLockoutMilliseconds_);
    object.encode("structuralEditingLockedInShow", structuralEditingLockedInShow_);
    object.encode("requireVerifiedMusicFallbackInShow", requireVerifiedMusicFallbackInShow_);
    object.encode("reduceMotion", reduceMotion_);
    object.encode("reduceTransparency", reduceTransparency_);
    object.encode("workspaceDensity", workspaceDensity_);
    object.encode("uiScale", uiScale_);
    object.encode("autosaveJournalIntervalSeconds", autosaveJournalIntervalSeconds_);
    object.encode("backupRetention", backupRetention_);
}

ShowSettings ShowSettings::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object(); // not an object: the coder's own error, unwrapped
    // All keys are decoded before the constructor checks a range, so a missing later key is
    // reported ahead of a bad lockout. A retention fault arrives already wrapped by its own
    // decoder and is wrapped again here.
    try {
        const auto lockout = object.decode<std::int64_t>("goRepeatLockoutMilliseconds");
        const auto structuralEditingLocked = object.decode<bool>("structuralEditingLockedInShow");
        const auto requireVerifiedFallback = object.decode<bool>("requireVerifiedMusicFallbackInShow");
        const auto reduceMotion = object.decode<bool>("reduceMotion");
        const auto reduceTransparency = object.decode<bool>("reduceTransparency");
        const auto density = object.decode<WorkspaceDensity>("workspaceDensity");
        // The one key with a fallback: a file without it gets 1.0, but a stored 3 is still refused
        // by the constructor.
        const auto scale = object.decode("uiScale", 1.0);
        const auto interval = object.decode<double>("autosaveJournalIntervalSeconds");
        const auto retention = object.decode<BackupRetentionPolicy>("backupRetention");
        return ShowSettings(lockout, structuralEditingLocked, requireVerifiedFallback, reduceMotion,
                            reduceTransparency, density, scale, interval, retention);
    } catch (const DecodingError&) {
        decoder.dataCorrupted("Show settings contain unsafe values", std::current_exception());
    } catch (const ShowSettingsError&) {
        decoder.dataCorrupted("Show settings contain unsafe values", std::current_exception());
    }
}

} // namespace QRVNShowCore
