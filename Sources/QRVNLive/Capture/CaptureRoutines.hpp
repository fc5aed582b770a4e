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

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace QRVNLive {
class AppModel;
}

namespace QRVNLive::Snapshot {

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
    // The library listing only the built-in backgrounds, without a close button.
    Make builtInLibrary;
    // The Settings window's pages, showing one.
    std::function<QWidget*(AppModel& model, SettingsPage page)> settings;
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
// with a still up, the built-in library and every Settings page at every size; then
// "operator-matrix.json" once every picture is there. Fails with "Missing captures: …" naming the
// pictures that aren't, or with the sentence of what could not be made, copied or saved.
std::shared_ptr<CaptureRun> captureOperatorMatrix(AppModel& model, const CaptureViews& views, const QString& folder,
                                                  Settle settle = {});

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
