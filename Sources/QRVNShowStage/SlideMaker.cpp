#include "QRVNShowStage/SlideMaker.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include "QRVNLiveModel/Package/ContentHash.hpp"
#include "QRVNShowStage/FontAliases.hpp"
#include "QRVNShowStage/PagePNG.hpp"
#include "QRVNShowStage/PictureCanvas.hpp"
#include "QRVNShowStage/PictureFile.hpp"
#include "QRVNSupport/FileSteps.hpp"
#include "QRVNSupport/FolderTree.hpp"
#include "QRVNSupport/SerialQueue.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QRVNShowStage::SlideMaker {

namespace {

using QRVNLiveModel::MadeSlide;
using QRVNLiveModel::TextBox;

QColor colorOf(std::int64_t value) {
    return QColor(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>(value & 0xFF));
}

// Compact, sorted keys, forward slashes escaped, as the page names were first made.
std::string slideBytes(const MadeSlide& slide) {
    try {
        const std::string compact = QRVNLiveModel::ShowJSON::toJSON(slide).dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace);
        std::string escaped;
        escaped.reserve(compact.size());
        for (char c : compact) {
            if (c == '/')
                escaped.push_back('\\');
            escaped.push_back(c);
        }
        return escaped;
    } catch (const std::exception&) {
        return slide.id.string();
    }
}

QString trimmedSpacesAndTabs(const QString& line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && (line[begin] == QLatin1Char(' ') || line[begin] == QLatin1Char('\t')))
        ++begin;
    while (end > begin && (line[end - 1] == QLatin1Char(' ') || line[end - 1] == QLatin1Char('\t')))
        --end;
    return line.mid(begin, end - begin);
}

struct Line {
    QString text;
    QString rest; // from this line's start to the end of the next line of its paragraph
};

// Word-wrapped lines of the text for a width, paragraph by paragraph, at most `most` of them: a
// box shows only the lines that fit, and a paragraph of megabytes is laid out no further.
std::vector<Line> wrap(const QString& text, const QFont& font, double width, std::size_t most) {
    std::vector<Line> lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        if (lines.size() >= most)
            break;
        if (paragraph.isEmpty()) {
            lines.push_back({QString(), QString()});
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        const std::size_t first = lines.size();
        std::vector<std::pair<qsizetype, qsizetype>> spans; // start and length of each line
        for (QTextLine line = layout.createLine(); line.isValid() && lines.size() < most; line = layout.createLine()) {
            line.setLineWidth(width);
            spans.emplace_back(line.textStart(), line.textLength());
            lines.push_back({paragraph.mid(line.textStart(), line.textLength()), QString()});
        }
        layout.endLayout();
        // What follows a line up to the next one's end is all an ellipsis at its end can show:
        // that much of the paragraph is wider than the line.
        for (std::size_t i = 0; i < spans.size(); ++i) {
            const auto& [start, length] = i + 1 < spans.size() ? spans[i + 1] : spans[i];
            lines[first + i].rest = paragraph.mid(spans[i].first, start + length - spans[i].first);
        }
    }
    return lines;
}

} // namespace

