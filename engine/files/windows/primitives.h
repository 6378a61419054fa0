#pragma once

// What the Windows steps under the file layer's shared ones work on (files/platform.h).

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "files/file_access.h"
#include "files/pending_write_base.h"
#include "files/windows/handles.h"
#include "files/windows/paths.h"
#include "files/windows/system_calls.h"

namespace pelloran {

// Paths are made absolute on every call: Windows resolves a folder's name on its own, and
// keeps no cached state a test could trip over.
class FolderCache {};

// Reading.

struct ReadSource {
    std::wstring path;  // absolute, with the long-path prefix
    Handle file;
    OpenFileFacts facts;
    std::size_t size = 0;
    std::optional<std::int64_t> readAtNs;
};

// The folder search.

class SearchedFolder {
public:
    std::wstring all;  // the folder's path with "\*"
};
struct ListedEntry {
    Text listed;
    DWORD attributes;
    std::string onDisk;  // the name as Windows gives it, in UTF-8
    bool lossy = false;  // some character of the name showed as '?'
};
using OrderKey = std::wstring;

// Writing.

class PendingWriteData : public PendingWriteBase {
public:
    using PendingWriteBase::PendingWriteBase;
    ~PendingWriteData();

    std::wstring targetPath;  // absolute, with the long-path prefix
    std::wstring tempPath;
    Handle target;  // held while the write is on: nobody else may write it meanwhile
    Handle temp;
    bool targetExisted = false;
    OpenFileFacts targetFacts;  // as it was when the write was prepared
    DWORD attributes = 0;       // what the file is to have once in place
};

}  // namespace pelloran
