#pragma once

#include "QRVNShowCore/Editor/ShowEditCommand.hpp"
#include "QRVNShowCore/Document/ShowIdentifierSource.hpp"

#include <memory>
#include <vector>

namespace QRVNShowCoreTests {

// One command of every kind, in case order, with payloads taken from richDocument().
std::vector<QRVNShowCore::ShowEditCommand> commandOfEveryCase();

// fixtureID(first), fixtureID(first + 1), ...
QRVNShowCore::ShowIdentifierSource countingIdentifiers(int first);

} // namespace QRVNShowCoreTests