BoxText layOut(const TextBox& box) {
    BoxText laid;
    const QRectF rect(box.x * width, box.y * height, box.width * width, box.height * height);
    if (!(rect.width() > 0) || !(rect.height() > 0) || box.text.empty())
        return laid;
    QString text = QString::fromStdString(box.text);
    double extraSpacing = 0;
    if (box.bullets) {
        extraSpacing = 0.3 * box.size;
        QStringList bulleted;
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            bulleted << QStringLiteral("•  ") + trimmedSpacesAndTabs(line);
        text = bulleted.join(QLatin1Char('\n'));
    }
    laid.font = font(box.font, box.size, box.bold);
    const QFontMetricsF metrics(laid.font);
    const double lineHeight = metrics.lineSpacing();
    // The lines that fit in the box, and one more: enough to measure it as full and to end the
    // last one shown with an ellipsis.
    const double fitting = lineHeight > 0 ? std::floor((rect.height() + 0.5) / (lineHeight + extraSpacing)) : 0;
    const auto most = static_cast<std::size_t>(std::clamp(fitting, 0.0, 4096.0)) + 2;
    const std::vector<Line> lines = wrap(text, laid.font, rect.width(), most);

    QRectF area = rect;
    if (!box.bullets) {
        // Centred vertically: the measured height, rounded up, but never more than the box.
        double measured = 0;
        for (std::size_t i = 0; i < lines.size(); ++i)
            measured += lineHeight + (i + 1 < lines.size() ? extraSpacing : 0);
        const double shown = std::min(std::ceil(measured), rect.height());
        area = QRectF(rect.left(), rect.center().y() - shown / 2, rect.width(), shown);
    }
    laid.area = area;
    laid.flags = static_cast<int>((box.align == TextBox::Align::center  ? Qt::AlignHCenter
                                   : box.align == TextBox::Align::right ? Qt::AlignRight
                                                                        : Qt::AlignLeft) |
                                  Qt::AlignTop) |
                 Qt::TextSingleLine;
    laid.color = box.color;
    double top = area.top();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool nextFits =
            i + 1 < lines.size() && top + 2 * lineHeight + extraSpacing <= area.bottom() + 0.5;
        QString shown = lines[i].text;
        if (i + 1 < lines.size() && !nextFits) // the last visible line: cut with an ellipsis
            shown = metrics.elidedText(lines[i].rest, Qt::ElideRight, area.width());
        while (shown.endsWith(QLatin1Char(' ')))
            shown.chop(1);
        laid.lines.push_back({QRectF(area.left(), top, area.width(), lineHeight), shown});
        if (!nextFits)
            break;
        top += lineHeight + extraSpacing;
    }
    return laid;
}

void paint(QPainter& painter, const BoxText& text, const QColor& ink) {
    if (text.lines.empty())
        return;
    painter.save();
    painter.setClipRect(text.area, Qt::IntersectClip);
    painter.setFont(text.font);
    painter.setPen(text.color ? colorOf(*text.color) : ink);
    for (const auto& [place, line] : text.lines)
        painter.drawText(place, text.flags, line);
    painter.restore();
}

namespace {

constexpr int shadowBoxRadius = 6;

// Four floats handled as one: the same IEEE operation on each lane, so results stay exactly
// those of the plain loop while the compiler's cheap vectoriser (at -O2) leaves it alone.
using Floats = float __attribute__((vector_size(16)));
constexpr int lanes = 4;

Floats load(const float* from) {
    Floats value;
    std::memcpy(&value, from, sizeof value);
    return value;
}

void store(float* into, Floats value) {
    std::memcpy(into, &value, sizeof value);
}

// One box pass along rows: each value becomes the mean of the 13 around it in its row, zeros
// beyond the ends. Rows that are all zero stay zero, so only rows with ink are summed; those
// above `top` are known to be zero and are not even looked at.
void boxRows(const float* in, float* out, int w, int h, int top) {
    constexpr int radius = shadowBoxRadius;
    std::fill(out, out + static_cast<std::size_t>(top) * w, 0.0f);
    for (int y = top; y < h; ++y) {
        const float* row = in + static_cast<std::size_t>(y) * w;
        float* result = out + static_cast<std::size_t>(y) * w;
        if (std::all_of(row, row + w, [](float v) { return v == 0.0f; })) {
            std::fill(result, result + w, 0.0f);
            continue;
        }
        float sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < w) ? row[i] : 0;
        for (int i = 0; i < w; ++i) {
            result[i] = sum / (2 * radius + 1);
            const int leaving = i - radius;
            const int entering = i + radius + 1;
            sum += (entering < w ? row[entering] : 0) - (leaving >= 0 ? row[leaving] : 0);
        }
    }
}

