#pragma once

// The song editor's Music library search and its foot: the last search's songs, the test row, the sound-output sentence and
// the connection section, with the editor's own note and last checked status. Main thread only.

#include "QRVNLive/Services/AppServices.hpp"
#include "QRVNLiveModel/Show/Cue.hpp"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QAbstractButton;

namespace QRVNLive {

class AppModel;
class CapsButton;
class HouseTextField;
class MoodLabel;

class StreamTrackFoot final : public QWidget {
    Q_OBJECT
public:
    StreamTrackFoot(AppModel& model, const QRVNLiveModel::Cue& cue, QRVNLiveModel::StreamApp app, QWidget* parent = nullptr);
    ~StreamTrackFoot() override;

    // The Music song's "Find in your Apple Music library" row; made once, placed by the editor.
    QWidget* makeSearchRow();

    // The stored cue after an edit.
    void refresh(const QRVNLiveModel::Cue& cue);

    void search();
    void pick(const MusicLibrarySong& song);
    void capture();
    void startPreview();
    void refreshStatus();
    void setConnectionShown(bool shown);

    bool isPreviewing() const;
    const QString& note() const { return note_; }
    // The editor's one-line message; the last report wins.
    void setNote(QString note);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void redraw();
    void useMetadata(const NowPlayingTrack& status);
    void readRunning();
    void followLive();
    bool providerIsLive() const;
    // The song's fields in the stored payload, then the cue's name in a second edit.
    void storeSong(const std::string& reference, const std::string& title, const std::string& artist,
                   std::optional<double> startAt);

    AppModel& model_;
    QRVNSupport::UUID cueID_;
    QRVNLiveModel::StreamApp app_;
    QRVNLiveModel::StreamTrackCue track_;
    std::weak_ptr<MusicTesting> test_;
    std::shared_ptr<void> testWatch_;

    QString note_;
    std::vector<MusicLibrarySong> found_;
    std::optional<NowPlayingTrack> checkedStatus_;
    std::optional<NowPlayingTrack> lastSessionStatus_;
    bool hasTested_ = false;
    bool checking_ = false;
    bool isRunning_ = false;
    bool wasLive_ = false;
    std::uint64_t searchID_ = 0;

    QPointer<HouseTextField> searchField_;
    QWidget* results_;
    CapsButton* testButton_;
    CapsButton* stop_;
    MoodLabel* liveLine_;
    MoodLabel* sessionNote_;
    MoodLabel* noteLine_;
    QAbstractButton* disclosure_;
    QWidget* connection_;
    MoodLabel* runningLine_;
    CapsButton* check_;
    MoodLabel* statusLine_;
};

} // namespace QRVNLive
