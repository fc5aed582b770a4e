#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

// PNG bytes of a page, written for speed: every row "up"-filtered and deflated at level 1, and a
// page with alpha whose every pixel is grey (white text and its black shadow) stored as grey. A 1080p song
// slide costs a fifth of Qt's writer at its defaults; any PNG reader decodes the file to the same
// pixels Qt's writer would have stored. Any thread.
namespace QRVNShowStage::PagePNG {

// No value for a null image or when the bytes cannot be made.
std::optional<QByteArray> encode(const QImage& image);

} // namespace QRVNShowStage::PagePNG
