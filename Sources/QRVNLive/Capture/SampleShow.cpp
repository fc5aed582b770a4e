/*
 * Builds a complete demonstration show in a new package in the temporary folder, with its slides,
 * logo and sound generated in code. The package is created around a placeholder show first,
 * because media can be written only once it exists; the items come next, then the cues that refer
 * to them by id, and the finished show is saved last. Only a package that can't be created makes
 * the whole build fail. A piece of media that fails leaves the rest to carry on. The sound and
 * slide generators can also be called alone.
 */
#include "QRVNLive/Capture/SampleShow.hpp"

#include "QRVNShowStage/FontAliases.hpp"
#include "QRVNShowStage/SlideMaker.hpp"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace QRVNLive::Snapshot {

using namespace QRVNLiveModel;
using QRVNSupport::UUID;

namespace {

// Fills in what the sample cues share: a new id, no notes, and none of the optional settings. A
// cue waits for the operator unless `follow` says otherwise.
Cue makeCue(std::string name, CueKind kind, Follow follow = Follow::manual) {
    return Cue(UUID::random(), std::move(name), "", std::move(kind), follow, 0, true, std::nullopt, std::nullopt,
               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

MediaItem makeItem(MediaKind kind, std::string name, std::string fileName, std::optional<double> duration,
                   std::optional<DeckInfo> deck = std::nullopt) {
    return MediaItem(UUID::random(), kind, std::move(name), std::move(fileName), duration, std::nullopt,
                     std::nullopt, std::move(deck), std::nullopt, std::nullopt);
}

// The random id gives every run its own package, so an earlier one left in the temporary folder is
// not reused.
std::filesystem::path packagePlace() {
    return std::filesystem::path(QDir::tempPath().toStdString()) /
           ("qrvn-snapshot-" + UUID::random().string() + ".quorvane");
}

// Stands in while the media is being made. The finished show has an id of its own and takes this
// one's place when it is saved.
Show placeholderShow() {
    return Show(UUID::random(), "Sample", "", {}, {}, OutputSetup(), AudioSetup(std::nullopt, std::nullopt, 1),
                HoldingScreen(), std::nullopt);
}

// Page 7 becomes "Deck/page-007.png". The padding keeps the names in page order when sorted as
// text, up to page 999.
std::string pageName(std::int64_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "Deck/page-%03lld.png", static_cast<long long>(number));
    return name;
}

QColor rgb(double red, double green, double blue) { return QColor::fromRgbF(red, green, blue); }

// The canvas is drawn in y-up points with the origin at the lower left; Qt's is y-down.
constexpr double canvasHeight = 1080;
// A height of 880 above the lower edge becomes 200 below the upper one. For a rectangle, pass its
// top edge: bottom plus height.
double fromBottom(double y) { return canvasHeight - y; }

// FFmpeg writes the CAF into memory: the muxer seeks back to fill in the data chunk's size.
struct MemoryOutput {
    QByteArray bytes;
    // Where the next write lands. It differs from the end of `bytes` after the muxer has sought
    // back.
    qint64 position = 0;

    static int write(void* opaque, std::uint8_t* data, int size) {
        auto& out = *static_cast<MemoryOutput*>(opaque);
        // Bytes are overwritten in place and the array grows only past its end. With 100 bytes
        // held, writing 8 at position 4 leaves 100, while writing 8 at position 96 makes 104.
        const qint64 end = out.position + size;
        if (end > out.bytes.size()) {
            out.bytes.resize(end);
        }
        std::memcpy(out.bytes.data() + out.position, data, static_cast<std::size_t>(size));
        out.position = end;
        return size;
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto& out = *static_cast<MemoryOutput*>(opaque);
        // The force flag may be combined with the other values, so it is masked off before the
        // comparison. A size query answers without moving the position.
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return out.bytes.size();
        case SEEK_SET: break;
        case SEEK_CUR: offset += out.position; break;
        case SEEK_END: offset += out.bytes.size(); break;
        default: return -1;
        }
        // A target before the start is refused and the position stays as it was.
        if (offset < 0) {
            return -1;
        }
        out.position = offset;
        return offset;
    }
};

} // namespace

