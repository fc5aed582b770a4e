/*
 * Gives library items a readable name and moves them and their NDI sources to and from show JSON.
 * readableName() relies on isMachineName() to decide whether a name is worth showing. Reading
 * assigns the fields directly and so skips the finite check that the MediaItem constructor applies
 * to its times.
 */
#include "QRVNLiveModel/Show/MediaItem.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

namespace QRVNLiveModel {

std::string_view displayName(MediaKind kind) {
    switch (kind) {
    case MediaKind::video:
        return "Video";
    case MediaKind::image:
        return "Image";
    case MediaKind::audio:
        return "Sound";
    case MediaKind::deck:
        return "Deck";
    }
    return "Video";
}

bool MediaItem::isMachineName(std::string_view name) {
    // The length test comes first, so a UUID in a spelling of another length counts as an ordinary
    // name whatever parse() accepts.
    return name.size() == 36 && QRVNSupport::UUID::parse(name).has_value();
}

// A bare UUID on an audio item gives "Sound"; "Opening song" comes back unchanged.
std::string MediaItem::readableName(std::string_view name, MediaKind kind) {
    return isMachineName(name) ? std::string(displayName(kind)) : std::string(name);
}

NDISourceReference NDISourceReference::readJSON(const ShowJSONReader& in) {
    NDISourceReference source;
    source.name = in.required<std::string>("name");
    source.url = in.optional<std::string>("url");
    return source;
}

void NDISourceReference::writeJSON(ShowJSONWriter& out) const {
    out.put("name", name);
    out.putOptional("url", url);
}

MediaItem MediaItem::readJSON(const ShowJSONReader& in) {
    MediaItem item;
    item.id = in.required<QRVNSupport::UUID>("id");
    item.kind = in.required<MediaKind>("kind");
    item.name = in.required<std::string>("name");
    item.fileName = in.required<std::string>("fileName");
    item.duration = in.optional<double>("duration");
    item.posterSeconds = in.optional<double>("posterSeconds");
    item.bin = in.optional<std::string>("bin");
    // The optional parts are read independently of kind and of each other; no combination is
    // checked here.
    item.deck = in.optional<DeckInfo>("deck");
    item.song = in.optional<Song>("song");
    item.ndiSource = in.optional<NDISourceReference>("ndiSource");
    return item;
}

void MediaItem::writeJSON(ShowJSONWriter& out) const {
    out.put("id", id);
    out.put("kind", kind);
    out.put("name", name);
    out.put("fileName", fileName);
    out.putOptional("duration", duration);
    out.putOptional("posterSeconds", posterSeconds);
    out.putOptional("bin", bin);
    out.putOptional("deck", deck);
    out.putOptional("song", song);
    out.putOptional("ndiSource", ndiSource);
}

} // namespace QRVNLiveModel
