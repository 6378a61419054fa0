#include "run/replace_in_files.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "charsets/encoding.h"
#include "files/content_digest.h"
#include "replace/piece_replacer.h"
#include "run/failure_messages.h"
#include "run/reading_choice.h"
#include "run/write_batch.h"
#include "values/large_buffer.h"

namespace pelloran {

namespace {

// Replaces in a file's one reading and hands the result to the batch piece by piece, straight
// from a small buffer reused from file to file: fresh memory costs more than the work done in
// it, and a large file's result is never held whole.
// The native name a file is opened by, if it has one.
const NativePath* nativeName(const RunRequest& request, std::size_t index) {
    if (request.names.empty() || request.names[index].name.empty()) return nullptr;
    return &request.names[index];
}

class Rewriter {
public:
    Rewriter(const RunRequest& request, WriteBatch& batch, RunObserver& observer)
        : replacer_(request.search.bytes(), request.replacement.bytes()),
          request_(request),
          batch_(batch),
          observer_(observer),
          wantsChanges_(observer.wantsChanges()) {}

    void rewrite(std::size_t index, FileOutcome outcome, const FileRead& read) {
        const std::string_view bytes = read.bytes.bytes();
        // No conversion into GBK gives more bytes than it reads.
        reserveLarge(scratch_, bytes.size());
        const Reading reading = pickReading(bytes, scratch_, request_.utf8Mark);
        if (!reading.trial) {
            outcome.action = FileAction::unsupported;
            outcome.refusal = refusalOf(bytes, request_.utf8Mark);
            batch_.report(std::move(outcome));
            return;
        }
        outcome.reading = reading.kind();
        if (request_.onlyMatching && !anyMatch(reading.gbk)) {
            batch_.report(std::move(outcome));
            return;
        }

        // The result's first pieces that equal the file's bytes are not kept: the file itself
        // holds them. Only a result that differs somewhere is written.
        const bool inPlace = reading.gbk.data() == bytes.data();
        std::size_t same = 0;
        bool differs = false;
        std::uint64_t matches = 0;
        replacer_.start(reading.gbk);
        for (std::size_t from = 0; !differs && replacer_.next(); from = replacer_.consumed()) {
            // A piece without matches is its own text, which in place is known to be the same.
            const std::string_view piece = replacer_.piece();
            matches += replacer_.matches();
            if ((inPlace && replacer_.matches() == 0 && from == same) ||
                bytes.substr(same).starts_with(piece)) {
                same += piece.size();
            } else {
                differs = true;
            }
        }
        if (!differs && same == bytes.size()) {  // a write would only add risk
            outcome.replacements = matches;
            batch_.report(std::move(outcome));
            return;
        }

        if (request_.mode == RunMode::preview) {
            if (wantsChanges_) {
                after_.assign(bytes.substr(0, same));
                if (differs) after_ += replacer_.piece();
            }
            while (differs && replacer_.next()) {
                matches += replacer_.matches();
                if (wantsChanges_) after_ += replacer_.piece();
            }
            if (wantsChanges_) observer_.changed(index, reading.gbk, after_);
            outcome.replacements = matches;
            outcome.action = matches > 0 ? FileAction::wouldWrite : FileAction::wouldConvert;
            batch_.report(std::move(outcome));
            return;
        }

        // The size and digest of the new content are only wanted by a journal.
        const bool measure = request_.journal != nullptr;
        ContentDigest digest;
        std::uint64_t size = 0;
        after_.clear();
        bool handedOver = false;
        const auto give = [&](const FileAccess::ContentSink& sink, std::string_view piece) {
            if (measure) {
                digest.add(piece);
                size += piece.size();
            }
            if (wantsChanges_) after_ += piece;
            return sink(piece);
        };
        batch_.write(
            std::move(outcome), nativeName(request_, index), read.state,
            [&](const FileAccess::ContentSink& sink) {
                if (same > 0 && !give(sink, bytes.substr(0, same))) return false;
                if (differs) {
                    if (!give(sink, replacer_.piece())) return false;  // its matches are counted
                    while (replacer_.next()) {
                        matches += replacer_.matches();
                        if (!give(sink, replacer_.piece())) return false;
                    }
                }
                handedOver = true;
                return true;
            },
            reading.gbk.size(), bytes,
            [&](FileOutcome& done) {
                // A write that failed early still tells how many matches the file holds.
                while (replacer_.next()) matches += replacer_.matches();
                done.replacements = matches;
                done.action = matches > 0 ? FileAction::written : FileAction::converted;
                if (wantsChanges_) observer_.changed(index, reading.gbk, after_);
                return WriteBatch::Written{size, digest.value()};
            });
    }

private:
    bool anyMatch(std::string_view text) {
        replacer_.start(text);
        while (replacer_.next()) {
            if (replacer_.matches() > 0) return true;
        }
        return false;
    }

