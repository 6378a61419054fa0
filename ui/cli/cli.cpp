/*
 * Runs one command-line replacement from start to finish. It takes the search and replacement
 * texts from options or files as GBK and selects the files. When writing, it first starts the undo
 * journal (unless told not to) and clears leftovers in each folder. It then hands the files with
 * usable names to replaceInFiles, with a Reporter as observer. The Reporter prints each outcome in
 * selection order as a text line or a JSON record, with diffs and a throttled progress line on
 * stderr, and keeps the totals. The totals feed the closing summary and the exit code.
 */
#include "cli.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "charsets/encoding.h"
#include "charsets/utf8.h"
#include "diff.h"
#include "files/file_access.h"
#include "journal_commands.h"
#include "json.h"
#include "options.h"
#include "run/failure_messages.h"
#include "run/reading_choice.h"
#include "run/replace_in_files.h"
#include "selection.h"

namespace pelloran::cli {

namespace {

// Reads the whole file in binary through diskPath. It returns nullopt if the file cannot be opened
// or the stream goes bad. An empty file gives an empty string, not nullopt.
std::optional<std::string> readWhole(const std::string& utf8Path) {
    std::ifstream in(diskPath(utf8Path), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(all).str();
}

// A text taken from a file, in whichever of the four readings reads it, without one trailing
// line break (which an editor adds whether or not it belongs to the text).
std::optional<Text> textFromFile(const std::string& path, std::string& error) {
    const std::optional<std::string> bytes = readWhole(path);
    if (!bytes) {
        error = "无法读取文件：" + path;
        return std::nullopt;
    }
    std::string scratch;
    const Reading reading = pickReading(*bytes, scratch, Utf8Mark::read);
    // A reading without a trial means none of the readings took the bytes, so the text is refused
    // before any file is touched.
    if (!reading.trial) {
        error = "编码格式不支持：" + path;
        return std::nullopt;
    }
    std::string_view text = reading.gbk;
    // Only one break is removed: "ab\r\n" gives "ab", and "ab\n\n" gives "ab\n".
    if (text.ends_with("\r\n")) {
        text.remove_suffix(2);
    } else if (text.ends_with('\n')) {
        text.remove_suffix(1);
    }
    return Text(text);
}

// How many terminal columns a UTF-8 text takes: Chinese characters two, the rest one.
std::size_t columnsOf(std::string_view utf8) {
    std::size_t columns = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            ++columns;
        } else if (byte >= 0xC0) {
            columns += 2;
        }
    }
    return columns;
}

// Each reported file adds one to files and one to exactly one of the other counts, chosen by its
// action; replacements add up across files.
struct Totals {
    std::size_t files = 0;
    std::size_t written = 0;  // or would be
    std::size_t converted = 0;
    std::size_t unchanged = 0;
    std::size_t duplicates = 0;
    std::uint64_t replacements = 0;
    std::size_t unsupported = 0;
    std::size_t failed = 0;
};

// The byte number is one-based: an offset of 0 prints as byte 1. The reading name is empty when
// the refusal has none. The unholdable case leaves the switch and is worded after it.
std::string refusalText(const Refusal& r) {
    const std::string reading = r.reading ? std::string(tokenOf(*r.reading)) : "";
    const std::string place =
        "第 " + std::to_string(r.line) + " 行第 " + std::to_string(r.column) + " 列";
    const std::string byte = "第 " + std::to_string(r.offset + 1) + " 个字节";
    switch (r.why) {
        case Refusal::Why::empty:
            return "（文件为空）";
        case Refusal::Why::notText:
            return "（不是 UTF-8、UTF-16、UTF-32 或 GBK 文本）";
        case Refusal::Why::zeroByte:
            return "（" + (r.reading ? "按 " + reading + " 读取时" : std::string()) +
                   "含有零字节：" + place + "，" + byte + "）";
        case Refusal::Why::euroByte:
            return "（" + place + "（" + byte +
                   "）是 0x80：Windows 用它表示欧元符号“€”，GBK 中没有这个字符）";
        case Refusal::Why::unholdable:
            break;
    }
    // A refused byte order mark is named as such rather than by line, column and character.
    const std::string where = r.isByteOrderMark() ? std::string("开头的字节顺序标记（U+FEFF）")
                                                  : place + "的 " + describeCharacter(r.codePoint);
    return "（按 " + reading + " 可完整读取，但" + where + "无法用GBK表示）";
}

// Prints outcomes as the run gives them, with the files whose names GBK cannot hold put back in
// their places among them.
class Reporter final : public RunObserver {
public:
    // Progress is shown only when stderr is a terminal. Diffs are colored when the option says
    // always, or says automatic and stdout is a terminal.
    Reporter(const Options& options, Console& console, FileAccess& files,
             const std::vector<Selected>& selected, std::vector<std::size_t> runIndex,
             const std::atomic<bool>& stop)
        : options_(options),
          console_(console),
          files_(files),
          selected_(selected),
          runIndex_(std::move(runIndex)),
          stop_(stop),
          showProgress_(console.errIsTerminal()),
          color_(options.color == Options::Color::always ||
                 (options.color == Options::Color::automatic && console.outIsTerminal())),
          started_(std::chrono::steady_clock::now()) {}

