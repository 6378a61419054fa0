#include "selection.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "charsets/encoding.h"
#include "charsets/utf8.h"
#include "console.h"
#include "file_list.h"
#include "files/wildcard.h"
#include "run/unholdable.h"

namespace pelloran::cli {

namespace {

const char* const kFolderNameNotHeld = "文件夹名含有GBK无法表示的字符，其中的文件未处理";
const char* const kFolderNotResolved = "无法确定文件夹的实际位置，其中的文件未处理";

// A drive's root ("P:\") or the system's root already ends in its separator; "P:" alone is
// that drive's current folder, whose files are "P:name".
std::string joinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!folder.ends_with('/') && !folder.ends_with(kPathSeparator) &&
        !(kPathSeparator == '\\' && folder.size() == 2 && folder[1] == ':')) {
        path += kPathSeparator;
    }
    return path.append(name);
}

Text joinPath(const Text& folder, const Text& name) {
    return Text(joinPath(folder.bytes(), name.bytes()));
}

// A path as cmd hands it over. Its quoting takes a backslash before a quote for an escaped
// quote, so "P:\My folder\" arrives as `P:\My folder"`, and a path after it is glued on
// behind that quote. A Windows name never holds a quote: the quote stands for the backslash,
// and what follows is the next path when it names one, or else the next paths, split at spaces.
void addPathArgument(const std::string& argument, FileAccess& files,
                     std::vector<std::string>& paths) {
    const std::size_t quote = kPathSeparator == '\\' ? argument.find('"') : std::string::npos;
    if (quote == std::string::npos) {
        if (!argument.empty()) paths.push_back(argument);
        return;
    }
    paths.push_back(argument.substr(0, quote) + '\\');
    std::string rest = argument.substr(quote + 1);
    rest.erase(0, rest.find_first_not_of(' '));
    if (rest.empty()) return;
    if (rest.find('"') == std::string::npos && files.look(NativePath{rest})) {
        paths.push_back(std::move(rest));
        return;
    }
    for (std::size_t at = 0; at < rest.size();) {
        const std::size_t space = std::min(rest.find(' ', at), rest.size());
        addPathArgument(rest.substr(at, space - at), files, paths);
        at = space + 1;
    }
}

class Walker {
public:
    Walker(const Options& options, FileAccess& files, std::vector<Text> masks)
        : options_(options), files_(files), masks_(std::move(masks)) {
        for (const Mask& mask : options.masks) anyInclude_ = anyInclude_ || mask.include;
    }

    void walk(const Text& root, const std::string& shown, std::vector<Selected>& out) {
        if (options_.recursive) {
            const std::optional<PathFacts> facts = files_.look(root);
            if (facts) {
                rootPath_ = facts->finalPath;
                visit(*facts);
            }
        }
        walkFolder(root, shown, Text(), out);
    }

private:
    // Whether the folder lies inside the folder given, by where its links finally lead, and
    // has not been visited yet (a link loop, or one folder under two names).
    bool inside(const PathFacts& facts) const {
        if (rootPath_.empty() || facts.finalPath.empty()) return false;
        std::string prefix = rootPath_;
        if (!prefix.ends_with('/') && !prefix.ends_with('\\')) prefix += kPathSeparator;
        return facts.finalPath.starts_with(prefix);
    }