// Computes one sample from its frame number alone, so packets can be filled in pieces without a
// seam. The tone is a 330 Hz sine, faint for the first second, then swelling to 0.8 over 1.5 s,
// holding until 4.5 s and fading out by 6 s. At 1.75 s `rise` is 0.5 and `fall` is 1, so the
// envelope is 0.4; at 5.25 s the two swap and it is 0.4 again.
float stingSample(std::int64_t frame) {
    const double t = static_cast<double>(frame) / stingRate;
    double envelope = 0.04;
    if (t >= 1) {
        const double rise = std::min((t - 1) / 1.5, 1.0);
        const double fall = std::min(std::max(1 - (t - 4.5) / 1.5, 0.0), 1.0);
        envelope = 0.8 * rise * fall;
    }
    // Swings between 0.2 and 1, so it only lowers the envelope and the sample stays within 0.8
    // either way.
    const double tremolo = 0.6 + 0.4 * std::sin(7 * t);
    return static_cast<float>(std::sin(2 * std::numbers::pi * 330 * t) * envelope * tremolo);
}

// Returns the whole file as bytes, or none if any stage fails. Nothing partly written is handed
// out.
std::optional<QByteArray> stingCAF() {
    const AVOutputFormat* format = av_guess_format("caf", nullptr, nullptr);
    if (!format) {
        return std::nullopt;
    }
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, format, nullptr, nullptr) < 0 || !context) {
        return std::nullopt;
    }
    MemoryOutput out;
    constexpr int bufferSize = 64 * 1024;
    // FFmpeg requires this buffer to come from its own allocator, as it may free or replace it.
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    AVIOContext* io = buffer ? avio_alloc_context(buffer, bufferSize, 1, &out, nullptr, &MemoryOutput::write,
                                                  &MemoryOutput::seek)
                             : nullptr;
    bool written = false;
    if (io) {
        context->pb = io;
        // Marks the output as the caller's, so freeing the format context leaves `io` to be
        // released below.
        context->flags |= AVFMT_FLAG_CUSTOM_IO;
        AVStream* stream = avformat_new_stream(context, nullptr);
        if (stream) {
            // One channel of 32-bit floats makes 4 bytes a frame. `block_align`, the packet size
            // below and the float pointer all rely on that figure and must change together.
            stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
            stream->codecpar->codec_id = AV_CODEC_ID_PCM_F32LE;
            stream->codecpar->sample_rate = stingRate;
            stream->codecpar->format = AV_SAMPLE_FMT_FLT;
            av_channel_layout_default(&stream->codecpar->ch_layout, 1);
            stream->codecpar->bits_per_coded_sample = 32;
            stream->codecpar->block_align = 4;
            // One tick is one frame, which is why the packets can use frame numbers as their
            // timestamps.
            stream->time_base = AVRational{1, stingRate};
            if (avformat_write_header(context, nullptr) >= 0) {
                written = true;
                // One packet per 4,410 frames (0.2 s), as an encoder of raw samples would hand them.
                constexpr std::int64_t chunk = 4410;
                for (std::int64_t first = 0; written && first < stingFrames; first += chunk) {
                    // The last packet takes what is left: 10,000 frames would go out as 4,410,
                    // 4,410 and 1,180.
                    const std::int64_t count = std::min(chunk, stingFrames - first);
                    AVPacket* packet = av_packet_alloc();
                    if (!packet || av_new_packet(packet, static_cast<int>(count * 4)) < 0) {
                        av_packet_free(&packet);
                        written = false;
                        break;
                    }
                    auto* samples = reinterpret_cast<float*>(packet->data);
                    for (std::int64_t i = 0; i < count; ++i) {
                        samples[i] = stingSample(first + i);
                    }
                    packet->stream_index = stream->index;
                    packet->pts = packet->dts = first;
                    packet->duration = count;
                    // `av_write_frame` leaves the packet with the caller, so it is freed on every
                    // pass, written or not.
                    written = av_write_frame(context, packet) >= 0;
                    av_packet_free(&packet);
                }
                // The trailer call comes first in the expression so that it runs even after a
                // packet failed, because it also releases what the header set up. It is also where
                // the sizes are filled in.
                written = av_write_trailer(context) >= 0 && written;
            }
        }
        // Pushes the last buffered bytes into `out` before the buffer goes.
        avio_flush(io);
        // Freed through `io`, since FFmpeg may have swapped the buffer for another and the pointer
        // from above could be stale.
        av_freep(&io->buffer);
        avio_context_free(&io);
    } else {
        // With no `io` to own it, the buffer is still ours. Freeing null is allowed, which covers
        // a failed allocation.
        av_free(buffer);
    }
    avformat_free_context(context);
    if (!written) {
        return std::nullopt;
    }
    return out.bytes;
}

