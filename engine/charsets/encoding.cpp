#include "charsets/encoding.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "charsets/charset_names.h"
#include "charsets/gbk_converter.h"

namespace pelloran {

namespace {

iconv_t closedDescriptor() noexcept { return reinterpret_cast<iconv_t>(-1); }

// iconv_open reports failure as (iconv_t)-1, not as a null pointer.
class IconvDescriptor {
public:
    IconvDescriptor() noexcept = default;
    IconvDescriptor(const char* target, const char* source) noexcept
        : cd_(iconv_open(target, source)) {}
    ~IconvDescriptor() { reset(); }
    IconvDescriptor(IconvDescriptor&& other) noexcept
        : cd_(std::exchange(other.cd_, closedDescriptor())) {}
    IconvDescriptor& operator=(IconvDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            cd_ = std::exchange(other.cd_, closedDescriptor());
        }
        return *this;
    }
    IconvDescriptor(const IconvDescriptor&) = delete;
    IconvDescriptor& operator=(const IconvDescriptor&) = delete;

    bool isOpen() const noexcept { return cd_ != closedDescriptor(); }
    iconv_t get() const noexcept { return cd_; }

private:
    void reset() noexcept {
        if (isOpen()) iconv_close(cd_);
        cd_ = closedDescriptor();
    }

    iconv_t cd_ = closedDescriptor();
};

// How a source is handed to iconv. glibc reads "UTF-16" and "UTF-32" little-endian without a
// mark and honours a mark only at the very start; we want big-endian until a mark says
// otherwise and marks honoured anywhere, so those inputs go to a big-endian converter with the
// marks taken out and little-endian stretches swapped. glibc's "GBK" also maps the euro sign to
// a lone 0x80 both ways, which GBK proper does not have: such input and output are refused.
// Every spelling glibc opens these converters by is read here as glibc reads it, so none gets
// past the step.
struct Plan {
    std::string iconvSource;  // the name iconv_open gets for the source
    std::size_t unit = 0;     // 2 or 4 for sources whose marks we handle, else 0
    bool sourceIsGbk = false;
    bool targetIsGbk = false;
};

// The name as glibc resolves it: an empty one ("", " ", "//") means the locale's charset.
std::optional<CharsetName> resolvedName(std::string_view name) {
    std::optional<CharsetName> read = readCharsetName(name);
    if (read && read->isLocaleCharset()) read = readCharsetName(nl_langinfo(CODESET));
    return read;
}

// Nothing when a name holds a byte of 0x80 or above: glibc would skip those bytes.
std::optional<Plan> planFor(std::string_view source, std::string_view target) {
    const std::optional<CharsetName> from = resolvedName(source);
    const std::optional<CharsetName> to = resolvedName(target);
    if (!from || !to) return std::nullopt;
    Plan plan;
    switch (from->family) {
        case CharsetFamily::utf16:
            plan.iconvSource = "UTF-16BE";
            plan.unit = 2;
            break;
        case CharsetFamily::utf32:
            plan.iconvSource = "UTF-32BE";
            plan.unit = 4;
            break;
        default:
            plan.iconvSource = std::string(source);
            break;
    }
    plan.sourceIsGbk = from->family == CharsetFamily::gbk;
    plan.targetIsGbk = to->family == CharsetFamily::gbk;
    return plan;
}

IconvDescriptor openConverter(std::string_view target, const std::string& source) {
    return IconvDescriptor(std::string(target).c_str(), source.c_str());
}

// ---- GBK checks ------------------------------------------------------------------------------

// Position of the first 0x80 that stands where a GBK character starts (glibc's euro sign), or
// npos; `bytes` must begin at a character start. Every byte below 0x80 ends a character (it is
// ASCII or a second byte), so only the parity of the run of high bytes before a hit matters.
std::size_t findLoneEighty(std::string_view bytes) noexcept {
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = begin + bytes.size();
    const unsigned char* runStart = begin;  // all bytes from here to `checked` are >= 0x80
    const unsigned char* checked = begin;
    while (checked < end) {
        const auto* hit =
            static_cast<const unsigned char*>(std::memchr(checked, 0x80, end - checked));
        if (!hit) return std::string_view::npos;
        const unsigned char* back = hit;
        while (back > checked && back[-1] >= 0x80) --back;
        if (back > checked) runStart = back;  // back[-1] is below 0x80
        if ((hit - runStart) % 2 == 0) return static_cast<std::size_t>(hit - begin);
        checked = hit + 1;
    }
    return std::string_view::npos;
}

// ---- Driving iconv ---------------------------------------------------------------------------

// A working block of its own: an allocation that fails is a failed conversion, not the end of
// the process.
class OwnStorage {
public:
    bool resize(std::size_t size) noexcept {
        if (size <= size_) return true;
        void* grown = std::realloc(data_.get(), size);
        if (!grown) return false;
        data_.release();
        data_.reset(static_cast<char*>(grown));
        size_ = size;
        return true;
    }
    char* data() noexcept { return data_.get(); }

private:
    struct Free {
        void operator()(char* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<char, Free> data_;
    std::size_t size_ = 0;
};

// The caller's string, whose storage is kept from one conversion to the next.
class ReusedStorage {
public:
    explicit ReusedStorage(std::string& bytes) noexcept : bytes_(bytes) {}
    bool resize(std::size_t size) noexcept {
        if (size <= bytes_.size()) return true;
        try {
            bytes_.resize(size);
        } catch (...) {
            return false;
        }
        return true;
    }
    char* data() noexcept { return bytes_.data(); }

private:
    std::string& bytes_;
};

// The output of one conversion. Its capacity starts at the input length and grows by a step
// fixed from that length, at most eleven times: a conversion whose output needs more fails.
template <class Storage>
class Output {
public:
    Output(Storage& storage, std::size_t inputSize) noexcept
        : storage_(storage), capacity_(inputSize), step_(inputSize / 2 + 128) {}

