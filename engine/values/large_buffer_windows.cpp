#include "values/large_buffer.h"

namespace pelloran {

// Windows gives large pages only to processes holding SeLockMemoryPrivilege; plain room it is.
void reserveLarge(std::string& buffer, std::size_t size) {
    if (buffer.capacity() < size) buffer.reserve(size);
}

}  // namespace pelloran
