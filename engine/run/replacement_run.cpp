#include "run/replacement_run.h"

#include <chrono>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "charsets/encoding.h"
#include "replace/piece_replacer.h"
#include "replace/replace.h"
#include "run/failure_messages.h"
#include "run/reading_choice.h"
#include "run/write_batch.h"
#include "values/large_buffer.h"

namespace pelloran {

namespace {

// Often enough for the window to repaint smoothly, rarely enough to cost nothing.
constexpr auto kResponsiveEvery = std::chrono::milliseconds(50);

// Replaces in a file's one reading and hands the result to the batch piece by piece, straight
// from a small buffer reused from file to file: fresh memory costs more than the work done in
// it, and a large file's result is never held whole.
class Rewriter {
public:
    Rewriter(const Text& search, const Text& replacement, WriteBatch& batch)
        : replacer_(search.bytes(), replacement.bytes()),
          batch_(batch),
          unsupported_(gbkLiteral("编码格式不支持")) {}

    void rewrite(const Text& path, const FileRead& read) {
        const std::string_view bytes = read.bytes.bytes();
        // No conversion into GBK gives more bytes than it reads.
        reserveLarge(scratch_, bytes.size());
        const Reading reading = pickReading(bytes, scratch_);
        if (!reading.trial) {
            batch_.report(concat(path, unsupported_));
            return;
        }
        // The result's first pieces that equal the file's bytes are not kept: the file itself
        // holds them. Only a result that differs somewhere is written.
        const bool inPlace = reading.gbk.data() == bytes.data();
        std::size_t same = 0;
        bool differs = false;
        replacer_.start(reading.gbk);
        for (std::size_t from = 0; !differs && replacer_.next(); from = replacer_.consumed()) {
            // A piece without matches is its own text, which in place is known to be the same.
            const std::string_view piece = replacer_.piece();
            if ((inPlace && replacer_.matches() == 0 && from == same) ||
                bytes.substr(same).starts_with(piece)) {
                same += piece.size();
            } else {
                differs = true;
            }
        }
        if (!differs && same == bytes.size()) return;  // a write would only add risk

        batch_.write(
            path, read.state,
            [&](const FileAccess::ContentSink& sink) {
                if (same > 0 && !sink(bytes.substr(0, same))) return false;
                if (!differs) return true;
                do {
                    if (!sink(replacer_.piece())) return false;
                } while (replacer_.next());
                return true;
            },
            reading.gbk.size());
    }

private:
    PieceReplacer replacer_;
    WriteBatch& batch_;
    const Text unsupported_;
    std::string scratch_;
};

}  // namespace

ReplacementRun::ReplacementRun(WindowOperations& window, Dialogs& dialogs,
                               const ListedFolder& listed, Text& currentFilePath, FileAccess& files,
                               std::function<void()> keepResponsive)
    : window_(window),
      dialogs_(dialogs),
      listed_(listed),
      currentFilePath_(currentFilePath),
      files_(files),
      keepResponsive_(std::move(keepResponsive)) {}

void ReplacementRun::run() {
    // Everything is checked before any file is touched. The list and the folder come first:
    // without them there is nothing the texts could apply to. The folder must be the one the
    // list came from, or same-named files the user never saw would be rewritten.
    const int itemCount = window_.itemCount();
    const std::optional<Text> folder = window_.getText(EditBox::folder);
    if (itemCount <= 0 || !folder || isEmpty(*folder) || *folder != listed_.folder) {
        dialogs_.showMessage(gbkLiteral("请选择txt所在的文件夹!"));
        return;
    }
    // Read once for the whole run: each file is replaced in one reading only, so there is
    // nothing to gain from reading the boxes again, and every file gets the same texts.
    const std::optional<Text> search = window_.getText(EditBox::search);
    const std::optional<Text> replacement = window_.getText(EditBox::replacement);
    if (!search || !replacement) {
        dialogs_.showMessage(gbkLiteral("被替换文字或替换文字含有GBK无法表示的字符"));
        return;
    }

    // What a run that died left behind goes first, so hidden copies do not pile up.
    files_.removeLeftovers(*folder);

    const Text separator(std::string_view(&kPathSeparator, 1));
    const CharsetModules keepConvertersLoaded;
    WriteBatch batch(files_, dialogs_);
    Rewriter rewriter(*search, *replacement, batch);

    // Each file on disk is processed at most once: a link to a file processed already would
    // apply the replacement twice. Targets are compared by resolved path, as a rename gives
    // a written file a new inode.
    std::unordered_set<std::string> itemPaths;
    std::unordered_set<std::string> targets;
    std::string fileBytes;  // the storage of every file's bytes in turn

    auto lastBreath = std::chrono::steady_clock::now();
    for (int index = 0; index < itemCount; ++index) {
        currentFilePath_ = concat(*folder, separator, window_.itemText(index));
        const Text& path = currentFilePath_;

        // Two on-disk spellings of one name give one path twice; only the first can be opened
        // under it.
        if (!itemPaths.emplace(path.bytes()).second) {
            batch.report(readFailedMessage(path, sameNameAsEarlierItem()));
            continue;
        }

        FileRead read = files_.read(path, std::move(fileBytes));
        // A link to a file that waits in the batch finds it locked by this run itself.
        if (read.failure == ReadFailure::locked && batch.holdsWrites()) {
            batch.finish();
            read = files_.read(path, std::move(read.bytes).release());
        }
        if (!read.ok()) {
            batch.report(readFailedMessage(path, read.failure));
        } else if (targets.insert(read.state.resolvedPath).second) {
            rewriter.rewrite(path, read);
        }
        fileBytes = std::move(read.bytes).release();

        if (keepResponsive_) {
            const auto now = std::chrono::steady_clock::now();
            if (now - lastBreath >= kResponsiveEvery) {
                keepResponsive_();
                lastBreath = now;
            }
        }
    }
    batch.finish();
    dialogs_.showMessage(gbkLiteral("执行完毕"));
}

}  // namespace pelloran