    bool start() noexcept { return storage_.resize(capacity_); }

    // Hands `size` bytes to iconv, going on after each full output; false on any other error.
    bool feed(iconv_t cd, const char* data, std::size_t size) noexcept {
        if (size == 0) return true;  // a null input would make iconv flush, which we never do
        char* in = const_cast<char*>(data);
        std::size_t inLeft = size;
        for (;;) {
            char* out = storage_.data() + used_;
            std::size_t outLeft = capacity_ - used_;
            const std::size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
            const int error = errno;
            used_ = capacity_ - outLeft;
            if (result != static_cast<std::size_t>(-1)) return true;
            if (error != E2BIG || growths_ == kMaxGrowths) return false;
            ++growths_;
            capacity_ += step_;
            if (!storage_.resize(capacity_)) return false;
        }
    }

    std::string_view bytes() noexcept { return {storage_.data(), used_}; }

private:
    static constexpr int kMaxGrowths = 11;

    Storage& storage_;
    std::size_t capacity_;
    const std::size_t step_;
    std::size_t used_ = 0;
    int growths_ = 0;
};

bool readsAsBigMark(const unsigned char* p, std::size_t unit) noexcept {
    return unit == 2 ? p[0] == 0xFE && p[1] == 0xFF
                     : p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF;
}

bool readsAsLittleMark(const unsigned char* p, std::size_t unit) noexcept {
    return unit == 2 ? p[0] == 0xFF && p[1] == 0xFE
                     : p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0;
}

// Units between two marks, in one byte order. Little-endian ones are swapped into a small
// block, so one big-endian descriptor (and any state of the target) serves the whole input.
template <class Storage>
bool feedStretch(Output<Storage>& out, iconv_t cd, const unsigned char* begin,
                 const unsigned char* end, std::size_t unit, bool littleEndian) {
    if (!littleEndian) {
        return out.feed(cd, reinterpret_cast<const char*>(begin), end - begin);
    }
    constexpr std::size_t kBlock = 16384;
    std::array<char, kBlock + 4> swapped;
    while (begin < end) {
        std::size_t size = std::min<std::size_t>(kBlock, end - begin);
        // A surrogate pair stays in one block: a high surrogate at a block's end would read
        // as input cut off.
        if (unit == 2 && begin + size < end && begin[size - 1] >= 0xD8 && begin[size - 1] <= 0xDB) {
            size += 2;
        }
        for (std::size_t i = 0; i < size; i += unit) {
            for (std::size_t k = 0; k < unit; ++k) {
                swapped[i + k] = static_cast<char>(begin[i + unit - 1 - k]);
            }
        }
        if (!out.feed(cd, swapped.data(), size)) return false;
        begin += size;
    }
    return true;
}

// A unit that reads as the byte-order mark in the current order is dropped; one that reads as
// the reversed mark switches the order for the rest of the input and is dropped too.
template <class Storage>
bool feedUnits(Output<Storage>& out, iconv_t cd, std::string_view input, std::size_t unit,
               bool littleEndian) {
    if (input.size() % unit != 0) return false;  // ends inside a unit
    const auto* p = reinterpret_cast<const unsigned char*>(input.data());
    const auto* end = p + input.size();
    const unsigned char* stretch = p;
    for (; p != end; p += unit) {
        const bool big = readsAsBigMark(p, unit);
        if (!big && !readsAsLittleMark(p, unit)) continue;
        if (!feedStretch(out, cd, stretch, p, unit, littleEndian)) return false;
        if (big == littleEndian) littleEndian = !littleEndian;
        stretch = p + unit;
    }
    return feedStretch(out, cd, stretch, end, unit, littleEndian);
}

template <class Storage>
bool convert(std::string_view input, const Plan& plan, iconv_t cd, Output<Storage>& out) {
    if (plan.sourceIsGbk && findLoneEighty(input) != std::string_view::npos) return false;
    if (!out.start()) return false;
    const bool converted = plan.unit ? feedUnits(out, cd, input, plan.unit, false)
                                     : out.feed(cd, input.data(), input.size());
    if (!converted) return false;
    return !(plan.targetIsGbk && findLoneEighty(out.bytes()) != std::string_view::npos);
}

// Converts into `out` (storage reused); false, with `out` empty, on failure.
bool convertInto(std::string_view input, const Plan& plan, const char* target, std::string& out) {
    out.clear();
    const IconvDescriptor cd = openConverter(target, plan.iconvSource);
    if (!cd.isOpen()) return false;
    if (input.empty()) return true;
    ReusedStorage storage(out);
    Output output(storage, input.size());
    if (!convert(input, plan, cd.get(), output)) {
        out.clear();
        return false;
    }
    out.resize(output.bytes().size());
    return true;
}

// UTF-8 to GBK that goes on past trouble: a character GBK cannot hold becomes one '?', and so
// does each byte that is not part of valid UTF-8. One descriptor serves a whole text.
class LossyGbkWriter {
public:
    LossyGbkWriter() : toGbk_("GBK", "UTF-8") {}

