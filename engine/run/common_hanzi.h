#pragma once

namespace pelloran {

/// Whether a character is one of the frequent Chinese characters: level 1 of GB2312 or of
/// Big5. They make up nearly all running Chinese text, simplified or traditional.
bool isCommonHanzi(char32_t c) noexcept;

}  // namespace pelloran
