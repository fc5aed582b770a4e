#pragma once

#include "QRVNShowCore/Document/ShowDocument.hpp"
#include "QRVNSupport/UUID.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace QRVNShowCoreTests {

// "00000000-0000-4000-8000-<n as twelve digits>".
QRVNSupport::UUID fixtureID(int number);

// A 64-digit lower-case content hash made from a seed.
std::string fixtureHash(int seed);

// One payload of every action kind, in case order.
std::vector<QRVNShowCore::ActionPayload> samplePayloadOfEveryCase();

// An act with one scene, one cue and one wait action, parent ids matching.
QRVNShowCore::ShowAct sampleAct();

// The ids of richDocument(), by what they name.
namespace Rich {
inline const QRVNSupport::UUID document = fixtureID(1);
inline const QRVNSupport::UUID act = fixtureID(10);
inline const QRVNSupport::UUID scene = fixtureID(20);
inline const QRVNSupport::UUID cueMedia = fixtureID(30);
inline const QRVNSupport::UUID cueLinks = fixtureID(31);
inline const QRVNSupport::UUID cueControl = fixtureID(32);
inline const QRVNSupport::UUID actionManagedAudio = fixtureID(40);
inline const QRVNSupport::UUID actionVideo = fixtureID(41);
inline const QRVNSupport::UUID actionImage = fixtureID(42);
inline const QRVNSupport::UUID actionText = fixtureID(43);
inline const QRVNSupport::UUID actionLook = fixtureID(44);
inline const QRVNSupport::UUID actionSlide = fixtureID(45);
inline const QRVNSupport::UUID actionProvider = fixtureID(46);
inline const QRVNSupport::UUID actionTimer = fixtureID(47);
inline const QRVNSupport::UUID actionLinkedAudio = fixtureID(48);
inline const QRVNSupport::UUID actionStop = fixtureID(49);
inline const QRVNSupport::UUID destinationMain = fixtureID(50);
inline const QRVNSupport::UUID destinationSide = fixtureID(51);
inline const QRVNSupport::UUID layerMain = fixtureID(52);
inline const QRVNSupport::UUID layerSide = fixtureID(53);
inline const QRVNSupport::UUID connection = fixtureID(55);
inline const QRVNSupport::UUID assetAudio = fixtureID(60);
inline const QRVNSupport::UUID assetVideo = fixtureID(61);
inline const QRVNSupport::UUID assetImage = fixtureID(62);
inline const QRVNSupport::UUID assetLinkedAudio = fixtureID(63);
inline const QRVNSupport::UUID derivedPage = fixtureID(65);
inline const QRVNSupport::UUID presentation = fixtureID(70);
inline const QRVNSupport::UUID slidePage = fixtureID(71);
inline const QRVNSupport::UUID slideNative = fixtureID(72);
inline const QRVNSupport::UUID nativeText = fixtureID(73);
inline const QRVNSupport::UUID nativeImage = fixtureID(74);
inline const QRVNSupport::UUID theme = fixtureID(75);
inline const QRVNSupport::UUID providerReference = fixtureID(80);
inline const QRVNSupport::UUID fallbackLink = fixtureID(81);
inline const QRVNSupport::UUID profile = fixtureID(90);
inline const QRVNSupport::UUID binding = fixtureID(91);
inline const QRVNSupport::UUID padPage = fixtureID(92);
inline const QRVNSupport::UUID padSlot = fixtureID(93);
inline const QRVNSupport::UUID timerStyled = fixtureID(100);
inline const QRVNSupport::UUID timerFiring = fixtureID(101);
inline const QRVNSupport::UUID timerControl = fixtureID(102);
inline const QRVNSupport::UUID timerStyle = fixtureID(105);
inline const QRVNSupport::UUID message = fixtureID(110);
inline const QRVNSupport::UUID busMusic = fixtureID(120);
inline const QRVNSupport::UUID busSpeech = fixtureID(121);
inline const QRVNSupport::UUID duckingRule = fixtureID(125);
inline const QRVNSupport::UUID transitionCut = fixtureID(130);
inline const QRVNSupport::UUID transitionDissolve = fixtureID(131);
inline const QRVNSupport::UUID look = fixtureID(140);
inline const QRVNSupport::UUID lookRule = fixtureID(141);
} // namespace Rich

// A valid revision-8 document that holds a record of every kind and a reference of every kind, so
// that one change can break exactly one validation rule.
QRVNShowCore::ShowDocument richDocument();

// The action with the given id inside a document, ready to change.
QRVNShowCore::ShowAction& actionOf(QRVNShowCore::ShowDocument& document, const QRVNSupport::UUID& actionID);
QRVNShowCore::Cue& cueOf(QRVNShowCore::ShowDocument& document, const QRVNSupport::UUID& cueID);

// A document of random content (revision 7, so that reading checks no references), with every
// optional both present and absent across seeds.
QRVNShowCore::ShowDocument randomDocument(std::uint32_t seed);

// A valid revision-8 document of `cueCount` cues in 10 scenes of 2 acts, each cue with
// `actionsPerCue` actions of mixed kinds (for benchmarks).
QRVNShowCore::ShowDocument generatedDocument(int cueCount, int actionsPerCue);

} // namespace QRVNShowCoreTests
