/*
 * Writes one cue action as a flat keyed object and reads it back, leaving the nested parts to
 * their own types. Reading gathers the values in locals and builds the action at the end, so the
 * first faulty key ends the read before an action exists.
 */
#include "QRVNShowCore/Actions/ShowAction.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

void ShowAction::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("cueID", cueID);
    object.encode("title", title);
    object.encode("order", order);
    object.encode("isEnabled", isEnabled);
    object.encode("notes", notes);
    object.encode("timing", timing);
    object.encode("target", target);
    object.encode("concurrencyPolicy", concurrencyPolicy);
    object.encode("failurePolicy", failurePolicy);
    object.encode("payload", payload);
}

ShowAction ShowAction::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    auto id = object.decode<QRVNSupport::UUID>("id");
    auto cueID = object.decode<QRVNSupport::UUID>("cueID");
    auto title = object.decode<std::string>("title");
    auto order = object.decode<SortRank>("order");
    // Required here although the struct gives the member a default; that default serves actions
    // built in code.
    const bool isEnabled = object.decode<bool>("isEnabled");
    auto notes = object.decode<std::string>("notes");
    auto timing = object.decode<CueTiming>("timing", CueTiming::standard());
    auto target = object.decode<ActionTarget>("target", ActionTarget::none());
    const auto concurrencyPolicy =
        object.decode<ActionConcurrencyPolicy>("concurrencyPolicy", ActionConcurrencyPolicy::allowMultipleInstances);
    auto failurePolicy =
        object.decode<ShowFailurePolicy>("failurePolicy", ShowFailurePolicy::holdOnRequiredFailure());
    auto payload = object.decode<ActionPayload>("payload");
    // Aggregate initialization goes by position, so this list must follow the member order in the
    // struct. id and cueID share a type, as do title and notes, so swapping either pair would
    // still compile and silently mix up the values.
    return ShowAction{std::move(id),     std::move(cueID),  std::move(title),  std::move(order),
                      isEnabled,         std::move(notes),  std::move(timing), std::move(target),
                      concurrencyPolicy, std::move(failurePolicy), std::move(payload)};
}

} // namespace QRVNShowCore
