#pragma once

// The slide editor's window, one per deck, and the app model's editor windows over it: made when
// asked for, brought to the front while visible, hidden on close and kept, closed when the deck
// goes. Main thread only.

#include "QRVNLive/Services/AppServices.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

namespace QRVNLive {

class AppModel;
class SlideEditorView;

class SlideEditorWindow final : public QWidget {
    Q_OBJECT

public:
    SlideEditorWindow(AppModel& model, const QRVNSupport::UUID& deckID, QWidget* parent = nullptr);
    SlideEditorView* view() const { return view_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    SlideEditorView* view_;
};

class SlideEditorWindows final : public EditorWindows {
public:
    // Opens the lyrics sheet of a song deck over its editor window; nothing until set.
    using LyricsOpener = std::function<void(AppModel& model, const QRVNSupport::UUID& deckID, QWidget& window)>;

    SlideEditorWindows() = default;
    ~SlideEditorWindows() override;

    // The model the windows show, held weakly, and what each new window is handed (the mood keeper
    // follows it).
    void attach(const std::shared_ptr<AppModel>& model, std::function<void(QWidget&)> onWindow = {});
    void setLyricsOpener(LyricsOpener opener) { lyricsOpener_ = std::move(opener); }
    // The application's opener: the lyrics sheet in the main window (the top-level widget named
    // "main"), which comes forward over the editor so the sheet is seen.
    static void lyricsInMainWindow(AppModel& model, const QRVNSupport::UUID& deckID, QWidget& window);

    void open(const QRVNSupport::UUID& itemID) override;
    void close(const QRVNSupport::UUID& itemID) override;
    bool isVisible(const QRVNSupport::UUID& itemID) const override;
    void setTitle(const QRVNSupport::UUID& itemID, const std::string& title) override;

    SlideEditorWindow* window(const QRVNSupport::UUID& itemID) const;
    // Deletes every window while the model still stands.
    void destroyAll();

private:
    std::weak_ptr<AppModel> model_;
    std::function<void(QWidget&)> onWindow_;
    LyricsOpener lyricsOpener_;
    std::map<QRVNSupport::UUID, QPointer<SlideEditorWindow>> windows_;
};

} // namespace QRVNLive
