#pragma once

// The editor's right-hand column: the selected text box's words, font, size, weight, points,
// alignment and colour, the slide's own look and its stage notes. It keeps no copy of the slide
// beyond the value the editor last handed it; every control writes one single-slide change.

#include "QRVNLive/SlideEditor/SlideCanvas.hpp"

#include <QScrollArea>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QColor;
class QLabel;
class QMenu;
class QVBoxLayout;

namespace QRVNLive {

// Colours a label's text, as the editor's header and panel do.
void tint(QLabel& label, const QColor& color);

class CommitTextEditor;
class CommitTextField;

class SlidePanel final : public QScrollArea {
    Q_OBJECT

public:
    using MadeSlide = QRVNLiveModel::MadeSlide;
    using TextBox = QRVNLiveModel::TextBox;
    using UUID = QRVNSupport::UUID;

    SlidePanel(AppModel& model, const UUID& deckID, const MadeSlide& slide, BoxSelection selection,
               QWidget* parent = nullptr);

    // The slide as the show holds it now; another slide id gives fresh content.
    void setSlide(const MadeSlide& slide);
    void selectionChanged();

    std::optional<TextBox> box() const { return SlideEditing::selectedBox(slide_, selection_.get()); }
    void addBox();
    void change(const UUID& boxID, const SlideEditing::BoxChange& change);

    // For tests: the editors and menus as they are now.
    CommitTextEditor* wordsEditor() const { return words_; }
    CommitTextEditor* notesEditor() const { return notes_; }
    CommitTextField* sizeField() const { return size_; }
    QLabel* sizeRefusal() const { return sizeRefusal_; }
    QMenu* makeFontMenu();
    QMenu* makeTemplateMenu();
    QMenu* makeImageMenu();
    QLabel* explanation() const { return explanation_; }

private:
    struct Key {
        UUID slideID;
        std::optional<UUID> boxID;
        bool imported = false;
        friend bool operator==(const Key&, const Key&) = default;
    };
    Key key() const;
    void rebuild();
    void buildFirstBlock(QVBoxLayout& layout);
    void buildSlideSection(QVBoxLayout& layout);
    void refresh();
    void changeSlide(const SlideEditing::SlideChange& change);
    bool backgroundLayerShows() const;

    AppModel& model_;
    UUID deckID_;
    MadeSlide slide_;
    BoxSelection selection_;
    std::optional<Key> built_;
    std::uint64_t rebuilds_ = 0;
    QWidget* content_ = nullptr;
    std::vector<std::function<void()>> refreshers_;
    CommitTextEditor* words_ = nullptr;
    CommitTextEditor* notes_ = nullptr;
    CommitTextField* size_ = nullptr;
    QLabel* sizeRefusal_ = nullptr;
    QLabel* explanation_ = nullptr;
};

} // namespace QRVNLive
