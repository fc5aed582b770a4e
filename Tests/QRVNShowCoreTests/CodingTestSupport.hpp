#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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

// For each required key of a valid object: without the key the read fails with keyNotFound at the
// object's path, with null in its place with valueNotFound at the key's path. A non-empty `wrapper`
// is the sentence of a data-corrupted error that the record puts around every fault of its keys.
template <class T>
void expectRequiredKeys(const QRVNShowCore::Json& valid, const std::vector<std::string>& keys,
                        const std::string& wrapper = {}) {
    ASSERT_NO_THROW((void)QRVNShowCore::decodeValue<T>(valid)) << valid.dump();
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(valid.contains(key));
        for (const bool useNull : {false, true}) {
            QRVNShowCore::Json changed = valid;
            if (useNull) {
                changed[key] = nullptr;
            } else {
                changed.erase(key);
            }
            try {
                (void)QRVNShowCore::decodeValue<T>(changed);
                ADD_FAILURE() << "read without " << key;
            } catch (const DecodingError& error) {
                const DecodingError* inner = &error;
                if (!wrapper.empty()) {
                    EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
                    EXPECT_EQ(error.description(), wrapper);
                    try {
                        rethrowUnderlying(error);
                        ADD_FAILURE() << "no underlying error";
                    } catch (const DecodingError& underlying) {
                        EXPECT_EQ(underlying.kind(), useNull ? DecodingError::Kind::valueNotFound
                                                             : DecodingError::Kind::keyNotFound);
                    }
                    continue;
                }
                EXPECT_EQ(inner->kind(),
                          useNull ? DecodingError::Kind::valueNotFound : DecodingError::Kind::keyNotFound);
                const std::string path = QRVNShowCore::codingPathText(inner->codingPath());
                EXPECT_EQ(path, useNull ? key : std::string()) << inner->debugDescription();
                if (!useNull) {
                    EXPECT_EQ(inner->description(), "No value associated with key \"" + key + "\".");
                }
            }
        }
    }
}

// For each optional key of a valid object: the read without the key, and with null in its place,
// gives the same value, and writing that value leaves the key out.
template <class T>
void expectOptionalKeys(const QRVNShowCore::Json& valid, const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        QRVNShowCore::Json missing = valid;
        missing.erase(key);
        QRVNShowCore::Json null = valid;
        null[key] = nullptr;
        const T fromMissing = QRVNShowCore::decodeValue<T>(missing);
        EXPECT_EQ(QRVNShowCore::decodeValue<T>(null), fromMissing);
        EXPECT_FALSE(QRVNShowCore::decodeValue<T>(valid) == fromMissing);
        EXPECT_FALSE(QRVNShowCore::encodeValue(fromMissing).contains(key));
    }
}

inline const DecodingError::Kind typeMismatch = DecodingError::Kind::typeMismatch;
inline const DecodingError::Kind valueNotFound = DecodingError::Kind::valueNotFound;
inline const DecodingError::Kind keyNotFound = DecodingError::Kind::keyNotFound;
inline const DecodingError::Kind dataCorrupted = DecodingError::Kind::dataCorrupted;

inline const std::string oneKeySentence = "Invalid number of keys found, expected one.";
inline const std::string durationSentence = "Duration must be finite and nonnegative";

} // namespace QRVNShowCoreTests
