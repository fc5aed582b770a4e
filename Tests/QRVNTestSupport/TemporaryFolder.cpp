/*
 * Makes a uniquely named folder under the test home, or under the system's temporary folder when
 * no home is set up, and deletes it with its contents on destruction.
 */
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include "QRVNTestSupport/TestEnvironment.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace QRVNTestSupport {

TemporaryFolder::TemporaryFolder() {
    std::filesystem::path base = hermeticHome().empty() ? std::filesystem::temp_directory_path() : hermeticHome();
    std::string pattern = (base / "tmp-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("could not make a temporary folder");
    // Links are resolved, so path() matches other canonical paths.
    path_ = std::filesystem::canonical(pattern);
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace QRVNTestSupport
