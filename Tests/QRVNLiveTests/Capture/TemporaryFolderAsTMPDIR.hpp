#pragma once

// A fresh folder made the system's temporary folder (TMPDIR) for as long as it lives, so the
// packages capture mode leaves there stay inside the test; the earlier TMPDIR comes back after.

#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

class TemporaryFolderAsTMPDIR {
public:
    TemporaryFolderAsTMPDIR() {
        if (const char* before = std::getenv("TMPDIR")) {
            saved_ = before;
        }
        ::setenv("TMPDIR", folder_.path().c_str(), 1);
    }
    ~TemporaryFolderAsTMPDIR() {
        if (saved_) {
            ::setenv("TMPDIR", saved_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    TemporaryFolderAsTMPDIR(const TemporaryFolderAsTMPDIR&) = delete;
    TemporaryFolderAsTMPDIR& operator=(const TemporaryFolderAsTMPDIR&) = delete;

    const std::filesystem::path& path() const { return folder_.path(); }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return folder_ / name; }

private:
    QRVNTestSupport::TemporaryFolder folder_;
    std::optional<std::string> saved_;
};
