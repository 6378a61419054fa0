#include "files/posix/descriptor_closer.h"

#include <system_error>
#include <utility>

namespace pelloran {

void DescriptorCloser::close(Descriptor descriptor) noexcept {
    if (!descriptor.valid()) return;
    if (!thread_.joinable()) {
        try {
            ending_ = false;
            thread_ = std::thread([this] { work(); });
        } catch (const std::system_error&) {
            return;  // no thread to be had: the descriptor closes here, as it goes
        }
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() < kMaxQueued; });
    queue_.push_back(descriptor.release());
    changed_.notify_all();
}

void DescriptorCloser::finish() noexcept {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
        changed_.notify_all();
    }
    thread_.join();
}

void DescriptorCloser::work() noexcept {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return ending_ || !queue_.empty(); });
        if (queue_.empty()) return;  // ending, and nothing left
        const int fd = queue_.front();
        queue_.pop_front();
        changed_.notify_all();
        lock.unlock();
        // Its failure cannot matter: the new content is in place and flushed, and the file
        // closed is the one it replaced.
        calls_.close(fd);
        lock.lock();
    }
}

}  // namespace pelloran
