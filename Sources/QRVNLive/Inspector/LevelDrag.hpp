#pragma once

// The level slider's states apart from the widget: the draft follows the stored value, a drag
// reports each step live and commits once at release; a key press steps and commits at release.

#include <QString>

#include <functional>

namespace QRVNLive {

class LevelDrag {
public:
    LevelDrag(double value, std::function<void(double)> onLive, std::function<void(double)> onCommit);

    double draft() const { return draft_; }
    bool isDragging() const { return dragging_; }
    // The stored value changed: the draft takes it, during a drag too, and nothing is reported.
    void setValue(double value);
    void press();
    void move(double level);
    // Commits the draft once, changed or not.
    void release();
    // A key step of `percent` from the draft, reported live; the key's release commits.
    void stepKey(int percent);
    void releaseKey();

    // The draft as a whole percentage, halves away from zero.
    static QString percentText(double level);

private:
    double draft_;
    bool dragging_ = false;
    bool keyStepped_ = false;
    std::function<void(double)> onLive_;
    std::function<void(double)> onCommit_;
};

} // namespace QRVNLive
