/*
 * Reads and writes whole files in binary mode and lists the names in a folder, sorted so their
 * order does not depend on the file system.
 */
#include "file_helpers.h"

#include <algorithm>
#include <fstream>

namespace pelloran::testing {

bool writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // After close, the stream state shows whether the open, the write and the close all succeeded.
    return static_cast<bool>(out);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    char chunk[1 << 16];
    // The last, partial read sets failbit but gcount still holds its bytes, so those bytes are
    // appended before the loop stops.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    return bytes;
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace pelloran::testing
