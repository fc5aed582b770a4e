#pragma once

#include "CodingTestSupport.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace QRVNShowCoreTests {

// The JSON text with one top-level key removed, or set to null.
inline std::string withoutKey(const std::string& json, const std::string& key) {
    QRVNShowCore::Json object = QRVNShowCore::parseJSON(json);
    object.erase(key);
    return QRVNShowCore::writeJSON(object);
}

inline std::string withNull(const std::string& json, const std::string& key) {
    QRVNShowCore::Json object = QRVNShowCore::parseJSON(json);
    object[key] = nullptr;
    return QRVNShowCore::writeJSON(object);
}

// Each required key of a record's full JSON: missing fails with keyNotFound at the record, null with
// valueNotFound at the key.
template <class T>
void expectRequiredKeys(const std::string& fullJSON, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        expectDecodingFailure<T>(withoutKey(fullJSON, key), {keyNotFound, "", ""});
        expectDecodingFailure<T>(withNull(fullJSON, key), {valueNotFound, "", key});
    }
}

// Each optional key: missing and null read alike, as the value with that field absent or defaulted.
template <class T>
void expectOptionalKeys(const std::string& fullJSON, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        const T missing = QRVNShowCore::decodeJSON<T>(withoutKey(fullJSON, key));
        EXPECT_EQ(QRVNShowCore::decodeJSON<T>(withNull(fullJSON, key)), missing);
        EXPECT_NE(missing, QRVNShowCore::decodeJSON<T>(fullJSON));
    }
}

} // namespace QRVNShowCoreTests
