/*
 * Draws the icon glyphs as stroked outlines. A glyph is described in fractions of a square, from 0
 * to 1 with y down, which Pen scales to the real rectangle while it collects one QPainterPath. The
 * function path chooses the strokes for a kind, and paint centres a square in the caller's
 * rectangle, asks path for the outline and strokes it with a weight taken from the size. Nothing
 * is kept between calls, so a glyph is built afresh each time it is painted.
 */
#include "QRVNLive/Icons/Icon.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace QRVNLive::Icon {

namespace {

// Builds a glyph in unit coordinates of a square rectangle, y down.
class Pen {
public:
    explicit Pen(const QRectF& rect) : rect_(rect) {}

    // Maps a fraction to the rectangle: with left 10 and width 22, an fx of 0.5 gives 10 + 11 =
    // 21.
    QPointF at(double fx, double fy) const { return {rect_.left() + fx * rect_.width(), rect_.top() + fy * rect_.height()}; }
    QRectF box(double fx, double fy, double fw, double fh) const {
        return {at(fx, fy), QSizeF(fw * rect_.width(), fh * rect_.height())};
    }

    // Takes unit coordinates, not mapped points, and starts a new subpath, so it never connects to
    // the stroke before it. Closing adds the last edge and joins it at the first corner, where an
    // open line would end in two caps.
    void poly(std::initializer_list<QPointF> points, bool closed) {
        if (points.size() == 0) {
            return;
        }
        auto it = points.begin();
        path_.moveTo(at(it->x(), it->y()));
        for (++it; it != points.end(); ++it) {
            path_.lineTo(at(it->x(), it->y()));
        }
        if (closed) {
            path_.closeSubpath();
        }
    }
    void line(double x0, double y0, double x1, double y1) { poly({{x0, y0}, {x1, y1}}, false); }
    void rect(double fx, double fy, double fw, double fh) { path_.addRect(box(fx, fy, fw, fh)); }
    void circle(double fx, double fy, double fw, double fh) { path_.addEllipse(box(fx, fy, fw, fh)); }
    // Degrees from +x towards +y (down), through increasing angles. Joined to the current point
    // when there is one; a separate stroke starts its own subpath.
    void arc(double cx, double cy, double radius, double fromDegrees, double toDegrees, bool joined = true) {
        // The radius scales with the width alone, so the arc is always a true circle; its ends
        // meet neighbouring strokes only when the rectangle is square.
        const double r = radius * rect_.width();
        const QPointF centre = at(cx, cy);
        const QRectF bounds(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
        // Qt's angles turn the other way on screen.
        if (!joined || path_.elementCount() == 0) {
            // Without this move, arcTo would first draw a straight line from the current point to
            // the start of the arc.
            path_.arcMoveTo(bounds, -fromDegrees);
        }
        // Both the start and the sweep are negated. From 180 to 360 this passes -180 and -180,
        // which runs from the left over the top to the right.
        path_.arcTo(bounds, -fromDegrees, -(toDegrees - fromDegrees));
    }
    // The corner radius is in the painter's units and not a fraction, so it stays the same at
    // every icon size.
    void roundedRect(double fx, double fy, double fw, double fh, double cornerPoints) {
        path_.addRoundedRect(box(fx, fy, fw, fh), cornerPoints, cornerPoints);
    }
    // Very short but not zero, so the path keeps a segment for the pen's round caps to turn into a
    // dot.
    void dot(double fx, double fy) { line(fx, fy, fx, fy + 0.001); }

    // Moves the outline out, so this is the last call on a Pen.
    QPainterPath take() { return std::move(path_); }

private:
    QRectF rect_;
    QPainterPath path_;
};

void cone(Pen& p) { p.poly({{0.10, 0.38}, {0.30, 0.38}, {0.52, 0.18}, {0.52, 0.82}, {0.30, 0.62}, {0.10, 0.62}}, true); }

} // namespace

// The switch has no default: a value outside the enumeration gets an empty path, which draws
// nothing.
QPainterPath path(Kind kind, const QRectF& rect) {
    Pen p(rect);
    switch (kind) {
    case Kind::slides:
        p.rect(0.14, 0.18, 0.72, 0.46);
        p.line(0.5, 0.64, 0.5, 0.78);
        p.line(0.32, 0.82, 0.68, 0.82);
        break;
    case Kind::video:
        p.rect(0.12, 0.22, 0.76, 0.56);
        p.poly({{0.42, 0.38}, {0.62, 0.5}, {0.42, 0.62}}, true);
        break;
    case Kind::image:
        p.rect(0.12, 0.2, 0.76, 0.6);
        p.poly({{0.12, 0.72}, {0.34, 0.5}, {0.5, 0.64}, {0.62, 0.54}, {0.88, 0.74}}, false);
        p.circle(0.64, 0.28, 0.12, 0.12);
        break;
    case Kind::audio: {
        // Bar lengths, each centred on the middle line: the third, 0.6 long, runs from 0.2 to 0.8
        // at x 0.5.
        const double heights[] = {0.2, 0.4, 0.6, 0.4, 0.2};
        for (int i = 0; i < 5; ++i) {
            const double x = 0.2 + 0.15 * i;
            p.line(x, 0.5 - heights[i] / 2, x, 0.5 + heights[i] / 2);
        }
        break;
    }
    case Kind::music:
        p.circle(0.2, 0.62, 0.2, 0.2);
        // The stem starts at (0.4, 0.72), the rightmost point of the circle above, so the two
        // strokes touch. Moving one means moving the other.
        p.poly({{0.4, 0.72}, {0.4, 0.16}, {0.76, 0.24}, {0.76, 0.36}, {0.4, 0.28}}, false);
        break;
    case Kind::playlist:
        p.line(0.14, 0.24, 0.62, 0.24);
        p.line(0.14, 0.4, 0.62, 0.4);
        p.line(0.14, 0.56, 0.44, 0.56);
        p.circle(0.56, 0.7, 0.14, 0.14);
        p.poly({{0.7, 0.77}, {0.7, 0.46}, {0.84, 0.52}}, false);
        break;
    case Kind::timer:
        p.circle(0.18, 0.24, 0.64, 0.64);
        p.line(0.5, 0.56, 0.5, 0.38);
        p.line(0.4, 0.14, 0.6, 0.14);
        break;
    case Kind::message:
        p.poly({{0.12, 0.2}, {0.88, 0.2}, {0.88, 0.66}, {0.36, 0.66}, {0.22, 0.82}, {0.24, 0.66}, {0.12, 0.66}}, true);
        break;
    case Kind::graphic:
        p.rect(0.12, 0.22, 0.76, 0.56);
        p.line(0.12, 0.62, 0.58, 0.62);
        break;
    case Kind::clear:
        p.rect(0.2, 0.2, 0.6, 0.6);
        p.line(0.2, 0.2, 0.8, 0.8);
        break;
    case Kind::play: p.poly({{0.3, 0.2}, {0.8, 0.5}, {0.3, 0.8}}, true); break;
    case Kind::pause:
        p.line(0.36, 0.22, 0.36, 0.78);
        p.line(0.64, 0.22, 0.64, 0.78);
        break;
    case Kind::stop: p.rect(0.28, 0.28, 0.44, 0.44); break;
    case Kind::plus:
        p.line(0.5, 0.2, 0.5, 0.8);
        p.line(0.2, 0.5, 0.8, 0.5);
        break;
    case Kind::close:
        p.line(0.24, 0.24, 0.76, 0.76);
        p.line(0.76, 0.24, 0.24, 0.76);
        break;
    case Kind::check: p.poly({{0.2, 0.52}, {0.42, 0.72}, {0.8, 0.28}}, false); break;
    case Kind::warning:
        p.poly({{0.5, 0.14}, {0.88, 0.82}, {0.12, 0.82}}, true);
        p.line(0.5, 0.38, 0.5, 0.6);
        p.dot(0.5, 0.7);
        break;
    case Kind::dash:
        p.circle(0.14, 0.14, 0.72, 0.72);
        p.line(0.34, 0.5, 0.66, 0.5);
        break;
    case Kind::search:
        p.circle(0.16, 0.16, 0.5, 0.5);
        // The lens has its centre at 0.41 and radius 0.25, so its edge on the diagonal is near
        // 0.587; the handle starts just outside it.
        p.line(0.6, 0.6, 0.86, 0.86);
        break;
    case Kind::chevronDown: p.poly({{0.26, 0.38}, {0.5, 0.62}, {0.74, 0.38}}, false); break;
    case Kind::chevronRight: p.poly({{0.38, 0.26}, {0.62, 0.5}, {0.38, 0.74}}, false); break;
    case Kind::library:
        p.rect(0.14, 0.3, 0.56, 0.56);
        p.rect(0.3, 0.14, 0.56, 0.56);
        break;
    case Kind::inspector: {
        const double ys[] = {0.26, 0.5, 0.74};
        const double knobs[] = {0.34, 0.64, 0.46};
        for (int i = 0; i < 3; ++i) {
            p.line(0.14, ys[i], 0.86, ys[i]);
            p.line(knobs[i], ys[i] - 0.09, knobs[i], ys[i] + 0.09);
        }
        break;
    }
    case Kind::history:
        // Sweeps 300 degrees and leaves a gap of 60 on the left. The end is written as 510, not
        // 150, because the sweep is the difference of the two angles: 150 - 210 would draw the
        // short way back. The start lies at about (0.206, 0.33), which is the corner of the
        // arrowhead below.
        p.arc(0.5, 0.5, 0.34, 210, 510, false);
        p.poly({{0.1, 0.3}, {0.206, 0.33}, {0.24, 0.2}}, false);
        p.line(0.5, 0.5, 0.5, 0.3);
        p.line(0.5, 0.5, 0.64, 0.62);
        break;
    case Kind::headphones:
        // The band ends at x 0.16 and 0.84 on y 0.52, the top edge of the two pads.
        p.arc(0.5, 0.52, 0.34, 180, 360, false);
        p.rect(0.12, 0.52, 0.14, 0.28);
        p.rect(0.74, 0.52, 0.14, 0.28);
        break;
    case Kind::speaker:
        cone(p);
        // Each wave is a stroke of its own: a joining line would cross the cone.
        p.arc(0.52, 0.5, 0.22, -45, 45, false);
        p.arc(0.52, 0.5, 0.38, -45, 45, false);
        break;
    case Kind::mute:
        cone(p);
        p.line(0.64, 0.38, 0.88, 0.62);
        p.line(0.88, 0.38, 0.64, 0.62);
        break;
    case Kind::screen:
        p.rect(0.12, 0.2, 0.76, 0.5);
        p.line(0.34, 0.82, 0.66, 0.82);
        break;
    case Kind::clicker:
        p.roundedRect(0.34, 0.1, 0.32, 0.8, 3);
        p.circle(0.43, 0.2, 0.14, 0.14);
        p.line(0.42, 0.56, 0.58, 0.56);
        break;
    case Kind::holding:
        p.rect(0.1, 0.24, 0.8, 0.52);
        p.circle(0.4, 0.4, 0.2, 0.2);
        break;
    case Kind::skip:
        p.poly({{0.22, 0.22}, {0.64, 0.5}, {0.22, 0.78}}, true);
        p.line(0.76, 0.22, 0.76, 0.78);
        break;
    case Kind::grid:
        for (double y : {0.16, 0.56}) {
            for (double x : {0.16, 0.56}) {
                p.rect(x, y, 0.28, 0.28);
            }
        }
        break;
    case Kind::list:
        for (double y : {0.28, 0.5, 0.72}) {
            p.line(0.16, y, 0.84, y);
        }
        break;
    case Kind::gear:
        p.circle(0.32, 0.32, 0.36, 0.36);
        for (int k = 0; k < 6; ++k) {
            // Six teeth, 60 degrees apart. They run from 0.26 to 0.44 from the centre, clear of
            // the hub, whose radius is 0.18.
            const double a = k * std::numbers::pi / 3;
            p.line(0.5 + 0.26 * std::cos(a), 0.5 + 0.26 * std::sin(a), 0.5 + 0.44 * std::cos(a),
                   0.5 + 0.44 * std::sin(a));
        }
        break;
    case Kind::folder:
        p.poly({{0.1, 0.24}, {0.38, 0.24}, {0.46, 0.34}, {0.9, 0.34}, {0.9, 0.8}, {0.1, 0.8}}, true);
        break;
    case Kind::lock:
        p.rect(0.22, 0.46, 0.56, 0.4);
        p.line(0.34, 0.46, 0.34, 0.32);
        // Joined to the left leg, which ends at (0.34, 0.32), exactly where the arc begins. The
        // arc ends at (0.66, 0.32), and the next stroke goes down from there to the body.
        p.arc(0.5, 0.32, 0.16, 180, 360);
        p.poly({{0.66, 0.32}, {0.66, 0.46}}, false);
        break;
    case Kind::unlock:
        p.rect(0.22, 0.46, 0.56, 0.4);
        p.line(0.34, 0.46, 0.34, 0.22);
        // The shackle sits 0.1 higher than in the lock and has no right leg, so it hangs open at
        // (0.66, 0.22).
        p.arc(0.5, 0.22, 0.16, 180, 360);
        break;
    case Kind::grip:
        for (double y : {0.26, 0.5, 0.74}) {
            for (double x : {0.38, 0.62}) {
                // A circle is placed by the corner of its box, so half the diameter is taken off
                // to centre it on the grid point.
                p.circle(x - 0.05, y - 0.05, 0.1, 0.1);
            }
        }
        break;
    case Kind::pencil:
        p.poly({{0.16, 0.84}, {0.2, 0.66}, {0.66, 0.2}, {0.8, 0.34}, {0.34, 0.8}}, true);
        p.line(0.58, 0.28, 0.72, 0.42);
        break;
    }
    return p.take();
}

// The floor takes over below 13.2 points: size 22 gives 2, size 11 gives 1.2 instead of 1.
double lineWidth(double sizePoints) { return std::max(sizePoints / 11.0, 1.2); }

Kind forCue(QRVNLiveModel::CueKind::Case kind) {
    using Case = QRVNLiveModel::CueKind::Case;
    switch (kind) {
    case Case::slides: return Kind::slides;
    case Case::video: return Kind::video;
    case Case::image: return Kind::image;
    case Case::audio: return Kind::audio;
    case Case::playlist: return Kind::playlist;
    case Case::spotifyTrack: return Kind::music;
    case Case::spotifyPlaylist: return Kind::playlist;
    case Case::musicTrack: return Kind::music;
    case Case::timer: return Kind::timer;
    case Case::message: return Kind::message;
    case Case::graphic: return Kind::graphic;
    case Case::clear: return Kind::clear;
    }
    // Reached only by a value that none of the cases names.
    return Kind::clear;
}

void paint(QPainter& painter, Kind kind, const QRectF& rect, double sizePoints, const QColor& color) {
    if (color.alpha() == 0) {
        return;
    }
    // Only the centre of the rectangle counts, not its size: in one of 40 by 20 at the origin,
    // size 16 gives a square at (12, 2). A size larger than the rectangle draws past its edges.
    const QRectF square(rect.center().x() - sizePoints / 2, rect.center().y() - sizePoints / 2, sizePoints, sizePoints);
    QPen pen(color, lineWidth(sizePoints), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    // Saved and restored so that the caller's pen, brush and render hints survive the call.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    // A brush left set by the caller would otherwise fill the closed shapes.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path(kind, square));
    painter.restore();
}

} // namespace QRVNLive::Icon
