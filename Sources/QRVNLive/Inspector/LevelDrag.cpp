/*
 * Keeps one level from 0 to 1 and hands it to two callbacks, either of which may be empty. Pointer
 * and keys have separate flags, so a release commits only after its own kind of start.
 */
#include "QRVNLive/Inspector/LevelDrag.hpp"

#include "QRVNSupport/NumberText.hpp"

#include <algorithm>
#include <cmath>

namespace QRVNLive {

namespace {
// NaN and the infinities become 0, while a finite 1.4 becomes 1.
double held(double level) { return std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0; }
} // namespace

LevelDrag::LevelDrag(double value, std::function<void(double)> onLive, std::function<void(double)> onCommit)
    : draft_(held(value)), onLive_(std::move(onLive)), onCommit_(std::move(onCommit)) {}

void LevelDrag::setValue(double value) { draft_ = held(value); }

void LevelDrag::press() { dragging_ = true; }

void LevelDrag::move(double level) {
    draft_ = held(level);
    if (dragging_ && onLive_) {
        onLive_(draft_);
    }
}

void LevelDrag::release() {
    if (!dragging_) {
        return;
    }
    dragging_ = false;
    if (onCommit_) {
        onCommit_(draft_);
    }
}

// Rounding first puts steps on whole percentages: 0.126 plus 1 goes through 13 and 14 to 0.14.
// Repeated steps before the release make one commit.
void LevelDrag::stepKey(int percent) {
    const double stepped = QRVNSupport::NumberText::roundHalfAwayFromZero(draft_ * 100) + percent;
    draft_ = held(stepped / 100);
    keyStepped_ = true;
    if (onLive_) {
        onLive_(draft_);
    }
}

void LevelDrag::releaseKey() {
    if (!keyStepped_) {
        return;
    }
    keyStepped_ = false;
    if (onCommit_) {
        onCommit_(draft_);
    }
}

QString LevelDrag::percentText(double level) {
    return QString::number(static_cast<int>(QRVNSupport::NumberText::roundHalfAwayFromZero(held(level) * 100)));
}

} // namespace QRVNLive