    bool ready() const noexcept { return toGbk_.isOpen(); }

    void append(std::string_view utf8) {
        // No character takes more bytes in GBK than in UTF-8, and '?' stands for at least one.
        gbk_.resize(used_ + utf8.size());
        char* in = const_cast<char*>(utf8.data());
        std::size_t inLeft = utf8.size();
        while (inLeft > 0) {
            char* out = gbk_.data() + used_;
            std::size_t outLeft = gbk_.size() - used_;
            const std::size_t result = iconv(toGbk_.get(), &in, &inLeft, &out, &outLeft);
            const int error = errno;
            used_ = gbk_.size() - outLeft;
            if (result != static_cast<std::size_t>(-1)) break;
            if (error == E2BIG) {
                gbk_.resize(gbk_.size() + inLeft + 16);
                continue;
            }
            const std::size_t length = validLength(in, inLeft);
            in += length;
            inLeft -= length;
            appendLost();
        }
    }

    void appendLost() {
        if (used_ == gbk_.size()) gbk_.resize(used_ + 16);
        gbk_[used_++] = '?';
        lost_ = true;
    }

    Text finish(bool& lossy) && {
        gbk_.resize(used_);
        // glibc writes the euro sign as a lone 0x80, which is no GBK.
        for (std::size_t at = 0; at < gbk_.size();) {
            const std::size_t found = findLoneEighty(std::string_view(gbk_).substr(at));
            if (found == std::string_view::npos) break;
            gbk_[at + found] = '?';
            lost_ = true;
            at += found + 1;
        }
        lossy = lost_;
        return Text(std::move(gbk_));
    }

private:
    // Length of the valid UTF-8 character at `at` (one GBK cannot hold), or 1 for a byte that
    // is not valid UTF-8.
    std::size_t validLength(const char* at, std::size_t left) {
        const auto lead = static_cast<unsigned char>(*at);
        const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                  : 1;
        if (length == 1 || length > left) return 1;
        if (!validator_.isOpen()) validator_ = IconvDescriptor("UCS-4BE", "UTF-8");
        char* in = const_cast<char*>(at);
        std::size_t inLeft = length;
        char decoded[8];
        char* out = decoded;
        std::size_t outLeft = sizeof decoded;
        const bool valid =
            validator_.isOpen() &&
            iconv(validator_.get(), &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1) &&
            inLeft == 0;
        return valid ? length : 1;
    }