// The same pass down columns, done a row at a time with one running sum per column: every
// column sees the same additions in the same order as a walk down it, at memory speed. The walk
// starts at row `start`, given that every row up to `start` + radius is zero: the sums stand at
// exactly zero there, and the rows above it come out zero.
void boxColumns(const float* in, float* out, float* sums, int w, int h, int start) {
    constexpr int radius = shadowBoxRadius;
    const auto row = [&](int y) { return in + static_cast<std::size_t>(y) * w; };
    const int whole = w - w % lanes;
    std::fill(sums, sums + w, 0.0f);
    std::fill(out, out + static_cast<std::size_t>(start) * w, 0.0f);
    for (int i = std::max(0, start - radius); i <= std::min(start + radius, h - 1); ++i) {
        const float* r = row(i);
        for (int x = 0; x < whole; x += lanes)
            store(sums + x, load(sums + x) + load(r + x));
        for (int x = whole; x < w; ++x)
            sums[x] += r[x];
    }
    constexpr float count = 2 * radius + 1;
    const Floats counts = {count, count, count, count};
    const Floats zeros = {0, 0, 0, 0};
    for (int i = start; i < h; ++i) {
        float* result = out + static_cast<std::size_t>(i) * w;
        const int leaving = i - radius;
        const int entering = i + radius + 1;
        const float* enteringRow = entering < h ? row(entering) : nullptr;
        const float* leavingRow = leaving >= 0 ? row(leaving) : nullptr;
        for (int x = 0; x < whole; x += lanes) {
            const Floats sum = load(sums + x);
            store(result + x, sum / counts);
            const Floats add = enteringRow ? load(enteringRow + x) : zeros;
            const Floats take = leavingRow ? load(leavingRow + x) : zeros;
            store(sums + x, sum + (add - take));
        }
        for (int x = whole; x < w; ++x) {
            result[x] = sums[x] / count;
            sums[x] += (enteringRow ? enteringRow[x] : 0.0f) - (leavingRow ? leavingRow[x] : 0.0f);
        }
    }
}

// Working planes kept per thread: fresh 8 MB buffers for every slide cost more in page faults
// than the blur itself.
struct ShadowPlanes {
    std::vector<float> alpha;
    std::vector<float> scratch;
    std::vector<float> sums;
};

ShadowPlanes& shadowPlanes() {
    thread_local ShadowPlanes planes;
    return planes;
}

// Writes the shadow of `layer` into every pixel of `out`, a premultiplied image of its size.
void writeShadow(const QImage& layer, QImage& out) {
    const int w = layer.width();
    const int h = layer.height();
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    ShadowPlanes& planes = shadowPlanes();
    for (std::vector<float>* plane : {&planes.alpha, &planes.scratch})
        if (plane->size() < count)
            plane->resize(count);
    if (planes.sums.size() < static_cast<std::size_t>(w))
        planes.sums.resize(static_cast<std::size_t>(w));
    float* alpha = planes.alpha.data();
    float* scratch = planes.scratch.data();
    int firstInk = h;
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        float* into = alpha + static_cast<std::size_t>(y) * w;
        int any = 0;
        for (int x = 0; x < w; ++x) {
            const int a = qAlpha(row[x]);
            any |= a;
            into[x] = a / 255.0f;
        }
        if (any != 0 && firstInk == h)
            firstInk = y;
    }
    // Three box blurs approximate a Gaussian of radius 14 (sigma about 7). Text rarely starts
    // near the top: each pass spreads the ink up by its radius, and above that every value is
    // zero, so the passes start there.
    for (int i = 0; i < 3; ++i) {
        const int inked = std::max(0, firstInk - i * shadowBoxRadius);
        boxRows(alpha, scratch, w, h, inked);
        boxColumns(scratch, alpha, planes.sums.data(), w, h, std::max(0, inked - shadowBoxRadius - 1));
        QRVNSupport::SerialQueue::advanced();
    }
    for (int y = 0; y < std::min(3, h); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(out.scanLine(y)), w, QRgb(0));
    for (int y = 3; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        const float* from = alpha + static_cast<std::size_t>(y - 3) * w;
        for (int x = 0; x < w; ++x) {
            // Half away from zero, as lround: the float plus one half is exact in a double.
            const int a = static_cast<int>(static_cast<double>(0.85f * 255 * from[x]) + 0.5);
            row[x] = static_cast<QRgb>(std::clamp(a, 0, 255)) << 24;
        }
    }
}

