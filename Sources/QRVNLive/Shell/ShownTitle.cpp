#include "QRVNLive/Shell/ShownTitle.hpp"

#include "QRVNSupport/UnicodeText.hpp"

namespace QRVNLive {

QString titleBeginning(const std::string& title) {
    const std::string_view beginning = QRVNSupport::Unicode::leadingCharacters(title, shownTitleBytes);
    QString text = QString::fromUtf8(beginning.data(), qsizetype(beginning.size()));
    if (beginning.size() < title.size()) {
        text += QChar(0x2026);
    }
    return text;
}

} // namespace QRVNLive
