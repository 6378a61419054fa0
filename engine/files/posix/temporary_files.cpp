#include "files/posix/temporary_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "files/file_access.h"
#include "files/posix/handles.h"
#include "files/posix/on_disk_paths.h"
#include "files/temporary_names.h"

namespace pelloran {

std::string freshTemporaryName(std::string_view target) {
    thread_local std::mt19937_64 random(static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ ::getpid()));
    return temporaryName(target, random());
}

std::size_t FileAccess::removeLeftovers(const Text& folder) {
    const std::optional<std::string> onDisk = mapPath(*calls_, folder);
    if (!onDisk) return 0;
    Directory directory(*calls_, onDisk->c_str());
    if (!directory.isOpen()) return 0;
    std::vector<std::string> candidates;
    std::vector<std::string> others;
    // Only names this tool made: a user's file that merely looks like one is never touched.
    directory.forEachName([&](std::string_view name, unsigned char) {
        (isTemporaryName(name) ? candidates : others).emplace_back(name);
    });
    std::size_t removed = 0;
    for (const std::string& name : candidates) {
        // Where a rename is not atomic (FAT, exFAT), a power cut in the middle of one can leave
        // the target gone and its new bytes only here: such a file is kept, never removed.
        const bool targetExists = std::any_of(others.begin(), others.end(), [&](const auto& other) {
            return mayBeTargetOf(name, other);
        });
        if (!targetExists) continue;
        const Descriptor temp(
            *calls_, calls_->openat(directory.fd(), name.c_str(),
                                    O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
        struct stat status {};
        if (!temp.valid() || calls_->fstat(temp.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        // A write in progress, in this process or another, holds the lock.
        if (calls_->flock(temp.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (calls_->unlinkat(directory.fd(), name.c_str(), 0) == 0) ++removed;
    }
    return removed;
}

}  // namespace pelloran
