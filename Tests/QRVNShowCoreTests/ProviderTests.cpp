/*
 * Covers the records that tie a cue to a music provider: the reference to a track, the playback
 * window, the fallback link and the audio payload that joins them by id. Windows and links have
 * rules that span two fields, and these are tested by three routes: the constructor, the mutating
 * methods and the JSON reader. All three must refuse the same input. The constructor and setters
 * throw a ProviderModelError, while the reader reports a DecodingError with the model error
 * beneath it, and the two helpers below bring either form down to a value that can be compared.
 */
#include "QRVNShowCore/Actions/ProviderAudioPayload.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"
#include "QRVNShowCore/Actions/ProviderFallbackLink.hpp"
#include "QRVNShowCore/Actions/ProviderModelError.hpp"
#include "QRVNShowCore/Actions/ProviderReference.hpp"

#include "RecordTestSupport.hpp"

#include <gtest/gtest.h>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

namespace {

const UUID referenceID = *UUID::parse("2B000000-0000-4000-8000-000000000001");
const UUID linkID = *UUID::parse("2B000000-0000-4000-8000-000000000002");
const UUID primaryCue = *UUID::parse("2B000000-0000-4000-8000-000000000003");
const UUID fallbackCue = *UUID::parse("2B000000-0000-4000-8000-000000000004");

// Takes a callable instead of a finished record, so that the throwing constructor runs inside the
// try block. Success gives nullopt. An exception of another type is not caught and fails the test
// that called it.
template <class Make> std::optional<ProviderModelError> providerError(Make make) {
    try {
        (void)make();
    } catch (const ProviderModelError& error) {
        return error;
    }
    return std::nullopt;
}

// The model error beneath a decoding error.
std::optional<ProviderModelError> underlyingProviderError(const DecodingError& error) {
    try {
        // Rethrowing lets the catch clauses sort the cause by its type. A cause of any other type
        // is swallowed and ends in nullopt, so a comparison with an expected model error then
        // fails.
        rethrowUnderlying(error);
    } catch (const ProviderModelError& underlying) {
        return underlying;
    } catch (...) {
    }
    return std::nullopt;
}

// Fills storefront, album and duration so that their removal can be tested. The artist is empty,
// which is allowed although its key is required.
ProviderReference song() {
    return ProviderReference{referenceID, MusicProvider::spotifyMetadataOnly, "4uLU6hMCjMI75M1A2tKUQC", "se",
                             ProviderMetadataSnapshot{"Walk-in", "", "Live", DurationValue(212.5)}};
}

} // namespace

TEST(ProviderReference, RoundTripRequiredAndOptionalKeys) {
    const std::string json = encodeJSON(song());
    EXPECT_EQ(
        json,
        R"({"id":"2B000000-0000-4000-8000-000000000001","provider":"spotifyMetadataOnly",)"
        R"("catalogID":"4uLU6hMCjMI75M1A2tKUQC","storefront":"se","metadataSnapshot":{"title":"Walk-in",)"
        R"("artist":"","album":"Live","duration":{"seconds":212.5}}})");
    EXPECT_EQ(roundTrip(song()), song());
    expectRequiredKeys<ProviderReference>(json, {"id", "provider", "catalogID", "metadataSnapshot"});
    expectOptionalKeys<ProviderReference>(json, {"storefront"});
    // The snapshot is nested, so its keys are tested on its own JSON, not on that of the
    // reference.
    const std::string snapshot = encodeJSON(song().metadataSnapshot);
    expectRequiredKeys<ProviderMetadataSnapshot>(snapshot, {"title", "artist"});
    expectOptionalKeys<ProviderMetadataSnapshot>(snapshot, {"album", "duration"});
    const auto bare = decodeJSON<ProviderReference>(withoutKey(json, "storefront"));
    EXPECT_EQ(encodeJSON(bare).find("storefront"), std::string::npos);
    // Only the full raw value names a case; the shorter "spotify" is refused at the key provider.
    Json provider = parseJSON(json);
    provider["provider"] = "spotify";
    expectDecodingFailure<ProviderReference>(writeJSON(provider), {dataCorrupted, "", "provider"});
}