// Rows of `image` with any pixel that is not fully transparent, as [first, last]; first > last
// when there are none.
std::pair<int, int> inkRows(const QImage& image) {
    const auto empty = [&](int y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        return std::all_of(row, row + image.width(), [](QRgb pixel) { return qAlpha(pixel) == 0; });
    };
    int first = 0;
    while (first < image.height() && empty(first))
        ++first;
    int last = image.height() - 1;
    while (last >= first && empty(last))
        --last;
    return {first, last};
}

void drawClearText(QImage& layer, const std::vector<TextBox>& boxes) {
    layer.fill(Qt::transparent);
    QPainter text(&layer);
    text.setRenderHint(QPainter::Antialiasing, true);
    text.setRenderHint(QPainter::TextAntialiasing, true);
    text.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const TextBox& box : boxes) {
        paint(text, layOut(box), Qt::white);
        QRVNSupport::SerialQueue::advanced();
    }
}

} // namespace

QImage clearText(const MadeSlide& slide) {
    QImage layer(width, height, QImage::Format_ARGB32_Premultiplied);
    if (!layer.isNull())
        drawClearText(layer, slide.effectiveBoxes());
    return layer;
}

QImage shadowOf(const QImage& layer) {
    if (layer.isNull())
        return QImage();
    QImage shadow(layer.size(), QImage::Format_ARGB32_Premultiplied);
    if (!shadow.isNull())
        writeShadow(layer, shadow);
    return shadow;
}

