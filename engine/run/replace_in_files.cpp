#include "run/replace_in_files.h"

#include <string>
#include <unordered_set>
#include <utility>

#include "charsets/encoding.h"
#include "files/content_digest.h"
#include "replace/piece_replacer.h"
#include "run/failure_messages.h"
#include "run/reading_choice.h"
#include "run/unholdable.h"
#include "run/write_batch.h"
#include "values/large_buffer.h"

namespace pelloran {

namespace {

ReadingKind kindOf(Trial trial, std::string_view bytes) noexcept {
    switch (trial) {
        case Trial::utf8:
            return ReadingKind::utf8;
        case Trial::gbk:
            return ReadingKind::gbk;
        case Trial::utf32:
            return readsUtf32LittleEndian(bytes) ? ReadingKind::utf32le : ReadingKind::utf32be;
        case Trial::utf16:
            break;
    }
    return readsUtf16LittleEndian(bytes) ? ReadingKind::utf16le : ReadingKind::utf16be;
}

// Replaces in a file's one reading and hands the result to the batch piece by piece, straight
// from a small buffer reused from file to file: fresh memory costs more than the work done in
// it, and a large file's result is never held whole.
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
        const Reading reading = pickReading(bytes, scratch_);
        if (!reading.trial) {
            outcome.action = FileAction::unsupported;
            outcome.unholdable = findUnholdable(bytes);
            batch_.report(std::move(outcome));
            return;
        }
        outcome.reading = kindOf(*reading.trial, bytes);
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
            std::move(outcome), read.state,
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

RunSummary replaceInFiles(FileAccess& files, const RunRequest& request, RunObserver& observer) {
    const CharsetModules keepConvertersLoaded;
    std::size_t delivered = 0;
    WriteBatch batch(
        files, [&](FileOutcome&& outcome) { observer.outcome(delivered++, outcome); },
        request.mode == RunMode::write ? request.journal : nullptr);
    Rewriter rewriter(request, batch, observer);

    // Each file on disk is processed at most once: a link to a file processed already would
    // apply the replacement twice. Targets are compared by resolved path, as a rename gives
    // a written file a new inode.
    std::unordered_set<std::string_view> itemPaths;
    std::unordered_set<std::string> targets;
    std::string fileBytes;  // the storage of every file's bytes in turn

    RunSummary summary;
    RunProgress progress{0, request.files.size(), 0};
    for (std::size_t index = 0; index < request.files.size(); ++index) {
        if (observer.stopRequested()) {
            summary.stopped = true;
            break;
        }
        const Text& path = request.files[index];
        observer.starting(index, path);
        FileOutcome outcome{path, {}, 0, FileAction::unchanged, {}, {}};

        // Two on-disk spellings of one name give one path twice; only the first can be opened
        // under it.
        if (!itemPaths.emplace(path.bytes()).second) {
            outcome.action = FileAction::duplicate;
            outcome.reason = sameNameAsEarlierItem();
            batch.report(std::move(outcome));
        } else {
            FileRead read = files.read(path, std::move(fileBytes));
            // A link to a file that waits in the batch finds it locked by this run itself.
            if (read.failure == ReadFailure::locked && batch.holdsWrites()) {
                batch.finish();
                read = files.read(path, std::move(read.bytes).release());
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

}  // namespace pelloran