    bool stopRequested() override { return stop_.load(); }
    bool wantsChanges() const override { return options_.diff && !options_.json; }

    // The diff is keyed by the run's index and held until that file's outcome prints it. Each side
    // is shown in UTF-8, or as its raw bytes when it cannot be converted from GBK.
    void changed(std::size_t index, std::string_view before, std::string_view after) override {
        diffs_[index] = unifiedDiff(escapedName(selected_[runIndex_[index]].shown, console_),
                                    utf8FromGbk(Text(before)).value_or(std::string(before)),
                                    utf8FromGbk(Text(after)).value_or(std::string(after)), color_);
    }

    // index counts only the files given to the run; runIndex_ maps it back to the selection.
    // Example: selection [a, bad, c] gives runIndex_ [0, 2], so run index 1 means at = 2, and the
    // bad name at 1 is printed before c.
    void outcome(std::size_t index, const FileOutcome& given) override {
        const std::size_t at = runIndex_[index];
        reportBadNamesBefore(at);
        FileOutcome outcome = given;
        // Only preview actions are checked, so a preview of a read-only file reports the write
        // failure the real run would meet.
        if (outcome.action == FileAction::wouldWrite ||
            outcome.action == FileAction::wouldConvert) {
            foreseeWriteFailure(selected_[at], outcome);
        }
        report(selected_[at], outcome);
        // The diff goes out after the file's own line and is then dropped from the pending map.
        if (const auto diff = diffs_.find(index); diff != diffs_.end()) {
            clearProgress();
            console_.out(diff->second);
            diffs_.erase(diff);
        }
        next_ = at + 1;
    }

    // Redraws at most every 200 ms. Rates are measured from the Reporter's construction. The time
    // left is files left divided by files per second, rounded half up. Example: 10 of 50 files
    // after 5 s is 2 files/s, so about 20 s are left.
    void progress(const RunProgress& progress) override {
        if (!showProgress_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastShown_ < std::chrono::milliseconds(200)) return;
        lastShown_ = now;
        const double seconds = std::chrono::duration<double>(now - started_).count();
        const double rate = seconds > 0 ? progress.bytesDone / seconds : 0;
        const double filesPerSecond = seconds > 0 ? progress.filesDone / seconds : 0;
        char line[200];
        std::snprintf(line, sizeof line, "已处理 %zu/%zu 个文件，%.1f MB，%.1f MB/秒",
                      progress.filesDone, progress.filesTotal, progress.bytesDone / 1e6,
                      rate / 1e6);
        std::string text = line;
        if (filesPerSecond > 0) {
            const double left = (progress.filesTotal - progress.filesDone) / filesPerSecond;
            text += "，约剩 " + std::to_string(static_cast<long>(left + 0.5)) + " 秒";
        }
        // The old line is blanked first so a shorter new line leaves no tail; its width is kept in
        // columns for the next clear.
        clearProgress();
        console_.err("\r" + text);
        progressWidth_ = columnsOf(text);
    }

