/*
 * Turns the leading characters of a UTF-8 text into a QString; the "…" that marks a cut comes on
 * top of the byte limit.
 */
#include "QRVNLive/Shell/ShownTitle.hpp"

#include "QRVNSupport/UnicodeText.hpp"

namespace QRVNLive {

QString textBeginning(std::string_view text, std::size_t maxBytes) {
    const std::string_view beginning = QRVNSupport::Unicode::leadingCharacters(text, maxBytes);
    QString shown = QString::fromUtf8(beginning.data(), qsizetype(beginning.size()));
    if (beginning.size() < text.size()) {
        shown += QChar(0x2026);
    }
    return shown;
}

} // namespace QRVNLive
