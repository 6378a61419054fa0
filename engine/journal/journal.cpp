#include "journal/journal.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>
#include <set>
#include <type_traits>
#include <utility>

#include "charsets/encoding.h"
#include "files/content_digest.h"
#include "journal/journal_files.h"
#include "journal/journal_records.h"
#include "run/failure_messages.h"

namespace pelloran {

using namespace journal;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIndexSuffix = ".index";
constexpr std::string_view kDataSuffix = ".data";

Text text(std::string_view bytes) { return Text(bytes); }

Text journalFailure(FileFailure failure) {
    return concat(gbkLiteral("无法保存撤销记录："), reasonOf(failure));
}

// A run's name is made here and typed back by the user: letters, digits and '-' only, so
// that no name given can lead out of the journal's folder.
bool isRunName(std::string_view id) noexcept {
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-';
    });
}

// The run a file of the journal belongs to (its name up to the first dot), or nothing.
std::string runOf(std::string_view name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos || !isRunName(name.substr(0, dot))) return {};
    return std::string(name.substr(0, dot));
}

std::string linkName(std::string_view id, std::uint64_t number) {
    return std::string(id) + ".old" + std::to_string(number);
}

// The file's name when it is plain ASCII, as every name the journal makes is; other names
// are someone else's (and converting them could fail).
std::optional<std::string> asciiName(const fs::path& path) {
    const fs::path filename = path.filename();
    std::string name;
    for (const auto c : filename.native()) {
        using Unit = std::make_unsigned_t<std::remove_const_t<decltype(c)>>;
        const auto code = static_cast<Unit>(c);
        if (code == 0 || code >= 0x80) return std::nullopt;
        name.push_back(static_cast<char>(code));
    }
    return name;
}

// The run's start in UTC, to the second: sorts as the runs started.
std::string runNameAt(std::int64_t nowNs) {
    using namespace std::chrono;
    const sys_time<nanoseconds> now{nanoseconds(nowNs)};
    const sys_days day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss time(floor<seconds>(now - day));
    char name[32];
    std::snprintf(name, sizeof name, "%04d%02u%02u-%02d%02d%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return name;
}

std::optional<std::string> readWhole(JournalFile& file) {
    const std::optional<std::uint64_t> size = sizeOf(file);
    if (!size) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(*size), '\0');
    if (readAt(file, 0, bytes.data(), bytes.size()) != FileFailure::none) return std::nullopt;
    return bytes;
}

// The folder part of a GBK path, up to its last separator; empty for none. A GBK trail byte
// may look like '\\', so the text is walked a character at a time.
Text folderText(const Text& path) {
    const std::string_view bytes = path.bytes();
    std::size_t end = std::string_view::npos;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x81 && c <= 0xfe && i + 1 < bytes.size()) {
            ++i;
        } else if (c == '/' || c == static_cast<unsigned char>(kPathSeparator)) {
            end = i;
        }
    }
    if (end == std::string_view::npos) return {};
    return Text(bytes.substr(0, end == 0 ? 1 : end));
}

std::int64_t fileTimeNs(const fs::path& path) {
    std::error_code error;
    const fs::file_time_type time = fs::last_write_time(path, error);
    if (error) return 0;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::file_clock::to_sys(time).time_since_epoch())
        .count();
}

// One run as the folder shows it.
struct ScannedRun {
    std::string id;
    ParsedIndex index;
    std::uint64_t size = 0;
    std::int64_t fileTimeNs = 0;  // the index's last change
    bool inProgress = false;
    bool beingUndone = false;

    // A header that does not check leaves its time unknown: the index's own stands in.
    std::int64_t startedNs() const noexcept {
        return index.header ? index.header->startedNs : fileTimeNs;
    }
    // What no record accounts for, but for the end of a killed run's index: the record it was
    // writing when it died, for a file it had not put in place yet.
    std::vector<JournalDamage> damage() const {
        std::vector<JournalDamage> damage;
        for (const Unreadable& span : index.unreadable) {
            const bool torn = !index.ended && span.offset >= index.recordsEnd;
            if (!torn && !inProgress) damage.push_back({span.offset, span.length});
        }
        return damage;
    }
    bool damaged() const { return !index.header || !damage().empty(); }
    RunState state() const noexcept {
        if (beingUndone) return RunState::beingUndone;
        if (inProgress) return RunState::inProgress;
        if (index.undoMarks > 0) {
            return index.undoneWhole ? RunState::undone : RunState::partlyUndone;
        }
        return index.ended ? RunState::kept : RunState::interrupted;
    }
    // What it may still grow to: a run in progress is counted at what it said it would keep.
    std::uint64_t claimedSize() const noexcept {
        const std::uint64_t reserved = index.header ? index.header->reservedBytes : 0;
        return inProgress ? std::max(size, reserved) : size;
    }
};