    /// After the run: the bad names after the last file run, unless the run was stopped.
    void finish(bool stopped) {
        if (!stopped) reportBadNamesBefore(selected_.size());
        clearProgress();
    }

    const Totals& totals() const noexcept { return totals_; }

private:
    // Overwrites the shown progress with spaces and returns to the line start, so a report line
    // never lands in the middle of it; nothing happens if no progress is shown.
    void clearProgress() {
        if (progressWidth_ == 0) return;
        console_.err("\r" + std::string(progressWidth_, ' ') + "\r");
        progressWidth_ = 0;
    }

    // A preview cannot foresee every failure of a write, but a file marked read-only it can,
    // asked on the name the write opens.
    void foreseeWriteFailure(const Selected& file, FileOutcome& outcome) {
        // Asks on the native name when the selection has one, otherwise on the path; a file that
        // cannot be looked at keeps its outcome.
        const std::optional<PathFacts> facts =
            file.name ? files_.look(*file.name) : files_.look(outcome.path);
        if (!facts || (facts->attributes & kReadOnly) == 0) return;
        outcome.action = FileAction::writeFailed;
        outcome.reason = reasonOf(FileFailure::readOnly);
    }

    // Moves next_ up to end and reports only the bad-named files on the way. The selection's own
    // reason is used, converted to GBK, with the generic bad-name reason when there is none. A
    // reason that does not convert becomes empty.
    void reportBadNamesBefore(std::size_t end) {
        for (; next_ < end; ++next_) {
            const Selected& file = selected_[next_];
            if (!file.badName) continue;
            FileOutcome outcome;
            outcome.action = FileAction::readFailed;
            outcome.reason = file.reason.empty() ? reasonOf(FileFailure::badName)
                                                 : gbkFromUtf8(file.reason).value_or(Text());
            report(file, outcome);
        }
    }

    // Every outcome is counted, even those quiet mode hides; quiet prints only failures.
    void report(const Selected& file, const FileOutcome& outcome) {
        ++totals_.files;
        switch (outcome.action) {
            case FileAction::written:
            case FileAction::wouldWrite:
                ++totals_.written;
                break;
            case FileAction::converted:
            case FileAction::wouldConvert:
                ++totals_.converted;
                break;
            case FileAction::unchanged:
                ++totals_.unchanged;
                break;
            case FileAction::duplicate:
                ++totals_.duplicates;
                break;
            case FileAction::unsupported:
                ++totals_.unsupported;
                break;
            case FileAction::readFailed:
            case FileAction::writeFailed:
                ++totals_.failed;
                break;
        }
        totals_.replacements += outcome.replacements;
        if (options_.quiet && !isFailure(outcome.action)) return;
        clearProgress();
        if (options_.json) {
            console_.outRaw(jsonRecord(file, outcome));
        } else {
            console_.out(textLine(file, outcome));
        }
    }

    // A fixed-width head comes first: the action padded to 13, the reading padded to 8 (or "-"),
    // and the count right-aligned in 5. Then comes the escaped name, followed by a reason for the
    // unsupported, failed and duplicate actions.
    std::string textLine(const Selected& file, const FileOutcome& outcome) const {
        char head[64];
        std::snprintf(head, sizeof head, "%-13s %-8s %5llu  ",
                      std::string(tokenOf(outcome.action)).c_str(),
                      outcome.reading ? std::string(tokenOf(*outcome.reading)).c_str() : "-",
                      static_cast<unsigned long long>(outcome.replacements));
        std::string line = head + escapedName(file.shown, console_);
        switch (outcome.action) {
            case FileAction::unsupported:
                line += "  编码格式不支持";
                if (outcome.refusal) line += refusalText(*outcome.refusal);
                break;
            case FileAction::readFailed:
                line += "  读取失败：" + utf8Of(outcome.reason);
                break;
            case FileAction::writeFailed:
                line += "  写入失败：" + utf8Of(outcome.reason);
                break;
            case FileAction::duplicate:
                line +=
                    outcome.reason.empty() ? "  与前面的文件相同" : "  " + utf8Of(outcome.reason);
                break;
            default:
                break;
        }
        return line + "\n";
    }

