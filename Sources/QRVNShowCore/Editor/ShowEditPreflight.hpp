#pragma once

#include <string>
#include <utility>

namespace QRVNShowCore {

// The verdict of the preflight check a caller ran before a live change. Only quick changes look at it.
class ShowEditPreflight {
public:
    enum class Case { blocked, notRequired, passed };

    static ShowEditPreflight blocked(std::string reason) { return ShowEditPreflight(Case::blocked, std::move(reason)); }
    static ShowEditPreflight notRequired() { return ShowEditPreflight(Case::notRequired, {}); }
    static ShowEditPreflight passed() { return ShowEditPreflight(Case::passed, {}); }

    Case preflightCase() const { return case_; }
    // Empty for every case but blocked.
    const std::string& reason() const { return reason_; }

    friend bool operator==(const ShowEditPreflight&, const ShowEditPreflight&) = default;

private:
    ShowEditPreflight(Case preflightCase, std::string reason) : case_(preflightCase), reason_(std::move(reason)) {}

    Case case_;
    std::string reason_;
};

} // namespace QRVNShowCore