    bool visit(const PathFacts& facts) {
        std::string key = facts.finalPath;
        if (facts.identity != FileIdentity{}) {
            key = std::to_string(facts.identity.volume) + ":" +
                  std::to_string(facts.identity.file[0]) + ":" +
                  std::to_string(facts.identity.file[1]);
        }
        return visited_.insert(std::move(key)).second;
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

    // `shown` is the folder as given or found: what the report names its files by, so that a
    // name is shown as the system gave it, never as the GBK text the run opens it by.
    void walkFolder(const Text& folder, const std::string& shown, const Text& relative,
                    std::vector<Selected>& out) {
        // Without an --include only .txt files can be chosen: the window's own pattern.
        const Text pattern = joinPath(folder, Text(anyInclude_ ? "*" : "*.txt"));
        FindState search;
        for (FoundEntry found = files_.findEntry(pattern, std::nullopt, search);
             !found.listed.empty(); found = files_.findEntry(Text(), std::nullopt, search)) {
            const Text& name = found.listed;
            const Text relativeName = relative.empty() ? name : concat(relative, Text("/"), name);
            if (!selected(name, relativeName)) continue;
            // Opened by the name the system gave it: its GBK text may stand for no file, or for
            // another's.
            std::string shownPath = joinPath(shown, found.onDisk);
            NativePath native{shownPath};
            out.push_back(
                {joinPath(folder, name), std::move(shownPath), false, {}, std::move(native)});
        }
        files_.closeFind(search);
        if (!options_.recursive) return;

        std::unordered_set<std::string> hidden;
        if (!options_.hidden) {
            for (Text name = files_.findFile(joinPath(folder, Text("*")), kHidden, search);
                 !name.empty(); name = files_.findFile(Text(), kHidden, search)) {
                hidden.emplace(name.bytes());
            }
            files_.closeFind(search);
        }
        std::vector<FoundEntry> subfolders;
        for (FoundEntry found = files_.findEntry(joinPath(folder, Text("*")), kDirectory, search);
             !found.listed.empty(); found = files_.findEntry(Text(), kDirectory, search)) {
            const Text& name = found.listed;
            if (name == Text(".") || name == Text("..")) continue;
            if (!options_.hidden && (name[0] == '.' || hidden.count(std::string(name.bytes())))) {
                continue;
            }
            subfolders.push_back(std::move(found));
        }
        files_.closeFind(search);
        for (const FoundEntry& found : subfolders) {
            const Text& name = found.listed;
            std::string shownPath = joinPath(shown, found.onDisk);
            if (found.lossy) {
                out.push_back({Text(), std::move(shownPath), true, kFolderNameNotHeld, {}});
                continue;
            }
            const Text path = joinPath(folder, name);
            // A link never leads out of the folder given, and no folder is visited twice. A
            // folder whose final path cannot be told might lead anywhere: it is not entered,
            // and the report says so.
            const std::optional<PathFacts> facts = files_.look(path);
            if (!facts || facts->finalPath.empty() || rootPath_.empty()) {
                out.push_back({Text(), std::move(shownPath), true, kFolderNotResolved, {}});
                continue;
            }
            if (!inside(*facts) || !visit(*facts)) continue;
            walkFolder(path, shownPath, relative.empty() ? name : concat(relative, Text("/"), name),
                       out);
        }
    }

    const Options& options_;
    FileAccess& files_;
    std::vector<Text> masks_;
    bool anyInclude_ = false;
    std::string rootPath_;  // the folder given, links resolved
    std::unordered_set<std::string> visited_;
};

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
    // Every path given is checked before anything is listed.
    struct Given {
        Text path;
        std::string shown;
        bool folder;
    };
    std::vector<Given> given;
    std::vector<std::string> arguments;
    for (const std::string& argument : options.folders) addPathArgument(argument, files, arguments);
    for (std::string& path : arguments) {
        while (path.size() > 1 && (path.ends_with('/') || path.ends_with(kPathSeparator)) &&
               !path.ends_with(":\\")) {
            path.pop_back();
        }
        Converted gbk = toGbk(path, "文件夹名");
        if (!gbk.text) {
            // A file is opened by its own name; a folder is listed by its GBK text.
            const std::optional<PathFacts> facts = files.look(NativePath{path});
            if (facts && (facts->attributes & kArchive) != 0) {
                given.push_back({Text(), path, false});
                continue;
            }
            selection.error = gbk.error + "：" + path;
            return selection;
        }
        const std::optional<PathFacts> facts = files.look(*gbk.text);
        if (!facts || (facts->attributes & (kDirectory | kArchive)) == 0) {
            selection.error = "文件夹或文件不存在：" + path;
            return selection;
        }
        const bool folder = (facts->attributes & kDirectory) != 0;
        if (folder) selection.folders.push_back(*gbk.text);
        given.push_back({std::move(*gbk.text), path, folder});
    }
    for (const Given& g : given) {
        if (g.folder) {
            Walker(options, files, masks).walk(g.path, g.shown, selection.files);
        } else {
            // A file named on its own is taken as named, whatever the masks say.
            selection.files.push_back({g.path, g.shown, false, {}, NativePath{g.shown}});
        }
    }
    if (filesFromBytes) {
        for (ListedFile& listed : readFileList(*filesFromBytes, options.nulSeparated, files)) {
            const bool bad = !listed.path && !listed.name;
            selection.files.push_back({listed.path.value_or(Text()), std::move(listed.shown), bad,
                                       std::move(listed.reason), std::move(listed.name)});
        }
    }
    return selection;
}

}  // namespace pelloran::cli
