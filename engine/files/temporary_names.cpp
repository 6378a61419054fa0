#include "files/temporary_names.h"

#include <cstddef>

namespace pelloran {

namespace {

constexpr std::string_view kMarker = ".pelloran-";
constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuv";  // 5 bits each
constexpr std::size_t kRandomLength = 8;
constexpr std::size_t kCheckLength = 8;
// The longest name ext4, XFS and btrfs take, in bytes; FAT, exFAT and NTFS take 255 UTF-16
// units, of which a name of 255 UTF-8 bytes never has more.
constexpr std::size_t kMaxName = 255;
constexpr std::size_t kMaxStem = kMaxName - 1 - kMarker.size() - kRandomLength - kCheckLength;

constexpr char lowered(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// FNV-1a over the name, started from a key of this program's own and finished with a
// bit mixer: not secret, only a pattern that no name a person types follows by chance.
std::uint64_t keyedHash(std::string_view bytes) noexcept {
    constexpr std::uint64_t kKey = 0x70656c6c6f72616eULL;  // "pelloran"
    std::uint64_t h = 0xcbf29ce484222325ULL ^ kKey;
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(lowered(c));
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// The `index`-th five-bit digit of `value`, counted from the lowest.
char digitOf(std::uint64_t value, std::size_t index) noexcept {
    return kDigits[(value >> (5 * index)) & 31];
}

void appendDigits(std::string& out, std::uint64_t value, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out.push_back(digitOf(value, i));
}

bool isDigit(char c) noexcept { return kDigits.find(lowered(c)) != std::string_view::npos; }

// The longest start of `name` of at most `limit` bytes that does not end inside a UTF-8
// character. Where the bytes at the cut are not UTF-8, the cut stays at the limit.
std::string_view cutName(std::string_view name, std::size_t limit) noexcept {
    if (name.size() <= limit) return name;
    std::size_t cut = limit;
    for (int back = 0; back < 3 && cut > 0; ++back) {
        const auto next = static_cast<unsigned char>(name[cut]);
        if ((next & 0xC0) != 0x80) break;  // not a continuation byte: a character starts here
        --cut;
    }
    if ((static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) cut = limit;
    return name.substr(0, cut);
}

}  // namespace

std::string temporaryName(std::string_view target, std::uint64_t random) {
    std::string name(1, '.');
    name.append(cutName(target, kMaxStem)).append(kMarker);
    appendDigits(name, random, kRandomLength);
    appendDigits(name, keyedHash(name), kCheckLength);
    return name;
}

bool isTemporaryName(std::string_view name) noexcept {
    constexpr std::size_t kTail = kMarker.size() + kRandomLength + kCheckLength;
    if (name.size() < 2 + kTail || name.size() > kMaxName || name[0] != '.') return false;
    const std::string_view marker = name.substr(name.size() - kTail, kMarker.size());
    for (std::size_t i = 0; i < kMarker.size(); ++i) {
        if (lowered(marker[i]) != kMarker[i]) return false;
    }
    const std::string_view digits = name.substr(name.size() - kRandomLength - kCheckLength);
    for (char c : digits) {
        if (!isDigit(c)) return false;
    }
    const std::uint64_t expected = keyedHash(name.substr(0, name.size() - kCheckLength));
    const std::string_view check = name.substr(name.size() - kCheckLength);
    for (std::size_t i = 0; i < kCheckLength; ++i) {
        if (lowered(check[i]) != digitOf(expected, i)) return false;
    }
    return true;
}

bool mayBeTargetOf(std::string_view temporary, std::string_view name) noexcept {
    constexpr std::size_t kTail = kMarker.size() + kRandomLength + kCheckLength;
    if (temporary.size() < 1 + kTail) return false;
    const std::string_view stem = temporary.substr(1, temporary.size() - 1 - kTail);
    // A stem within a character of the limit may have been cut from a longer name.
    const bool mayBeCut = stem.size() + 3 >= kMaxStem;
    if (name.size() < stem.size() || (!mayBeCut && name.size() != stem.size())) return false;
    for (std::size_t i = 0; i < stem.size(); ++i) {
        if (lowered(stem[i]) != lowered(name[i])) return false;
    }
    return true;
}

}  // namespace pelloran