    // One JSON object per line. The path goes through jsonPath. A reason is added only when
    // non-empty. A refusal adds its kind, plus detail for the unholdable, zero-byte and 0x80-byte
    // kinds.
    std::string jsonRecord(const Selected& file, const FileOutcome& outcome) const {
        std::string out = "{" + jsonPath(file.shown);
        out += ",\"action\":\"" + std::string(tokenOf(outcome.action)) + "\"";
        out += ",\"reading\":";
        out += outcome.reading ? "\"" + std::string(tokenOf(*outcome.reading)) + "\"" : "null";
        out += ",\"replacements\":" + std::to_string(outcome.replacements);
        if (!outcome.reason.empty()) out += ",\"reason\":" + jsonString(utf8Of(outcome.reason));
        if (const auto& r = outcome.refusal) {
            out += ",\"refusal\":\"" + std::string(tokenOf(r->why)) + "\"";
            if (r->why == Refusal::Why::unholdable) {
                char code[16];
                // At least four hex digits: 0x20AC gives "U+20AC", and 0x1F600 gives "U+1F600".
                std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(r->codePoint));
                out += ",\"unholdable\":{\"reading\":\"" + std::string(tokenOf(*r->reading)) +
                       "\",\"code_point\":\"" + code + "\",\"line\":" + std::to_string(r->line) +
                       ",\"column\":" + std::to_string(r->column) +
                       ",\"byte_order_mark\":" + (r->isByteOrderMark() ? "true" : "false") + "}";
            } else if (r->why == Refusal::Why::zeroByte || r->why == Refusal::Why::euroByte) {
                out += ",\"place\":{\"reading\":";
                out += r->reading ? "\"" + std::string(tokenOf(*r->reading)) + "\"" : "null";
                out += ",\"line\":" + std::to_string(r->line) +
                       ",\"column\":" + std::to_string(r->column) +
                       ",\"offset\":" + std::to_string(r->offset) + "}";
            }
        }
        return out + "}\n";
    }

    const Options& options_;
    Console& console_;
    FileAccess& files_;
    const std::vector<Selected>& selected_;
    std::vector<std::size_t> runIndex_;  // the selection's index of each file given to the run
    const std::atomic<bool>& stop_;
    const bool showProgress_;
    const bool color_;  // of the diffs
    const std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastShown_{};
    std::size_t progressWidth_ = 0;
    std::size_t next_ = 0;  // the first selected file not yet reported
    // Diffs given by changed and not yet printed, keyed by the run's index.
    std::map<std::size_t, std::string> diffs_;
    Totals totals_;
};

// JSON mode prints one summary object even when quiet; text mode prints one line unless quiet,
// adding how far a stopped run got.
void printSummary(const Options& options, Console& console, const Totals& t, bool stopped,
                  std::size_t selected) {
    if (options.json) {
        console.outRaw(
            "{\"summary\":true,\"mode\":\"" + std::string(options.write ? "write" : "preview") +
            "\",\"files\":" + std::to_string(t.files) +
            // A preview counts what would be done, under the names of its actions.
            (options.write ? ",\"written\":" : ",\"would_write\":") + std::to_string(t.written) +
            (options.write ? ",\"converted\":" : ",\"would_convert\":") +
            std::to_string(t.converted) + ",\"unchanged\":" + std::to_string(t.unchanged) +
            ",\"replacements\":" + std::to_string(t.replacements) + ",\"unsupported\":" +
            std::to_string(t.unsupported) + ",\"failed\":" + std::to_string(t.failed) +
            ",\"interrupted\":" + (stopped ? "true" : "false") + "}\n");
        return;
    }
    if (options.quiet) return;
    std::string line = options.write ? "已写入 " : "预览：将写入 ";
    line += std::to_string(t.written) + " 个文件，仅转换 " + std::to_string(t.converted) +
            " 个，共替换 " + std::to_string(t.replacements) + " 处；编码格式不支持 " +
            std::to_string(t.unsupported) + " 个，失败 " + std::to_string(t.failed) + " 个。";
    if (!options.write) line += "未写入任何文件。";
    if (stopped) {
        line += "已中断：处理了 " + std::to_string(t.files) + "/" + std::to_string(selected) +
                " 个文件。";
    }
    console.out(line + "\n");
}

