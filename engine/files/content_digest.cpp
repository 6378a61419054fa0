/*
 * Hashes a byte stream given in pieces of any size into 64 bits, and decides which file reads are
 * racy. add mixes each complete 8-byte word into state_ and keeps a trailing partial word in
 * pending_, so words always start at multiples of 8 from the stream's start and the digest is the
 * same however the bytes were split. value finishes a copy of the state, leaving the digest open
 * to more add calls. digestOfReads feeds a read callback's pieces through one digest in 64 KiB
 * chunks.
 */
#include "files/content_digest.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace pelloran {

namespace {

constexpr std::uint64_t kPrime1 = 0x9e3779b185ebca87ULL;
constexpr std::uint64_t kPrime2 = 0xc2b2ae3d27d4eb4fULL;

constexpr std::uint64_t rotateLeft(std::uint64_t x, int by) noexcept {
    return (x << by) | (x >> (64 - by));
}

std::uint64_t loadWord(const unsigned char* at) noexcept {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

}  // namespace

void ContentDigest::mix(std::uint64_t word) noexcept {
    state_ = rotateLeft(state_ + word * kPrime2, 31) * kPrime1;
}

void ContentDigest::add(std::string_view bytes) noexcept {
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t left = bytes.size();
    length_ += left;
    if (pendingSize_ > 0) {
        const std::size_t taken = std::min(left, pending_.size() - pendingSize_);
        std::memcpy(pending_.data() + pendingSize_, at, taken);
        pendingSize_ += taken;
        at += taken;
        left -= taken;
        // Still short of a full word: all of the input went into pending_, so left is now zero.
        if (pendingSize_ < pending_.size()) return;
        mix(loadWord(pending_.data()));
        pendingSize_ = 0;
    }
    for (; left >= 8; at += 8, left -= 8) mix(loadWord(at));
    if (left > 0) std::memcpy(pending_.data(), at, left);
    pendingSize_ = left;
}

std::uint64_t ContentDigest::value() const noexcept {
    std::uint64_t h = state_;
    for (std::size_t i = 0; i < pendingSize_; ++i) {
        h = rotateLeft(h ^ (pending_[i] * kPrime1), 11) * kPrime2;
    }
    // Mixing in the total length tells apart streams whose remaining bytes would otherwise leave
    // the same state.
    h ^= length_ * kPrime2;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime1;
    h ^= h >> 32;
    return h;
}

std::uint64_t digestOf(std::string_view bytes) noexcept {
    ContentDigest digest;
    digest.add(bytes);
    return digest.value();
}

bool isRacy(std::int64_t modifiedNs, std::optional<std::int64_t> readAtNs) noexcept {
    // Example: modified at 10 s and read at 12 s gives 10 > 12 − 3 = 9, so racy; a missing read
    // time counts as racy too.
    return !readAtNs || modifiedNs > *readAtNs - kRacyWindowNs;
}

std::optional<std::uint64_t> digestOfReads(const ReadSome& read) {
    constexpr std::size_t kChunk = 64 * 1024;
    const auto buffer = std::make_unique<char[]>(kChunk);
    ContentDigest digest;
    for (;;) {
        const std::optional<std::size_t> got = read(buffer.get(), kChunk);
        // One failed read discards everything digested so far.
        if (!got) return std::nullopt;
        if (*got == 0) return digest.value();
        digest.add(std::string_view(buffer.get(), *got));
    }
}

}  // namespace pelloran
