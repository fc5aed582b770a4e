#pragma once

// Names a disk can store. exFAT and FAT (USB sticks, cards), NTFS and the shares of Windows
// computers refuse some characters in a name that Linux disks take (':' and '?' above all), so a
// file named on the local disk may have no name on the stick. A file or folder made there is stored
// under a name the disk takes; whoever records where it went keeps the name it got.

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace QRVNSupport {

// The longest name, in bytes, a disk on Linux takes.
inline constexpr std::size_t longestName = 255;

// `name` as every common disk takes it: a run of \ / : * ? " < > | and control characters is
// dropped where it follows the start of the name, a space, a dot or a '-', or comes before a
// space, a dot or the end (of two spaces around it, one stays), and becomes one '-' elsewhere
// ("Easter: 10am?" gives "Easter 10am"; "10:30", "10::30" and "10:?30" give "10-30"); trailing
// dots and spaces are cut. A name left empty, or that would start with a dot it didn't start with,
// gets a leading '_'. A name longer than `longestName` bytes loses the end of its stem (never half
// a UTF-8 character), keeping its extension. A name every common disk takes comes back as it is.
std::string portableName(std::string_view name);

// The name tried after `name` was taken: "clip.mov" gives "clip 2.mov" for `turn` 2, and so on.
// Where that would pass `longestName` bytes, the stem is shortened (never half a UTF-8 character)
// so that it fits, the extension kept; a name whose extension and number leave no room for a
// character of the stem comes back too long.
std::string numberedName(std::string_view name, int turn);

// Whether `error`, from making an entry, may say that the disk refuses the entry's name: EINVAL and
// EILSEQ, and ENOENT, which some disks answer for a name they can't store.
bool mayRefuseName(int error);

// A name the disk refuses even in its portable form; what() is the operator's sentence, naming the
// file and the characters refused.
class RefusedName : public std::runtime_error {
public:
    RefusedName(std::string shownName, std::string characters);
    const std::string& shownName() const { return shownName_; }
    const std::string& characters() const { return characters_; } // each once, as they come

private:
    std::string shownName_;
    std::string characters_;
};

// The characters of `name` (all but ASCII letters and digits) that the disk holding the open
// folder `folder` refuses in a name, each once, in the order they come: each one is tried in the
// name of a temporary folder made there and removed. Empty when it refuses none of them, or when it
// refuses a plain name too (a folder gone, a disk full), so that nothing can be told.
std::string refusedCharacters(int folder, std::string_view name);

// Makes an entry for `name` in the open folder `folder` through `make`, which makes it under the
// name it is given and answers 0, EEXIST when that name is taken, or another errno. A taken name is
// numbered ("clip 2.mov"). Where the disk refuses the name, the entry is made under
// portableName(name), numbered the same way. Gives the name the entry was made under. Where the
// disk still refuses it, throws RefusedName with `shownName` and the characters refused; any other
// failure gives "" with its errno in `error`, ENAMETOOLONG for a name no shortening fits in
// `longestName` bytes (`make` isn't asked about it).
std::string makeUnderStorableName(int folder, const std::string& name,
                                  const std::function<int(const std::string&)>& make,
                                  std::string_view shownName, int& error);

} // namespace QRVNSupport
