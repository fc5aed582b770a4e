/*
 * Moves the whole show, its sections and its cue groups to and from JSON. Show::readJSON() asks
 * the reader for nested types such as Section and MediaItem, so one call covers the tree from the
 * show down to its cues. Fields are assigned to default objects without comparing them with each
 * other. A new field needs a line in both readJSON and writeJSON, or it is lost on the next load
 * and save.
 */
#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

namespace QRVNLiveModel {

Section Section::readJSON(const ShowJSONReader& in) {
    Section section;
    section.id = in.required<QRVNSupport::UUID>("id");
    section.title = in.required<std::string>("title");
    // Both planned values are optional and independent: a section may have a start without a
    // length, or the reverse.
    section.plannedStart = in.optional<std::int64_t>("plannedStart");
    section.plannedMinutes = in.optional<std::int64_t>("plannedMinutes");
    section.cues = in.required<QRVNSupport::SharedList<Cue>>("cues");
    return section;
}

void Section::writeJSON(ShowJSONWriter& out) const {
    out.put("id", id);
    out.put("title", title);
    out.putOptional("plannedStart", plannedStart);
    out.putOptional("plannedMinutes", plannedMinutes);
    out.put("cues", cues);
}

CueGroup CueGroup::readJSON(const ShowJSONReader& in) {
    CueGroup group;
    group.id = in.required<QRVNSupport::UUID>("id");
    group.name = in.required<std::string>("name");
    // A group refers to cues by identity and holds no copies. Nothing here checks that a listed
    // cue exists in a section.
    group.cueIDs = in.required<std::vector<QRVNSupport::UUID>>("cueIDs");
    group.repeats = in.required<bool>("repeats");
    return group;
}

void CueGroup::writeJSON(ShowJSONWriter& out) const {
    out.put("id", id);
    out.put("name", name);
    out.put("cueIDs", cueIDs);
    out.put("repeats", repeats);
}

// formatVersion and slideDissolve are not parameters, so a show built this way keeps their
// defaults until they are set directly.
Show::Show(QRVNSupport::UUID id, std::string title, std::string subtitle, std::vector<Section> sections,
           std::vector<MediaItem> library, OutputSetup outputs, AudioSetup audio, HoldingScreen holding,
           std::optional<std::vector<CueGroup>> cueGroups)
    : id(id), title(std::move(title)), subtitle(std::move(subtitle)), sections(std::move(sections)),
      library(std::move(library)), outputs(std::move(outputs)), audio(std::move(audio)),
      holding(std::move(holding)), cueGroups(std::move(cueGroups)) {}

Show Show::readJSON(const ShowJSONReader& in) {
    Show show;
    // Stored as read, with no comparison here, and written back unchanged by writeJSON().
    show.formatVersion = in.required<std::int64_t>("formatVersion");
    show.id = in.required<QRVNSupport::UUID>("id");
    show.title = in.required<std::string>("title");
    show.subtitle = in.required<std::string>("subtitle");
    show.sections = in.required<QRVNSupport::SharedList<Section>>("sections");
    show.library = in.required<QRVNSupport::SharedList<MediaItem>>("library");
    show.outputs = in.required<OutputSetup>("outputs");
    show.audio = in.required<AudioSetup>("audio");
    show.holding = in.required<HoldingScreen>("holding");
    show.slideDissolve = in.optional<double>("slideDissolve");
    // An absent list and an empty list are different values of this optional, so code that uses it
    // has to handle both.
    show.cueGroups = in.optional<std::vector<CueGroup>>("cueGroups");
    return show;
}

void Show::writeJSON(ShowJSONWriter& out) const {
    out.put("formatVersion", formatVersion);
    out.put("id", id);
    // The title is kept in a wrapper type, so its text is taken out before writing; the subtitle
    // goes in directly.
    out.put("title", title.str());
    out.put("subtitle", subtitle);
    out.put("sections", sections);
    out.put("library", library);
    out.put("outputs", outputs);
    out.put("audio", audio);
    out.put("holding", holding);
    out.putOptional("slideDissolve", slideDissolve);
    out.putOptional("cueGroups", cueGroups);
}

} // namespace QRVNLiveModel