namespace {

bool hasText(const std::vector<TextBox>& boxes) {
    return std::any_of(boxes.begin(), boxes.end(), [](const TextBox& box) { return !box.text.empty(); });
}

namespace fs = std::filesystem;

// A page file, opened as a regular file (so a FIFO holds nothing), that ends with a PNG's closing
// chunk: one cut short, or left empty or zeroed by a crash before the system wrote it out, does
// not. Each call is a step; the file is closed here.
bool isWholePage(int fd) {
    static constexpr unsigned char closing[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    if (fd < 0)
        return false;
    struct stat status {};
    unsigned char tail[sizeof closing] = {};
    const bool whole =
        QRVNSupport::stepped([&] { return ::fstat(fd, &status); }) == 0 && S_ISREG(status.st_mode) &&
        status.st_size > static_cast<off_t>(sizeof closing) &&
        QRVNSupport::stepped([&] { return ::pread(fd, tail, sizeof tail, status.st_size - static_cast<off_t>(sizeof tail)); }) ==
            static_cast<ssize_t>(sizeof tail) &&
        std::memcmp(tail, closing, sizeof tail) == 0;
    QRVNSupport::stepped([&] { return ::close(fd); });
    return whole;
}

bool isInside(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

std::optional<QImage> backgroundImage(const MadeSlide& slide, const QRVNLiveModel::ShowPackage& package,
                                      const std::vector<QRVNLiveModel::MediaItem>& library) {
    if (!slide.imageID)
        return std::nullopt;
    for (const QRVNLiveModel::MediaItem& candidate : library) {
        if (candidate.id != *slide.imageID)
            continue;
        // A path that leaves the package counts as missing and is never read.
        const std::optional<fs::path> file = package.resolvedMediaPath(candidate.fileName);
        if (!file)
            return std::nullopt;
        QImage image = PictureFile::read(*file); // a FIFO or device is refused, never read
        if (image.isNull())
            return std::nullopt;
        return image;
    }
    return std::nullopt;
}

} // namespace

const std::vector<std::optional<std::string>>& fonts() {
    static const std::vector<std::optional<std::string>> choices{
        std::nullopt, "New York",  "SF Round", "SF Mono", "Helvetica Neue", "Avenir Next",
        "Futura",     "Gill Sans", "Georgia",  "Didot",   "Baskerville"};
    return choices;
}

std::string pageName(const QRVNSupport::UUID& deckID, const MadeSlide& slide) {
    return "Slides/" + deckID.string() + "/" + QRVNLiveModel::sha256Hex("slide-v2" + slideBytes(slide)) + ".png";
}

bool usesLightText(const MadeSlide& slide) {
    if (slide.imageID)
        return true;
    const QColor color = colorOf(slide.color);
    const double luminance = 0.2126 * color.redF() + 0.7152 * color.greenF() + 0.0722 * color.blueF();
    return luminance < 0.55;
}

QFont font(const std::optional<std::string>& name, double size, bool bold) {
    return FontAliases::font(name ? std::optional<QString>(QString::fromStdString(*name)) : std::nullopt,
                             size, bold);
}

QRVNLiveModel::MediaItem withPageNames(const QRVNLiveModel::MediaItem& item) {
    if (!item.deck || !item.deck->made)
        return item;
    QRVNLiveModel::MediaItem result = item;
    QRVNLiveModel::DeckInfo& deck = *result.deck;
    std::vector<std::string> pages;
    std::vector<std::string> notes;
    std::vector<QRVNLiveModel::DeckGroup> groups;
    const std::vector<MadeSlide>& made = *deck.made;
    for (std::size_t index = 0; index < made.size(); ++index) {
        const MadeSlide& slide = made[index];
        // An imported page stands for itself: never checked or drawn.
        pages.push_back(slide.importedPage ? *slide.importedPage : pageName(item.id, slide));
        notes.push_back(slide.notes);
        for (const std::string& section : slide.effectiveSectionNames())
            groups.emplace_back(section, static_cast<std::int64_t>(index));
    }
    deck.pages = std::move(pages);
    deck.notes = std::move(notes);
    deck.groups = std::move(groups);
    return result;
}

QRVNLiveModel::MediaItem update(const QRVNLiveModel::MediaItem& item,
                                const QRVNLiveModel::ShowPackage& package,
                                const std::vector<QRVNLiveModel::MediaItem>& library,
                                const std::function<void()>& slideDone) {
    if (!item.deck || !item.deck->made)
        return item;
    for (const MadeSlide& slide : *item.deck->made) {
        if (slide.importedPage)
            continue;
        const std::string name = pageName(item.id, slide);
        // Opened through the walk to it from the package folder, so its path isn't looked up again.
        const int file = package.openMediaFile(name);
        // Content-addressed: a whole file already holds this very slide. Pages reach the disk in
        // the system's time, so one cut short by a crash is drawn again like a missing one.
        // Each read, drawing and write is a step of the worker (and each box and shadow pass
        // within a drawing): whoever waits for a long deck sees it move, where a read that never
        // returns takes no step.
        if (!isWholePage(file)) {
            const std::optional<QImage> background = backgroundImage(slide, package, library);
            QRVNSupport::SerialQueue::advanced();
            const std::optional<QImage> page = render(slide, background);
            QRVNSupport::SerialQueue::advanced();
            const std::optional<QByteArray> bytes = page ? png(*page) : std::nullopt;
            if (!bytes)
                throw SlideMakerError("The slide could not be drawn.");
            QRVNSupport::SerialQueue::advanced();
            // A page is drawn again from its slide whenever it is found missing or short, so it
            // costs the disk no flush of its own: a song on a slow stick costs a few, not two a page.
            package.writeMedia(std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())),
                               name, QRVNSupport::Durability::remade);
        }
        QRVNSupport::SerialQueue::advanced();
        if (slideDone)
            slideDone();
    }
    return withPageNames(item);
}

