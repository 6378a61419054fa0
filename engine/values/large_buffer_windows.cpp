#include "values/allocation_failure.h"
#include "values/large_buffer.h"

namespace pelloran {

// Windows gives large pages only to processes holding SeLockMemoryPrivilege; plain room it is.
void reserveLarge(std::string& buffer, std::size_t size) {
    if (buffer.capacity() >= size) return;
    const AllocationSize naming(size);  // a file-sized buffer: the report of a failure says so
    buffer.reserve(size);
}

}  // namespace pelloran
