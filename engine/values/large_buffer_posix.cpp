#include <sys/mman.h>

#include <cstdint>

#include "values/allocation_failure.h"
#include "values/large_buffer.h"

namespace pelloran {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

}  // namespace

void reserveLarge(std::string& buffer, std::size_t size) {
    if (buffer.capacity() >= size) return;
    {
        const AllocationSize naming(size);
        buffer.reserve(size);
    }
    // A large buffer is first touched page by page, and each fault costs more than the work
    // done in its page; a huge page takes 512 of them at once. Only advice: where huge pages
    // are off, or the call fails, the buffer works the same.
    if (size < 2 * kHugePage) return;
    const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + buffer.capacity()) & ~(kHugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace pelloran
