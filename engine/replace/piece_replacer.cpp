#include "replace/piece_replacer.h"

#include <algorithm>

#include "replace/replace.h"

namespace pelloran {

PieceReplacer::PieceReplacer(std::string_view search, std::string_view replacement,
                             std::size_t pieceSize)
    : search_(search), replacement_(replacement), pieceSize_(std::max<std::size_t>(pieceSize, 1)) {
    splitsPieces_.fill(true);
    for (char c : search_) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) splitsPieces_[byte] = false;
    }
}

void PieceReplacer::start(std::string_view text) noexcept {
    text_ = text;
    position_ = 0;
    matches_ = 0;
}

bool PieceReplacer::next() {
    if (position_ >= text_.size()) return false;
    // A piece also ends behind the match that fills it: a replacement much longer than its
    // search, or a text with no byte to end a piece behind, must not make one piece as large
    // as the whole result.
    std::size_t consumed = 0;
    matches_ = replaceLeading(text_.substr(position_, pieceEnd() - position_), search_,
                              replacement_, pieceSize_, piece_, consumed);
    position_ += consumed;
    return true;
}

// Why a piece may end behind such a byte: a byte below 0x80 always ends a character, so the
// next piece starts one, as the scan of a text assumes of its first byte; and a match that ran
// across the end would hold that byte, which the search does not. The whole text's scan thus
// finds exactly the matches that the pieces' scans find.
std::size_t PieceReplacer::pieceEnd() const noexcept {
    const auto* t = reinterpret_cast<const unsigned char*>(text_.data());
    if (text_.size() - position_ <= pieceSize_) return text_.size();
    for (std::size_t i = position_ + pieceSize_ - 1; i < text_.size(); ++i) {
        if (t[i] < 0x80 && splitsPieces_[t[i]]) return i + 1;
    }
    return text_.size();
}

}  // namespace pelloran
