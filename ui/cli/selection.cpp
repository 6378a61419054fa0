#include "selection.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "charsets/encoding.h"
#include "charsets/utf8.h"
#include "console.h"
#include "files/wildcard.h"
#include "run/unholdable.h"

namespace pelloran::cli {

namespace {

namespace fs = std::filesystem;

const Text kSeparator(std::string_view(&kPathSeparator, 1));

std::string shownOf(const Text& gbk) { return utf8FromGbk(gbk).value_or(std::string(gbk.bytes())); }

class Walker {
public:
    Walker(const Options& options, FileAccess& files, std::vector<Text> masks)
        : options_(options), files_(files), masks_(std::move(masks)) {
        for (const Mask& mask : options.masks) anyInclude_ = anyInclude_ || mask.include;
    }

    void walk(const Text& root, std::vector<Selected>& out) {
        root_ = root;
        rootIdentity_ = identityOf(root).value_or(std::string(root.bytes()));
        visited_.insert(rootIdentity_);
        walkFolder(root, Text(), out);
    }

private:
    // The folder's resolved path: its name on disk is its UTF-8 spelling or, written by a
    // Windows program, its GBK bytes.
    std::optional<std::string> identityOf(const Text& folder) const {
        for (const std::string& spelling : {shownOf(folder), std::string(folder.bytes())}) {
            std::error_code error;
            const fs::path canonical = fs::canonical(diskPath(spelling), error);
            if (!error) return utf8Of(canonical);
        }
        return std::nullopt;
    }

    bool selected(const Text& name, const Text& relative) const {
        bool chosen = !anyInclude_ || matchesWildcard("*.txt", name.bytes());
        // The last mask that matches decides.
        for (std::size_t i = 0; i < masks_.size(); ++i) {
            const std::string_view glob = masks_[i].bytes();
            const bool onPath = glob.find('/') != std::string_view::npos;
            if (matchesWildcard(glob, onPath ? relative.bytes() : name.bytes())) {
                chosen = options_.masks[i].include;
            }
        }
        return chosen;
    }

    void walkFolder(const Text& folder, const Text& relative, std::vector<Selected>& out) {
        // Without an --include only .txt files can be chosen: the window's own pattern.
        const Text pattern = concat(folder, kSeparator, Text(anyInclude_ ? "*" : "*.txt"));
        FindState search;
        for (Text name = files_.findFile(pattern, std::nullopt, search); !name.empty();
             name = files_.findFile(Text(), std::nullopt, search)) {
            const Text relativeName = relative.empty() ? name : concat(relative, Text("/"), name);
            if (!selected(name, relativeName)) continue;
            const Text path = concat(folder, kSeparator, name);
            out.push_back({path, shownOf(path), false});
        }
        files_.closeFind(search);
        if (!options_.recursive) return;

        std::unordered_set<std::string> hidden;
        if (!options_.hidden) {
            for (Text name =
                     files_.findFile(concat(folder, kSeparator, Text("*")), kHidden, search);
                 !name.empty(); name = files_.findFile(Text(), kHidden, search)) {
                hidden.emplace(name.bytes());
            }
            files_.closeFind(search);
        }
        std::vector<Text> subfolders;
        for (Text name = files_.findFile(concat(folder, kSeparator, Text("*")), kDirectory, search);
             !name.empty(); name = files_.findFile(Text(), kDirectory, search)) {
            if (name == Text(".") || name == Text("..")) continue;
            if (!options_.hidden && (name[0] == '.' || hidden.count(std::string(name.bytes())))) {
                continue;
            }
            subfolders.push_back(std::move(name));
        }
        files_.closeFind(search);
        for (const Text& name : subfolders) {
            const Text path = concat(folder, kSeparator, name);
            // A link never leads out of the folder given, and no folder is visited twice.
            // A folder that cannot be resolved is taken as it is found; the file layer still
            // refuses a file whose link leads out of its folder.
            const std::string identity =
                identityOf(path).value_or(rootIdentity_ + "/" + std::string(path.bytes()));
            if (!identity.starts_with(rootIdentity_ + "/") &&
                !identity.starts_with(rootIdentity_ + "\\")) {
                continue;
            }
            if (!visited_.insert(identity).second) continue;
            walkFolder(path, relative.empty() ? name : concat(relative, Text("/"), name), out);
        }
    }

