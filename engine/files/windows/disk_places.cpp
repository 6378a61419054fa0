// What the run's order and its releases ask of the file layer, on Windows: nothing is known of
// where files lie (the run keeps the list's order), and a written file is let go at once.

#include "files/file_access.h"
#include "files/windows/handles.h"
#include "files/windows/paths.h"

namespace pelloran {

std::vector<DiskPlace> FileAccess::diskPlaces(std::span<const Text> paths) {
    return std::vector<DiskPlace>(paths.size());
}

std::vector<DiskPlace> FileAccess::diskPlaces(std::span<const NativePath> paths) {
    return std::vector<DiskPlace>(paths.size());
}

std::optional<PathFacts> FileAccess::look(PathView path) {
    const std::optional<std::wstring> wide = absolutePath(*calls_, path);
    if (!wide) return std::nullopt;
    // Opened without FILE_FLAG_OPEN_REPARSE_POINT: the handle is the link's final target, so
    // its final path says where a link or a junction really leads.
    const Handle file(*calls_,
                      calls_->createFile(wide->c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
    if (!file.valid()) return std::nullopt;
    const std::optional<OpenFileFacts> facts = factsOf(*calls_, file.get());
    if (!facts) return std::nullopt;
    PathFacts looked;
    looked.identity = facts->identity;
    looked.size = static_cast<std::uint64_t>(facts->size);
    looked.attributes = (facts->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? kDirectory
                        : calls_->getFileType(file.get()) == FILE_TYPE_DISK ? kArchive
                                                                            : kSystem;
    if ((facts->attributes & FILE_ATTRIBUTE_READONLY) != 0) looked.attributes |= kReadOnly;
    looked.finalPath = finalPathOf(*calls_, file.get()).value_or(std::string());
    return looked;
}

void FileAccess::release(PendingWrite /*pending*/) {}

void FileAccess::finishReleases() {}

}  // namespace pelloran
