#pragma once

#include <QIcon>

namespace pelloran {

/// The program's icon, drawn at 16, 32 and 48 pixels.
QIcon appIcon();

}  // namespace pelloran
