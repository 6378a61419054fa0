#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace pelloran {

class ByteBuffer;

/// GBK bytes without a zero byte; the empty text and an absent text are one value.
class Text {
public:
    Text() = default;
    /// Takes the bytes up to, not including, the first zero byte.
    explicit Text(std::string_view bytes);
    /// Same as above, reusing the storage when the bytes hold no zero byte.
    explicit Text(std::string&& bytes);
    explicit Text(const char* bytes) : Text(std::string_view(bytes)) {}

    std::string_view bytes() const noexcept { return bytes_; }
    /// Zero-terminated, for calls into the C library.
    const char* c_str() const noexcept { return bytes_.c_str(); }
    std::size_t size() const noexcept { return bytes_.size(); }
    bool empty() const noexcept { return bytes_.empty(); }
    unsigned char operator[](std::size_t i) const noexcept {
        return static_cast<unsigned char>(bytes_[i]);
    }

    /// Gives up the storage; the text is empty afterwards.
    std::string release() && noexcept { return std::exchange(bytes_, {}); }

    friend bool operator==(const Text&, const Text&) = default;
    friend auto operator<=>(const Text& a, const Text& b) noexcept { return a.bytes_ <=> b.bytes_; }

private:
    std::string bytes_;
};

/// A counted run of bytes that may hold zero bytes; empty and absent are one value.
class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::string_view bytes) : bytes_(bytes) {}
    explicit ByteBuffer(std::string&& bytes) noexcept : bytes_(std::move(bytes)) {}
    explicit ByteBuffer(const char* bytes) : bytes_(bytes) {}

    std::string_view bytes() const noexcept { return bytes_; }
    const char* data() const noexcept { return bytes_.data(); }
    char* data() noexcept { return bytes_.data(); }
    std::size_t size() const noexcept { return bytes_.size(); }
    bool empty() const noexcept { return bytes_.empty(); }
    unsigned char operator[](std::size_t i) const noexcept {
        return static_cast<unsigned char>(bytes_[i]);
    }

    std::string release() && noexcept { return std::exchange(bytes_, {}); }

    friend bool operator==(const ByteBuffer&, const ByteBuffer&) = default;

private:
    std::string bytes_;
};

/// Joins the texts in order.
Text concat(std::initializer_list<std::string_view> parts);
template <typename... Parts>
Text concat(const Parts&... parts) {
    return concat({std::string_view(parts.bytes())...});
}
/// True for the empty (or absent) text.
inline bool isEmpty(const Text& text) noexcept { return text.empty(); }
/// A new text with the same bytes.
inline Text copy(const Text& text) { return text; }
/// The buffer's bytes up to, not including, its first zero byte.
Text toText(const ByteBuffer& buffer);
Text toText(ByteBuffer&& buffer);
/// The text's bytes without a terminator.
ByteBuffer toBytes(const Text& text);
ByteBuffer toBytes(Text&& text);

}  // namespace pelloran
