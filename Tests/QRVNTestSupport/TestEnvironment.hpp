#pragma once

#include <filesystem>

namespace QRVNTestSupport {

// Gives this test process a private HOME and XDG folders (removed when the process ends), so
// no test reads or writes the user's real preferences, shows or caches.
void setUpHermeticEnvironment();
void tearDownHermeticEnvironment();
const std::filesystem::path& hermeticHome();

} // namespace QRVNTestSupport
