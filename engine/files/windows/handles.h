/*
 * Owns one Windows handle and closes it through the SystemCalls seam it came from, so a test's
 * seam sees every close. A move hands ownership over and leaves the source holding
 * INVALID_HANDLE_VALUE, so only one Handle closes a given handle; copies are deleted.
 */
#pragma once

#include <windows.h>

#include <utility>

#include "files/windows/system_calls.h"

namespace pelloran {

/// An open file handle, closed through the seam it came from.
class Handle {
public:
    Handle() noexcept = default;
    Handle(SystemCalls& calls, HANDLE handle) noexcept : calls_(&calls), handle_(handle) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept
        : calls_(other.calls_), handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            calls_ = other.calls_;
            handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    // Both INVALID_HANDLE_VALUE and null count as no handle, so neither is ever passed to
    // closeHandle.
    bool valid() const noexcept { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const noexcept { return handle_; }
    void reset() noexcept {
        if (valid()) calls_->closeHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    SystemCalls* calls_ = nullptr;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace pelloran
