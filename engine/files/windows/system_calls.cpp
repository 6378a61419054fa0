/*
 * The real SystemCalls: each method forwards to one wide Win32 call with the arguments no caller
 * varies fixed here. realSystemCalls hands out a single process-wide instance, built on first use.
 * copySecurity is the one method that chains several calls; it puts its result into the last error
 * itself, so callers read a failure through GetLastError as for the others.
 */
#include "files/windows/system_calls.h"

#include <aclapi.h>

#include "files/file_access.h"

namespace pelloran {

SystemCalls& realSystemCalls() noexcept {
    static SystemCalls calls;
    return calls;
}

HANDLE SystemCalls::createFile(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                               DWORD flags) {
    // Handles are never inherited: a program started meanwhile must not keep a file open.
    return ::CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
}
BOOL SystemCalls::closeHandle(HANDLE handle) { return ::CloseHandle(handle); }
BOOL SystemCalls::readFile(HANDLE file, void* buffer, DWORD size, DWORD* got) {
    return ::ReadFile(file, buffer, size, got, nullptr);
}
BOOL SystemCalls::writeFile(HANDLE file, const void* buffer, DWORD size, DWORD* wrote) {
    return ::WriteFile(file, buffer, size, wrote, nullptr);
}
BOOL SystemCalls::flushFileBuffers(HANDLE file) { return ::FlushFileBuffers(file); }
BOOL SystemCalls::getFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
    return ::GetFileInformationByHandle(file, information);
}
BOOL SystemCalls::getFileIdInfo(HANDLE file, FILE_ID_INFO* information) {
    // Fails on file systems without 128-bit IDs; factsOf then falls back to the 64-bit index.
    return ::GetFileInformationByHandleEx(file, FileIdInfo, information, sizeof *information);
}
DWORD SystemCalls::getFinalPathNameByHandle(HANDLE file, wchar_t* buffer, DWORD size) {
    // Returns the length without the terminator when the path fits, else the size needed including
    // it; finalPathOf tells the two apart by comparing with the buffer's size.
    return ::GetFinalPathNameByHandleW(file, buffer, size, FILE_NAME_NORMALIZED);
}
DWORD SystemCalls::getFileType(HANDLE file) { return ::GetFileType(file); }
DWORD SystemCalls::getFileAttributes(const wchar_t* path) { return ::GetFileAttributesW(path); }
BOOL SystemCalls::setFileAttributes(const wchar_t* path, DWORD attributes) {
    return ::SetFileAttributesW(path, attributes);
}
BOOL SystemCalls::setFileAttributesByHandle(HANDLE file, DWORD attributes) {
    FILE_BASIC_INFO information{};  // times of 0 stay as they are
    information.FileAttributes = attributes;
    return ::SetFileInformationByHandle(file, FileBasicInfo, &information, sizeof information);
}
DWORD SystemCalls::getFullPathName(const wchar_t* path, DWORD size, wchar_t* buffer) {
    // Same convention: the length without the terminator on success, the size needed with it when
    // the buffer is too small, 0 on failure.
    return ::GetFullPathNameW(path, size, buffer, nullptr);
}
HANDLE SystemCalls::findFirstFile(const wchar_t* pattern, WIN32_FIND_DATAW* data) {
    // Basic information leaves the short 8.3 name empty, and a large fetch asks for entries in
    // bigger batches; the pattern is matched by name only.
    return ::FindFirstFileExW(pattern, FindExInfoBasic, data, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
}
BOOL SystemCalls::findNextFile(HANDLE search, WIN32_FIND_DATAW* data) {
    return ::FindNextFileW(search, data);
}
BOOL SystemCalls::findClose(HANDLE search) { return ::FindClose(search); }
BOOL SystemCalls::copySecurity(HANDLE from, HANDLE to) {
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Only the discretionary list is asked for; acl points into descriptor, so descriptor is freed
    // only after SetSecurityInfo has used it.
    if (::GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                          nullptr, &descriptor) != ERROR_SUCCESS) {
        return FALSE;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    // Inherited entries stay inherited (the folder is the same); a protected list stays so.
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
    const DWORD result =
        ::SetSecurityInfo(to, SE_FILE_OBJECT, what, nullptr, nullptr, acl, nullptr);
    ::LocalFree(descriptor);
    ::SetLastError(result);
    return result == ERROR_SUCCESS;
}
BOOL SystemCalls::moveFileEx(const wchar_t* from, const wchar_t* to, DWORD flags) {
    return ::MoveFileExW(from, to, flags);
}
BOOL SystemCalls::deleteFile(const wchar_t* path) { return ::DeleteFileW(path); }
BOOL SystemCalls::createHardLink(const wchar_t* link, const wchar_t* existing) {
    return ::CreateHardLinkW(link, existing, nullptr);
}
void SystemCalls::getSystemTime(FILETIME* now) { ::GetSystemTimeAsFileTime(now); }
void SystemCalls::sleep(DWORD milliseconds) { ::Sleep(milliseconds); }

}  // namespace pelloran
