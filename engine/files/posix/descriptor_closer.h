#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "files/posix/handles.h"
#include "files/posix/system_calls.h"

namespace pelloran {

// Closes descriptors on threads of their own. Closing a replaced file's last descriptor frees
// its old blocks, which ext4 mounted with `discard` does synchronously, at about 150 µs a file:
// more than the rest of a small file's write costs there. One thread could not keep up with
// the run; with a few, several discards are in flight at once, and the disk gets through them
// faster than one after another. The queue holds a whole batch of writes (128), so the run
// does not wait while a batch's files are let go; it is bounded, as every descriptor in it
// still counts against the process's limit.
class DescriptorCloser {
public:
    explicit DescriptorCloser(SystemCalls& calls) noexcept : calls_(calls) {}
    ~DescriptorCloser() { finish(); }
    DescriptorCloser(const DescriptorCloser&) = delete;
    DescriptorCloser& operator=(const DescriptorCloser&) = delete;

    /// Takes the descriptor to be closed soon; waits while the queue is full.
    void close(Descriptor descriptor) noexcept;
    /// Closes what is queued, then ends the threads.
    void finish() noexcept;

private:
    static constexpr std::size_t kMaxQueued = 128;
    static constexpr std::size_t kThreads = 4;

    void work() noexcept;

    SystemCalls& calls_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<int> queue_;
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace pelloran