    const Options& options_;
    FileAccess& files_;
    std::vector<Text> masks_;
    bool anyInclude_ = false;
    Text root_;
    std::string rootIdentity_;
    std::unordered_set<std::string> visited_;
};

void addListed(std::string_view list, bool nulSeparated, std::vector<Selected>& out) {
    const char separator = nulSeparated ? '\0' : '\n';
    while (!list.empty()) {
        const std::size_t end = list.find(separator);
        std::string_view entry = list.substr(0, end);
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        if (!nulSeparated && entry.ends_with('\r')) entry.remove_suffix(1);
        if (entry.empty()) continue;
        Selected selected{{}, std::string(entry), false};
        if (isUtf8(entry)) {
            if (std::optional<Text> gbk = gbkFromUtf8(entry)) {
                selected.path = std::move(*gbk);
            } else {
                selected.badName = true;
            }
        } else if (isValidGbk(entry) && entry.find('\0') == std::string_view::npos) {
            // A name written by a Windows program in GBK.
            selected.path = Text(entry);
        } else {
            selected.badName = true;
        }
        out.push_back(std::move(selected));
    }
}

}  // namespace

bool isUtf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        if (!decodeUtf8(bytes, at)) return false;
    }
    return true;
}

std::string describeCharacter(char32_t c) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    const std::string utf8 = pelloran::utf8Of(c);
    // Control characters and marks are shown by their code alone.
    if (c < 0x20 || c == 0x7F || c == 0xFEFF) return code;
    return "“" + utf8 + "”（" + code + "）";
}

Converted toGbk(std::string_view utf8, std::string_view what) {
    if (std::optional<Text> gbk = gbkFromUtf8(utf8)) return {std::move(gbk), {}};
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t start = at;
        const std::optional<char32_t> c = decodeUtf8(utf8, at);
        if (!c) return {std::nullopt, std::string(what) + "不是有效的文字"};
        if (!gbkFromUtf8(utf8.substr(start, at - start))) {
            return {std::nullopt,
                    std::string(what) + "含有GBK无法表示的字符：" + describeCharacter(*c)};
        }
    }
    return {std::nullopt, std::string(what) + "含有GBK无法表示的字符"};
}

Selection selectFiles(const Options& options, FileAccess& files,
                      const std::optional<std::string>& filesFromBytes) {
    Selection selection;
    std::vector<Text> masks;
    for (const Mask& mask : options.masks) {
        Converted glob = toGbk(mask.glob, "通配符");
        if (!glob.text) {
            selection.error = glob.error;
            return selection;
        }
        masks.push_back(std::move(*glob.text));
    }
    // Every folder is checked before anything is listed.
    for (std::string folder : options.folders) {
        while (folder.size() > 1 && (folder.ends_with('/') || folder.ends_with(kPathSeparator)) &&
               !folder.ends_with(":\\")) {
            folder.pop_back();
        }
        std::error_code error;
        if (!fs::is_directory(diskPath(folder), error)) {
            selection.error = "文件夹不存在：" + folder;
            return selection;
        }
        Converted gbk = toGbk(folder, "文件夹名");
        if (!gbk.text) {
            selection.error = gbk.error + "：" + folder;
            return selection;
        }
        selection.folders.push_back(std::move(*gbk.text));
    }
    for (const Text& folder : selection.folders) {
        Walker(options, files, masks).walk(folder, selection.files);
    }
    if (filesFromBytes) addListed(*filesFromBytes, options.nulSeparated, selection.files);
    return selection;
}

}  // namespace pelloran::cli
