#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace pelloran {

/// Replaces every match in a text piece by piece, with the same result as replacing in the
/// whole text at once, so that no buffer as large as the result is ever needed.
class PieceReplacer {
public:
    static constexpr std::size_t kPieceSize = std::size_t{256} << 10;

    /// `pieceSize` is how much text a piece takes at least, unless the text ends first or its
    /// replaced text reaches that size at a match.
    PieceReplacer(std::string_view search, std::string_view replacement,
                  std::size_t pieceSize = kPieceSize);

    /// Starts over on `text`, which must outlive the pieces taken from it.
    void start(std::string_view text) noexcept;
    /// Replaces in the next piece of the text; false once the whole text is done.
    bool next();
    /// The last piece with its matches replaced.
    std::string_view piece() const noexcept { return piece_; }
    /// How much of the text the pieces so far took.
    std::size_t consumed() const noexcept { return position_; }
    /// The number of matches in the last piece.
    std::size_t matches() const noexcept { return matches_; }

private:
    std::size_t pieceEnd() const noexcept;

    std::string_view search_;
    std::string_view replacement_;
    std::size_t pieceSize_;
    // Bytes below 0x80 that the search does not hold: a piece may end right behind one.
    std::array<bool, 128> splitsPieces_{};
    std::string_view text_;
    std::size_t position_ = 0;
    std::string piece_;
    std::size_t matches_ = 0;
};

}  // namespace pelloran
