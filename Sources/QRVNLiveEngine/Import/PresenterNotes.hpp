#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace QRVNLiveEngine {

// Presenter notes read from a deck file itself, one entry per slide that its PDF export keeps.
class PresenterNotes {
public:
    // A part larger than this, counted while inflating, counts as unreadable.
    static constexpr std::size_t partLimitBytes = std::size_t{16} << 20;

    // The notes of a .pptx package, in slide order. Hidden slides are left out, as the PDF
    // export leaves them out; a visible slide whose part, link or notes can't be read gets an
    // empty entry, so notes stay aligned with pages. A file that is not such a package gives no
    // notes. Never throws; blocks; any thread.
    static std::vector<std::string> powerPoint(const std::filesystem::path& file);
};

} // namespace QRVNLiveEngine