    IconvDescriptor toGbk_;
    IconvDescriptor validator_;  // opened at the first trouble only
    std::string gbk_;
    std::size_t used_ = 0;
    bool lost_ = false;
};

}  // namespace

ByteBuffer convertEncoding(const ByteBuffer& input, const Text& sourceCharset,
                           const Text& targetCharset, bool* succeeded) {
    if (succeeded) *succeeded = false;
    const std::optional<Plan> plan = planFor(sourceCharset.bytes(), targetCharset.bytes());
    if (!plan) return {};
    const IconvDescriptor cd = openConverter(targetCharset.bytes(), plan->iconvSource);
    if (!cd.isOpen()) return {};
    if (!input.empty()) {
        OwnStorage storage;
        Output output(storage, input.size());
        if (!convert(input.bytes(), *plan, cd.get(), output)) return {};
        ByteBuffer result(output.bytes());
        if (succeeded) *succeeded = true;
        return result;
    }
    if (succeeded) *succeeded = true;
    return {};
}

struct CharsetModules::Handles {
    std::vector<IconvDescriptor> descriptors;
};

CharsetModules::CharsetModules() : handles_(std::make_unique<Handles>()) {
    // The converters a run still opens through iconv again and again, for each file's name and
    // for the texts shown (its content goes through the own converter); glibc unloads a module
    // soon after its last descriptor closes.
    static constexpr std::array<std::pair<const char*, const char*>, 2> kPairs{{
        {"GBK", "UTF-8"},
        {"UTF-8", "GBK"},
    }};
    handles_->descriptors.reserve(kPairs.size());
    for (const auto& [target, source] : kPairs) {
        handles_->descriptors.emplace_back(target, source);
    }
}

CharsetModules::~CharsetModules() = default;

std::optional<Text> gbkFromUtf8(std::string_view utf8) {
    std::string gbk;
    if (holdsZeroByte(utf8) || own::findTagCharacter(utf8) != std::string_view::npos ||
        !convertInto(utf8, *planFor("UTF-8", "GBK"), "GBK", gbk)) {
        return std::nullopt;
    }
    return Text(std::move(gbk));
}

Text gbkFromUtf8Lossy(std::string_view utf8, bool& lossy) {
    lossy = false;
    LossyGbkWriter writer;
    if (!writer.ready()) {
        lossy = !utf8.empty();
        return Text(std::string(utf8.size(), '?'));
    }
    // glibc drops tag characters without a word; here they count as lost like any other.
    for (;;) {
        const std::size_t tag = own::findTagCharacter(utf8);
        writer.append(utf8.substr(0, tag));
        if (tag == std::string_view::npos) break;
        writer.appendLost();
        utf8.remove_prefix(tag + 4);
    }
    return std::move(writer).finish(lossy);
}

std::optional<std::string> utf8FromGbk(const Text& gbk) {
    std::string utf8;
    if (!convertInto(gbk.bytes(), *planFor("GBK", "UTF-8"), "UTF-8", utf8)) return std::nullopt;
    return utf8;
}

}  // namespace pelloran
