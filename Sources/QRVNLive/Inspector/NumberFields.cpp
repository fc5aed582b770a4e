/*
 * Small input widgets that turn typed text into numbers and hand them to the owner's callback.
 * SecondsField and NumberBox each wrap one CommitTextField, whose commit lambda parses the text
 * and answers either a refusal sentence or nothing. DurationField and TimeOfDayField put
 * NumberBoxes side by side and keep the split value in parts_, so an edit in one box is joined
 * with what the others hold. A commit calls the callback without assigning the kept value. The
 * owner closes the loop by passing the accepted value to the setter, which renews the kept value
 * and the text.
 */
#include "QRVNLive/Inspector/NumberFields.hpp"

#include "QRVNLive/Controls/Segmented.hpp"
#include "QRVNLive/Inspector/CommitTextField.hpp"
#include "QRVNLive/Inspector/MoodLabel.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <QHBoxLayout>
#include <QLabel>

namespace QRVNLive {

namespace {

QLabel* mutedLabel(const QString& text, double size, QWidget* parent, bool mono = false) {
    using namespace QRVNShowStage::FontAliases;
    return new MoodLabel(text,
                         mono ? systemFont(size, QFont::Medium, Width::standard, Design::monospaced)
                              : systemFont(size, QFont::Normal),
                         MoodLabel::Role::muted, parent);
}

// Passing the owner to the constructor installs the layout on it, so widgets added later become
// the owner's children.
QHBoxLayout* row(QWidget* owner) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    return layout;
}

} // namespace

SecondsField::SecondsField(AppModel& model, std::optional<double> value, const QString& placeholder,
                           std::function<void(std::optional<double>)> onCommit, QWidget* parent)
    : QWidget(parent), onCommit_(std::move(onCommit)) {
    field_ = new CommitTextField(
        model, SecondsText::format(value), placeholder, FieldFace::mono, [](const QString& draft) { return SecondsText::unit(draft); },
        [this](const QString& typed) -> std::optional<QString> {
            // The reading has three outcomes: a refusal goes back to the text field as its
            // sentence, a value is passed on, and anything else becomes nullopt, which the owner
            // receives as "no number". Returning nullopt from this lambda means the text was
            // accepted.
            const auto reading = SecondsText::read(typed);
            if (reading.kind == FieldReading<double>::Kind::refused) {
                return reading.refusal;
            }
            const std::optional<double> seconds =
                reading.kind == FieldReading<double>::Kind::value ? std::optional<double>(reading.value) : std::nullopt;
            // The validator is read from the member at each commit, so it can be set after
            // construction. It runs before onCommit_, so a refused value never reaches the owner.
            if (validator_) {
                if (auto refusal = validator_(seconds)) {
                    return refusal;
                }
            }
            if (onCommit_) {
                onCommit_(seconds);
            }
            return std::nullopt;
        },
        this);
    auto* layout = row(this);
    layout->addWidget(field_);
    setFixedWidth(128);
    setToolTip(SecondsText::help);
    // Focus given to the wrapper goes to the text field inside it, also when the wrapper sits in a
    // larger field.
    setFocusProxy(field_);
}

void SecondsField::setValidator(std::function<std::optional<QString>(std::optional<double>)> validator) {
    validator_ = std::move(validator);
}

void SecondsField::setValue(std::optional<double> value) { field_->setText(SecondsText::format(value)); }

NumberBox::NumberBox(AppModel& model, std::int64_t value, WholeRange range, int pad, int widthPoints,
                     std::function<void(std::int64_t)> onCommit, QWidget* parent)
    : QWidget(parent), value_(value), range_(range), pad_(pad) {
    // The text shows the clamped value while value_ keeps the number as given: 75 in a 0 to 59 box
    // is displayed as 59, but value_ stays 75.
    field_ = new CommitTextField(
        model, WholeNumberText::format(range.clamp(value), pad), QStringLiteral("0"), FieldFace::mono, {},
        [this, onCommit](const QString& typed) -> std::optional<QString> {
            const auto reading = WholeNumberText::read(typed, range_);
            if (reading.kind == FieldReading<std::int64_t>::Kind::refused) {
                return reading.refusal;
            }
            // A reading that is neither refused nor a value is accepted without calling the owner;
            // SecondsField, in contrast, reports that case as nullopt.
            if (reading.kind == FieldReading<std::int64_t>::Kind::value && onCommit) {
                onCommit(reading.value);
            }
            return std::nullopt;
        },
        this);
    // Arrow steps count from value_, not from a draft being typed. value_ is not advanced here, so
    // a second press starts from the same number until the owner has answered with setValue.
    field_->setArrowKeys([this, onCommit](int direction) {
        if (onCommit) {
            onCommit(WholeNumberText::step(value_, direction, range_));
        }
    });
    auto* layout = row(this);
    layout->addWidget(field_);
    setFixedWidth(widthPoints);
    setFocusProxy(field_);
}