// Splits at the last '/' or platform separator. A name with none gives ".", and a separator at the
// very start is kept. Examples: "d/x.txt" gives "d", and "/x.txt" gives "/".
std::string folderOf(std::string_view path) {
    const std::size_t slash = path.find_last_of(std::string("/") + kPathSeparator);
    if (slash == std::string_view::npos) return ".";
    return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

// Every refusal to start goes to stderr with the program prefix and gives kCannotStart.
int cannotStart(Console& console, const std::string& message) {
    console.err("pelloran-cli：" + message + "\n");
    return kCannotStart;
}

}  // namespace

int runCli(std::vector<std::string> arguments, Console& console, const std::atomic<bool>& stop) {
    // Journal commands are taken before argument parsing, so they never reach the replacement
    // options.
    if (isJournalCommand(arguments)) return runJournalCommand(std::move(arguments), console);
    const Parsed parsed = parseArguments(std::move(arguments));
    switch (parsed.kind) {
        case Parsed::Kind::help:
            console.out(helpText());
            return kAllDone;
        case Parsed::Kind::version:
            console.out(versionText());
            return kAllDone;
        case Parsed::Kind::error:
            return cannotStart(console, parsed.error + "\n用 pelloran-cli --help 查看用法。");
        case Parsed::Kind::run:
            break;
    }
    const Options& options = parsed.options;

    // Everything is checked before any file is read.
    std::string error;
    std::optional<Text> search;
    if (options.searchFile) {
        search = textFromFile(*options.searchFile, error);
    } else {
        Converted converted = toGbk(*options.search, "被替换文字");
        search = std::move(converted.text);
        error = converted.error;
    }
    if (!search) return cannotStart(console, error);
    // An empty search is refused, while an empty replacement passes and replaces each match with
    // nothing.
    if (search->empty()) return cannotStart(console, "被替换文字为空");
    std::optional<Text> replacement;
    if (options.replacementFile) {
        replacement = textFromFile(*options.replacementFile, error);
    } else {
        Converted converted = toGbk(*options.replacement, "替换文字");
        replacement = std::move(converted.text);
        error = converted.error;
    }
    if (!replacement) return cannotStart(console, error);

    std::optional<std::string> list;
    if (options.filesFrom) {
        // A list named "-" is read from standard input.
        list = *options.filesFrom == "-" ? readStandardInput() : readWhole(*options.filesFrom);
        if (!list) return cannotStart(console, "无法读取文件列表：" + *options.filesFrom);
    }

    FileAccess files;
    const Selection selection = selectFiles(options, files, list);
    if (selection.error) return cannotStart(console, *selection.error);
    if (selection.files.empty()) {
        // Most often a mistyped mask or folder: a run that did nothing must not look done.
        console.err("pelloran-cli：没有选中任何文件\n");
        // The zero summary is still printed, so a JSON reader gets its summary record.
        printSummary(options, console, Totals{}, false, 0);
        return kSomeNotDone;
    }

    std::vector<Text> paths;
    std::vector<NativePath> names;
    std::vector<std::size_t> runIndex;
    // Files whose names GBK cannot hold are left out of the run. runIndex records each run file's
    // place in the selection so the Reporter can put them back.
    for (std::size_t i = 0; i < selection.files.size(); ++i) {
        const Selected& file = selection.files[i];
        if (file.badName) continue;
        paths.push_back(file.path);
        // A file without a native name gets an empty one; the run and the size lookup below then
        // fall back to the path.
        names.push_back(file.name.value_or(NativePath{}));
        runIndex.push_back(i);
    }

    // The old bytes are kept unless the user said not to; a run that cannot keep them writes
    // nothing.
    JournalStart journal;
    if (options.write && !options.noUndo) {
        // Asked of the names the run opens.
        std::uint64_t oldBytes = 0;
        // The journal is sized by the old bytes of every file the run will open; a file that
        // cannot be looked at adds nothing.
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const std::optional<PathFacts> facts =
                names[i].name.empty() ? files.look(paths[i]) : files.look(names[i]);
            if (facts) oldBytes += facts->size;
        }
        journal = startJournal(options, oldBytes, *search, *replacement);
        // A journal that cannot start stops the run here, before any folder is cleaned or file
        // written.
        if (!journal.journal) return cannotStart(console, journal.error);
        for (const std::string& notice : journal.notices)
            console.err("pelloran-cli：" + notice + "\n");
    }

    if (options.write) {
        // What a run that died left behind goes first, as in the window. A preview removes
        // nothing.
        std::set<std::string> folders;
        // The set visits each folder once, however many files it holds; empty paths are skipped.
        for (const Text& path : paths) {
            if (!path.empty()) folders.insert(folderOf(path.bytes()));
        }
        for (const std::string& folder : folders) files.removeLeftovers(Text(folder));
    }

    RunRequest request;
    request.files = paths;
    request.names = names;
    request.search = *search;
    request.replacement = *replacement;
    request.mode = options.write ? RunMode::write : RunMode::preview;
    request.onlyMatching = options.onlyMatching;
    request.onStop = OnStop::putInPlace;
    request.utf8Mark = Utf8Mark::read;
    request.journal = journal.journal.get();
    Reporter reporter(options, console, files, selection.files, std::move(runIndex), stop);
    const RunSummary summary = replaceInFiles(files, request, reporter);
    // finish must come before the totals are read, so that bad names after the last run file are
    // counted in them.
    reporter.finish(summary.stopped);

    const Totals& totals = reporter.totals();
    printSummary(options, console, totals, summary.stopped, selection.files.size());
    if (summary.stopped) return kInterrupted;
    // An interruption outranks everything else; otherwise any unsupported or failed file makes the
    // exit code kSomeNotDone.
    return totals.unsupported + totals.failed > 0 ? kSomeNotDone : kAllDone;
}

