#pragma once

// Capture mode's routines over the app model: each builds a CaptureRun that drives the model
// through the operator's own operations and photographs the application's views.

#include "QRVNLive/Capture/CaptureRun.hpp"
#include "QRVNLive/Model/AppLayout.hpp"
#include "QRVNLiveModel/Control/MIDISettings.hpp"
#include "QRVNLiveModel/Outputs/DisplayInfo.hpp"
#include "QRVNSupport/UUID.hpp"

#include <QSizeF>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace QRVNLive {
class AppModel;
}

namespace QRVNLive::Snapshot {

// The application's file panels: the show chooser, the save panel and Import Media's files panel.
enum class FilePanelKind { openShow, save, importMedia };

// A file panel made for one picture. It reads its folder on a file thread: `listed` gives the
// names it lists once that read has landed, none before. Asked only while the panel lives.
struct FilePanelView {
    QWidget* panel = nullptr;
    std::function<std::optional<QStringList>()> listed;
};

// The views the routines photograph, each made fresh for one picture. The application fills
// them from its own views; one left empty is a picture the routines leave out.
struct CaptureViews {
    using Make = std::function<QWidget*(AppModel& model)>;
    Make root;       // the main window
    Make confidence; // the stage display
    Make ready;      // the ready check as a sheet: not embedded, no settings or return action
    // The MIDI page over a control center made from these settings that never opens a sequencer.
    std::function<QWidget*(AppModel& model, const QRVNLiveModel::MIDISettings& settings)> midiSettings;
    // The outputs page, over these displays instead of the computer's when there are any.
    std::function<QWidget*(AppModel& model, const std::vector<QRVNLiveModel::DisplayInfo>& previewDisplays)> outputs;
    Make moods;   // the mood page of the preferences
    Make agent;   // the agent control page
    Make history; // the operator history
    std::function<QWidget*(AppModel& model, const QRVNSupport::UUID& deckID)> slideEditor;
    std::function<QWidget*(AppModel& model, const QRVNSupport::UUID& songItemID)> lyrics;
    // The same sheet as it stands while the song's slides are drawn, its footer saying `waiting`.
    std::function<QWidget*(AppModel& model, const QRVNSupport::UUID& songItemID, const QString& waiting)> lyricsWaiting;
    // The library listing only the built-in backgrounds, without a close button.
    Make builtInLibrary;
    // The Settings window's pages, showing one.
    std::function<QWidget*(AppModel& model, SettingsPage page)> settings;
    // The show chooser, or the save panel offering `name`, over `folder`, as the application
    // opens them; answering nobody.
    std::function<FilePanelView(FilePanelKind kind, const std::filesystem::path& folder, const QString& name)>
        filePanel;
};

// The standard capture: the start screen, then the sample show edited, live, in Show Mode, its
// ready check, outputs, moods, agent page, history, speaker screen, rail, waveform, slide editor,
// lyrics and a song playing, in 22 pictures. Fails with "The sample show could not be made." when
// there is no sample show (the start screen is taken first).
// The main window's size in the pictures.
inline constexpr QSizeF mainWindow(1512, 944);

// Makes one of the views for a picture; none where the application gave none.
CaptureRun::ViewFactory with(AppModel& model, const CaptureViews::Make& make);

std::shared_ptr<CaptureRun> capture(AppModel& model, const CaptureViews& views, const QString& folder,
                                    Settle settle = {});

// The MIDI settings the show capture shows: enabled, GO on controller 64 of channel 1 and PANIC
// on note 36 of channel 10.
QRVNLiveModel::MIDISettings showCaptureMIDISettings();

// The operator matrix: the sample show made into a Sunday rehearsal with a welcome loop and
// acceptance cues, photographed at four window sizes in the cue list, Show Mode, presenting and
// with a still up, the built-in library, every Settings page at every size, the file panels
// (captureFilePanels, in the temporary folder, offering the show's name), the Edit Lyrics sheet
// waiting for its song's slides ("lyrics-waiting") and, the show closed, the start screen offering
// changes kept on this computer ("start-kept-copy-1080x680"); then
// "operator-matrix.json" once every picture is there. Fails with "Missing captures: …" naming the
// pictures that aren't, or with the sentence of what could not be made, copied or saved.
std::shared_ptr<CaptureRun> captureOperatorMatrix(AppModel& model, const CaptureViews& views, const QString& folder,
                                                  Settle settle = {});

// The file panels on their own. Makes a folder of shows off the main thread,
// "<within>/qrvn-snapshot-<UUID>/Shows" (three shows, a folder of rehearsals and a sound, which
// the open and save panels leave out), then photographs the show chooser as "file-panel-open", the
// save panel offering `saveName` as "file-panel-save" and Import Media's panel as
// "file-panel-import", over that folder, in the monolith mood at the size each
// opens at, once its listing has landed. A folder that can't be made fails the run with "The
// file panels' folder could not be made: " and why; a panel whose listing doesn't land within a
// minute, with "The open panel's folder was never listed." (or "save", "import"); one that lists nothing,
// with "The open panel listed nothing." Nothing is made without a file panel view.
void captureFilePanels(CaptureRun& run, const CaptureViews& views, const std::filesystem::path& within,
                       const QString& saveName);

// Opens the package at `showPath`, saves a silenced copy of it in the temporary folder, loads the
// copy and photographs it: "show-edit", "show-locked", "show-slides", "show-speaker", "show-ready"
// and "show-midi"; with `rehearse`, then presses GO step by step (at most 60 times), photographing
// the main window and the stage display after each, and writes "rehearsal.txt". The given package
// is only read. A package that can't be opened or copied fails the run with "The show could not
// be opened: " or "The show could not be copied: " and the package's sentence.
std::shared_ptr<CaptureRun> captureShow(AppModel& model, const CaptureViews& views, const QString& showPath,
                                        const QString& folder, bool rehearse, Settle settle = {});

// The rehearsal on its own, on the open show: used by captureShow.
void rehearse(CaptureRun& run, AppModel& model, const CaptureViews& views, QSizeF size);

} // namespace QRVNLive::Snapshot
