#pragma once

namespace pelloran::window {

/// Shows a box with a UTF-8 text when the program cannot go on.
using FatalErrorBox = void (*)(const char* utf8Text);

/// Makes a failed allocation end in `box` with the message that names its size, instead of a
/// line on standard error that no one reading a window sees.
void reportAllocationFailuresIn(FatalErrorBox box) noexcept;

}  // namespace pelloran::window
