#pragma once

#include <cstddef>
#include <string_view>

namespace pelloran {

/// The characters of UTF-16 or UTF-32 bytes (units of two or four bytes) in one byte order:
/// kEnd where they stop, kBad for a unit or pair that is no character.
class Units {
public:
    Units(std::string_view bytes, std::size_t width, bool little) noexcept
        : bytes_(bytes), width_(width), little_(little) {}

    char32_t next() noexcept {
        if (bytes_.size() - at_ < width_) return kEnd;
        char32_t value = unit(at_);
        at_ += width_;
        if (width_ == 4)
            return value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ? kBad : value;
        if (value >= 0xDC00 && value <= 0xDFFF) return kBad;
        if (value >= 0xD800 && value <= 0xDBFF) {
            if (bytes_.size() - at_ < 2) return kBad;
            const char32_t low = unit(at_);
            if (low < 0xDC00 || low > 0xDFFF) return kBad;
            at_ += 2;
            value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
        }
        return value;
    }

    std::size_t at() const noexcept { return at_; }

    static constexpr char32_t kEnd = 0xFFFFFFFF;
    static constexpr char32_t kBad = 0xFFFFFFFE;

private:
    char32_t unit(std::size_t at) const noexcept {
        char32_t value = 0;
        for (std::size_t k = 0; k < width_; ++k) {
            const auto byte =
                static_cast<unsigned char>(bytes_[at + (little_ ? width_ - 1 - k : k)]);
            value = value << 8 | byte;
        }
        return value;
    }

    std::string_view bytes_;
    std::size_t width_;
    bool little_;
    std::size_t at_ = 0;
};

}  // namespace pelloran
