#include "run.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "encoding.h"
#include "replace.h"
#include "run_batch.h"
#include "run_memory.h"
#include "run_reading.h"

namespace pelloran {

namespace {

// Often enough for the window to repaint smoothly, rarely enough to cost nothing.
constexpr auto kResponsiveEvery = std::chrono::milliseconds(50);

// Growing a large buffer copies it and holds both copies for a moment; room reserved up front
// but never written costs no memory. Bounded, as a long replacement of a short search could
// ask for far more than any real result needs.
void reserveForResult(std::string& output, std::size_t textSize, std::size_t searchSize,
                      std::size_t replacementSize) {
    std::size_t room = textSize;
    if (searchSize > 0 && replacementSize > searchSize) {
        room += std::min(textSize / searchSize * (replacementSize - searchSize), textSize);
    }
    reserveLarge(output, room);
}

// Replaces in a file's one reading and hands the result to the batch. Its buffers are reused
// from file to file: fresh memory costs more than the work done in it.
class Rewriter {
public:
    Rewriter(const Text& search, const Text& replacement, WriteBatch& batch)
        : search_(search),
          replacement_(replacement),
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
        reserveForResult(output_, reading.gbk.size(), search_.size(), replacement_.size());
        const std::size_t matches =
            replaceAll(reading.gbk, search_.bytes(), replacement_.bytes(), output_);
        // The same bytes as on disk: a write would only add risk.
        if ((matches == 0 && reading.gbk.data() == bytes.data()) || output_ == bytes) return;
        ByteBuffer content(std::move(output_));
        batch_.write(path, read.state, content);
        output_ = std::move(content).release();
    }

private:
    const Text& search_;
    const Text& replacement_;
    WriteBatch& batch_;
    const Text unsupported_;
    std::string scratch_;
    std::string output_;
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

    const Text separator("/");
    const Text readFailed = gbkLiteral("读取失败");
    const CharsetModules keepConvertersLoaded;
    WriteBatch batch(files_, dialogs_, gbkLiteral("写入失败"));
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
            batch.report(concat(path, readFailed));
            continue;
        }

        FileRead read = files_.read(path, std::move(fileBytes));
        // A link to a file that waits in the batch finds it locked by this run itself.
        if (read.failure == ReadFailure::locked && batch.holdsWrites()) {
            batch.finish();
            read = files_.read(path, std::move(read.bytes).release());
        }
        if (!read.ok()) {
            batch.report(concat(path, readFailed));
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
