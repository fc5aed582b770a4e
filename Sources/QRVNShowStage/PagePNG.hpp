#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

// PNG bytes of a page, written for speed: every row "up"-filtered and deflated at level 1. A
// 1080p page costs a third of Qt's writer at its defaults for a file about a third larger; any
// PNG reader decodes it to the same pixels Qt's writer would have stored. Any thread.
namespace QRVNShowStage::PagePNG {

// No value for a null image or when the bytes cannot be made.
std::optional<QByteArray> encode(const QImage& image);

} // namespace QRVNShowStage::PagePNG
