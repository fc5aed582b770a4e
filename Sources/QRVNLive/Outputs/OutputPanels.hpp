#pragma once

// The panel of one logical screen on the outputs page and the blocks it holds: connection status,
// output tests, look settings and NDI feed settings. Each block is made once per screen id and
// updated in place from the show and the engine's state, so a field being typed in keeps its text
// and focus while edits arrive from elsewhere. Main thread only.

#include "QRVNLive/Outputs/OutputRouting.hpp"
#include "QRVNLive/Present/PresentText.hpp"
#include "QRVNSupport/Executor.hpp"

#include <QLabel>
#include <QWidget>

#include <map>
#include <optional>

class QDialog;
class QHBoxLayout;

namespace QRVNLive {

using Present::qs;

class AppModel;
class CapsButton;
class HouseTextField;
class HouseToggle;
class LayerSelection;
class LyricLineSelection;
class SettingsPicker;

// A wrapping line of text in a palette colour, kept when the mood changes.
class ToneLabel final : public QLabel {
    Q_OBJECT
public:
    enum class Tone { text, muted, warn, bright };
    ToneLabel(const QString& text, double sizePoints, QFont::Weight weight, Tone tone, QWidget* parent = nullptr);
    void setTone(Tone tone);
    Tone tone() const { return tone_; }
    // The line's colour as painted now.
    QColor color() const;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyTone();
    Tone tone_;
    bool applying_ = false;
};

// A one-line field that commits on Return and focus loss, once per changed text, and stages its
// draft as the app model's pending edit so closing a window never loses it. The stored text
// replaces the shown one only when the stored text changed, and never while the field is focused.
class CommitLine final : public QWidget {
    Q_OBJECT
public:
    CommitLine(AppModel& model, const QString& placeholder, std::function<void(const std::string&)> commit,
               QWidget* parent = nullptr);
    ~CommitLine() override;
    void setStored(const std::string& text);
    HouseTextField& field() const { return *field_; }

private:
    void commit();

    AppModel& model_;
    std::function<void(const std::string&)> commit_;
    HouseTextField* field_;
    std::string stored_;
    std::string lastCommitted_;
};

class OutputConnectionStatus final : public QWidget {
    Q_OBJECT
public:
    OutputConnectionStatus(AppModel& model, QWidget* parent = nullptr);
    void setScreen(const LogicalScreen& screen, const std::vector<DisplayInfo>& displays, StatusLogic::DisplaySource source);
    void refresh();
    const StatusLogic::Lines& lines() const { return lines_; }
    ToneLabel& summaryLabel() const { return *summary_; }

private:
    AppModel& model_;
    LogicalScreen screen_;
    std::vector<DisplayInfo> displays_;
    StatusLogic::DisplaySource source_ = StatusLogic::DisplaySource::connected;
    StatusLogic::Lines lines_;
    ToneLabel* summary_;
    ToneLabel* figures_;
    ToneLabel* error_;
    ToneLabel* detail_;
};

class OutputTestControls final : public QWidget {
    Q_OBJECT
public:
    OutputTestControls(AppModel& model, QWidget* parent = nullptr);
    ~OutputTestControls() override;
    void setScreen(const LogicalScreen& screen);
    // Reads the pattern on the screen again.
    void refresh();
    SettingsPicker& patternPicker() const { return *patterns_; }
    QString statusText() const;

protected:
    // The pattern is read every second while the section is on screen.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void schedule();
    void stopPolling();

    AppModel& model_;
    LogicalScreen screen_;
    QWidget* buttons_;
    CapsButton* identify_;
    SettingsPicker* patterns_;
    CapsButton* view_;
    QWidget* status_;
    ToneLabel* statusText_;
    std::optional<QRVNSupport::Executor::TimerID> poll_;
};

class ScreenLookSettings final : public QWidget {
    Q_OBJECT
public:
    ScreenLookSettings(AppModel& model, QWidget* parent = nullptr);
    void setScreen(const LogicalScreen& screen);
    SettingsPicker& lookPicker() const { return *look_; }
    LayerSelection& layers() const { return *layers_; }
    LyricLineSelection& lyrics() const { return *lyrics_; }
    // The save prompt while it is open.
    QDialog* savePrompt() const { return prompt_; }
    void openSavePrompt();

private:
    void setCustom(std::vector<LayerKind> layers, std::optional<std::int64_t> lines);

