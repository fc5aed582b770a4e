#pragma once

#include "QRVNLiveAgentKit/JSONValue.hpp"

#include <ostream>

namespace QRVNLiveAgentKit {

// Failure messages show values as their JSON text.
inline void PrintTo(const JSONValue& value, std::ostream* out)
{
    *out << value.text();
}

} // namespace QRVNLiveAgentKit
