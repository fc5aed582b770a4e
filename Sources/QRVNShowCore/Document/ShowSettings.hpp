#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <string_view>

namespace QRVNShowCore {

// Why a settings value was refused. Carries no sentence: a JSON reader wraps it in one.
class ShowSettingsError : public std::exception {
public:
    enum class Case { invalidGORepeatLockout, invalidAutosaveInterval, invalidUIScale, invalidBackupRetention };

    static ShowSettingsError invalidGORepeatLockout(std::int64_t milliseconds) {
        return ShowSettingsError(Case::invalidGORepeatLockout, milliseconds, 0);
    }
    static ShowSettingsError invalidAutosaveInterval(double seconds) {
        return ShowSettingsError(Case::invalidAutosaveInterval, 0, seconds);
    }
    static ShowSettingsError invalidUIScale(double scale) { return ShowSettingsError(Case::invalidUIScale, 0, scale); }
    static ShowSettingsError invalidBackupRetention() { return ShowSettingsError(Case::invalidBackupRetention, 0, 0); }

    Case errorCase() const { return case_; }
    // The refused lockout of invalidGORepeatLockout.
    std::int64_t lockoutMilliseconds() const { return lockout_; }
    // The refused number of invalidAutosaveInterval and invalidUIScale.
    double value() const { return value_; }

    // Same case and equal payloads (numbers as doubles).
    friend bool operator==(const ShowSettingsError& a, const ShowSettingsError& b) {
        return a.case_ == b.case_ && a.lockout_ == b.lockout_ && a.value_ == b.value_;
    }
    const char* what() const noexcept override;

private:
    ShowSettingsError(Case errorCase, std::int64_t lockout, double value)
        : case_(errorCase), lockout_(lockout), value_(value) {}

    Case case_;
    std::int64_t lockout_;
    double value_;
};

// Spacing of the operator's workspace; codes as its raw value.
enum class WorkspaceDensity { compact, comfortable, touchFriendly };

template <> struct EnumCases<WorkspaceDensity> {
    static constexpr std::string_view typeName = "WorkspaceDensity";
    static constexpr std::array<std::string_view, 3> names = {"compact", "comfortable", "touchFriendly"};
};

// The operator-facing name ("Touch-Friendly").
std::string_view label(WorkspaceDensity density);

// How many backups are kept. Every count is at least 1: the constructor, the setters and the reader
// refuse anything else, so no value of this type can make a document that fails to open.
class BackupRetentionPolicy {
public:
    // Throws ShowSettingsError::invalidBackupRetention unless all three counts are at least 1.
    BackupRetentionPolicy(std::int64_t hourlyHours, std::int64_t dailyDays, std::int64_t showModeEntries);
    // 24 hours, 30 days, 10 entries.
    static const BackupRetentionPolicy& standard();

    std::int64_t hourlyHours() const { return hourlyHours_; }
    std::int64_t dailyDays() const { return dailyDays_; }
    std::int64_t showModeEntries() const { return showModeEntries_; }

    // Each throws invalidBackupRetention for a count below 1 and then leaves the value unchanged.
    void setHourlyHours(std::int64_t hours);
    void setDailyDays(std::int64_t days);
    void setShowModeEntries(std::int64_t entries);

    friend bool operator==(const BackupRetentionPolicy&, const BackupRetentionPolicy&) = default;

    void encode(Encoder& encoder) const;
    // Fails with "Backup retention must use positive values" over any fault of its keys.
    static BackupRetentionPolicy decode(const Decoder& decoder);

private:
    std::int64_t hourlyHours_;
    std::int64_t dailyDays_;
    std::int64_t showModeEntries_;
};

// The show's operating preferences. The ranged values (lockout 100–1000 ms, autosave interval above 0
// and at most 2 s, scale 0.85–1.25) are refused, never clamped, by the constructor, the setters and
// the reader alike.
class ShowSettings {
public:
    // Runs the settings check; throws the first ShowSettingsError. Values are stored as passed.
    ShowSettings(std::int64_t goRepeatLockoutMilliseconds, bool structuralEditingLockedInShow,
                 bool requireVerifiedMusicFallbackInShow, bool reduceMotion, bool reduceTransparency,
                 WorkspaceDensity workspaceDensity, double uiScale, double autosaveJournalIntervalSeconds,
                 BackupRetentionPolicy backupRetention);
    // Lockout 350, structural editing locked, the other flags off, comfortable, scale 1, interval 2,
    // retention 24, 30, 10.
    static const ShowSettings& standard();

    std::int64_t goRepeatLockoutMilliseconds() const { return goRepeatLockoutMilliseconds_; }
    bool structuralEditingLockedInShow() const { return structuralEditingLockedInShow_; }
    bool requireVerifiedMusicFallbackInShow() const { return requireVerifiedMusicFallbackInShow_; }
    bool reduceMotion() const { return reduceMotion_; }
    bool reduceTransparency() const { return reduceTransparency_; }
    WorkspaceDensity workspaceDensity() const { return workspaceDensity_; }
    double uiScale() const { return uiScale_; }
    double autosaveJournalIntervalSeconds() const { return autosaveJournalIntervalSeconds_; }
    const BackupRetentionPolicy& backupRetention() const { return backupRetention_; }

    // The ranged setters throw their ShowSettingsError and then leave the settings unchanged.
    void setGoRepeatLockoutMilliseconds(std::int64_t milliseconds);
    void setUIScale(double scale);
    void setAutosaveJournalIntervalSeconds(double seconds);
    void setStructuralEditingLockedInShow(bool value) { structuralEditingLockedInShow_ = value; }
    void setRequireVerifiedMusicFallbackInShow(bool value) { requireVerifiedMusicFallbackInShow_ = value; }
    void setReduceMotion(bool value) { reduceMotion_ = value; }
    void setReduceTransparency(bool value) { reduceTransparency_ = value; }
    void setWorkspaceDensity(WorkspaceDensity density) { workspaceDensity_ = density; }
    void setBackupRetention(BackupRetentionPolicy retention) { backupRetention_ = retention; }

    // Numbers compare as doubles.
    friend bool operator==(const ShowSettings&, const ShowSettings&) = default;

    void encode(Encoder& encoder) const;
    // Fails with "Show settings contain unsafe values" over any fault of its keys or its check.
    static ShowSettings decode(const Decoder& decoder);

private:
    std::int64_t goRepeatLockoutMilliseconds_;
    bool structuralEditingLockedInShow_;
    bool requireVerifiedMusicFallbackInShow_;
    bool reduceMotion_;
    bool reduceTransparency_;
    WorkspaceDensity workspaceDensity_;
    double uiScale_;
    double autosaveJournalIntervalSeconds_;
    BackupRetentionPolicy backupRetention_;
};

} // namespace QRVNShowCore
