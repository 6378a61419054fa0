#pragma once

// What every platform's PendingWriteData holds for the shared steps of a write (write.cpp).

#include <cstdint>
#include <optional>

namespace pelloran {

class SystemCalls;

class PendingWriteBase {
public:
    explicit PendingWriteBase(SystemCalls& calls) noexcept : calls(&calls) {}
    PendingWriteBase(const PendingWriteBase&) = delete;
    PendingWriteBase& operator=(const PendingWriteBase&) = delete;

    SystemCalls* calls;                           // what the temporary file is removed through
    std::optional<std::uint64_t> expectedDigest;  // of the content read, for a racy file
    bool flushed = false;
    bool published = false;

protected:
    ~PendingWriteBase() = default;
};

}  // namespace pelloran
