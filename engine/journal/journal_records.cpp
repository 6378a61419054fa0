/*
 * Encodes a run's index records and reads them back. Each record function fills a Builder with a
 * kind byte and little-endian fields, and finish wraps the payload in a mark, a length and a
 * digest. parseIndex walks the bytes: recordAt checks each frame, and take decodes its payload
 * through Fields into the ParsedIndex. Readers accept the shorter payloads that readKept and the
 * undone case allow, but every payload must be used up exactly. Bytes that fail a check, or
 * records that make no sense in the index, become Unreadable spans, and the scan resumes at the
 * next mark.
 */
#include "journal/journal_records.h"

#include <array>
#include <optional>

#include "files/content_digest.h"

namespace pelloran::journal {

namespace {

constexpr std::uint32_t kRecordMark = 0x4a4c5250;  // "PRLJ" read as little-endian
// A one-byte payload, such as endedRecord's, therefore makes a 17-byte record on disk: 4 bytes of
// mark, 4 of length, 1 of payload and 8 of check.
constexpr std::size_t kFrameSize = 4 + 4 + 8;      // mark, length, check
// Far more than any record holds (a path and two texts): a length past it is damage.
constexpr std::uint32_t kLongestPayload = 64u << 20;

// This is the first payload byte. Any other value matches no case in take, so the record is
// refused.
enum class Kind : std::uint8_t {
    header = 1,
    kept = 2,
    undone = 3,
    linked = 4,
    ended = 5,
    notKept = 6,
};

// Fields are little-endian whatever the machine, so a journal reads the same everywhere.
class Builder {
public:
    // The kind byte always comes first, because take reads it before any field.
    explicit Builder(Kind kind) { u8(static_cast<std::uint8_t>(kind)); }

    void u8(std::uint8_t value) { payload_.push_back(static_cast<char>(value)); }
    void u32(std::uint32_t value) { put(value, 4); }
    void u64(std::uint64_t value) { put(value, 8); }
    void text(const Text& value) {
        u32(static_cast<std::uint32_t>(value.size()));
        payload_.append(value.bytes());
    }

    // The check covers the mark, the length and the payload together, so a length damaged in place
    // also fails it. The length field holds only the payload's size, not the frame's.
    std::string finish() const {
        std::string record;
        record.reserve(kFrameSize + payload_.size());
        appendLittleEndian(record, kRecordMark, 4);
        appendLittleEndian(record, payload_.size(), 4);
        record += payload_;
        appendLittleEndian(record, checkOf(record), 8);
        return record;
    }

    static std::uint64_t checkOf(std::string_view framed) noexcept { return digestOf(framed); }

    // Writes the lowest `bytes` bytes of the value, least significant first; any higher bits are
    // dropped.
    static void appendLittleEndian(std::string& out, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
    }

private:
    void put(std::uint64_t value, int bytes) { appendLittleEndian(payload_, value, bytes); }