    PieceReplacer replacer_;
    const RunRequest& request_;
    WriteBatch& batch_;
    RunObserver& observer_;
    const bool wantsChanges_;
    std::string scratch_;
    std::string after_;  // the new text, only when the observer wants it
};

}  // namespace

namespace {

// Files are visited in windows of the list, each in the order its files lie on disk, so that a
// batch's flush writes neighbouring metadata rather than blocks scattered over the disk.
// Outcomes wait until every earlier file of the window has one: a window's size bounds that
// wait (before, the batch's 128 files or 32 MB did).
constexpr std::size_t kWindowFiles = 4096;
constexpr std::uint64_t kWindowBytes = std::uint64_t{64} << 20;

// The visits of one window: positions into it, by place on disk. Names of one file (equal
// places) keep the list's order, also after a test's reordering, so the first listed is the
// one visited first.
std::vector<std::size_t> visitOrder(std::span<const DiskPlace> places, const RunRequest& request) {
    std::vector<std::size_t> visits(places.size());
    std::iota(visits.begin(), visits.end(), std::size_t{0});
    std::stable_sort(visits.begin(), visits.end(),
                     [&](std::size_t a, std::size_t b) { return places[a] < places[b]; });
    if (!request.reorderVisits) return visits;
    request.reorderVisits(visits);
    // Each group of names of one file takes the slots its names were given, in list order.
    std::vector<std::size_t> byPlace = visits;
    std::stable_sort(byPlace.begin(), byPlace.end(), [&](std::size_t a, std::size_t b) {
        return places[a] < places[b] || (!(places[b] < places[a]) && a < b);
    });
    std::vector<std::size_t> slots;
    for (std::size_t first = 0, last = 0; first < byPlace.size(); first = last) {
        last = first + 1;
        if (!places[byPlace[first]].known()) continue;
        while (last < byPlace.size() && !(places[byPlace[first]] < places[byPlace[last]])) ++last;
        if (last - first < 2) continue;
        slots.clear();
        for (std::size_t slot = 0; slot < visits.size(); ++slot) {
            const std::size_t at = visits[slot];
            if (!(places[at] < places[byPlace[first]]) && !(places[byPlace[first]] < places[at])) {
                slots.push_back(slot);
            }
        }
        for (std::size_t i = 0; i < slots.size(); ++i) visits[slots[i]] = byPlace[first + i];
    }
    return visits;
}

}  // namespace

RunSummary replaceInFiles(FileAccess& files, const RunRequest& request, RunObserver& observer) {
    const CharsetModules keepConvertersLoaded;
    const std::span<const Text> paths = request.files;

    // The window being visited: where it starts, its visits, and its outcomes held back until
    // every earlier one of the window is there. The batch gives outcomes in the order of visits.
    std::size_t windowBegin = 0;
    std::vector<std::size_t> visits;
    std::vector<std::optional<FileOutcome>> held;
    std::size_t nextHeld = 0;
    std::size_t fromBatch = 0;
    std::size_t delivered = 0;
    const auto deliverHeld = [&](bool skipGaps) {
        for (; nextHeld < held.size(); ++nextHeld) {
            if (!held[nextHeld]) {
                if (skipGaps) continue;
                return;
            }
            observer.outcome(windowBegin + nextHeld, *held[nextHeld]);
            held[nextHeld].reset();
            ++delivered;
        }
    };
    WriteBatch batch(
        files,
        [&](FileOutcome&& outcome) {
            held[visits[fromBatch++]] = std::move(outcome);
            deliverHeld(false);
        },
        request.mode == RunMode::write ? request.journal : nullptr);
    Rewriter rewriter(request, batch, observer);

    // Each file on disk is processed at most once: a link to a file processed already would
    // apply the replacement twice. Targets are compared by resolved path, as a rename gives
    // a written file a new inode.
    std::unordered_set<std::string_view> itemPaths;
    std::unordered_set<std::string_view> itemNames;
    std::unordered_set<std::string> targets;
    std::string fileBytes;  // the storage of every file's bytes in turn
    const FileAccess::ReadFor readFor = request.mode == RunMode::write
                                            ? FileAccess::ReadFor::replacing
                                            : FileAccess::ReadFor::looking;

    // Places are looked up for up to a window's number of files at a time; a window cut short
    // by its bytes leaves the rest for the next.
    std::vector<DiskPlace> places;
    std::size_t placesBegin = 0;
    std::vector<DiskPlace> windowPlaces;
    std::vector<bool> sameNameAsEarlier;

    RunSummary summary;
    RunProgress progress{0, paths.size(), 0};
    while (windowBegin < paths.size() && !summary.stopped) {
        windowPlaces.clear();
        std::uint64_t windowBytes = 0;
        for (std::size_t index = windowBegin;
             index < paths.size() && windowPlaces.size() < kWindowFiles; ++index) {
            if (index >= placesBegin + places.size()) {
                placesBegin = index;
                const std::size_t count = std::min(kWindowFiles, paths.size() - index);
                places = request.names.empty()
                             ? files.diskPlaces(paths.subspan(index, count))
                             : files.diskPlaces(request.names.subspan(index, count));
            }
            const DiskPlace& place = places[index - placesBegin];
            if (!windowPlaces.empty() && windowBytes + place.size > kWindowBytes) break;
            windowBytes += place.size;
            windowPlaces.push_back(place);
        }
        // Two on-disk spellings of one name give one path twice; only the first listed can be
        // opened under it.
        sameNameAsEarlier.assign(windowPlaces.size(), false);
        for (std::size_t position = 0; position < windowPlaces.size(); ++position) {
            const std::size_t index = windowBegin + position;
            const NativePath* name = nativeName(request, index);
            sameNameAsEarlier[position] = name ? !itemNames.emplace(name->name).second
                                               : !itemPaths.emplace(paths[index].bytes()).second;
        }
        visits = visitOrder(windowPlaces, request);
        held.assign(visits.size(), std::nullopt);
        nextHeld = 0;
        fromBatch = 0;

        for (const std::size_t position : visits) {
            if (observer.stopRequested()) {
                summary.stopped = true;
                break;
            }
            const std::size_t index = windowBegin + position;
            const Text& path = paths[index];
            observer.starting(index, path);
            FileOutcome outcome{path, {}, 0, FileAction::unchanged, {}, {}};
            if (sameNameAsEarlier[position]) {
                outcome.action = FileAction::duplicate;
                outcome.reason = sameNameAsEarlierItem();
                batch.report(std::move(outcome));
            } else {
                const NativePath* name = nativeName(request, index);
                const PathView opened = name ? PathView(*name) : PathView(path);
                FileRead read = files.read(opened, std::move(fileBytes), readFor);
                // A link to a file that waits in the batch finds it locked by this run itself.
                if (read.failure == ReadFailure::locked && batch.holdsWrites()) {
                    batch.finish();
                    read = files.read(opened, std::move(read.bytes).release(), readFor);
                }
                progress.bytesDone += read.bytes.size();
                if (!read.ok()) {
                    outcome.action = FileAction::readFailed;
                    outcome.reason = reasonOf(read.failure);
                    batch.report(std::move(outcome));
                } else if (!targets.insert(read.state.resolvedPath).second) {
                    outcome.action = FileAction::duplicate;
                    batch.report(std::move(outcome));
                } else {
                    rewriter.rewrite(index, std::move(outcome), read);
                }
                fileBytes = std::move(read.bytes).release();
            }
            ++progress.filesDone;
            observer.progress(progress);
        }
        if (summary.stopped && request.onStop == OnStop::drop) {
            batch.drop(gbkLiteral("已停止，未写入"));
        } else {
            batch.finish();
        }
        deliverHeld(true);  // only a stop leaves gaps: the files not visited
        windowBegin += visits.size();
    }
    files.finishReleases();
    summary.filesDone = delivered;
    return summary;
}

std::string_view tokenOf(ReadingKind reading) noexcept {
    switch (reading) {
        case ReadingKind::utf8:
            return "utf-8";
        case ReadingKind::gbk:
            return "gbk";
        case ReadingKind::utf32le:
            return "utf-32le";
        case ReadingKind::utf32be:
            return "utf-32be";
        case ReadingKind::utf16le:
            return "utf-16le";
        case ReadingKind::utf16be:
            return "utf-16be";
    }
    return "?";
}

std::string_view tokenOf(FileAction action) noexcept {
    switch (action) {
        case FileAction::written:
            return "written";
        case FileAction::converted:
            return "converted";
        case FileAction::unchanged:
            return "unchanged";
        case FileAction::wouldWrite:
            return "would-write";
        case FileAction::wouldConvert:
            return "would-convert";
        case FileAction::unsupported:
            return "unsupported";
        case FileAction::readFailed:
            return "read-failed";
        case FileAction::writeFailed:
            return "write-failed";
        case FileAction::duplicate:
            return "duplicate";
    }
    return "?";
}

std::string_view tokenOf(Refusal::Why why) noexcept {
    switch (why) {
        case Refusal::Why::empty:
            return "empty";
        case Refusal::Why::notText:
            return "not-text";
        case Refusal::Why::zeroByte:
            return "zero-byte";
        case Refusal::Why::euroByte:
            return "euro-byte";
        case Refusal::Why::unholdable:
            break;
    }
    return "unholdable";
}

}  // namespace pelloran