// Draws a 1920 by 1080 slide with a title and encodes it as PNG. A `number` below 1 leaves out the
// page number, which is how the logo is made from the same drawing.
std::optional<QByteArray> slidePNG(std::string_view title, std::int64_t number) {
    QImage image(1920, 1080, QImage::Format_RGB32);
    if (image.isNull()) {
        return std::nullopt;
    }
    {
        // The inner block ends the painter before the image is encoded, so all drawing is finished
        // by then.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.fillRect(image.rect(), rgb(0.95, 0.94, 0.92));
        // The bar stands 150 above the lower edge and is 14 high, so its top is at 1080 - 164 =
        // 916.
        painter.fillRect(QRectF(140, fromBottom(150 + 14), 160, 14), rgb(0.18, 0.36, 0.92));

        using namespace QRVNShowStage::FontAliases;
        painter.setFont(systemFont(36, QFont::Bold));
        painter.setPen(rgb(1.0 / 3, 1.0 / 3, 1.0 / 3));
        painter.drawText(QPointF(140, fromBottom(880)), QStringLiteral("OSTRELLE SUMMIT 2026"));

        painter.setFont(systemFont(110, QFont::Bold));
        painter.setPen(Qt::black);
        // The title's box runs from 240 to 660 and wraps long titles inside it. The other texts
        // are placed by their baseline instead.
        painter.drawText(QRectF(140, fromBottom(420 + 420), 1640, 420), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));

        if (number >= 1) {
            painter.setFont(systemFont(32, QFont::Medium, Width::standard, Design::monospaced));
            painter.setPen(rgb(0.5, 0.5, 0.5));
            painter.drawText(QPointF(1740, fromBottom(120)), QString::number(number));
        }
    }
    return QRVNShowStage::SlideMaker::png(image);
}

// Makes the deck for the break from slide descriptions, without picture files of its own. Its page
// list starts empty and `SlideMaker::update` is given the item to work on.
MediaItem sampleMadeSlides(const ShowPackage& package) {
    const auto slide = [](MadeSlide::Layout layout, std::string title, std::string text, std::int64_t color,
                          std::string notes) {
        return MadeSlide(UUID::random(), layout, std::move(title), std::move(text), color, std::nullopt,
                         std::move(notes), std::nullopt, false, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt);
    };
    std::vector<MadeSlide> made{
        slide(MadeSlide::Layout::title, "We're back in 10", "Ostrelle Summit 2026", 0x0B1633,
              "Bring the room back gently."),
        slide(MadeSlide::Layout::titleAndText, "This afternoon",
              "Panel: scaling field teams\nDemo: " + std::string(sampleProduct) + " live\nClosing remarks", 0xF2F0EA,
              ""),
        slide(MadeSlide::Layout::solid, "", "", 0xD7261C, ""),
    };
    auto item = makeItem(MediaKind::deck, "Break slides", "made", std::nullopt,
                         DeckInfo({}, {}, {}, "Quorvane", std::move(made), std::nullopt, std::nullopt));
    try {
        return QRVNShowStage::SlideMaker::update(item, package, {});
    } catch (...) {
        // The deck is still returned, so the break's slides cue has an item to point at.
        return item;
    }
}

MediaItem sampleSting(const ShowPackage& package) {
    static constexpr std::string_view name = "Audio/Applause sting.caf";
    if (const auto bytes = stingCAF()) {
        try {
            package.writeMedia(std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())), name);
        } catch (...) {
            // The item stays in the library with its file missing.
        }
    }
    // The item is made even when there were no bytes to write, with the 6 s that `stingSample` is
    // shaped for.
    return makeItem(MediaKind::audio, "Applause sting", std::string(name), 6.0);
}

