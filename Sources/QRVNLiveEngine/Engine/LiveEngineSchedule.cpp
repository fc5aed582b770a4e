#include "QRVNLiveEngine/Engine/LiveEngine.hpp"

#include <chrono>
#include <cstdlib>
#include <string>

namespace QRVNLiveEngine {

namespace {
// A minute difference taken around the clock into −720 … +719, so a show running past midnight
// is early or late by minutes, not by nearly a day.
std::int64_t aroundTheClock(std::int64_t minutes) {
    constexpr std::int64_t day = 24 * 60;
    std::int64_t wrapped = ((minutes % day) + day) % day;
    return wrapped >= day / 2 ? wrapped - day : wrapped;
}
constexpr std::int64_t scheduleWindowMinutes = 90;
} // namespace

std::int64_t LiveEngine::minuteOfDay(QRVNSupport::WallTime moment) const {
    // What the clocks show, not the time since midnight: the two differ on a day they change.
    return std::chrono::floor<std::chrono::minutes>(calendar_.timeOfDay(moment)).count();
}

void LiveEngine::trackSchedule(const QRVNLiveModel::Cue& cue, QRVNSupport::WallTime at) {
    const auto location = show_.location(cue.id);
    if (!location) {
        return;
    }
    const QRVNLiveModel::Section& section = show_.sections[location->section];
    if (sectionStarts_.contains(section.id)) {
        return;
    }
    if (section.plannedStart &&
        std::abs(aroundTheClock(minuteOfDay(at) - *section.plannedStart)) > scheduleWindowMinutes) {
        return;
    }
    sectionStarts_[section.id] = at;
}

std::string LiveEngine::numberLabel(const UUID& cueID) const {
    const auto number = show_.number(cueID);
    return number ? std::to_string(*number) + " · " : std::string();
}

std::optional<int> LiveEngine::scheduleDelta() const {
    // The last section in show order that has both started and a planned start decides.
    std::optional<int> delta;
    for (const QRVNLiveModel::Section& section : show_.sections) {
        const auto start = sectionStarts_.find(section.id);
        if (start != sectionStarts_.end() && section.plannedStart) {
            delta = static_cast<int>(aroundTheClock(minuteOfDay(start->second) - *section.plannedStart));
        }
    }
    return delta;
}

} // namespace QRVNLiveEngine
