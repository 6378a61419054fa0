#pragma once

// What happens when memory runs out: the process reports it and ends with exit code -1. No
// operation could go on sensibly without the memory it asked for, and ending at once is what
// keeps the user's files whole (a write never starts without its content).

#include <array>
#include <cstddef>

namespace pelloran {

/// The message for a failed allocation of `bytes` bytes (0: size unknown): zero-terminated
/// UTF-8, made without allocating, since memory has just run out.
std::array<char, 128> allocationFailureMessage(std::size_t bytes) noexcept;

/// Reports a failed allocation of `bytes` bytes and ends the process with exit code -1.
[[noreturn]] void failAllocation(std::size_t bytes) noexcept;
/// Replaces the report of a failed allocation (the window shows a fatal box); the default
/// writes the message to standard error. The process ends after the reporter returns.
using AllocationReporter = void (*)(std::size_t bytes);
void setAllocationReporter(AllocationReporter reporter) noexcept;
/// Makes every failed allocation of the process end in failAllocation, with the size that
/// the innermost AllocationSize names (0 outside any).
void installAllocationFailureHandler() noexcept;

/// Names, for its scope, the size of the allocation about to be made, so that the report of a
/// failure can say it: the handler that operator new calls is not told the size. Put where the
/// engine sizes memory after its input (a file, a conversion, a replacement).
class AllocationSize {
public:
    explicit AllocationSize(std::size_t bytes) noexcept;
    ~AllocationSize();
    AllocationSize(const AllocationSize&) = delete;
    AllocationSize& operator=(const AllocationSize&) = delete;

private:
    std::size_t outer_;
};

}  // namespace pelloran
