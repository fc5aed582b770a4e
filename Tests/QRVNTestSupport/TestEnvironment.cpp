/*
 * Points HOME and the XDG variables at fresh folders and deletes them afterwards. The process-wide
 * `home` is set by setUpHermeticEnvironment() and read by the rest; ScopedTestHome nests a second
 * home inside it and puts the earlier variables back. The environment belongs to the whole
 * process, so scoped homes must end in reverse order of their creation.
 */
#include "QRVNTestSupport/TestEnvironment.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace QRVNTestSupport {

namespace {

std::filesystem::path home;

// The folder is made before the variable names it, so code that reads the variable finds it there.
void set(const char* name, const std::filesystem::path& path) {
    std::filesystem::create_directories(path);
    ::setenv(name, path.c_str(), 1);
}

} // namespace

void setUpHermeticEnvironment() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp then replaces the X's in place.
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
    // The XDG rules require a runtime folder that only its owner can access.
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    ::unsetenv("QUORVANE_AGENT_SOCKET");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

void tearDownHermeticEnvironment() {
    // An empty `home` means set-up never got as far as making a folder, so there is nothing to
    // remove.
    if (home.empty() || std::getenv("QRVN_KEEP_TEST_HOME"))
        return;
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}

const std::filesystem::path& hermeticHome() {
    return home;
}

ScopedTestHome::ScopedTestHome() {
    const std::filesystem::path base = home.empty() ? std::filesystem::temp_directory_path() : home;
    std::filesystem::create_directories(base / "homes");
    std::string pattern = (base / "homes" / "home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("could not make a test's own home folder");
    path_ = pattern;
    // XDG_RUNTIME_DIR isn't among these, so it keeps pointing at the process-wide folder.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const char* value = std::getenv(name);
        // nullopt records a variable that was unset, which the destructor unsets again rather than
        // leaving it empty.
        before_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    set("HOME", path_);
    set("XDG_CONFIG_HOME", path_ / ".config");
    set("XDG_DATA_HOME", path_ / ".local/share");
    set("XDG_CACHE_HOME", path_ / ".cache");
    set("XDG_STATE_HOME", path_ / ".local/state");
}

ScopedTestHome::~ScopedTestHome() {
    for (const auto& [name, value] : before_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    if (std::getenv("QRVN_KEEP_TEST_HOME"))
        return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace QRVNTestSupport
