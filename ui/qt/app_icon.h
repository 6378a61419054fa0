#pragma once

#include <QIcon>

namespace pelloran {

/// The program's icon: the pictures rendered at build time from app_icon.svg (16, 32 and 48
/// pixels, and the larger sizes the desktop shows).
QIcon appIcon();

}  // namespace pelloran
