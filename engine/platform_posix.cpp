/*
 * Hands out one process-wide SystemCalls object, built on first call.
 */
#include "platform.h"

namespace pelloran {

SystemCalls& realSystemCalls() noexcept {
    static SystemCalls calls;
    return calls;
}

}  // namespace pelloran
