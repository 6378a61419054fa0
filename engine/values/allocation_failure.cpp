/*
 * Reports running out of memory and ends the program. Once installed, a failed operator new calls
 * failAllocation with the size named by this thread's innermost AllocationSize, or 0 when none is
 * named. The reporter prints the message, to standard error by default.
 */
#include "values/allocation_failure.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace pelloran {

namespace {

void reportToStandardError(std::size_t bytes) {
    std::fprintf(stderr, "%s\n", allocationFailureMessage(bytes).data());
}

AllocationReporter allocationReporter = reportToStandardError;

// The size named by the innermost AllocationSize of this thread.
thread_local std::size_t namedSize = 0;

void onNewFailure() { failAllocation(namedSize); }

}  // namespace

std::array<char, 128> allocationFailureMessage(std::size_t bytes) noexcept {
    std::array<char, 128> message{};
    // A size of 0 gives the message without a byte count.
    if (bytes == 0) {
        std::snprintf(message.data(), message.size(), "内存不足，程序将退出。");
    } else {
        std::snprintf(message.data(), message.size(), "内存不足：无法分配 %zu 字节，程序将退出。",
                      bytes);
    }
    return message;
}

void failAllocation(std::size_t bytes) noexcept {
    allocationReporter(bytes);
    std::exit(-1);
}

void setAllocationReporter(AllocationReporter reporter) noexcept {
    // Passing null restores the standard-error reporter.
    allocationReporter = reporter ? reporter : reportToStandardError;
}

void installAllocationFailureHandler() noexcept { std::set_new_handler(onNewFailure); }

// The saved outer size lets nested scopes restore the previous size in reverse order.
AllocationSize::AllocationSize(std::size_t bytes) noexcept : outer_(namedSize) {
    namedSize = bytes;
}

AllocationSize::~AllocationSize() { namedSize = outer_; }

}  // namespace pelloran