bool startedBefore(const ScannedRun& a, const ScannedRun& b) noexcept {
    return std::pair(a.startedNs(), a.id) < std::pair(b.startedNs(), b.id);
}

}  // namespace

Text sizeText(std::uint64_t bytes) {
    if (bytes < 1024) return concat(text(std::to_string(bytes)), gbkLiteral(" 字节"));
    constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.1f %s", value, kUnits[unit]);
    return Text(shown);
}

struct Journal::State {
    JournalSettings settings;
    JournalFile lockFile;

    SystemCalls& calls() const { return settings.calls ? *settings.calls : realSystemCalls(); }
    std::int64_t now() const {
        if (settings.now) return settings.now();
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    fs::path indexPath(std::string_view id) const {
        return settings.folder / (std::string(id) + std::string(kIndexSuffix));
    }
    fs::path dataPath(std::string_view id) const {
        return settings.folder / (std::string(id) + std::string(kDataSuffix));
    }

    std::optional<ScannedRun> scan(std::string_view id) const;
    std::vector<ScannedRun> scanAll() const;
    void remove(std::string_view id) const;
    void removeLeftovers(std::string_view id) const;
    void dropOrphans(const std::vector<ScannedRun>& runs) const;
    void settleKilled(const ScannedRun& run) const;
    std::pair<std::string, OpenedFile> createIndex(std::int64_t now) const;
};

namespace {

// Whatever changes or looks over the set of runs holds the journal's lock meanwhile, so that
// a run is never dropped while another process takes it up.
class FolderLock {
public:
    explicit FolderLock(JournalFile& file) : file_(file) {
        locked_ = lock(file_, LockKind::exclusive, true) == Locking::locked;
    }
    ~FolderLock() {
        if (locked_) unlock(file_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool locked() const noexcept { return locked_; }

private:
    JournalFile& file_;
    bool locked_ = false;
};

Text lockFailure() { return gbkLiteral("无法锁定撤销记录"); }

}  // namespace

std::optional<ScannedRun> Journal::State::scan(std::string_view id) const {
    OpenedFile opened = openFile(calls(), indexPath(id), Creation::openExisting);
    if (!opened.file) return std::nullopt;
    ScannedRun run;
    run.id = std::string(id);
    // A run holds its index locked from its start to its end, an undo its index and its data;
    // a crash lets go of them.
    if (lock(opened.file, LockKind::shared, false) == Locking::busy) {
        OpenedFile data = openFile(calls(), dataPath(id), Creation::readExisting);
        run.beingUndone = data.file && lock(data.file, LockKind::shared, false) == Locking::busy;
        run.inProgress = !run.beingUndone;
    }
    if (std::optional<std::string> bytes = readWhole(opened.file)) {
        run.index = parseIndex(*bytes);
    }
    run.fileTimeNs = fileTimeNs(indexPath(id));
    return run;
}

std::vector<ScannedRun> Journal::State::scanAll() const {
    // Every file of a run is named after it: `<run>.index`, `<run>.data`, `<run>.old<n>`.
    std::map<std::string, std::uint64_t> sizes;
    std::error_code error;
    for (fs::directory_iterator entry(settings.folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::optional<std::string> name = asciiName(entry->path());
        const std::string id = name ? runOf(*name) : std::string();
        if (id.empty()) continue;
        std::error_code noSize;
        const std::uintmax_t size = entry->file_size(noSize);
        sizes[id] += noSize ? 0 : size;
    }
    std::vector<ScannedRun> runs;
    for (const auto& [id, size] : sizes) {
        std::optional<ScannedRun> run = scan(id);
        if (!run) continue;
        run->size = size;
        runs.push_back(std::move(*run));
    }
    std::sort(runs.begin(), runs.end(), startedBefore);
    return runs;
}

void Journal::State::remove(std::string_view id) const {
    // The index first: a run without it is gone, and the rest only leftovers.
    std::error_code error;
    fs::remove(indexPath(id), error);
    removeLeftovers(id);
    syncFolder(calls(), settings.folder);
}

void Journal::State::removeLeftovers(std::string_view id) const {
    std::vector<fs::path> leftovers;
    std::error_code error;
    for (fs::directory_iterator entry(settings.folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::optional<std::string> name = asciiName(entry->path());
        if (name && runOf(*name) == id) leftovers.push_back(entry->path());
    }
    for (const fs::path& leftover : leftovers) fs::remove(leftover, error);
}

// What is left of a run whose index is gone (a removal cut short), and runs that died before
// their header was on disk: nothing in them can be undone. A run whose header is damaged but
// whose records are not stays.
void Journal::State::dropOrphans(const std::vector<ScannedRun>& runs) const {
    for (const ScannedRun& run : runs) {
        if (!run.inProgress && !run.beingUndone && !run.index.header && run.index.files.empty()) {
            remove(run.id);
        }
    }
    std::set<std::string> orphans;
    std::error_code error;
    for (fs::directory_iterator entry(settings.folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::optional<std::string> name = asciiName(entry->path());
        const std::string id = name ? runOf(*name) : std::string();
        std::error_code missing;
        if (!id.empty() && !fs::exists(indexPath(id), missing) && !missing) orphans.insert(id);
    }
    for (const std::string& id : orphans) removeLeftovers(id);
}

namespace {

// A second name the run made of a file it was about to replace.
struct KeptName {
    fs::path name;
    Text path;                         // the user's file
    std::optional<NativePath> native;  // its name, when the run opened it by a native one
    JournalFile file;
};

// Once the run is past a file, its second name is either the old file alone, made owner-only
// (the file's own mode is in the record), or, if the run never replaced the file, a name
// with nothing to keep.
void settle(std::vector<KeptName>& names) {
    for (KeptName& kept : names) {
        if (kept.native ? stillAt(*kept.native, kept.name, kept.file)
                        : stillAt(kept.path, kept.name, kept.file)) {
            std::error_code ignored;
            fs::remove(kept.name, ignored);
        } else {
            ownerOnly(kept.name, kept.file);
        }
    }
    names.clear();
}

}  // namespace

struct RunJournal::Files {
    fs::path folder;
    JournalFile index;
    JournalFile data;
    std::uint64_t indexEnd = 0;
    std::uint64_t dataEnd = 0;
    std::uint64_t links = 0;               // second names made so far
    std::vector<KeptName> unflushedLinks;  // made since the last flush
    std::vector<KeptName> flushedLinks;    // of the last flush: in place by the next
    Text lastFolder;                       // the folder of the file kept last, and its place
    std::optional<FolderPlace> lastPlace;
};

RunJournal::RunJournal(std::string id, std::unique_ptr<Files> files)
    : id_(std::move(id)), files_(std::move(files)) {}

RunJournal::~RunJournal() {
    Files& files = *files_;
    settle(files.flushedLinks);
    settle(files.unflushedLinks);
    // A run without this mark was killed or cut off.
    if (writeAt(files.index, files.indexEnd, endedRecord()) == FileFailure::none) {
        sync(files.index);
    }
}

namespace {

// A file this large is kept by a second name of its own rather than copied, where that can be
// done: the write replaces it by a new file, so its content stays as it is, at no cost.
// Smaller ones are cheaper to copy than to name.
constexpr std::size_t kLinkFrom = 256 << 10;

}  // namespace

std::optional<Text> RunJournal::keep(const Text& path, std::string_view oldBytes,
                                     std::uint64_t newSize, std::uint64_t newDigest) {
    return keepFile(path, std::nullopt, oldBytes, newSize, newDigest);
}

std::optional<Text> RunJournal::keepNamed(const NativePath& name, const Text& listed,
                                          std::string_view oldBytes, std::uint64_t newSize,
                                          std::uint64_t newDigest) {
    return keepFile(listed, name, oldBytes, newSize, newDigest);
}

std::optional<Text> RunJournal::keepFile(const Text& path, const std::optional<NativePath>& name,
                                         std::string_view oldBytes, std::uint64_t newSize,
                                         std::uint64_t newDigest) {
    Files& files = *files_;
    const PathView opened = name ? PathView(*name) : PathView(path);
    KeptFile kept;
    kept.path = path;
    kept.name = name;
    kept.dataOffset = files.dataEnd;
    kept.oldSize = oldBytes.size();
    kept.oldDigest = digestOf(oldBytes);
    kept.newSize = newSize;
    kept.newDigest = newDigest;
    // Undo reaches the file through this very folder, or leaves it.
    const Text folder =
        name ? Text(std::string_view(name->name)
                        .substr(0, name->name.find_last_of(std::string{'/', kPathSeparator})))
             : folderText(path);
    if (folder.empty() || folder != files.lastFolder) {
        files.lastFolder = folder;
        files.lastPlace = folderOf(files.index.calls(), opened);
    }
    if (files.lastPlace) {
        kept.folder = files.lastPlace->identity;
        kept.folderPath = Text(files.lastPlace->realPath);
    }
    std::optional<JournalFile> linked;
    if (oldBytes.size() >= kLinkFrom) {
        linked = linkFile(files.index.calls(), opened, oldBytes.size(), files.folder,
                          linkName(id_, files.links), kept.mode);
    }
    if (linked) {
        kept.linked = true;
        kept.dataOffset = files.links;
    } else if (const FileFailure failure = writeAt(files.data, files.dataEnd, oldBytes);
               failure != FileFailure::none) {
        // What a failed write left is cut off, so that the next file's bytes follow whole ones.
        truncateTo(files.data, files.dataEnd);
        return journalFailure(failure);
    }
    const std::string record = keptRecord(kept);
    if (const FileFailure failure = writeAt(files.index, files.indexEnd, record);
        failure != FileFailure::none) {
        truncateTo(files.index, files.indexEnd);
        truncateTo(files.data, files.dataEnd);
        if (linked) {
            std::error_code ignored;
            fs::remove(files.folder / linkName(id_, files.links), ignored);
        }
        return journalFailure(failure);
    }
    if (linked) {
        files.unflushedLinks.push_back(
            {files.folder / linkName(id_, files.links), path, name, std::move(*linked)});
        ++files.links;
    } else {
        files.dataEnd += oldBytes.size();
    }
    files.indexEnd += record.size();
    return std::nullopt;
}

std::optional<Text> RunJournal::flush() {
    Files& files = *files_;
    // The files of the last flush are in place (or given up) by now.
    settle(files.flushedLinks);
    // The old bytes and their names before the records that point at them. A file kept by a
    // second name was most likely flushed long ago; if not, its data goes to disk now.
    for (KeptName& linked : files.unflushedLinks) {
        if (const FileFailure failure = sync(linked.file); failure != FileFailure::none) {
            return journalFailure(failure);
        }
    }
    if (!files.unflushedLinks.empty()) {
        if (const FileFailure failure = syncFolder(files.index.calls(), files.folder);
            failure != FileFailure::none) {
            return journalFailure(failure);
        }
        files.flushedLinks = std::exchange(files.unflushedLinks, {});
    }
    for (JournalFile* file : {&files.data, &files.index}) {
        if (const FileFailure failure = sync(*file); failure != FileFailure::none) {
            return journalFailure(failure);
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> RunJournal::volume() const { return volumeOf(files_->index); }

void RunJournal::flushedWithFileSystem() {
    Files& files = *files_;
    settle(files.flushedLinks);
    files.flushedLinks = std::exchange(files.unflushedLinks, {});
}

Journal::Journal(std::unique_ptr<State> state) : state_(std::move(state)) {}
Journal::~Journal() = default;
Journal::Journal(Journal&&) noexcept = default;
Journal& Journal::operator=(Journal&&) noexcept = default;

std::optional<Journal> Journal::open(JournalSettings settings, Text& failure) {
    if (settings.folder.empty()) {
        std::optional<fs::path> folder = defaultJournalFolder();
        if (!folder) {
            failure = gbkLiteral("找不到保存撤销记录的文件夹");
            return std::nullopt;
        }
        settings.folder = std::move(*folder);
    }
    const Text shown = shownPath(settings.folder);
    SystemCalls& calls = settings.calls ? *settings.calls : realSystemCalls();
    const FolderCheck check = secureFolder(calls, settings.folder);
    const auto refuse = [&](std::string_view why) {
        failure = concat(gbkLiteral("撤销记录文件夹"), shown, gbkLiteral(why));
        return std::nullopt;
    };
    switch (check.problem) {
        case FolderProblem::none:
            break;
        case FolderProblem::cannotCreate:
            failure = concat(gbkLiteral("无法创建撤销记录文件夹"), shown, gbkLiteral("："),
                             reasonOf(check.failure));
            return std::nullopt;
        case FolderProblem::notFolder:
            return refuse("不是文件夹");
        case FolderProblem::link:
            return refuse("是链接，不能使用");
        case FolderProblem::otherOwner:
            return refuse("属于其他用户，不能使用");
        case FolderProblem::openToOthers:
            return refuse("允许其他用户写入，不能使用");
        case FolderProblem::readableByOthers:
            failure = concat(gbkLiteral("撤销记录文件夹"), shown,
                             gbkLiteral("允许其他用户进入或列出，不能使用："), ownerOnlyAdvice());
            return std::nullopt;
        case FolderProblem::unsafeParent:
            failure = concat(gbkLiteral("撤销记录文件夹"), shown, gbkLiteral("所在的文件夹"),
                             shownPath(check.where),
                             gbkLiteral("允许其他用户写入或改名，不能使用：请换一个只有自己和系统"
                                        "可以写入的位置"));
            return std::nullopt;
    }
    const fs::path lockPath = settings.folder / "lock";
    OpenedFile lockFile = openFile(calls, lockPath, Creation::openExisting);
    if (lockFile.failure == FileFailure::missing) {
        lockFile = openFile(calls, lockPath, Creation::createNew);
        // Another process made it meanwhile.
        if (!lockFile.file) lockFile = openFile(calls, lockPath, Creation::openExisting);
    }
    if (!lockFile.file) {
        failure = concat(lockFailure(), gbkLiteral("："), reasonOf(lockFile.failure));
        return std::nullopt;
    }
    auto state = std::make_unique<State>();
    state->settings = std::move(settings);
    state->lockFile = std::move(lockFile.file);
    return Journal(std::move(state));
}

StartedRun Journal::startRun(const RunDescription& run, std::uint64_t oldBytes) {
    StartedRun started;
    State& state = *state_;
    const std::uint64_t limit = state.settings.sizeLimit;
    const auto overLimit = [&] {
        started.overLimit = true;
        started.failure = concat(gbkLiteral("撤销记录需要保存 "), sizeText(oldBytes),
                                 gbkLiteral("，超过上限 "), sizeText(limit));
        return std::move(started);
    };
    if (oldBytes > limit) return overLimit();
    FolderLock folderLock(state.lockFile);
    if (!folderLock.locked()) {
        started.failure = lockFailure();
        return started;
    }

    std::vector<ScannedRun> runs = state.scanAll();
    state.dropOrphans(runs);
    std::erase_if(runs, [](const ScannedRun& r) {
        return !r.index.header && r.index.files.empty() && !r.inProgress && !r.beingUndone;
    });
    const std::int64_t now = state.now();
    const std::int64_t oldest =
        now - std::chrono::duration_cast<std::chrono::nanoseconds>(state.settings.maxAge).count();
    std::uint64_t total = 0;
    for (const ScannedRun& scanned : runs) total += scanned.claimedSize();
    // Oldest first; a run in progress or being undone stays whatever its age or size. A damaged
    // one goes only by the age of its index (its own time may be what is damaged): what it
    // still holds is not given up for room. A run that keeps nothing needs no room.
    for (const ScannedRun& scanned : runs) {
        if (scanned.inProgress || scanned.beingUndone) continue;
        const bool damaged = scanned.damaged();
        const bool old = (damaged ? scanned.fileTimeNs : scanned.startedNs()) < oldest;
        if (!old && (damaged || oldBytes == 0 || total + oldBytes <= limit)) {
            if (scanned.state() == RunState::interrupted) state.settleKilled(scanned);
            continue;
        }
        state.remove(scanned.id);
        started.dropped.push_back({scanned.id, old});
        total -= scanned.size;
    }
    if (total + oldBytes > limit) return overLimit();

    auto [id, index] = state.createIndex(now);
    if (!index.file) {
        started.failure = journalFailure(index.failure);
        return started;
    }
    auto files = std::make_unique<RunJournal::Files>();
    files->index = std::move(index.file);
    // Taken before the folder's lock is let go, so no one sees the run as ended.
    if (lock(files->index, LockKind::exclusive, false) != Locking::locked) {
        state.remove(id);
        started.failure = lockFailure();
        return started;
    }
    OpenedFile data = openFile(state.calls(), state.dataPath(id), Creation::createNew);
    const RunHeader header{now, oldBytes, run};
    const std::string record = headerRecord(header);
    FileFailure failure = data.failure;
    if (failure == FileFailure::none) failure = writeAt(files->index, 0, record);
    if (failure == FileFailure::none) failure = sync(files->index);
    if (failure == FileFailure::none) failure = syncFolder(state.calls(), state.settings.folder);
    if (failure != FileFailure::none) {
        state.remove(id);
        started.failure = journalFailure(failure);
        return started;
    }
    files->folder = state.settings.folder;
    files->data = std::move(data.file);
    files->indexEnd = record.size();
    started.journal.reset(new RunJournal(std::move(id), std::move(files)));
    return started;
}

// A new run's index, under a name of its own.
std::pair<std::string, OpenedFile> Journal::State::createIndex(std::int64_t now) const {
    std::string id = runNameAt(now);
    for (int suffix = 2;; ++suffix) {
        OpenedFile index = openFile(calls(), indexPath(id), Creation::createNew);
        if (index.file) return {std::move(id), std::move(index)};
        // Another run started in the same second took the name; anything else is a failure.
        std::error_code error;
        if (!fs::exists(indexPath(id), error) || suffix > 100)
            return {std::move(id), std::move(index)};
        id = runNameAt(now) + "-" + std::to_string(suffix);
    }
}

std::optional<Text> Journal::recordNotKept(const RunDescription& run, const Text& why) {
    State& state = *state_;
    FolderLock folderLock(state.lockFile);
    if (!folderLock.locked()) return lockFailure();
    auto [id, index] = state.createIndex(state.now());
    if (!index.file) return journalFailure(index.failure);
    const std::string records =
        headerRecord(RunHeader{state.now(), 0, run}) + notKeptRecord(why) + endedRecord();
    FileFailure failure = writeAt(index.file, 0, records);
    if (failure == FileFailure::none) failure = sync(index.file);
    if (failure == FileFailure::none) failure = syncFolder(state.calls(), state.settings.folder);
    if (failure != FileFailure::none) {
        state.remove(id);
        return journalFailure(failure);
    }
    return std::nullopt;
}

// A killed run never settled its second names: those of files it never replaced go, and the
// others are made owner-only.
void Journal::State::settleKilled(const ScannedRun& run) const {
    std::vector<KeptName> names;
    for (const KeptFile& kept : run.index.files) {
        if (!kept.linked) continue;
        const fs::path name = settings.folder / linkName(run.id, kept.dataOffset);
        OpenedFile opened = openFile(calls(), name, Creation::readExisting);
        if (!opened.file) continue;
        const std::optional<LinkState> link = linkStateOf(opened.file);
        if (link && (link->links > 1 || link->mode != 0600)) {
            names.push_back({name, kept.path, kept.name, std::move(opened.file)});
        }
    }
    settle(names);
}

RunList Journal::runs() {
    RunList list;
    FolderLock folderLock(state_->lockFile);
    if (!folderLock.locked()) {
        list.failure = lockFailure();
        return list;
    }
    for (ScannedRun& run : state_->scanAll()) {
        // Nothing yet, or a run killed before its header: nothing to show or undo.
        if (!run.index.header && run.index.files.empty()) continue;
        KeptRun summary;
        summary.id = run.id;
        summary.startedNs = run.startedNs();
        summary.fileCount = run.index.files.size();
        summary.size = run.size;
        summary.state = run.state();
        summary.headerLost = !run.index.header;
        summary.damage = run.damage();
        if (run.index.header) summary.description = std::move(run.index.header->description);
        summary.notKept = std::move(run.index.notKept);
        list.runs.push_back(std::move(summary));
    }
    return list;
}

std::optional<Text> Journal::forget(std::string_view id) {
    FolderLock folderLock(state_->lockFile);
    if (!folderLock.locked()) return lockFailure();
    const std::optional<ScannedRun> run = isRunName(id) ? state_->scan(id) : std::nullopt;
    if (!run) return concat(gbkLiteral("没有找到运行 "), text(id));
    if (run->inProgress) return concat(gbkLiteral("运行 "), text(id), gbkLiteral(" 正在进行"));
    state_->remove(id);
    return std::nullopt;
}

std::optional<Text> Journal::forgetAll() {
    FolderLock folderLock(state_->lockFile);
    if (!folderLock.locked()) return lockFailure();
    for (const ScannedRun& run : state_->scanAll()) {
        if (!run.inProgress) state_->remove(run.id);
    }
    state_->dropOrphans({});
    return std::nullopt;
}

std::size_t UndoReport::count(UndoOutcome outcome) const noexcept {
    return static_cast<std::size_t>(std::count_if(
        items.begin(), items.end(), [&](const UndoItem& item) { return item.outcome == outcome; }));
}

bool UndoReport::whole() const noexcept { return damaged.empty() && count(UndoOutcome::left) == 0; }

namespace {

Text changedSinceRun() { return gbkLiteral("运行之后已被修改"); }
Text damagedJournal() { return gbkLiteral("撤销记录已损坏"); }

Text reasonOf(ReachedFile::Outcome outcome, FileFailure failure) {
    using Outcome = ReachedFile::Outcome;
    switch (outcome) {
        case Outcome::reached:
            break;
        case Outcome::throughLink:
            return gbkLiteral("所在文件夹的路径中有链接，撤销不跟随链接");
        case Outcome::folderReplaced:
            return gbkLiteral("所在文件夹已被移走或替换");
        case Outcome::isLink:
            return gbkLiteral("已被替换为链接，撤销不跟随链接");
        case Outcome::otherNames:
            return gbkLiteral("运行之后被加上了其他名称（硬链接），恢复会使它们不一致");
        case Outcome::missing:
            return pelloran::reasonOf(FileFailure::missing);
        case Outcome::notRegular:
            return pelloran::reasonOf(FileFailure::notRegularFile);
        case Outcome::failed:
            return pelloran::reasonOf(failure);
    }
    return {};
}

// The old bytes of a file as the run kept them: in its data file, or under a name of their own.
FileFailure readOld(SystemCalls& calls, const KeptFile& kept, JournalFile& data,
                    const fs::path& folder, std::string_view run, std::string& old) {
    if (!kept.linked) return readAt(data, kept.dataOffset, old.data(), old.size());
    OpenedFile linked =
        openFile(calls, folder / linkName(run, kept.dataOffset), Creation::readExisting);
    if (!linked.file) return linked.failure;
    // A longer file is not what was kept either.
    if (sizeOf(linked.file) != old.size()) return FileFailure::changed;
    return readAt(linked.file, 0, old.data(), old.size());
}

// One file of a run: its old bytes go back only while it holds exactly what the run wrote,
// and only when it is reached through the folder the run found it in, with no link on the way.
UndoItem undoFile(SystemCalls& calls, const KeptFile& kept, JournalFile& data,
                  const fs::path& folder, std::string_view run, UndoMode mode, FileAccess& files) {
    UndoItem item;
    item.path = kept.path;
    item.name = kept.name;
    const PathView path = kept.name ? PathView(*kept.name) : PathView(kept.path);
    const auto leave = [&](Text reason) {
        item.outcome = UndoOutcome::left;
        item.reason = std::move(reason);
        return std::move(item);
    };
    // Records from before folders were recorded go by the path alone.
    std::optional<ReachedFile> reached;
    if (kept.folder != FileIdentity{}) {
        reached = reachFile(calls, {kept.folder, std::string(kept.folderPath.bytes())}, path);
        if (reached->outcome != ReachedFile::Outcome::reached &&
            reached->outcome != ReachedFile::Outcome::otherNames) {
            return leave(reasonOf(reached->outcome, reached->failure));
        }
    }
    FileRead now = files.read(path);
    if (!now.ok()) return leave(pelloran::reasonOf(now.failure));
    if (reached && reached->identity != FileIdentity{} && now.state.identity != reached->identity) {
        return leave(gbkLiteral("路径已指向别的文件，撤销不跟随链接"));
    }
    const std::string_view bytes = now.bytes.bytes();
    const std::uint64_t digest = digestOf(bytes);
    if (bytes.size() == kept.oldSize && digest == kept.oldDigest) {
        item.outcome = UndoOutcome::alreadyOld;
        return item;
    }
    if (reached && reached->outcome != ReachedFile::Outcome::reached) {
        return leave(reasonOf(reached->outcome, reached->failure));
    }
    if (bytes.size() != kept.newSize || digest != kept.newDigest) return leave(changedSinceRun());
    if (mode == UndoMode::preview) {
        item.outcome = UndoOutcome::wouldRestore;
        return item;
    }

    std::string old;
    try {
        old.resize(static_cast<std::size_t>(kept.oldSize));
    } catch (const std::bad_alloc&) {
        return leave(pelloran::reasonOf(FileFailure::outOfMemory));
    }
    if (readOld(calls, kept, data, folder, run, old) != FileFailure::none ||
        digestOf(old) != kept.oldDigest) {
        return leave(damagedJournal());
    }
    now.bytes = ByteBuffer();
    // The old file itself goes back under its name: no copy, and no room needed for one.
    if (kept.linked && reached && kept.mode != 0) {
        if (const FileFailure failure =
                putBack(folder / linkName(run, kept.dataOffset), kept.mode, *reached);
            failure != FileFailure::none) {
            return leave(pelloran::reasonOf(failure));
        }
        item.outcome = UndoOutcome::restored;
        return item;
    }
    const ByteBuffer content(std::move(old));
    // Only while the file is still as just read: a change since is never overwritten.
    PendingWrite pending = files.prepare(path, &now.state, std::span(&content, 1));
    if (!pending || !files.flush(pending) || !files.publish(pending)) {
        return leave(pelloran::reasonOf(pending.failure()));
    }
    files.flushFolders();
    item.outcome = UndoOutcome::restored;
    return item;
}

}  // namespace

UndoReport Journal::undo(const UndoTarget& target, UndoMode mode, FileAccess& files) {
    UndoReport report;
    State& state = *state_;
    struct Claimed {
        ScannedRun run;
        JournalFile index;
        JournalFile data;
    };
    std::vector<Claimed> claimed;
    const auto busy = [&](const ScannedRun& run) {
        report.failure = concat(
            gbkLiteral("运行 "), text(run.id),
            gbkLiteral(run.beingUndone ? " 正在撤销，不能同时再撤销" : " 正在进行，不能撤销"));
        return std::move(report);
    };
    {
        FolderLock folderLock(state.lockFile);
        if (!folderLock.locked()) {
            report.failure = lockFailure();
            return report;
        }
        std::vector<ScannedRun> runs = state.scanAll();
        std::erase_if(runs,
                      [](const ScannedRun& r) { return !r.index.header && r.index.files.empty(); });
        std::vector<ScannedRun> chosen;
        if (!target.run.empty()) {
            for (ScannedRun& run : runs) {
                if (run.id == target.run) chosen.push_back(std::move(run));
            }
            if (chosen.empty()) {
                report.failure = concat(gbkLiteral("没有找到运行 "), text(target.run));
                return report;
            }
        } else if (!target.job.empty()) {
            for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
                if (run->index.header && run->index.header->description.job == target.job) {
                    chosen.push_back(std::move(*run));
                }
            }
            if (chosen.empty()) {
                report.failure =
                    concat(gbkLiteral("没有找到作业 "), target.job, gbkLiteral(" 的运行"));
                return report;
            }
        } else {
            const auto last = std::find_if(runs.rbegin(), runs.rend(),
                                           [](const ScannedRun& r) { return !r.inProgress; });
            if (last == runs.rend()) {
                report.failure = gbkLiteral("没有可以撤销的运行");
                return report;
            }
            chosen.push_back(std::move(*last));
        }
        for (ScannedRun& run : chosen) {
            if (run.inProgress || run.beingUndone) return busy(run);
            // Its files were written without their old bytes kept: there is nothing to put back.
            if (!run.index.notKept.empty() && chosen.size() == 1) {
                report.failure =
                    concat(gbkLiteral("运行 "), text(run.id),
                           gbkLiteral(" 没有保存撤销记录，无法撤销："), run.index.notKept);
                return report;
            }
            OpenedFile index =
                openFile(state.calls(), state.indexPath(run.id), Creation::openExisting);
            if (!index.file || lock(index.file, LockKind::exclusive, false) != Locking::locked) {
                return busy(run);
            }
            // Its data locked too tells others that an undo, not a run, holds the index.
            OpenedFile data =
                openFile(state.calls(), state.dataPath(run.id), Creation::readExisting);
            if (data.file) lock(data.file, LockKind::exclusive, false);
            claimed.push_back({std::move(run), std::move(index.file), std::move(data.file)});
        }
    }

    // Each run's files newest first, so that a file a run wrote twice ends with the bytes it
    // first had. Runs of a job that ran side by side may have written one file in either
    // order: what one run left as changed since is tried again once another has put its
    // bytes back, until a pass changes nothing.
    struct Entry {
        std::size_t run;
        const KeptFile* kept;
        std::optional<UndoItem> item;
    };
    std::vector<Entry> entries;
    for (std::size_t r = 0; r < claimed.size(); ++r) {
        const std::vector<KeptFile>& kept = claimed[r].run.index.files;
        for (auto file = kept.rbegin(); file != kept.rend(); ++file)
            entries.push_back({r, &*file, {}});
    }
    const auto changed = [](const Entry& entry) {
        return entry.item->outcome == UndoOutcome::left && entry.item->reason == changedSinceRun();
    };
    std::set<Text> folders;
    for (bool again = true; again;) {
        bool restored = false;
        for (Entry& entry : entries) {
            if (entry.item && !changed(entry)) continue;
            Claimed& claim = claimed[entry.run];
            UndoItem item = undoFile(state.calls(), *entry.kept, claim.data, state.settings.folder,
                                     claim.run.id, mode, files);
            item.run = claim.run.id;
            restored = restored || item.outcome == UndoOutcome::restored;
            if (mode == UndoMode::write) folders.insert(folderText(item.path));
            entry.item = std::move(item);
        }
        again =
            restored && claimed.size() > 1 && std::any_of(entries.begin(), entries.end(), changed);
    }
    for (std::size_t r = 0; r < claimed.size(); ++r) {
        const ScannedRun& run = claimed[r].run;
        report.runs.push_back(run.id);
        const std::size_t first = report.items.size();
        bool whole = true;
        for (Entry& entry : entries) {
            if (entry.run != r) continue;
            whole = whole && entry.item->outcome != UndoOutcome::left;
            report.items.push_back(std::move(*entry.item));
        }
        std::reverse(report.items.begin() + static_cast<std::ptrdiff_t>(first), report.items.end());
        if (run.damaged()) {
            report.damaged.push_back({run.id, !run.index.header, run.damage()});
            whole = false;
        }
        if (mode == UndoMode::write) {
            // After the last byte, whatever it is: nothing after damage is ever cut away.
            JournalFile& index = claimed[r].index;
            if (const std::optional<std::uint64_t> end = sizeOf(index);
                end &&
                writeAt(index, *end, undoneRecord(state.now(), whole)) == FileFailure::none) {
                sync(index);
            }
        }
    }
    // Temporary files of a write that died there, this run's or an earlier undo's.
    for (const Text& folder : folders) {
        if (!folder.empty()) files.removeLeftovers(folder);
    }
    return report;
}

}  // namespace pelloran
