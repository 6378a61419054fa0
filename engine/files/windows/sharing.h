#pragma once

// Other programs that open a file for a moment.

#include <windows.h>

#include <string>

#include "files/windows/system_calls.h"

namespace pelloran {

// A virus scanner or an indexer opens a file for a moment; a sharing violation is retried this
// many times, this far apart, before the read or the write gives up.
inline constexpr int kSharingRetries = 10;
inline constexpr DWORD kSharingRetryMs = 50;

/// Retries a call that met a sharing violation a bounded number of times.
template <typename Call>
auto retryingSharingViolations(SystemCalls& calls, Call call) {
    for (int attempt = 0;; ++attempt) {
        auto result = call();
        if (result || ::GetLastError() != ERROR_SHARING_VIOLATION || attempt == kSharingRetries) {
            return result;
        }
        calls.sleep(kSharingRetryMs);
    }
}

/// CreateFileW, with a sharing violation retried.
inline HANDLE openRetrying(SystemCalls& calls, const std::wstring& path, DWORD access, DWORD share,
                           DWORD disposition, DWORD flags) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    retryingSharingViolations(calls, [&] {
        handle = calls.createFile(path.c_str(), access, share, disposition, flags);
        return handle != INVALID_HANDLE_VALUE;
    });
    return handle;
}

}  // namespace pelloran