namespace {

// Standard base64 with '=' padding. Example: "ab" makes the group 0x616200, whose six-bit digits
// 24, 22, 8 give "YWI", plus one '='.
std::string base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[(group >> 18) & 63];
        out += kDigits[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
    }
    return out;
}

}  // namespace

// A name that is valid UTF-8 goes out as a JSON string; any other name goes out as its bytes in
// base64 under another key, so no byte is lost.
std::string jsonPath(std::string_view name) {
    if (isUtf8(name)) return "\"path\":" + jsonString(name);
    return "\"path_base64\":\"" + base64(name) + "\"";
}

// A name as the text report shows it: as the system gave it, with what the output cannot show
// escaped as ls and ripgrep do (a stray byte \xNN, a character \u{XXXX}, control characters
// by their C escape), so that two names never look alike and none shows as '?'.
std::string escapedName(std::string_view name, const Console& console) {
    std::string out;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t start = at;
        const std::optional<char32_t> c = decodeUtf8(name, at);
        char escape[16];
        if (!c) {
            // An undecodable byte advances by just that byte: 0xFF followed by "a" prints "\xFFa".
            at = start + 1;
            std::snprintf(escape, sizeof escape, "\\x%02X",
                          static_cast<unsigned char>(name[start]));
            out += escape;
        } else if (*c == '\n' || *c == '\r' || *c == '\t') {
            out += *c == '\n' ? "\\n" : *c == '\r' ? "\\r" : "\\t";
        } else if (*c < 0x20 || *c == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(*c));
            out += escape;
        } else if (*c >= 0x80 && !console.shows(*c)) {
            std::snprintf(escape, sizeof escape, "\\u{%X}", static_cast<unsigned>(*c));
            out += escape;
        } else {
            out.append(name.substr(start, at - start));
        }
    }
    return out;
}

}  // namespace pelloran::cli
