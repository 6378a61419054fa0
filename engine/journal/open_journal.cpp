/*
 * Builds the journal settings from a folder and an optional size limit, then opens the journal. On
 * failure, the GBK reason is turned into UTF-8 for the front ends; shownUtf8 falls back to the raw
 * bytes when they are not GBK.
 */
#include "journal/open_journal.h"

#include <utility>

#include "charsets/encoding.h"

namespace pelloran {

OpenedJournal openJournal(const std::filesystem::path& folder,
                          std::optional<std::uint64_t> sizeLimit) {
    OpenedJournal opened;
    JournalSettings settings;
    settings.folder = folder;
    if (sizeLimit) settings.sizeLimit = *sizeLimit;
    Text failure;
    opened.journal = Journal::open(std::move(settings), failure);
    if (!opened.journal) opened.error = shownUtf8(failure);
    return opened;
}

std::string shownUtf8(const Text& gbk) {
    return utf8FromGbk(gbk).value_or(std::string(gbk.bytes()));
}

}  // namespace pelloran