TEST(ProviderPlaybackWindow, EndMustLieAfterStart) {
    struct Case {
        double start;
        std::optional<double> end;
        bool valid;
    };
    // The end must be strictly greater than the start: 10 to 10.001 passes, 10 to 10 and 0 to 0
    // fail. No end at all is valid and leaves the window open.
    const Case cases[] = {{10, std::nullopt, true}, {0, 0.001, true}, {10, 10.001, true},
                          {10, 10, false},          {10, 9, false},   {0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start));
        // The raw number becomes a duration only when there is one, so an open window stays
        // nullopt and does not turn into an end at 0.
        const std::optional<DurationValue> end = c.end ? std::optional(DurationValue(*c.end)) : std::nullopt;
        const auto error = providerError([&] { return ProviderPlaybackWindow(DurationValue(c.start), end); });
        if (c.valid) {
            EXPECT_FALSE(error);
        } else {
            // The error carries both bounds, so for the row 10 to 9 it must name exactly those two
            // numbers.
            EXPECT_EQ(error, ProviderModelError::invalidPlaybackWindow(c.start, c.end));
        }
        // Sends the same bounds through the reader. The end key is added only when the row has an
        // end, which makes the open window a missing key here; the null form is tested after the
        // loop.
        Json json;
        json["start"]["seconds"] = c.start;
        if (c.end) {
            json["end"]["seconds"] = *c.end;
        }
        const auto readError = decodingError<ProviderPlaybackWindow>(writeJSON(json));
        // Reader and constructor must agree row by row. If the reader let a bad window in, the
        // record would hold a state that its own constructor forbids.
        EXPECT_EQ(readError.has_value(), !c.valid);
        if (readError) {
            EXPECT_EQ(readError->kind(), dataCorrupted);
            EXPECT_EQ(readError->description(), "Provider playback end must be after start");
            // The original error must survive beneath the decoding error with its numbers, not
            // just as a sentence.
            EXPECT_EQ(underlyingProviderError(*readError),
                      ProviderModelError::invalidPlaybackWindow(c.start, c.end));
        }
    }
    // The full item starts at 0 and has no end, and the missing end is left out of the JSON
    // instead of being written as null.
    EXPECT_EQ(encodeJSON(ProviderPlaybackWindow::fullItem()), R"({"start":{"seconds":0.0}})");
    EXPECT_EQ(decodeJSON<ProviderPlaybackWindow>(R"({"start":{"seconds":0},"end":null})"),
              ProviderPlaybackWindow::fullItem());
    // The duration's own rule is reported first, with its own sentence.
    expectDecodingFailure<ProviderPlaybackWindow>(R"({"start":{"seconds":-1},"end":{"seconds":0}})",
                                                  {dataCorrupted, durationSentence, "start.seconds"});
    // Inside a payload the sentence names the window's place.
    expectDecodingFailure<ProviderAudioPayload>(
        R"({"providerReferenceID":"2B000000-0000-4000-8000-000000000001",)"
        R"("playbackWindow":{"start":{"seconds":5},"end":{"seconds":4}},"requiresVerifiedFallbackForShow":false})",
        {dataCorrupted, "Provider playback end must be after start", "playbackWindow"});
}

TEST(ProviderFallbackLink, LocalFallbackNeedsACue) {
    const std::string sentence = "A local-fallback policy requires an exact fallback cue";
    // The one forbidden combination: a policy that relies on a local fallback, without a cue to
    // fall back to.
    EXPECT_EQ(providerError([] {
                  return ProviderFallbackLink(linkID, primaryCue, std::nullopt,
                                              ProviderLossPolicy::useVerifiedLocalFallback);
              }),
              ProviderModelError::localFallbackCueRequired());
    // Using the primary cue as its own fallback is accepted. The rule asks only whether a cue is
    // present, not whether it is a different one.
    EXPECT_FALSE(providerError([] {
        return ProviderFallbackLink(linkID, primaryCue, primaryCue,
                                    ProviderLossPolicy::useVerifiedLocalFallback);
    }));
    EXPECT_FALSE(providerError([] {
        return ProviderFallbackLink(linkID, primaryCue, std::nullopt, ProviderLossPolicy::failAndContinue);
    }));

    // An object left open on purpose; the body appended to it adds the remaining keys and the
    // closing brace.
    const std::string head =
        R"({"id":"2B000000-0000-4000-8000-000000000002","primaryCueID":"2B000000-0000-4000-8000-000000000003",)";
    // A missing cue and a null cue break the rule alike. The expected path is empty because the
    // fault lies between two keys and belongs to the record as a whole.
    for (const std::string& body :
         {std::string(R"("policy":"useVerifiedLocalFallback"})"),
          std::string(R"("fallbackCueID":null,"policy":"useVerifiedLocalFallback"})")}) {
        SCOPED_TRACE(body);
        expectDecodingFailure<ProviderFallbackLink>(head + body, {dataCorrupted, sentence, ""});
        const auto error = decodingError<ProviderFallbackLink>(head + body);
        ASSERT_TRUE(error);
        EXPECT_EQ(underlyingProviderError(*error), ProviderModelError::localFallbackCueRequired());
    }
    // A policy that names no case is the key's own error, not the local-fallback sentence.
    expectDecodingFailure<ProviderFallbackLink>(head + R"("policy":"useLocal"})",
                                                {dataCorrupted, "", "policy"});
    // A cue may be kept under a policy that does not need it, and it must not be dropped on
    // reading or writing.
    const auto held = decodeJSON<ProviderFallbackLink>(
        head + R"("fallbackCueID":"2B000000-0000-4000-8000-000000000004","policy":"holdProgression"})");
    EXPECT_EQ(held.fallbackCueID(), fallbackCue);
    EXPECT_EQ(roundTrip(held), held);
}

