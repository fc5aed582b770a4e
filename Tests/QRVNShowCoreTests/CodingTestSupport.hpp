#pragma once

#include "QRVNShowCore/ShowCoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace QRVNShowCoreTests {

using QRVNShowCore::DecodingError;

// Writes the value and reads it back.
template <class T> T roundTrip(const T& value) {
    return QRVNShowCore::decodeJSON<T>(QRVNShowCore::encodeJSON(value));
}

// The decoding error of reading `json` as T; none when the read succeeds.
template <class T> std::optional<DecodingError> decodingError(const std::string& json) {
    try {
        (void)QRVNShowCore::decodeJSON<T>(json);
    } catch (const DecodingError& error) {
        return error;
    }
    return std::nullopt;
}

// The innermost error beneath a decoding error, rethrown for the caller to catch by type.
inline void rethrowUnderlying(const DecodingError& error) {
    if (error.underlyingError()) {
        std::rethrow_exception(error.underlyingError());
    }
}

struct ExpectedFailure {
    DecodingError::Kind kind;
    std::string description; // empty: any sentence
    std::string path;        // coding path text
};

template <class T> void expectDecodingFailure(const std::string& json, const ExpectedFailure& expected) {
    SCOPED_TRACE(json);
    const auto error = decodingError<T>(json);
    ASSERT_TRUE(error.has_value()) << "read without error";
    EXPECT_EQ(error->kind(), expected.kind) << error->debugDescription();
    if (!expected.description.empty()) {
        EXPECT_EQ(error->description(), expected.description);
    }
    EXPECT_EQ(QRVNShowCore::codingPathText(error->codingPath()), expected.path) << error->debugDescription();
}

inline const DecodingError::Kind typeMismatch = DecodingError::Kind::typeMismatch;
inline const DecodingError::Kind valueNotFound = DecodingError::Kind::valueNotFound;
inline const DecodingError::Kind keyNotFound = DecodingError::Kind::keyNotFound;
inline const DecodingError::Kind dataCorrupted = DecodingError::Kind::dataCorrupted;

inline const std::string oneKeySentence = "Invalid number of keys found, expected one.";
inline const std::string durationSentence = "Duration must be finite and nonnegative";

} // namespace QRVNShowCoreTests