    std::string payload_;
};

// Reverses appendLittleEndian by walking from the last byte down, so the bytes 01 02 give 0x0201.
// Callers pass at most 8 bytes.
std::uint64_t littleEndian(std::string_view bytes) noexcept {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) {
        value = value << 8 | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

// Reads the fields of one payload; once a field runs past the end, every later one fails.
class Fields {
public:
    explicit Fields(std::string_view payload) noexcept : rest_(payload) {}

    bool ok() const noexcept { return ok_; }
    bool atEnd() const noexcept { return rest_.empty(); }

    // On failure it returns 0, which is also a valid value, so callers must check ok() rather than
    // the number.
    std::uint64_t take(std::size_t bytes) noexcept {
        if (!ok_ || rest_.size() < bytes) {
            ok_ = false;
            return 0;
        }
        const std::uint64_t value = littleEndian(rest_.substr(0, bytes));
        rest_.remove_prefix(bytes);
        return value;
    }
    std::uint8_t u8() noexcept { return static_cast<std::uint8_t>(take(1)); }
    std::uint32_t u32() noexcept { return static_cast<std::uint32_t>(take(4)); }
    std::uint64_t u64() noexcept { return take(8); }
    // Reads a u32 length and then that many bytes. A length larger than what is left fails the
    // reader; it never yields a shorter text.
    Text text() {
        const std::uint32_t size = u32();
        if (!ok_ || rest_.size() < size) {
            ok_ = false;
            return {};
        }
        Text value(rest_.substr(0, size));
        rest_.remove_prefix(size);
        return value;
    }

private:
    std::string_view rest_;
    bool ok_ = true;
};

// The field order must match headerRecord exactly. The folder loop stops at the first failure, so
// a damaged, huge count ends as soon as the payload runs out.
bool readHeader(Fields& fields, RunHeader& header) {
    header.startedNs = static_cast<std::int64_t>(fields.u64());
    header.reservedBytes = fields.u64();
    header.description.job = fields.text();
    header.description.search = fields.text();
    header.description.replacement = fields.text();
    const std::uint32_t folders = fields.u32();
    for (std::uint32_t i = 0; i < folders && fields.ok(); ++i) {
        header.description.folders.push_back(fields.text());
    }
    return fields.ok();
}

// The field order must match keptRecord. Older payloads stop after newDigest or after folderPath.
// The optional parts are read only while bytes remain; otherwise folder stays all zero and name
// stays empty.
bool readKept(Fields& fields, KeptFile& file) {
    file.path = fields.text();
    file.dataOffset = fields.u64();
    file.oldSize = fields.u64();
    file.oldDigest = fields.u64();
    file.newSize = fields.u64();
    file.newDigest = fields.u64();
    // Records written before folders were recorded end here.
    if (fields.ok() && !fields.atEnd()) {
        file.folder.volume = fields.u64();
        file.folder.file[0] = fields.u64();
        file.folder.file[1] = fields.u64();
        file.mode = fields.u32();
        file.folderPath = fields.text();
    }
    // Records of runs that opened every file by its GBK text end here.
    if (fields.ok() && !fields.atEnd()) file.name = NativePath{std::string(fields.text().bytes())};
    return fields.ok();
}

// The length of the whole record at `at`, when one is there and checks.
std::optional<std::size_t> recordAt(std::string_view bytes, std::size_t at) {
    const std::string_view rest = bytes.substr(at);
    if (rest.size() < kFrameSize || littleEndian(rest.substr(0, 4)) != kRecordMark) {
        return std::nullopt;
    }
    const std::uint64_t length = littleEndian(rest.substr(4, 4));
    // The length is compared with kLongestPayload before the remaining size. For example, a length
    // of 100 with only 50 bytes left fails here.
    if (length > kLongestPayload || rest.size() < kFrameSize + length) return std::nullopt;
    // The check sits right after the payload, at offset 8 + length, and covers the first 8 +
    // length bytes.
    if (littleEndian(rest.substr(8 + length, 8)) != Builder::checkOf(rest.substr(0, 8 + length))) {
        return std::nullopt;
    }
    return kFrameSize + static_cast<std::size_t>(length);
}

// Takes one record that checks into the index; false when it makes no sense there.
bool take(std::string_view payload, ParsedIndex& index) {
    Fields fields(payload);
    // An empty payload reads as kind 0 with the fields already failed. That matches no case, so
    // the record is refused.
    const auto kind = static_cast<Kind>(fields.u8());
    // whole requires that the reader succeeded and used every payload byte, so any trailing byte
    // makes the record unusable.
    const auto whole = [&](bool read) { return read && fields.atEnd(); };
    switch (kind) {
        case Kind::header: {
            // The header comes first and once.
            if (index.header || !index.files.empty() || !index.unreadable.empty()) return false;
            RunHeader header;
            if (!whole(readHeader(fields, header))) return false;
            index.header = std::move(header);
            return true;
        }
        case Kind::kept:
        case Kind::linked: {
            // Without a header (a damaged one) the files are still the run's.
            KeptFile file;
            file.linked = kind == Kind::linked;
            if (!whole(readKept(fields, file))) return false;
            index.files.push_back(std::move(file));
            return true;
        }
        case Kind::undone: {
            // The time is read past but not kept.
            fields.u64();
            // Marks written before partial undos were told apart say nothing of it.
            const bool undoneWhole = fields.atEnd() || fields.u8() != 0;
            if (!whole(fields.ok())) return false;
            // Each mark that checks is counted, and the last one read decides undoneWhole.
            ++index.undoMarks;
            index.undoneWhole = undoneWhole;
            return true;
        }
        case Kind::ended:
            // An ended record carries nothing beyond its kind byte.
            index.ended = true;
            return fields.atEnd();
        case Kind::notKept: {
            // When there are several, the text of the last notKept record read is the one kept.
            Text why = fields.text();
            if (!whole(fields.ok())) return false;
            index.notKept = std::move(why);
            return true;
        }
    }
    // Reached for a kind byte outside the enumeration.
    return false;
}

}  // namespace

// The field order is what readHeader expects. startedNs is stored as uint64 and cast back on
// reading, so a negative time keeps its value.
std::string headerRecord(const RunHeader& header) {
    Builder record(Kind::header);
    record.u64(static_cast<std::uint64_t>(header.startedNs));
    record.u64(header.reservedBytes);
    record.text(header.description.job);
    record.text(header.description.search);
    record.text(header.description.replacement);
    record.u32(static_cast<std::uint32_t>(header.description.folders.size()));
    for (const Text& folder : header.description.folders) record.text(folder);
    return record.finish();
}

// The folder fields are always written, so only name is optional in new records; readKept relies
// on name coming last.
std::string keptRecord(const KeptFile& file) {
    Builder record(file.linked ? Kind::linked : Kind::kept);
    record.text(file.path);
    record.u64(file.dataOffset);
    record.u64(file.oldSize);
    record.u64(file.oldDigest);
    record.u64(file.newSize);
    record.u64(file.newDigest);
    record.u64(file.folder.volume);
    record.u64(file.folder.file[0]);
    record.u64(file.folder.file[1]);
    record.u32(file.mode);
    record.text(file.folderPath);
    if (file.name) record.text(Text(file.name->name));
    return record.finish();
}

std::string endedRecord() { return Builder(Kind::ended).finish(); }

std::string notKeptRecord(const Text& why) {
    Builder record(Kind::notKept);
    record.text(why);
    return record.finish();
}

// whole is written as 1 or 0, and the reader treats any non-zero byte as whole.
std::string undoneRecord(std::int64_t whenNs, bool whole) {
    Builder record(Kind::undone);
    record.u64(static_cast<std::uint64_t>(whenNs));
    record.u8(whole ? 1 : 0);
    return record.finish();
}

ParsedIndex parseIndex(std::string_view bytes) {
    ParsedIndex index;
    constexpr std::string_view kMark("PRLJ", 4);
    // The start of the current run of bytes that no record accounts for; it is unset while the
    // scan is on good records.
    std::optional<std::size_t> damagedFrom;
    const auto endDamage = [&](std::size_t at) {
        if (!damagedFrom) return;
        index.unreadable.push_back({*damagedFrom, at - *damagedFrom});
        damagedFrom.reset();
    };
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (const std::optional<std::size_t> length = recordAt(bytes, at)) {
            endDamage(at);
            // These counts are taken before take runs. A record that adds the header or a file, or
            // first sets ended, moves recordsEnd. Undone and notKept records, and a repeated ended
            // record, leave it where it is.
            const std::size_t records = index.files.size() + (index.header ? 1 : 0);
            const bool ended = index.ended;
            // The payload starts after the 8 bytes of mark and length and stops before the 8-byte
            // check.
            if (!take(bytes.substr(at + 8, *length - kFrameSize), index)) {
                // A record that checks but is refused joins the damaged span from its own start.
                // The span closes at the next record that checks.
                damagedFrom = at;
            } else if (index.files.size() + (index.header ? 1 : 0) != records ||
                       index.ended != ended) {
                index.recordsEnd = at + *length;
            }
            at += *length;
            continue;
        }
        // Its length may be the damaged part: the next record is looked for byte by byte.
        if (!damagedFrom) damagedFrom = at;
        // kMark is the four bytes that finish writes for kRecordMark. Example: a good 60-byte
        // record, 5 bad bytes, then a good record. At 60 recordAt fails, the search finds 65, and
        // endDamage adds {60, 5}.
        const std::size_t next = bytes.find(kMark, at + 1);
        at = next == std::string_view::npos ? bytes.size() : next;
    }
    // Damage that runs to the end of the bytes, such as a record cut short by a crash, is closed
    // here.
    endDamage(bytes.size());
    return index;
}

}  // namespace pelloran::journal
