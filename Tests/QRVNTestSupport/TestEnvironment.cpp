#include "QRVNTestSupport/TestEnvironment.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace QRVNTestSupport {

namespace {

std::filesystem::path home;

void set(const char* name, const std::filesystem::path& path) {
    std::filesystem::create_directories(path);
    ::setenv(name, path.c_str(), 1);
}

} // namespace

void setUpHermeticEnvironment() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quorvane-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("could not make the test home folder");
    home = pattern;
    set("HOME", home);
    set("XDG_CONFIG_HOME", home / ".config");
    set("XDG_DATA_HOME", home / ".local/share");
    set("XDG_CACHE_HOME", home / ".cache");
    set("XDG_STATE_HOME", home / ".local/state");
    set("XDG_RUNTIME_DIR", home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    ::unsetenv("QUORVANE_AGENT_SOCKET");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

void tearDownHermeticEnvironment() {
    if (home.empty() || std::getenv("QRVN_KEEP_TEST_HOME"))
        return;
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}

const std::filesystem::path& hermeticHome() {
    return home;
}

} // namespace QRVNTestSupport
