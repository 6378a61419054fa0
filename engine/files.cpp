#include "files.h"

namespace pelloran {
// Placeholder until the file layer lands.
}  // namespace pelloran