int prunePages(const QRVNLiveModel::ShowPackage& package,
               const std::vector<QRVNLiveModel::MediaItem>& library, const std::function<bool()>& stop,
               const QRVNSupport::FolderTree* files) {
    using Kind = QRVNSupport::FolderTree::Kind;
    const auto stopped = [&] { return stop && stop(); };
    std::error_code error;
    fs::path packageFolder = fs::absolute(package.url, error);
    if (!packageFolder.has_filename())
        packageFolder = packageFolder.parent_path();
    const std::string mediaName(QRVNLiveModel::ShowPackage::mediaFolderName);
    const std::array<std::string, 2> folders{mediaName + "/Slides", mediaName + "/made"};
    // The page folders are looked at once, each folder listed by its descriptor, unless the open
    // that reads the show looked at the whole package already.
    std::optional<QRVNSupport::FolderTree> own;
    if (!files) {
        own = QRVNSupport::FolderTree::walk(
            packageFolder,
            [&](const std::string& relative) {
                return relative == mediaName || std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
                           return relative == folder || relative.starts_with(folder + "/");
                       });
            },
            stop);
        files = &*own;
    }
    // A linked Media may lead anywhere: nothing below it is deleted.
    if (files->stopped() || stopped() || files->kind(mediaName) != Kind::folder || !files->listed(mediaName))
        return 0;
    const auto below = [&](const std::string& folder, auto&& each) {
        const std::string prefix = folder + "/";
        const auto& entries = files->entries();
        for (auto it = entries.lower_bound(prefix); it != entries.end() && it->first.starts_with(prefix); ++it)
            each(it->first, it->second);
    };
    // The page files on disk (relative to Media), and whether any link lies among them. A folder
    // that is a link is never entered: it may lead out of the package.
    std::vector<std::string> candidates;
    bool linked = false;
    for (const std::string& folder : folders) {
        if (files->kind(folder) != Kind::folder)
            continue;
        below(folder, [&](const std::string& relative, Kind kind) {
            linked = linked || kind == Kind::link;
            if (kind == Kind::file && relative.ends_with(".png"))
                candidates.push_back(relative.substr(mediaName.size() + 1));
        });
    }
    if (candidates.empty())
        return 0;
    // Both sides as names relative to Media, with links inside Media resolved, so that any
    // spelling of the package's path keeps exactly the listed pages. Without a link among the page
    // files, a plain name below Slides or made is its own resolution, and costs no file lookups.
    const auto plainPageName = [&](const std::string& page) {
        if (linked)
            return false;
        const std::string_view name(page);
        if (!name.starts_with("Slides/") && !name.starts_with("made/"))
            return false;
        for (std::size_t start = 0;;) {
            const std::size_t slash = name.find('/', start);
            const std::string_view part =
                name.substr(start, slash == std::string_view::npos ? slash : slash - start);
            if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos)
                return false;
            if (slash == std::string_view::npos)
                return true;
            start = slash + 1;
        }
    };
    // Media's real path, found only when a page's name has to be resolved.
    std::optional<fs::path> realMedia;
    std::set<std::string> kept;
    for (const QRVNLiveModel::MediaItem& item : library) {
        if (!item.deck || !item.deck->made)
            continue;
        for (const std::string& page : item.deck->pages) {
            if (plainPageName(page)) {
                kept.insert(page);
                continue;
            }
            if (!realMedia) {
                // The package folder itself may be reached through links; Media is a real folder
                // inside it.
                realMedia = QRVNSupport::realPath(packageFolder, error) / mediaName;
                if (error)
                    return 0;
            }
            const std::optional<fs::path> file = package.resolvedMediaPath(page);
            if (!file)
                continue;
            std::error_code realError;
            const fs::path real = QRVNSupport::realPath(fs::absolute(*file, realError), realError);
            if (!realError && isInside(real, *realMedia))
                kept.insert(real.lexically_relative(*realMedia).generic_string());
        }
    }
    if (stopped())
        return 0;
    const fs::path media = packageFolder / mediaName;
    int removed = 0;
    std::set<std::string> gone; // relative to the package
    for (const std::string& page : candidates) {
        if (kept.count(page))
            continue;
        if (stopped())
            return removed;
        std::error_code removeError;
        if (QRVNSupport::stepped([&] { return fs::remove(media / page, removeError); }) && !removeError) {
            ++removed;
            gone.insert(mediaName + "/" + page);
        }
    }
    // The folders the removed pages leave empty, and Slides and made when nothing is left in them.
    const auto emptied = [&](const std::string& folder) {
        if (!files->listed(folder))
            return false;
        bool empty = true;
        below(folder, [&](const std::string& relative, Kind) {
            empty = empty && std::any_of(gone.begin(), gone.end(), [&](const std::string& removed) {
                        return relative == removed || relative.starts_with(removed + "/");
                    });
        });
        return empty;
    };
    for (const std::string& folder : folders) {
        if (files->kind(folder) != Kind::folder)
            continue;
        std::vector<std::string> subfolders;
        below(folder, [&](const std::string& relative, Kind kind) {
            if (kind == Kind::folder && relative.find('/', folder.size() + 1) == std::string::npos)
                subfolders.push_back(relative);
        });
        for (const std::string& subfolder : subfolders) {
            if (stopped())
                return removed;
            std::error_code removeError;
            if (emptied(subfolder) &&
                QRVNSupport::stepped([&] { return fs::remove(packageFolder / subfolder, removeError); }) &&
                !removeError)
                gone.insert(subfolder);
        }
        std::error_code removeError;
        if (emptied(folder))
            QRVNSupport::stepped([&] { return fs::remove(packageFolder / folder, removeError); });
    }
    return removed;
}