    AppModel& model_;
    LogicalScreen screen_;
    SettingsPicker* look_;
    LayerSelection* layers_;
    LyricLineSelection* lyrics_;
    ToneLabel* note_;
    QDialog* prompt_ = nullptr;
};

class NetworkFeedSettings final : public QWidget {
    Q_OBJECT
public:
    NetworkFeedSettings(AppModel& model, QWidget* parent = nullptr);
    // The feed as the show holds it now; drafts are emptied only when its value changed.
    void setFeed(const NetworkFeed& feed, const LogicalScreen& screen);
    const NetworkFeed& feed() const { return feed_; }
    const std::optional<std::string>& error() const { return error_; }
    CommitLine& nameLine() const { return *name_; }
    HouseTextField& formatField(std::size_t key) const { return *format_[key]; }
    void setCustomFormat(bool open);
    void applyCustomFormat();
    SettingsPicker& sourcePicker() const { return *source_; }
    SettingsPicker& sizePicker() const { return *size_; }
    SettingsPicker& ratePicker() const { return *rate_; }
    SettingsPicker& alphaPicker() const { return *alpha_; }
    HouseToggle& soundToggle() const { return *sound_; }

private:
    void update(const std::function<void(NetworkFeed&)>& change);
    void commitName(const std::string& text);
    void showError();
    void showFormat();

    AppModel& model_;
    NetworkFeed feed_;
    LogicalScreen screen_;
    std::optional<std::string> error_;
    std::map<std::string, std::string> drafts_;
    CommitLine* name_;
    SettingsPicker* source_;
    SettingsPicker* size_;
    SettingsPicker* rate_;
    QWidget* custom_;
    CapsButton* customToggle_;
    std::array<HouseTextField*, 4> format_{};
    SettingsPicker* alpha_;
    ToneLabel* alphaHelp_;
    HouseToggle* sound_;
    ToneLabel* errorLabel_;
};

class LogicalScreenSettings final : public QWidget {
    Q_OBJECT
public:
    LogicalScreenSettings(AppModel& model, QWidget* parent = nullptr);
    void setScreen(const LogicalScreen& screen, const std::vector<DisplayInfo>& displays, StatusLogic::DisplaySource source);
    // Show Mode and the engine: which controls may act.
    void refreshLock();
    const LogicalScreen& screen() const { return screen_; }
    CommitLine& nameLine() const { return *name_; }
    SettingsPicker& rolePicker() const { return *role_; }
    SettingsPicker& destinationPicker() const { return *destination_; }
    OutputConnectionStatus& status() const { return *status_; }
    ScreenLookSettings& look() const { return *look_; }
    OutputTestControls& tests() const { return *tests_; }
    NetworkFeedSettings* feedSettings() const { return feed_; }
    CapsButton& removeButton() const { return *remove_; }
    const std::optional<std::string>& nameError() const { return nameError_; }
    QString stageNoteText() const;
    QString sourceNoteText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void commitName(const std::string& text);

    AppModel& model_;
    LogicalScreen screen_;
    std::vector<DisplayInfo> displays_;
    std::optional<std::string> nameError_;
    QWidget* nameRow_;
    CommitLine* name_;
    SettingsPicker* role_;
    ToneLabel* nameErrorLabel_;
    QWidget* destinationField_;
    SettingsPicker* destination_;
    OutputConnectionStatus* status_;
    ToneLabel* stageNote_;
    ScreenLookSettings* look_;
    ToneLabel* sourceNote_;
    QWidget* feedLine_;
    NetworkFeedSettings* feed_ = nullptr;
    QHBoxLayout* feedHolder_ = nullptr;
    OutputTestControls* tests_;
    CapsButton* remove_;
};

} // namespace QRVNLive
