#include "files/windows/paths.h"

#include <cstring>
#include <vector>

#include "charsets/wide.h"

namespace pelloran {

const char kPathSeparator = '\\';

namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";

std::optional<std::wstring> absoluteWide(SystemCalls& calls, std::optional<std::wstring> wide) {
    // A '?' stands for a character GBK could not hold in a listed name: no such file can be
    // opened by it, and Windows would read it (and '*') as a wildcard. No native name holds
    // any of them.
    if (!wide || wide->empty() || wide->find_first_of(L"?*\"<>|") != std::wstring::npos) {
        return std::nullopt;
    }
    for (wchar_t& c : *wide) {
        if (c == L'/') c = L'\\';
    }
    if (wide->starts_with(kLongPrefix)) return wide;
    // Made absolute and normalised ("..", doubled separators) first: past the prefix Windows
    // takes every character literally.
    std::vector<wchar_t> buffer(wide->size() + MAX_PATH + 1);
    for (;;) {
        const DWORD needed =
            calls.getFullPathName(wide->c_str(), static_cast<DWORD>(buffer.size()), buffer.data());
        if (needed == 0) return std::nullopt;
        if (needed < buffer.size()) {
            buffer.resize(needed);
            break;
        }
        buffer.resize(needed + 1);
    }
    std::wstring full(buffer.begin(), buffer.end());
    if (full.starts_with(L"\\\\")) return std::wstring(kLongUncPrefix) + full.substr(2);
    return std::wstring(kLongPrefix) + full;
}

}  // namespace

std::optional<std::wstring> absolutePath(SystemCalls& calls, const Text& path) {
    if (path.empty()) return std::nullopt;
    return absoluteWide(calls, wideFromGbk(path));
}

std::optional<std::wstring> absolutePath(SystemCalls& calls, PathView path) {
    if (const Text* listed = path.listed()) return absolutePath(calls, *listed);
    return absoluteWide(calls, wideFromUtf8(path.native()->name));
}

std::pair<std::wstring, std::wstring> splitPath(const std::wstring& path) {
    const std::size_t separator = path.rfind(L'\\');
    if (separator == std::wstring::npos) return {L".", path};
    std::wstring folder = path.substr(0, separator);
    // "\\?\C:" is no folder; "\\?\C:\" is the drive's root.
    if (folder.size() >= 2 && folder.back() == L':') folder.push_back(L'\\');
    return {std::move(folder), path.substr(separator + 1)};
}

std::wstring orderKey(std::wstring_view name) {
    std::wstring key(name);
    if (!key.empty()) {
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(),
                        static_cast<int>(name.size()), key.data(), static_cast<int>(key.size()),
                        nullptr, nullptr, 0);
    }
    return key;
}

std::optional<OpenFileFacts> factsOf(SystemCalls& calls, HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!calls.getFileInformationByHandle(file, &information)) return std::nullopt;
    OpenFileFacts facts;
    facts.attributes = information.dwFileAttributes;
    facts.size = static_cast<std::int64_t>((std::uint64_t{information.nFileSizeHigh} << 32) |
                                           information.nFileSizeLow);
    // Compared with other file times and the clock, never shown.
    facts.modifiedNs = nanosecondsOf(information.ftLastWriteTime);
    FILE_ID_INFO id{};
    if (calls.getFileIdInfo(file, &id)) {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        static_assert(sizeof id.FileId.Identifier == 16);
        std::memcpy(&low, id.FileId.Identifier, 8);
        std::memcpy(&high, id.FileId.Identifier + 8, 8);
        facts.identity = FileIdentity{id.VolumeSerialNumber, {high, low}};
    } else {
        // File systems (and Wine versions) without 128-bit IDs: the 64-bit index.
        facts.identity = FileIdentity{
            information.dwVolumeSerialNumber,
            {0, (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow}};
    }
    return facts;
}

std::optional<std::string> finalPathOf(SystemCalls& calls, HANDLE file) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD got =
            calls.getFinalPathNameByHandle(file, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (got == 0) return std::nullopt;
        if (got < buffer.size()) return utf8FromWide(std::wstring_view(buffer.data(), got));
        buffer.resize(got + 1);
    }
}

}  // namespace pelloran
