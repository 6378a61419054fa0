/*
 * Builds Text from raw bytes by cutting at the first zero byte, joins views into one Text after a
 * single reservation, and moves storage between Text and ByteBuffer, keeping the zero-free rule
 * for each Text made.
 */
#include "values/text.h"

#include <cstring>

#include "values/allocation_failure.h"

namespace pelloran {

namespace {

std::size_t zeroFreeLength(std::string_view bytes) noexcept {
    if (bytes.empty()) return 0;  // memchr must not see the null pointer of an empty view
    const void* zero = std::memchr(bytes.data(), 0, bytes.size());
    // The offset of the first zero: "ab\0c" gives 2; with no zero every byte is kept.
    return zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes.data())
                : bytes.size();
}

}  // namespace

Text::Text(std::string_view bytes) : bytes_(bytes.substr(0, zeroFreeLength(bytes))) {}

Text::Text(std::string&& bytes) : bytes_(std::move(bytes)) {
    bytes_.resize(zeroFreeLength(bytes_));
}

Text concat(std::initializer_list<std::string_view> parts) {
    std::size_t total = 0;
    for (std::string_view part : parts) total += part.size();
    std::string joined;
    {
        // Names the joined size for an out-of-memory report; appending then fits the reserved
        // room.
        const AllocationSize naming(total);
        joined.reserve(total);
    }
    for (std::string_view part : parts) joined.append(part);
    return Text(std::move(joined));
}

Text toText(const ByteBuffer& buffer) { return Text(buffer.bytes()); }

// The released string still goes through Text's cut at the first zero byte.
Text toText(ByteBuffer&& buffer) { return Text(std::move(buffer).release()); }

ByteBuffer toBytes(const Text& text) { return ByteBuffer(text.bytes()); }

ByteBuffer toBytes(Text&& text) { return ByteBuffer(std::move(text).release()); }

}  // namespace pelloran
