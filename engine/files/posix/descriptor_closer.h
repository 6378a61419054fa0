#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

#include "files/posix/handles.h"
#include "files/posix/system_calls.h"

namespace pelloran {

// Closes descriptors on a thread of its own. Closing a replaced file's last descriptor frees
// its old blocks, which ext4 mounted with `discard` does synchronously, at about 190 µs a file:
// over half of what a small file's whole write costs there. The queue is bounded, as every
// descriptor in it still counts against the process's limit.
class DescriptorCloser {
public:
    explicit DescriptorCloser(SystemCalls& calls) noexcept : calls_(calls) {}
    ~DescriptorCloser() { finish(); }
    DescriptorCloser(const DescriptorCloser&) = delete;
    DescriptorCloser& operator=(const DescriptorCloser&) = delete;

    /// Takes the descriptor to be closed soon; waits while the queue is full.
    void close(Descriptor descriptor) noexcept;
    /// Closes what is queued, then ends the thread.
    void finish() noexcept;

private:
    static constexpr std::size_t kMaxQueued = 64;

    void work() noexcept;

    SystemCalls& calls_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<int> queue_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace pelloran
