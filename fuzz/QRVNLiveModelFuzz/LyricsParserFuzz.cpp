// Any bytes as pasted lyrics: the parser, the editable text, the codes, the typed order and the
// lyric slides never fail, and the song they make holds together.
#include "QRVNLiveModel/Songs/Song.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

using namespace QRVNLiveModel;

namespace {

// Every rule goes through this check, which aborts so that the fuzzer keeps the input that broke
// it. One input is parsed into a song, then its sections, codes, order, slides and rewritten text
// are tested in turn against that same song.
void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16384)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first byte sets the lines per slide and also stays in the text. Its range of 0 to 9
    // passes both ends of the 1 to 8 checked below: 'A' is 65 and asks for 5, '9' is 57 and asks
    // for 7.
    const std::int64_t lines = size > 0 ? static_cast<std::int64_t>(data[0] % 10) : 2;
    Song song = Song::parsing(text, LyricLook::lowerThird, lines);

    check(song.linesPerSlide >= 1 && song.linesPerSlide <= 8);
    check(song.sungSections().size() == song.order.size());
    std::unordered_set<QRVNSupport::UUID> ids;
    for (const SongSection& section : song.sections) {
        check(ids.insert(section.id).second);
        check(!section.text.empty());
        check(!section.name.empty());
    }

    const auto codes = song.codes();
    check(codes.size() == song.sections.size());
    std::unordered_set<std::string> given;
    for (const auto& entry : codes)
        check(given.insert(entry.second).second);

    // The typed orders go to a copy, so the slide count below still rests on the parsed order.
    Song reordered = song;
    (void)reordered.setOrder(song.orderText());
    (void)reordered.setOrder(text);

    // A section sung twice adds its slides twice.
    std::size_t expectedSlides = 0;
    for (const SongSection& section : song.sungSections()) {
        for (const std::string& slide : section.slides(song.linesPerSlide)) {
            check(!slide.empty());
            ++expectedSlides;
        }
    }
    const std::vector<MadeSlide> slides = song.madeSlides();
    check(slides.size() == expectedSlides);
    for (const MadeSlide& slide : slides)
        check(!slide.hasManualLyricEdits() && Song::lyricLines(slide).size() <= 8);

    const Song again = Song::parsing(song.text(), song.look, song.linesPerSlide);
    check(again.title == song.title && again.author == song.author && again.copyright == song.copyright &&
          again.ccli == song.ccli);
    (void)song.credits();
    return 0;
}
