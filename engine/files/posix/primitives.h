#pragma once

// What the POSIX steps under the file layer's shared ones work on (files/platform.h).

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "files/file_access.h"
#include "files/pending_write_base.h"
#include "files/posix/folder_cache.h"
#include "files/posix/handles.h"
#include "files/posix/system_calls.h"

namespace pelloran {

// Reading.

struct ReadSource {
    std::string onDisk;
    Descriptor file;
    struct stat looked {};  // the name's own state, before it was opened
    struct stat opened {};  // the open file's
    bool throughLink = false;
    std::size_t size = 0;
    std::optional<std::int64_t> readAtNs;
};

// The folder search.

class SearchedFolder {
public:
    std::optional<Directory> directory;
};
struct ListedEntry {
    std::string onDisk;
    Text listed;
    unsigned char type;  // as readdir gives it
    bool lossy = false;  // some character of the name showed as '?'
};
using OrderKey = std::u16string;

// Writing.

class PendingWriteData : public PendingWriteBase {
public:
    using PendingWriteBase::PendingWriteBase;
    ~PendingWriteData();

    std::shared_ptr<const Descriptor> folder;  // of the target, where the temporary file lives
    Descriptor target;  // the target opened to hold its lock while the write is on
    Descriptor temp;
    std::string targetName;
    std::string tempName;
    bool targetExisted = false;
    struct stat targetState {};  // as it was when the write was prepared
    dev_t device = 0;            // of the temporary file, to flush each file system once
};

}  // namespace pelloran
