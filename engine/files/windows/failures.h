#pragma once

// What a failed Windows call's error code means to the user.

#include <windows.h>

#include "files/file_access.h"

namespace pelloran {

/// The same for every step of a read or a write, and for the journal's files.
inline FileFailure failureOf(DWORD error) noexcept {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_DRIVE:
            return FileFailure::missing;
        case ERROR_INVALID_NAME:
            return FileFailure::badName;
        case ERROR_ACCESS_DENIED:
            return FileFailure::noPermission;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return FileFailure::locked;
        case ERROR_WRITE_PROTECT:
            return FileFailure::readOnlyMedium;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return FileFailure::diskFull;
        case ERROR_FILE_TOO_LARGE:
            return FileFailure::tooLarge;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return FileFailure::outOfMemory;
        default:
            return FileFailure::ioError;
    }
}

inline FileFailure lastFailure() noexcept { return failureOf(::GetLastError()); }

/// Why a write's step failed: as failureOf, and a step that failed without a reason is a
/// device error.
inline FileFailure writeFailureOf(DWORD error) noexcept {
    return error == ERROR_SUCCESS ? FileFailure::ioError : failureOf(error);
}

/// Why the new content could not take the target's name: a name taken since a missing file
/// was prepared, or a file opened by another program; else as a write's step.
inline FileFailure placementFailureOf(DWORD error) noexcept {
    switch (error) {
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return FileFailure::changed;
        case ERROR_ACCESS_DENIED:
            return FileFailure::locked;
        default:
            return writeFailureOf(error);
    }
}

}  // namespace pelloran
