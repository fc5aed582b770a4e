#pragma once

// The number and time fields, each over a committing text field: seconds, a whole number with
// arrow steps, a length in minutes and seconds, and a clock time with AM/PM and its day hint.
// None stores anything; each hands its owner a value.

#include "QRVNLive/Inspector/FieldText.hpp"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace QRVNLive {

class AppModel;
class CommitTextField;
class Segmented;

class SecondsField final : public QWidget {
    Q_OBJECT
public:
    SecondsField(AppModel& model, std::optional<double> value, const QString& placeholder,
                 std::function<void(std::optional<double>)> onCommit, QWidget* parent = nullptr);
    // A reading the owner refuses (a length of 0, say) answers its sentence.
    void setValidator(std::function<std::optional<QString>(std::optional<double>)> validator);
    void setValue(std::optional<double> value);
    CommitTextField* field() const { return field_; }

private:
    CommitTextField* field_;
    std::function<void(std::optional<double>)> onCommit_;
    std::function<std::optional<QString>(std::optional<double>)> validator_;
};

class NumberBox final : public QWidget {
    Q_OBJECT
public:
    NumberBox(AppModel& model, std::int64_t value, WholeRange range, int pad, int widthPoints,
              std::function<void(std::int64_t)> onCommit, QWidget* parent = nullptr);
    void setValue(std::int64_t value);
    CommitTextField* field() const { return field_; }

private:
    CommitTextField* field_;
    std::int64_t value_;
    WholeRange range_;
    int pad_;
};

class DurationField final : public QWidget {
    Q_OBJECT
public:
    DurationField(AppModel& model, double seconds, std::int64_t maxMinutes, std::function<void(double)> onCommit,
                  QWidget* parent = nullptr);
    void setSeconds(double seconds);
    NumberBox* minutesBox() const { return minutes_; }
    NumberBox* secondsBox() const { return seconds_; }

private:
    DurationParts parts_;
    NumberBox* minutes_;
    NumberBox* seconds_;
};

class TimeOfDayField final : public QWidget {
    Q_OBJECT
public:
    TimeOfDayField(AppModel& model, std::int64_t minuteOfDay, std::function<void(std::int64_t)> onCommit,
                   QWidget* parent = nullptr);
    void setMinuteOfDay(std::int64_t minuteOfDay);
    NumberBox* hourBox() const { return hour_; }
    NumberBox* minuteBox() const { return minute_; }
    Segmented* meridiem() const { return meridiem_; }
    QString dayHint() const;

private:
    AppModel& model_;
    std::int64_t minuteOfDay_;
    ClockParts parts_;
    NumberBox* hour_;
    NumberBox* minute_;
    Segmented* meridiem_;
    QLabel* hint_;
};

} // namespace QRVNLive
