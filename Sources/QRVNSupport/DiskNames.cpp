#include "QRVNSupport/DiskNames.hpp"

#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNSupport/FileSteps.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QRVNSupport {

namespace {

bool refusedSomewhere(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F)
        return true;
    return std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
}

// The UTF-8 sequences of `text` (a stray byte on its own), each once, leaving out ASCII letters and
// digits.
std::vector<std::string> unusualCharacters(std::string_view text) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
        if (i + length > text.size())
            length = 1;
        const std::string character(text.substr(i, length));
        i += length;
        const bool plain = length == 1 && ((lead >= 'a' && lead <= 'z') || (lead >= 'A' && lead <= 'Z') ||
                                           (lead >= '0' && lead <= '9'));
        if (!plain && std::find(found.begin(), found.end(), character) == found.end())
            found.push_back(character);
    }
    return found;
}

// How a refused character is written in a sentence.
std::string shown(const std::string& character) {
    if (character.size() == 1 && refusedSomewhere(character[0]) &&
        (static_cast<unsigned char>(character[0]) < 0x20 || character[0] == 0x7F)) {
        char code[8];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(static_cast<unsigned char>(character[0])));
        return code;
    }
    return character;
}

// Whether the disk holding `folder` takes a folder name holding `character` (none: a plain name);
// nothing when the disk answered something that tells neither. The name is a temporary one, so a
// probe cut short is swept as any other.
std::optional<bool> takes(int folder, const std::string& character) {
    // ".q<character>q.quorvane-temp-...": the writer's part as every temporary has it.
    const std::string pattern = std::filesystem::path(temporaryPattern("q")).filename().string();
    std::string name = ".q" + character + pattern.substr(2);
    static constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 draw{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = name.size() - 6; i < name.size(); ++i)
            name[i] = letters[draw() % letters.size()];
        if (stepped([&] { return ::mkdirat(folder, name.c_str(), 0700); }) == 0) {
            stepped([&] { return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR); });
            return true;
        }
        if (errno == EEXIST)
            continue;
        if (mayRefuseName(errno))
            return false;
        return std::nullopt;
    }
    return std::nullopt;
}

std::string listed(const std::vector<std::string>& characters) {
    std::string text;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (i > 0)
            text += i + 1 == characters.size() ? " and " : ", ";
        text += shown(characters[i]);
    }
    return text;
}

// Where `name`'s extension begins (its last dot, unless that starts the name), or its end.
std::size_t extensionAt(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot > 0 ? dot : name.size();
}

// `stem`, then `middle`, then `extension`, the stem cut short (never through a UTF-8 character)
// where the whole would pass longestName bytes; left too long where not a character of the stem
// would be left.
std::string fitted(std::string_view stem, std::string_view middle, std::string_view extension) {
    const std::size_t kept = middle.size() + extension.size();
    if (stem.size() + kept > longestName && kept < longestName) {
        std::size_t cut = longestName - kept;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
            --cut;
        if (cut > 0)
            stem = stem.substr(0, cut);
    }
    std::string name(stem);
    name += middle;
    name += extension;
    return name;
}

} // namespace

std::string portableName(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (!refusedSomewhere(c)) {
            out += c;
            continue;
        }
        const bool hasNext = i + 1 < name.size();
        const char next = hasNext ? name[i + 1] : '\0';
        const bool joins = !out.empty() && out.back() != ' ' && out.back() != '-' && out.back() != '.' && hasNext &&
                           next != ' ' && next != '.' && !refusedSomewhere(next);
        if (joins) {
            out += '-';
        } else if (next == ' ' && (out.empty() || out.back() == ' ')) {
            ++i; // dropped between two spaces, or at the start: one space, or none, stays
        }
    }
    while (!out.empty() && (out.back() == '.' || out.back() == ' '))
        out.pop_back();
    if (out.empty() || (out.front() == '.' && !name.empty() && name.front() != '.'))
        out.insert(out.begin(), '_');
    if (out.size() > longestName) {
        const std::size_t dot = extensionAt(out);
        out = fitted(std::string_view(out).substr(0, dot), "", std::string_view(out).substr(dot));
        while (out.size() > 1 && (out.back() == '.' || out.back() == ' '))
            out.pop_back();
    }
    return out;
}

std::string numberedName(std::string_view name, int turn) {
    const std::size_t dot = extensionAt(name);
    return fitted(name.substr(0, dot), " " + std::to_string(turn), name.substr(dot));
}

bool mayRefuseName(int error) { return error == EINVAL || error == EILSEQ || error == ENOENT; }

RefusedName::RefusedName(std::string shownName, std::string characters)
    : std::runtime_error([&] {
          std::vector<std::string> each = unusualCharacters(characters);
          return "The disk there refuses " + listed(each) + " in a name, so \"" + shownName + "\" couldn't be stored.";
      }()),
      shownName_(std::move(shownName)), characters_(std::move(characters)) {}

std::string refusedCharacters(int folder, std::string_view name) {
    const auto plain = takes(folder, "");
    if (!plain || !*plain)
        return {};
    std::string refused;
    for (const std::string& character : unusualCharacters(name)) {
        if (character == "/")
            continue;
        if (const auto taken = takes(folder, character); taken && !*taken)
            refused += character;
    }
    return refused;
}

std::string makeUnderStorableName(int folder, const std::string& name,
                                  const std::function<int(const std::string&)>& make, std::string_view shownName,
                                  int& error) {
    error = 0;
    std::string made;
    // The name and its numbered forms while they are taken: 0 once one is made, else the errno.
    const auto tryNamesFrom = [&](const std::string& first) {
        for (int turn = 1;; ++turn) {
            const std::string candidate = turn == 1 ? first : numberedName(first, turn);
            const int answer = candidate.size() > longestName ? ENAMETOOLONG : make(candidate);
            if (answer == 0)
                made = candidate;
            if (answer != EEXIST)
                return answer;
        }
    };
    int answer = tryNamesFrom(name);
    if (answer == 0)
        return made;
    const std::string portable = portableName(name);
    if (mayRefuseName(answer) && portable != name) {
        answer = tryNamesFrom(portable);
        if (answer == 0)
            return made;
    }
    if (mayRefuseName(answer)) {
        if (std::string characters = refusedCharacters(folder, name); !characters.empty())
            throw RefusedName(std::string(shownName), std::move(characters));
    }
    error = answer;
    return {};
}

} // namespace QRVNSupport
