#include "files/posix/temporary_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <random>
#include <vector>

#include "files/file_access.h"
#include "files/posix/handles.h"
#include "files/posix/on_disk_paths.h"

namespace pelloran {

namespace {

constexpr std::string_view kTemporaryMarker = ".pelloran-";
constexpr std::size_t kTemporarySuffixLength = 6;

}  // namespace

std::string temporaryName(const std::string& target) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::minstd_rand random(static_cast<unsigned>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ ::getpid()));
    // Long names are cut so that the temporary name stays within NAME_MAX.
    std::string name(1, '.');
    name.append(target, 0, 200).append(kTemporaryMarker);
    for (std::size_t i = 0; i < kTemporarySuffixLength; ++i) {
        name.push_back(kLetters[random() % (sizeof kLetters - 1)]);
    }
    return name;
}

bool isTemporaryName(std::string_view name) noexcept {
    if (name.size() < 1 + kTemporaryMarker.size() + kTemporarySuffixLength || name[0] != '.') {
        return false;
    }
    const std::string_view suffix = name.substr(name.size() - kTemporarySuffixLength);
    name.remove_suffix(kTemporarySuffixLength);
    return name.ends_with(kTemporaryMarker) &&
           std::all_of(suffix.begin(), suffix.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

std::size_t FileAccess::removeLeftovers(const Text& folder) {
    const std::optional<std::string> onDisk = mapPath(*calls_, folder);
    if (!onDisk) return 0;
    Directory directory(*calls_, onDisk->c_str());
    if (!directory.isOpen()) return 0;
    std::vector<std::string> candidates;
    directory.forEachName([&](std::string_view name, unsigned char) {
        if (isTemporaryName(name)) candidates.emplace_back(name);
    });
    std::size_t removed = 0;
    for (const std::string& name : candidates) {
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
