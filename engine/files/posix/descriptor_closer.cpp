#include "files/posix/descriptor_closer.h"

#include <utility>

namespace pelloran {

void DescriptorCloser::close(Descriptor descriptor) noexcept {
    if (!descriptor.valid()) return;
    if (threads_.empty()) {
        ending_ = false;
        try {
            threads_.reserve(kThreads);
            for (std::size_t i = 0; i < kThreads; ++i) threads_.emplace_back([this] { work(); });
        } catch (...) {
            // Fewer threads only close more slowly; with none, the descriptor closes here.
            if (threads_.empty()) return;
        }
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() < kMaxQueued; });
    queue_.push_back(descriptor.release());
    changed_.notify_all();
}

void DescriptorCloser::finish() noexcept {
    if (threads_.empty()) return;
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
        changed_.notify_all();
    }
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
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
