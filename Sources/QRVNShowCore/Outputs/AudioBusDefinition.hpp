#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/UUID.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace QRVNShowCore {

enum class AudioBusRole { programMusic, programSpeech, preview, user };

template <> struct EnumCases<AudioBusRole> {
    static constexpr std::string_view typeName = "AudioBusRole";
    static constexpr std::array<std::string_view, 4> names = {"programMusic", "programSpeech", "preview",
                                                              "user"};
};

// A bus that sound is routed through. Stores what it is given; reading checks no range.
struct AudioBusDefinition {
    QRVNSupport::UUID id;
    std::string name;
    AudioBusRole role = AudioBusRole::user;
    // Linear: 0 silent, 1 unity.
    double gain = 1.0;
    bool isMuted = false;
    // The output device the bus plays to; never validated.
    std::optional<std::string> outputPersistentIdentity;

    // The stored-document rule: finite and within 0...1.
    bool hasValidGain() const;

    friend bool operator==(const AudioBusDefinition&, const AudioBusDefinition&) = default;

    void encode(Encoder& encoder) const;
    static AudioBusDefinition decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