std::optional<std::pair<Show, ShowPackage>> makeSampleShow() {
    // An optional, because the package is made inside the try block and used after it.
    std::optional<ShowPackage> made;
    try {
        made = ShowPackage::create(packagePlace(), placeholderShow());
    } catch (...) {
        return std::nullopt;
    }
    const ShowPackage& package = *made;

    auto breakSlides = sampleMadeSlides(package);
    auto sting = sampleSting(package);

    static constexpr std::string_view titles[] = {
        "Scaling Field Ops",          "Ines Dralow, VP Operations",       "Today",
        "Why field ops breaks at scale", "1 in 4 jobs needs a second visit", "Where the time goes",
        "A dispatcher's day",         "Three failure points",             "What customers remember",
        "Our approach",               "Route, prepare, resolve",          "Pilot: 14 regions",
    };
    std::vector<std::string> pages;
    // The bound must match the 12 titles above, which are indexed from 0 while the pages count
    // from 1.
    for (std::int64_t n = 1; n <= 12; ++n) {
        const auto picture = slidePNG(titles[n - 1], n);
        if (!picture) {
            // A page that can't be drawn is left out altogether, unlike one that can't be written.
            // Later pages then move up one place, and the notes and groups, which go by position,
            // no longer line up with them.
            continue;
        }
        const auto name = pageName(n);
        try {
            package.writeMedia(std::string_view(picture->constData(), static_cast<std::size_t>(picture->size())),
                               name);
        } catch (...) {
            // The page keeps its place in the deck with its file missing.
        }
        pages.push_back(name);
    }
    // The group numbers are positions from 0: the first group covers pages 1 to 3, the second 4 to
    // 9 and the third 10 to 12. Notes are given for the first five pages only.
    auto deck = makeItem(MediaKind::deck, "Scaling Field Ops", "Scaling Field Ops.key", std::nullopt,
                         DeckInfo(std::move(pages),
                                  {"Welcome. Thank the organizers.", "Thirty seconds on who I am.", "Three parts today.",
                                   "Pause here. Ask who has lost a senior tech this year. Wait for hands, then click.",
                                   "Let the number land."},
                                  {DeckGroup("Intro", 0), DeckGroup("Problem", 3), DeckGroup("Approach", 9)},
                                  "Keynote", std::nullopt, std::nullopt, std::nullopt));

    auto logo = makeItem(MediaKind::image, "Ostrelle logo", "logo.png", std::nullopt);
    // Page number 0 keeps the corner of the logo empty. If drawing or writing fails, the item
    // stays in the library without its picture.
    if (const auto picture = slidePNG("OSTRELLE", 0)) {
        try {
            package.writeMedia(std::string_view(picture->constData(), static_cast<std::size_t>(picture->size())),
                               "logo.png");
        } catch (...) {
        }
    }

    std::string product(sampleProduct);
    std::string productFile;
    for (const char c : product) {
        // `tolower` is undefined for negative values, which a plain char can hold, hence the cast
        // to unsigned first.
        productFile.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    // The two videos are library entries only; no movie is written for them here.
    auto demo = makeItem(MediaKind::video, product + " in 90 seconds", productFile + ".mov", 90.0);
    auto sponsors = makeItem(MediaKind::video, "Sponsor loop", "sponsors.mov", 130.0);

    const std::string author(sampleSongAuthor);
    const auto video = [](const MediaItem& item, bool loops, double fadeIn) {
        return CueKind::video(VideoCue(item.id, LayerKind::media, 0, std::nullopt, loops, false, fadeIn, 0, 1,
                                       std::nullopt));
    };
    // Both countdowns share their settings and differ in length and in whether the audience sees
    // them: 1,200 s for the speaker alone, 600 s for the break, matching its "Back in 10 minutes".
    const auto countdown = [](double seconds, bool onAudience) {
        return CueKind::timer(TimerCue(TimerMode::countdown(seconds), 120, true, onAudience, std::nullopt, std::nullopt));
    };

    std::vector<Cue> doors{
        makeCue("Pre-show mix",
                CueKind::spotifyPlaylist(StreamPlaylistCue("spotify:playlist:x", "Ostrelle pre-show", true, 2, 40))),
        makeCue("Doors countdown",
                CueKind::timer(TimerCue(TimerMode::countTo(540), 120, true, true,
                                        CountdownLook(CountdownLayout::fullScreen,
                                                      CountdownBackdrop::builtIn(BuiltInBackdrop::drift), std::nullopt),
                                        std::nullopt))),
        makeCue("Sponsor loop", video(sponsors, true, 0)),
    };
    // Cues take the ids of their items here, so this has to come before the items are moved into
    // the show.
    std::vector<Cue> keynote{
        makeCue("Walk-on — Ines",
                CueKind::spotifyTrack(StreamTrackCue("spotify:track:a", "Ready Now", author, 42, 2, std::nullopt, 3, 70))),
        makeCue("Lower third — Ines Dralow",
                CueKind::graphic(GraphicCue("Ines Dralow", "VP Operations, Ostrelle", 8.0)), Follow::withPrevious),
        makeCue("Keynote deck", CueKind::slides(SlidesCue(deck.id, 0, std::nullopt))),
        makeCue("Speaker timer", countdown(1200, false)),
        makeCue("Demo video", video(demo, false, 1)),
        makeCue("Walk-off",
                CueKind::spotifyTrack(StreamTrackCue("spotify:track:b", "Brighter Days", author, 72, 2, 45.0, 3, 70)),
                Follow::afterPrevious),
    };
    std::vector<Cue> pause{
        makeCue("Back soon", CueKind::message(MessageCue("Back in 10 minutes", MessageTarget::audience, std::nullopt))),
        makeCue("Break countdown", countdown(600, true)),
        makeCue("Break slides", CueKind::slides(SlidesCue(breakSlides.id, 0, std::nullopt))),
        makeCue("Applause sting",
                CueKind::audio(AudioCue(sting.id, 1.5, std::nullopt, 0.5, 1, 1, false, AudioBus::house, std::nullopt))),
    };
    // The figures fit together: 510 + 30 is the 540 that the doors countdown runs to, and 552 + 20
    // is the 572 at which the break section begins.
    std::vector<Section> sections{
        Section(UUID::random(), "Doors", 510, 30, std::move(doors)),
        Section(UUID::random(), "Keynote — Ines Dralow", 552, 20, std::move(keynote)),
        Section(UUID::random(), "Break", 572, 13, std::move(pause)),
    };
    Show show(UUID::random(), "Ostrelle Summit 2026", "Day 1 · Main Hall", std::move(sections),
              {std::move(deck), std::move(logo), std::move(demo), std::move(sponsors), std::move(breakSlides),
               std::move(sting)},
              OutputSetup({}, std::nullopt, false), AudioSetup(std::nullopt, std::nullopt, 1),
              HoldingScreen(std::nullopt, "Ostrelle Summit", "We'll be right back"), std::nullopt);
    try {
        package.save(show);
    } catch (...) {
        // The placeholder stays in show.json; the finished show is still returned.
    }
    return std::make_pair(std::move(show), package);
}

// The view points at a literal that lasts as long as the program, so callers may keep it. The
// chorus words are given once, and the later chorus headings stand without lines of their own.
std::string_view sampleSongText() {
    static constexpr std::string_view text = "Title: Brighter Days\n"
                                             "Author: Mara Quell\n"
                                             "CCLI: 7654321\n"
                                             "\n"
                                             "[Verse 1]\n"
                                             "Morning finds the harbor lights\n"
                                             "Still burning from the night\n"
                                             "\n"
                                             "Every road that led us here\n"
                                             "Turns golden in the light\n"
                                             "\n"
                                             "[Chorus]\n"
                                             "Brighter days are coming on\n"
                                             "We sing until the dark is gone\n"
                                             "\n"
                                             "[Verse 2]\n"
                                             "Hands that held the weight of years\n"
                                             "Now open to the sky\n"
                                             "\n"
                                             "[Chorus]\n"
                                             "\n"
                                             "[Bridge]\n"
                                             "Lift it higher, higher\n"
                                             "Till the morning fills the sky\n"
                                             "\n"
                                             "[Chorus]";
    return text;
}

} // namespace QRVNLive::Snapshot
