#pragma once

// What a failed call's errno means to the user: the same for every step of a read or a write.

#include <cerrno>

#include "files/file_access.h"

namespace pelloran {

/// What a failed call's errno means to the user.
inline FileFailure failureOf(int error) noexcept {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG:
            return FileFailure::missing;
        case EACCES:
        case EPERM:
            return FileFailure::noPermission;
        case EWOULDBLOCK:
        case ETXTBSY:
            return FileFailure::locked;
        case EROFS:
            return FileFailure::readOnlyMedium;
        case ENOSPC:
        case EDQUOT:
            return FileFailure::diskFull;
        case EFBIG:
            return FileFailure::tooLarge;
        case ENOMEM:
            return FileFailure::outOfMemory;
        default:
            return FileFailure::ioError;
    }
}

}  // namespace pelloran
