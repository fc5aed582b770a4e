/*
 * A value type that identifies a source by name and optional URL, with JSON conversion and
 * hashing. The two-argument constructor turns an empty URL into none, and fromJSON() goes through
 * it, so a stored empty text is read as no URL.
 */
#include "QRVNLiveEngine/NDI/NDISource.hpp"

#include <QHashFunctions>

namespace QRVNLiveEngine {

NDISource::NDISource(QString name_, std::optional<QString> url_)
    : name(std::move(name_)), url(url_ && !url_->isEmpty() ? std::move(url_) : std::nullopt)
{
}

QString NDISource::id() const
{
    if (!name.isEmpty()) {
        return name;
    }
    return url.value_or(QString());
}

QJsonObject NDISource::toJSON() const
{
    QJsonObject object{{QStringLiteral("name"), name}};
    if (url) {
        object.insert(QStringLiteral("url"), *url);
    }
    return object;
}

std::optional<NDISource> NDISource::fromJSON(const QJsonObject& object)
{
    const QJsonValue name = object.value(QStringLiteral("name"));
    if (!name.isString()) {
        return std::nullopt;
    }
    const QJsonValue url = object.value(QStringLiteral("url"));
    // A null url counts as absent, while a number, object or other type rejects the whole record.
    if (!url.isUndefined() && !url.isNull() && !url.isString()) {
        return std::nullopt;
    }
    return NDISource(name.toString(), url.isString() ? std::optional<QString>(url.toString()) : std::nullopt);
}

size_t qHash(const NDISource& source, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, source.name);
    // Presence is hashed as well as the text, because an absent URL and an empty one compare
    // unequal.
    seed = combine(seed, source.url.has_value());
    return combine(seed, source.url.value_or(QString()));
}

} // namespace QRVNLiveEngine
