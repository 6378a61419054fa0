#pragma once

#include <windows.h>

namespace pelloran {

/// Every Win32 call of the Windows file layer goes through here, so a test can make one fail
/// and record the order of the calls. The base class makes the real (wide) calls; each returns
/// what Windows returns and leaves the last error as the call set it.
class SystemCalls {
public:
    virtual ~SystemCalls() = default;

    virtual HANDLE createFile(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                              DWORD flags);
    virtual BOOL closeHandle(HANDLE handle);
    virtual BOOL readFile(HANDLE file, void* buffer, DWORD size, DWORD* got);
    virtual BOOL writeFile(HANDLE file, const void* buffer, DWORD size, DWORD* wrote);
    virtual BOOL flushFileBuffers(HANDLE file);
    virtual BOOL getFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information);
    virtual BOOL getFileIdInfo(HANDLE file, FILE_ID_INFO* information);
    virtual DWORD getFinalPathNameByHandle(HANDLE file, wchar_t* buffer, DWORD size);
    virtual DWORD getFileType(HANDLE file);
    virtual DWORD getFileAttributes(const wchar_t* path);
    virtual BOOL setFileAttributes(const wchar_t* path, DWORD attributes);
    /// The attributes of an open file (SetFileInformationByHandle, FileBasicInfo).
    virtual BOOL setFileAttributesByHandle(HANDLE file, DWORD attributes);
    virtual DWORD getFullPathName(const wchar_t* path, DWORD size, wchar_t* buffer);
    virtual HANDLE findFirstFile(const wchar_t* pattern, WIN32_FIND_DATAW* data);
    virtual BOOL findNextFile(HANDLE search, WIN32_FIND_DATAW* data);
    virtual BOOL findClose(HANDLE search);
    /// Gives `to` the discretionary access list of `from` (GetSecurityInfo, SetSecurityInfo).
    virtual BOOL copySecurity(HANDLE from, HANDLE to);
    virtual BOOL moveFileEx(const wchar_t* from, const wchar_t* to, DWORD flags);
    virtual BOOL deleteFile(const wchar_t* path);
    /// A second name `link` for the file `existing` (CreateHardLinkW).
    virtual BOOL createHardLink(const wchar_t* link, const wchar_t* existing);
    /// The system's clock, in the steps and epoch of file times (GetSystemTimeAsFileTime).
    virtual void getSystemTime(FILETIME* now);
    /// Waits before a retry of a call that met a sharing violation.
    virtual void sleep(DWORD milliseconds);
};

}  // namespace pelloran
