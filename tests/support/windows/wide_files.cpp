/*
 * Windows test helpers built on the wide calls. TempFolder names a folder from the temporary path,
 * the process id and a per-process counter, and removeAll deletes it depth first after setting
 * each entry's attributes to normal so read-only files can go. namesIn lists a folder, contentOf
 * reads a file whole, and put creates or replaces one.
 */
#include "wide_files.h"

#include <windows.h>

namespace pelloran::testing {

namespace {

void removeAll(const std::wstring& folder) {
    for (const std::wstring& name : namesIn(folder)) {
        const std::wstring full = folder + L"\\" + name;
        // Attributes are read before they are cleared, so the folder test sees the entry's own
        // attributes.
        const DWORD attributes = ::GetFileAttributesW(full.c_str());
        ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            removeAll(full);
        } else {
            ::DeleteFileW(full.c_str());
        }
    }
    ::RemoveDirectoryW(folder.c_str());
}

}  // namespace

TempFolder::TempFolder() {
    // Makes names distinct for several folders in one process.
    static int counter = 0;
    wchar_t base[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, base);
    path_ = std::wstring(base) + L"pelloran-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(counter++);
    ::CreateDirectoryW(path_.c_str(), nullptr);
}

TempFolder::~TempFolder() { removeAll(path_); }

// Narrows each wide character to one byte, which keeps the path only while it is ASCII.
Text TempFolder::text() const { return Text(std::string(path_.begin(), path_.end())); }

Text TempFolder::file(const char* name) const { return concat(text(), Text("\\"), Text(name)); }

std::vector<std::wstring> namesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (::FindNextFileW(search, &data));
    ::FindClose(search);
    return names;
}

std::string contentOf(const std::wstring& path) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char buffer[1 << 16];
    DWORD got = 0;
    // Appends each chunk until ReadFile fails or reads zero bytes at the end of the file.
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        bytes.append(buffer, got);
    }
    ::CloseHandle(file);
    return bytes;
}

bool put(const std::wstring& path, std::string_view bytes) {
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD wrote = 0;
    // A write that moves fewer bytes than asked counts as a failure.
    const bool ok =
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr) &&
        wrote == bytes.size();
    ::CloseHandle(file);
    return ok;
}

}  // namespace pelloran::testing
