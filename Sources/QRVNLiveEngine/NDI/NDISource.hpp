#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace QRVNLiveEngine {

// One NDI source on the network, as the runtime names it.
struct NDISource {
    QString name;
    std::optional<QString> url; // never empty when present

    NDISource() = default;
    NDISource(QString name, std::optional<QString> url);

    // The name, or the URL when the name is empty, or "".
    QString id() const;

    QJsonObject toJSON() const;
    // Absent when "name" is missing or not text.
    static std::optional<NDISource> fromJSON(const QJsonObject& object);

    friend bool operator==(const NDISource&, const NDISource&) = default;
};

size_t qHash(const NDISource& source, size_t seed = 0) noexcept;

} // namespace QRVNLiveEngine

template <>
struct std::hash<QRVNLiveEngine::NDISource> {
    size_t operator()(const QRVNLiveEngine::NDISource& source) const noexcept { return QRVNLiveEngine::qHash(source); }
};