// The link's cue and policy and the window's ends are no open fields, so no code can store a record
// the show reader would refuse, and with it a show that wouldn't open.
TEST(ProviderFallbackLink, ARecordTheShowReaderWouldRefuseCanNeverBeStored) {
    // Starts from a link with cue, policy and verification date all set, so that a partial change
    // would show up.
    ProviderFallbackLink link(linkID, primaryCue, fallbackCue, ProviderLossPolicy::useVerifiedLocalFallback,
                              ShowDate{786000000.25});
    const ProviderFallbackLink verified = link;
    // The refused call must leave the link as it was. The lambda captures by reference, so the
    // comparison that follows looks at the very object the call worked on.
    EXPECT_EQ(providerError([&] {
                  link.setFallback(std::nullopt, ProviderLossPolicy::useVerifiedLocalFallback);
                  return link;
              }),
              ProviderModelError::localFallbackCueRequired());
    EXPECT_EQ(link, verified);

    // Cue and policy change in one call, because taking away the cue first would pass through the
    // forbidden combination.
    link.setFallback(std::nullopt, ProviderLossPolicy::failAndContinue);
    EXPECT_EQ(link.fallbackCueID(), std::nullopt);
    EXPECT_EQ(link.policy(), ProviderLossPolicy::failAndContinue);
    link = verified;
    // Dropping the cue also has to change the policy, as the old one needs a cue. The expected
    // link has holdProgression and is built without a verification date.
    link.dropFallbackCue();
    EXPECT_EQ(link, ProviderFallbackLink(linkID, primaryCue, std::nullopt, ProviderLossPolicy::holdProgression));
    EXPECT_EQ(decodeJSON<ProviderFallbackLink>(encodeJSON(link)), link);

    ProviderPlaybackWindow window(DurationValue(5), DurationValue(9));
    const ProviderPlaybackWindow before = window;
    // Tries an end equal to the start and one below it. Both are refused, and the window still
    // runs from 5 to 9 afterwards.
    for (const double end : {5.0, 4.0}) {
        EXPECT_EQ(providerError([&] {
                      window.setBounds(DurationValue(5), DurationValue(end));
                      return window;
                  }),
                  ProviderModelError::invalidPlaybackWindow(5, end));
        EXPECT_EQ(window, before);
    }
    // A new start of 7 with no end is accepted, and the old end of 9 must be gone.
    window.setBounds(DurationValue(7), std::nullopt);
    EXPECT_EQ(window.start(), DurationValue(7));
    EXPECT_EQ(window.end(), std::nullopt);
    EXPECT_EQ(decodeJSON<ProviderPlaybackWindow>(encodeJSON(window)), window);
}

TEST(ProviderFallbackLink, RoundTripRequiredAndOptionalKeys) {
    const ProviderFallbackLink link(linkID, primaryCue, fallbackCue,
                                    ProviderLossPolicy::useVerifiedLocalFallback, ShowDate{786'000'000.25});
    const std::string json = encodeJSON(link);
    EXPECT_EQ(
        json,
        R"({"id":"2B000000-0000-4000-8000-000000000002","primaryCueID":"2B000000-0000-4000-8000-000000000003",)"
        R"("fallbackCueID":"2B000000-0000-4000-8000-000000000004","policy":"useVerifiedLocalFallback",)"
        R"("lastVerifiedAt":786000000.25})");
    EXPECT_EQ(roundTrip(link), link);
    expectRequiredKeys<ProviderFallbackLink>(json, {"id", "primaryCueID", "policy"});
    // fallbackCueID appears in neither list, since whether it may be missing depends on the
    // policy: under the one used here, removing it is an error.
    expectOptionalKeys<ProviderFallbackLink>(json, {"lastVerifiedAt"});
    // Pins which case comes first, so reordering the enum shows up here.
    EXPECT_EQ(allEnumCases<ProviderLossPolicy>().front(), ProviderLossPolicy::useVerifiedLocalFallback);
}

TEST(ProviderAudioPayload, RoundTripRequiredAndOptionalKeys) {
    // The payload holds only the ids of the reference and the fallback link, but the window itself
    // by value.
    const ProviderAudioPayload payload{
        referenceID, ProviderPlaybackWindow(DurationValue(30), DurationValue(90)), linkID, true};
    const std::string json = encodeJSON(payload);
    EXPECT_EQ(
        json,
        R"({"providerReferenceID":"2B000000-0000-4000-8000-000000000001",)"
        R"("playbackWindow":{"start":{"seconds":30.0},"end":{"seconds":90.0}},)"
        R"("fallbackLinkID":"2B000000-0000-4000-8000-000000000002","requiresVerifiedFallbackForShow":true})");
    EXPECT_EQ(roundTrip(payload), payload);
    expectRequiredKeys<ProviderAudioPayload>(
        json, {"providerReferenceID", "playbackWindow", "requiresVerifiedFallbackForShow"});
    expectOptionalKeys<ProviderAudioPayload>(json, {"fallbackLinkID"});
    // The leanest form: an open window and no fallback link, with the verified fallback not
    // required.
    const ProviderAudioPayload quick{referenceID, ProviderPlaybackWindow(DurationValue(12), std::nullopt),
                                     std::nullopt, false};
    EXPECT_EQ(roundTrip(quick), quick);
}
