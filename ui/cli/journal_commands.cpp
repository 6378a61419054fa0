/*
 * Carries the command-line side of the undo journal. startJournal opens the journal for a write
 * run, records what the run is (search, replacement, absolute folders, job) and hands back a
 * WriteJournal that turns every relative path into an absolute one. `undo` and `runs` are the two
 * journal subcommands, reached through isJournalCommand and runJournalCommand. Both parse with
 * CLI11 through parseInto, open the journal through the local openJournal, which turns
 * --undo-limit into bytes with parseSize, and print either text lines or JSON Lines. Journal texts
 * are GBK and pass through utf8Of before printing; typed texts pass through gbkOf before reaching
 * the journal.
 */
#include "journal_commands.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <utility>

#include "charsets/encoding.h"
#include "cli.h"
#include "journal/open_journal.h"
#include "json.h"
#include "options.h"
#include "run/undo_session.h"
#include "selection.h"

namespace pelloran::cli {

namespace {

// "2G", "500M", "64k", "2GiB", "1000": binary units, the count of bytes without one.
std::optional<std::uint64_t> parseSize(std::string_view typed) {
    // Accumulates the leading decimal digits; the unit is whatever follows them, so "2G" gives
    // value 2 and unit "G".
    std::uint64_t value = 0;
    std::size_t at = 0;
    for (; at < typed.size() && std::isdigit(static_cast<unsigned char>(typed[at])); ++at) {
        // Refuses before multiplying. (UINT64_MAX - 9) / 10 is the largest value for which value *
        // 10 plus any digit cannot wrap, so a number this close to the limit is refused even when
        // the exact result would still fit.
        if (value > (UINT64_MAX - 9) / 10) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(typed[at] - '0');
    }
    // Input with no leading digit, such as "", "G" or " 5", is not a size.
    if (at == 0) return std::nullopt;
    std::string unit(typed.substr(at));
    // Upper-casing makes units case-blind: "64k", "64K", "64kib" and "64KiB" all reach the same
    // branch.
    std::transform(unit.begin(), unit.end(), unit.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Strips "IB" or a trailing "B" so that "GIB", "GB" and "G" are one unit. A lone "B" is kept
    // by the size check and then accepted below as plain bytes, so "1000B" is 1000.
    if (unit.ends_with("IB")) {
        unit.resize(unit.size() - 2);
    } else if (unit.size() > 1 && unit.ends_with('B')) {
        unit.pop_back();
    }
    // Every unit is binary: "500M" is 500 << 20 = 524288000 bytes and "2GiB" is 2 << 30 =
    // 2147483648.
    int shift = 0;
    if (unit == "K") {
        shift = 10;
    } else if (unit == "M") {
        shift = 20;
    } else if (unit == "G") {
        shift = 30;
    } else if (unit == "T") {
        shift = 40;
    } else if (!unit.empty() && unit != "B") {
        return std::nullopt;
    }
    // UINT64_MAX >> shift is the largest value that survives the shift. For T that is 16777215, so
    // "20000000T" is refused rather than wrapped.
    if (shift > 0 && value > (UINT64_MAX >> shift)) return std::nullopt;
    return value << shift;
}

// Holds the result of the local openJournal: either a journal or the message why not. badLimit
// tells startJournal not to append its advice about --undo-dir and --no-undo, which would not help
// with a mistyped size.
struct OpenedLimitedJournal {
    std::optional<Journal> journal;
    std::string error;
    bool badLimit = false;  // the error is the --undo-limit given
};

OpenedLimitedJournal openJournal(const std::optional<std::string>& undoDir,
                                 const std::optional<std::string>& undoLimit) {
    OpenedLimitedJournal opened;
    std::optional<std::uint64_t> limit;
    // An absent --undo-limit passes nullopt on. A present one that parseSize refuses stops here,
    // before any folder is touched.
    if (undoLimit) {
        limit = parseSize(*undoLimit);
        if (!limit) {
            opened.error =
                "--undo-limit 的大小无法识别：" + *undoLimit + "（可写 500M、2G 或字节数）";
            opened.badLimit = true;
            return opened;
        }
    }
    // Without --undo-dir an empty path is passed to the journal layer; with it, the typed UTF-8
    // text goes through diskPath first.
    OpenedJournal journal =
        pelloran::openJournal(undoDir ? diskPath(*undoDir) : std::filesystem::path(), limit);
    opened.journal = std::move(journal.journal);
    opened.error = std::move(journal.error);
    return opened;
}

// Converts typed UTF-8 to GBK for the journal. On failure it copies toGbk's message into error,
// which callers print, and returns nothing; `what` names the text in that message.
std::optional<Text> gbkOf(const std::string& utf8, std::string_view what, std::string& error) {
    Converted converted = toGbk(utf8, what);
    if (!converted.text) error = converted.error;
    return converted.text;
}

// Gives the action word of undo's output. The switch has no default, so `left` and any value
// outside the enum both fall through to "left".
std::string_view tokenOf(UndoOutcome outcome) {
    switch (outcome) {
        case UndoOutcome::restored:
            return "restored";
        case UndoOutcome::wouldRestore:
            return "would-restore";
        case UndoOutcome::alreadyOld:
            return "already-old";
        case UndoOutcome::left:
            break;
    }
    return "left";
}

// Builds the lines naming damage in one run's index: one for a lost header, then one per damaged
// span with its byte offset and length, for example offset 4096 and length 512. undo sends them to
// the error stream; runs prints them indented on the output.
std::vector<std::string> damageLines(const std::string& run, bool headerLost,
                                     const std::vector<JournalDamage>& damage) {
    std::vector<std::string> lines;
    if (headerLost) {
        lines.push_back("运行 " + run + " 的撤销记录开头已损坏：运行的时间、文字和文件夹无法读取");
    }
    for (const JournalDamage& span : damage) {
        lines.push_back("运行 " + run + " 的撤销记录从第 " + std::to_string(span.offset) +
                        " 字节起有 " + std::to_string(span.length) +
                        " 字节已损坏：记录在其中的文件无法恢复，保持原样");
    }
    return lines;
}

// Uses the same fall-through as tokenOf: a value outside the enum prints as "kept".
std::string_view stateToken(RunState state) {
    switch (state) {
        case RunState::kept:
            return "kept";
        case RunState::inProgress:
            return "in-progress";
        case RunState::interrupted:
            return "interrupted";
        case RunState::beingUndone:
            return "being-undone";
        case RunState::undone:
            return "undone";
        case RunState::partlyUndone:
            return "partly-undone";
    }
    return "kept";
}

std::string runsJson(const std::vector<std::string>& runs) {
    std::string out = "[";
    // out.size() > 1 becomes true once anything follows the "[", so a comma goes before every run
    // but the first: runs a and b give ["a","b"].
    for (const std::string& run : runs) out += (out.size() > 1 ? "," : "") + jsonString(run);
    return out + "]";
}

// Undoes one run, or one job's runs, or whatever the journal picks when neither is given; without
// --write it only previews. Prints one line per file, then the damage found, then a summary.
int undo(const std::vector<std::string>& arguments, Console& console) {
    CLI::App app("pelloran-cli undo");
    app.allow_windows_style_options(false);
    bool write = false;
    bool json = false;
    std::string job;
    std::string undoDir;
    std::vector<std::string> runs;
    app.add_flag("-w,--write", write);
    app.add_flag("--json", json);
    CLI::Option* jobOption = app.add_option("--job", job);
    CLI::Option* dirOption = app.add_option("--undo-dir", undoDir);
    app.add_option("run", runs);
    if (std::optional<std::string> error = parseInto(app, arguments)) {
        console.err("pelloran-cli：" + *error + "\n");
        return kCannotStart;
    }
    // Allows one target at most: two run names, or a run name together with --job, are refused
    // before the journal is opened.
    if (runs.size() > 1 || (!runs.empty() && jobOption->count() > 0)) {
        console.err("pelloran-cli：undo 只接受一次运行或一个 --job\n");
        return kCannotStart;
    }
    OpenedLimitedJournal opened =
        openJournal(dirOption->count() > 0 ? std::optional(undoDir) : std::nullopt, std::nullopt);
    if (!opened.journal) {
        console.err("pelloran-cli：" + opened.error + "\n");
        return kCannotStart;
    }
    UndoTarget target;
    if (!runs.empty()) target.run = runs[0];
    std::string error;
    if (jobOption->count() > 0) {
        // The job is matched in GBK, the form startJournal stored it in, so a name GBK cannot hold
        // stops here.
        std::optional<Text> gbk = gbkOf(job, "作业名", error);
        if (!gbk) {
            console.err("pelloran-cli：" + error + "\n");
            return kCannotStart;
        }
        target.job = std::move(*gbk);
    }
    FileAccess files;
    // The mode decides the outcomes in the report: preview yields wouldRestore where write yields
    // restored. That is why the count below picks its outcome by the same flag.
    const UndoReport report =
        opened.journal->undo(target, write ? UndoMode::write : UndoMode::preview, files);
    // A non-empty failure means the undo could not proceed at all, and none of its items are
    // printed.
    if (!report.failure.empty()) {
        console.err("pelloran-cli：" + utf8Of(report.failure) + "\n");
        return kCannotStart;
    }

    for (const UndoItem& item : report.items) {
        if (json) {
            // When item.name is set, jsonPath supplies the whole key and value for the system's
            // spelling. Otherwise the GBK path is written under "path" in UTF-8.
            std::string record = "{\"run\":" + jsonString(item.run) + "," +
                                 (item.name ? jsonPath(item.name->name)
                                            : "\"path\":" + jsonString(utf8Of(item.path))) +
                                 ",\"action\":\"" + std::string(tokenOf(item.outcome)) + "\"";
            if (!item.reason.empty()) record += ",\"reason\":" + jsonString(utf8Of(item.reason));
            console.outRaw(record + "}\n");
        } else {
            std::string line = std::string(tokenOf(item.outcome));
            // Pads the action word to 14 columns so the paths line up: "would-restore" (13
            // letters) gets one space and "left" gets ten.
            line.resize(std::max<std::size_t>(line.size(), 14), ' ');
            line += item.name ? escapedName(item.name->name, console) : utf8Of(item.path);
            if (!item.reason.empty()) line += "  " + utf8Of(item.reason);
            console.out(line + "\n");
        }
    }
    // What could not be read is named with where it lies: the files recorded there stay as
    // they are, and the rest of the index is kept for another try.
    for (const DamagedIndex& damaged : report.damaged) {
        for (const std::string& line :
             damageLines(damaged.run, damaged.headerLost, damaged.damage)) {
            console.err("pelloran-cli：" + line + "\n");
        }
    }
    const std::size_t restored =
        report.count(write ? UndoOutcome::restored : UndoOutcome::wouldRestore);
    const std::size_t old = report.count(UndoOutcome::alreadyOld);
    const std::size_t left = report.count(UndoOutcome::left);
    if (json) {
        console.outRaw("{\"summary\":true,\"mode\":\"" + std::string(write ? "write" : "preview") +
                       "\",\"runs\":" + runsJson(report.runs) + ",\"restored\":" +
                       std::to_string(restored) + ",\"already_old\":" + std::to_string(old) +
                       ",\"left\":" + std::to_string(left) + "}\n");
    } else {
        std::string names;
        // Joins the run ids with the Chinese enumeration comma, with no separator before the
        // first.
        for (const std::string& run : report.runs) names += (names.empty() ? "" : "、") + run;
        std::string line;
        // With nothing restored and nothing left, every file already held its old content, so the
        // summary says so instead of reporting zero restorations.
        if (restored == 0 && left == 0) {
            line = "运行 " + names + " 没有需要恢复的文件：" + std::to_string(old) +
                   " 个文件已是原内容" + (old > 0 ? "（已撤销过或未曾写入）" : "") + "。";
        } else {
            line = std::string(write ? "已恢复 " : "预览：将恢复 ") + std::to_string(restored) +
                   " 个文件（运行 " + names + "）；" + std::to_string(old) + " 个已是原内容，" +
                   std::to_string(left) + " 个保持不动。";
            if (!write) line += "未写入任何文件。";
        }
        console.out(line + "\n");
    }
    // Damage alone is enough for kSomeNotDone, even when every readable file was restored.
    return left > 0 || !report.damaged.empty() ? kSomeNotDone : kAllDone;
}

// Formats nanoseconds since the epoch as UTC for JSON. The division drops the fraction of a
// second. When gmtime cannot convert the value, the untouched empty buffer is returned as an empty
// string.
std::string utcTime(std::int64_t ns) {
    const std::time_t seconds = static_cast<std::time_t>(ns / 1'000'000'000);
    char shown[32] = "";
    if (const std::tm* utc = std::gmtime(&seconds)) {
        std::strftime(shown, sizeof shown, "%Y-%m-%dT%H:%M:%SZ", utc);
    }
    return shown;
}

// Lists the kept runs, or with --forget or --forget-all deletes records and returns without
// listing. With --json, a successful forget prints nothing.
int runs(const std::vector<std::string>& arguments, Console& console) {
    CLI::App app("pelloran-cli runs");
    app.allow_windows_style_options(false);
    bool json = false;
    bool forgetAll = false;
    std::string forget;
    std::string undoDir;
    app.add_flag("--json", json);
    app.add_flag("--forget-all", forgetAll);
    CLI::Option* forgetOption = app.add_option("--forget", forget);
    CLI::Option* dirOption = app.add_option("--undo-dir", undoDir);
    if (std::optional<std::string> error = parseInto(app, arguments)) {
        console.err("pelloran-cli：" + *error + "\n");
        return kCannotStart;
    }
    OpenedLimitedJournal opened =
        openJournal(dirOption->count() > 0 ? std::optional(undoDir) : std::nullopt, std::nullopt);
    if (!opened.journal) {
        console.err("pelloran-cli：" + opened.error + "\n");
        return kCannotStart;
    }
    if (forgetAll || forgetOption->count() > 0) {
        const std::optional<Text> failure =
            forgetAll ? opened.journal->forgetAll() : opened.journal->forget(forget);
        if (failure) {
            console.err("pelloran-cli：" + utf8Of(*failure) + "\n");
            return kCannotStart;
        }
        if (!json) {
            console.out(forgetAll ? "已删除全部撤销记录（正在进行的运行除外）。\n"
                                  : "已删除运行 " + forget + " 的撤销记录。\n");
        }
        return kAllDone;
    }
    const RunList list = opened.journal->runs();
    if (!list.failure.empty()) {
        console.err("pelloran-cli：" + utf8Of(list.failure) + "\n");
        return kCannotStart;
    }
    for (const KeptRun& run : list.runs) {
        const RunDescription& d = run.description;
        // JSON keeps the flat booleans undone and in_progress beside the full state token, so
        // either kind of reader sees the state.
        if (json) {
            std::string folders = "[";
            for (const Text& folder : d.folders) {
                folders += (folders.size() > 1 ? "," : "") + jsonString(utf8Of(folder));
            }
            console.outRaw(
                "{\"run\":" + jsonString(run.id) + ",\"started\":\"" + utcTime(run.startedNs) +
                "\",\"folders\":" + folders + "],\"search\":" + jsonString(utf8Of(d.search)) +
                ",\"replacement\":" + jsonString(utf8Of(d.replacement)) + ",\"job\":" +
                jsonString(utf8Of(d.job)) + ",\"files\":" + std::to_string(run.fileCount) +
                ",\"size\":" + std::to_string(run.size) +
                ",\"undone\":" + (run.state == RunState::undone ? "true" : "false") +
                ",\"in_progress\":" + (run.state == RunState::inProgress ? "true" : "false") +
                ",\"state\":\"" + std::string(stateToken(run.state)) +
                "\",\"damaged\":" + (run.damaged() ? "true" : "false") + "}\n");
            continue;
        }
        // Text form: id, local start time, file count and size on the first line. The state word
        // appears only when the run is not plainly kept. The second, indented line holds the texts
        // or a header-lost note.
        std::string line = run.id + "  " + localTimeText(run.startedNs) + "  " +
                           std::to_string(run.fileCount) + " 个文件  " + utf8Of(sizeText(run.size));
        if (run.state != RunState::kept) line += "  " + std::string(runStateWord(run.state));
        if (run.damaged()) line += "  损坏";
        if (!run.notKept.empty()) line += "  无法撤销：" + utf8Of(run.notKept);
        if (!d.job.empty()) line += "  作业 " + utf8Of(d.job);
        // With the header lost, the search, replacement and folders were not readable, so a note
        // replaces the arrow line.
        if (run.headerLost) {
            line += "\n    （开头已损坏：时间取自文件，文字和文件夹无法读取；仍可按名称撤销）";
        } else {
            line += "\n    “" + utf8Of(d.search) + "” → “" + utf8Of(d.replacement) + "”";
        }
        for (const Text& folder : d.folders) line += "  " + utf8Of(folder);
        console.out(line + "\n");
        // headerLost is passed as false because the header case was already told on the line
        // above.
        for (const std::string& damage : damageLines(run.id, false, run.damage)) {
            console.out("    " + damage + "\n");
        }
    }
    // In JSON an empty list prints nothing at all.
    if (!json && list.runs.empty()) console.out("没有保存的运行。\n");
    return kAllDone;
}

// The journal is read from any folder, days later: every path it keeps is absolute.
class AbsolutePaths final : public WriteJournal {
public:
    // Takes ownership of the run's journal. Both working forms must end in a path separator,
    // because keep and keepNamed join them to a relative path by plain concatenation.
    AbsolutePaths(std::unique_ptr<RunJournal> run, Text workingFolder, std::string workingName)
        : run_(std::move(run)),
          workingFolder_(std::move(workingFolder)),
          workingName_(std::move(workingName)) {}

    // With working folder "/w/", the relative path "a/b.txt" is kept as "/w/a/b.txt"; an absolute
    // path passes through unchanged. The test converts the GBK path to UTF-8 and asks
    // std::filesystem whether it is absolute.
    std::optional<Text> keep(const Text& path, std::string_view oldBytes, std::uint64_t newSize,
                             std::uint64_t newDigest) override {
        if (diskPath(utf8Of(path)).is_absolute()) {
            return run_->keep(path, oldBytes, newSize, newDigest);
        }
        return run_->keep(concat(workingFolder_, path), oldBytes, newSize, newDigest);
    }
    // Handles a file GBK cannot spell. The native name is made absolute with workingName_, and the
    // listed text with workingFolder_. An empty listed text stays empty instead of becoming the
    // bare working folder.
    std::optional<Text> keepNamed(const NativePath& name, const Text& listed,
                                  std::string_view oldBytes, std::uint64_t newSize,
                                  std::uint64_t newDigest) override {
        const Text absoluteListed = listed.empty() || diskPath(utf8Of(listed)).is_absolute()
                                        ? listed
                                        : concat(workingFolder_, listed);
        if (diskPath(name.name).is_absolute()) {
            return run_->keepNamed(name, absoluteListed, oldBytes, newSize, newDigest);
        }
        return run_->keepNamed(NativePath{workingName_ + name.name}, absoluteListed, oldBytes,
                               newSize, newDigest);
    }
    // The remaining calls forward unchanged; only paths need rewriting.
    std::optional<Text> flush() override { return run_->flush(); }
    std::optional<std::uint64_t> volume() const override { return run_->volume(); }
    void flushedWithFileSystem() override { run_->flushedWithFileSystem(); }

private:
    std::unique_ptr<RunJournal> run_;
    Text workingFolder_;       // GBK, ending in a separator
    std::string workingName_;  // as the system spells it (NativePath), ending in a separator
};

}  // namespace

// Opens the journal and starts one write run in it. Every failure returns with no journal and a
// Chinese error. A bad limit, an unusable journal, a working folder GBK cannot hold or a job GBK
// cannot hold all stop before startRun.
JournalStart startJournal(const Options& options, std::uint64_t oldBytes, const Text& search,
                          const Text& replacement) {
    JournalStart start;
    OpenedLimitedJournal opened = openJournal(options.undoDir, options.undoLimit);
    if (!opened.journal) {
        start.error = opened.error;
        // The advice about --undo-dir and --no-undo is added only when the journal, not the size,
        // was the problem.
        if (!opened.badLimit) {
            start.error += "。可用 --undo-dir 指定别的文件夹，或用 --no-undo 不保存撤销记录。";
        }
        return start;
    }
    std::error_code noFolder;
    // The working folder is read once, here, and fixed into the wrapper, so a later change of the
    // current folder does not alter the paths this run records.
    const std::filesystem::path working = std::filesystem::current_path(noFolder);
    std::optional<Text> workingFolder =
        noFolder ? std::nullopt : toGbk(utf8Of(working), "当前文件夹").text;
    if (!workingFolder) {
        start.error =
            "当前文件夹的路径无法用GBK表示，无法保存撤销记录。可用 --no-undo 不保存撤销记录。";
        return start;
    }
    RunDescription run;
    run.search = search;
    run.replacement = replacement;
    for (const std::string& folder : options.folders) {
        std::error_code error;
        // Each folder is recorded absolute. When absolute() fails, the typed text is used instead.
        // When GBK cannot hold the result, its UTF-8 bytes go in as they are rather than stopping
        // the run.
        const std::filesystem::path absolute = std::filesystem::absolute(diskPath(folder), error);
        std::optional<Text> gbk = toGbk(error ? folder : utf8Of(absolute), "文件夹").text;
        run.folders.push_back(gbk ? std::move(*gbk) : Text(folder));
    }
    if (!options.job.empty()) {
        // gbkOf writes its message straight into start.error, so returning start here carries the
        // reason.
        std::optional<Text> job = gbkOf(options.job, "作业名", start.error);
        if (!job) return start;
        run.job = std::move(*job);
    }
    // The old bytes are weighed against the limit here. Older runs may be dropped to make room;
    // overLimit marks the case where even that was not enough.
    StartedRun started = opened.journal->startRun(run, oldBytes);
    if (!started.journal) {
        start.error = utf8Of(started.failure) + "。";
        if (started.overLimit) {
            start.error +=
                "未写入任何文件。可用 --undo-limit 提高上限，或用 --no-undo 不保存撤销记录。";
        }
        return start;
    }
    for (const DroppedRun& dropped : started.dropped) {
        start.notices.push_back("已删除运行 " + dropped.id + " 的撤销记录（" +
                                (dropped.forAge ? "保存已超过期限" : "为新的运行腾出空间") + "）");
    }
    // Passes two forms of the same folder, each with a separator appended: GBK for keep and the
    // system's spelling for keepNamed.
    start.journal = std::make_unique<AbsolutePaths>(
        std::move(started.journal),
        concat(*workingFolder, Text(std::string_view(&kPathSeparator, 1))),
        utf8Of(working) + kPathSeparator);
    return start;
}

// Only an exact first argument counts. A leading "--", as the help advises for a search text
// starting with undo or runs, makes the command an ordinary run.
bool isJournalCommand(const std::vector<std::string>& arguments) {
    return !arguments.empty() && (arguments[0] == "undo" || arguments[0] == "runs");
}

// Takes the arguments by value and drops the command word, so undo and runs see only their own
// options. The vector must not be empty, and any word other than "undo" goes to runs.
int runJournalCommand(std::vector<std::string> arguments, Console& console) {
    const std::string command = arguments.front();
    arguments.erase(arguments.begin());
    return command == "undo" ? undo(arguments, console) : runs(arguments, console);
}

}  // namespace pelloran::cli
