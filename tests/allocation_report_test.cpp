// The report of a failed allocation names its size wherever the engine knows it.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "values/allocation_failure.h"
#include "values/large_buffer.h"

namespace pelloran {
namespace {

// The sanitizers' operator new reports a failure itself and never calls the new-handler.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// exit(-1) as the parent sees it: the whole code on Windows, its low byte elsewhere.
#ifdef _WIN32
constexpr int kExitedWithMinusOne = -1;
#else
constexpr int kExitedWithMinusOne = 255;
#endif

// Larger than any address space: the allocation fails whatever the overcommit policy.
constexpr std::size_t kImpossible = std::size_t{1} << 50;

TEST(AllocationReportDeathTest, NamesTheSizeOfAFileSizedBuffer) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer reports failed allocations itself";
    EXPECT_EXIT(
        {
            installAllocationFailureHandler();
            std::string buffer;
            reserveLarge(buffer, kImpossible);
        },
        ::testing::ExitedWithCode(kExitedWithMinusOne), "无法分配 1125899906842624 字节");
}

TEST(AllocationReportDeathTest, AnUnnamedSizeIsNotGuessed) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer reports failed allocations itself";
    EXPECT_EXIT(
        {
            installAllocationFailureHandler();
            { const AllocationSize naming(12345); }
            std::string buffer;
            buffer.reserve(kImpossible);
        },
        ::testing::ExitedWithCode(kExitedWithMinusOne), "^内存不足，程序将退出。");
}

}  // namespace
}  // namespace pelloran