void NumberBox::setValue(std::int64_t value) {
    value_ = value;
    field_->setText(WholeNumberText::format(range_.clamp(value), pad_));
}

DurationField::DurationField(AppModel& model, double seconds, std::int64_t maxMinutes,
                             std::function<void(double)> onCommit, QWidget* parent)
    : QWidget(parent), parts_(DurationParts::of(seconds)) {
    auto* layout = row(this);
    // The max keeps the range from turning upside down: a maxMinutes of -3 gives 0 to 0. Both
    // lambdas call onCommit without testing it, so the owner has to pass a callable. With 2 min 5
    // s held, typing 7 here calls withMinutes(7) on those parts, which still hold the 5 s.
    minutes_ = new NumberBox(model, parts_.minutes, {0, std::max<std::int64_t>(0, maxMinutes)}, 0, 56,
                             [this, onCommit](std::int64_t m) { onCommit(parts_.withMinutes(m)); }, this);
    seconds_ = new NumberBox(model, parts_.seconds, {0, 59}, 2, 52,
                             [this, onCommit](std::int64_t s) { onCommit(parts_.withSeconds(s)); }, this);
    layout->addWidget(minutes_);
    layout->addWidget(mutedLabel(QStringLiteral("min"), 12, this));
    layout->addWidget(seconds_);
    layout->addWidget(mutedLabel(QStringLiteral("sec"), 12, this));
    layout->addStretch();
}

void DurationField::setSeconds(double seconds) {
    // parts_ is replaced before the boxes, as the next edit in either box is combined with it.
    parts_ = DurationParts::of(seconds);
    minutes_->setValue(parts_.minutes);
    seconds_->setValue(parts_.seconds);
}

TimeOfDayField::TimeOfDayField(AppModel& model, std::int64_t minuteOfDay, std::function<void(std::int64_t)> onCommit,
                               QWidget* parent)
    : QWidget(parent), model_(model), minuteOfDay_(minuteOfDay), parts_(ClockParts::of(minuteOfDay)) {
    using namespace QRVNShowStage::FontAliases;
    auto* layout = row(this);
    hour_ = new NumberBox(model, parts_.hour12, {1, 12}, 0, 48,
                          [this, onCommit](std::int64_t h) { onCommit(parts_.withHour12(h)); }, this);
    minute_ = new NumberBox(model, parts_.minute, {0, 59}, 2, 52,
                            [this, onCommit](std::int64_t m) { onCommit(parts_.withMinute(m)); }, this);
    // The selected segment is read from parts_ through the first lambda rather than stored here,
    // which is why setMinuteOfDay only has to ask for a repaint.
    meridiem_ = new Segmented({{QStringLiteral("AM"), false}, {QStringLiteral("PM"), true}},
                              [this] { return QVariant(parts_.afternoon); },
                              [this, onCommit](const QVariant& pm) { onCommit(parts_.withAfternoon(pm.toBool())); }, this);
    auto* colon = new QLabel(QStringLiteral(":"), this);
    colon->setFont(systemFont(15, QFont::Medium, Width::standard, Design::monospaced));
    // dayHint() reads model_ and minuteOfDay_, both already set by the initializer list.
    hint_ = mutedLabel(dayHint(), 12, this);
    layout->addWidget(hour_);
    layout->addWidget(colon);
    layout->addWidget(minute_);
    layout->addWidget(meridiem_);
    layout->addSpacing(4);
    layout->addWidget(hint_);
    layout->addStretch();
}

QString TimeOfDayField::dayHint() const {
    // The qualified name is needed: inside the class the member dayHint() hides the free function
    // that takes three arguments.
    return QRVNLive::dayHint(minuteOfDay_, model_.wallClock(), model_.calendar());
}

void TimeOfDayField::setMinuteOfDay(std::int64_t minuteOfDay) {
    // Both kept values change before anything is redrawn, because the AM/PM control reads parts_
    // and the hint reads minuteOfDay_.
    minuteOfDay_ = minuteOfDay;
    parts_ = ClockParts::of(minuteOfDay);
    hour_->setValue(parts_.hour12);
    minute_->setValue(parts_.minute);
    meridiem_->update();
    hint_->setText(dayHint());
}

} // namespace QRVNLive
