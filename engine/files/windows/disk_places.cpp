// What the run's order and its releases ask of the file layer, on Windows: nothing is known of
// where files lie (the run keeps the list's order), and a written file is let go at once.

#include "files/file_access.h"

namespace pelloran {

std::vector<DiskPlace> FileAccess::diskPlaces(std::span<const Text> paths) {
    return std::vector<DiskPlace>(paths.size());
}

void FileAccess::release(PendingWrite /*pending*/) {}

void FileAccess::finishReleases() {}

}  // namespace pelloran