std::optional<QByteArray> png(const QImage& image) {
    return PagePNG::encode(image);
}

QRectF fill(const QSizeF& image) {
    if (!(image.width() > 0) || !(image.height() > 0))
        return QRectF(0, 0, width, height);
    const double scale = std::max(width / image.width(), height / image.height());
    const QSizeF scaled(image.width() * scale, image.height() * scale);
    return QRectF((width - scaled.width()) * 0.5, (height - scaled.height()) * 0.5, scaled.width(),
                  scaled.height());
}

std::optional<QImage> render(const MadeSlide& slide, const std::optional<QImage>& background) {
    const bool isClear = slide.isClear.value_or(false);
    const std::vector<TextBox> boxes = slide.effectiveBoxes();

    if (isClear) {
        // The text is drawn on a layer kept per thread, its shadow is written straight into the
        // page (a shadow over transparency is the shadow itself), and the text is laid over it
        // only where it has ink, in bands Qt blends on this thread.
        thread_local QImage textLayer;
        if (textLayer.size() != QSize(width, height))
            textLayer = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
        // The page is kept per thread too and drawn into again once whoever took the last one
        // has let it go: a fresh 8 MB page costs its page faults on every slide. Every pixel of
        // it is written anew.
        thread_local QImage page;
        if (page.size() != QSize(width, height) || !page.isDetached())
            page = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
        if (textLayer.isNull() || page.isNull())
            return std::nullopt;
        drawClearText(textLayer, boxes);
        writeShadow(textLayer, page);
        const auto [first, last] = inkRows(textLayer);
        QPainter painter(&page);
        constexpr int bandRows = 64;
        for (int top = first; top <= last; top += bandRows)
            painter.drawImage(QPoint(0, top), textLayer,
                              QRect(0, top, width, std::min(bandRows, last + 1 - top)));
        painter.end();
        return page;
    }

    PictureCanvas canvas(QSize(width, height), PictureCanvas::Alpha::opaque);
    if (!canvas.isValid())
        return std::nullopt;
    canvas.painter().fillRect(QRectF(0, 0, width, height), colorOf(slide.color));
    if (background && !background->isNull()) {
        canvas.painter().drawImage(fill(background->size()), *background);
        if (hasText(boxes))
            canvas.painter().fillRect(QRectF(0, 0, width, height), QColor::fromRgbF(0, 0, 0, 0.38f));
    }
    QRVNSupport::SerialQueue::advanced();
    const QColor ink = usesLightText(slide) ? QColor(Qt::white) : grey(0.07);
    for (const TextBox& box : boxes) {
        paint(canvas.painter(), layOut(box), ink);
        QRVNSupport::SerialQueue::advanced();
    }
    return canvas.finish();
}

} // namespace QRVNShowStage::SlideMaker
