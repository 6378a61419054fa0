#include "charsets/charset_names.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "charsets/encoding.h"
#ifdef PELLORAN_GLIBC_ORACLE
#include "charset_fingerprint.h"
#endif

namespace pelloran {
namespace {

// What each converter's compatibility step must give, whatever the spelling: big-endian
// UTF-16 and UTF-32 without a mark, and no lone 0x80 either way for GBK.
void expectTheStep(const std::string& name, CharsetFamily family) {
    SCOPED_TRACE(name);
    bool succeeded = false;
    switch (family) {
        case CharsetFamily::utf16:
            EXPECT_EQ(convertEncoding(ByteBuffer(std::string_view("\x41\x00", 2)), Text(name),
                                      Text("UTF-8")),
                      ByteBuffer("\xE4\x84\x80"));
            break;
        case CharsetFamily::utf32:
            EXPECT_EQ(convertEncoding(ByteBuffer(std::string_view("\x00\x00\x4E\x2D", 4)),
                                      Text(name), Text("UTF-8"), &succeeded),
                      ByteBuffer("\xE4\xB8\xAD"));
            EXPECT_TRUE(convertEncoding(ByteBuffer(std::string_view("\x41\x00\x00\x00", 4)),
                                        Text(name), Text("UTF-8"))
                            .empty());
            break;
        case CharsetFamily::gbk:
            convertEncoding(ByteBuffer("\x80"), Text(name), Text("UTF-8"), &succeeded);
            EXPECT_FALSE(succeeded);
            convertEncoding(ByteBuffer("\xE2\x82\xAC"), Text("UTF-8"), Text(name), &succeeded);
            EXPECT_FALSE(succeeded);
            break;
        case CharsetFamily::utf8:
        case CharsetFamily::other:
            break;
    }
}

struct NameCase {
    const char* name;
    const char* key;
    CharsetFamily family;
    bool transliterate = false;
    bool ignoreErrors = false;
};

// glibc cuts trailing blanks, ',' and '/', then options after the last ',' or '/' while two
// '/' remain; it keeps letters, digits and "_-.,:" of the rest and pads to two '/'.
const NameCase kNames[] = {
    {"GBK", "GBK//", CharsetFamily::gbk},
    {"gbk,", "GBK//", CharsetFamily::gbk},
    {"UTF-16,", "UTF-16//", CharsetFamily::utf16},
    {"UTF-32, ,/", "UTF-32//", CharsetFamily::utf32},
    {" u t f - 8 ", "UTF-8//", CharsetFamily::utf8},
    {"\tUTF16\n", "UTF16//", CharsetFamily::utf16},
    {"cp936//TRANSLIT", "CP936//", CharsetFamily::gbk, true},
    {"GBK//ignore,translit", "GBK//", CharsetFamily::gbk, true, true},
    {"GBK//,IGNORE", "GBK//", CharsetFamily::gbk, false, true},
    {"GBK/,IGNORE", "GBK/,IGNORE/", CharsetFamily::other},
    {"UTF-16//X/Y", "UTF-16//", CharsetFamily::utf16},
    {"UTF-16/", "UTF-16//", CharsetFamily::utf16},
    {"iso-10646/utf8", "ISO-10646/UTF8/", CharsetFamily::utf8},
    {"ISO-10646/UTF-8/anything", "ISO-10646/UTF-8/", CharsetFamily::utf8},
    {"windows-936", "WINDOWS-936//", CharsetFamily::gbk},
    {"UTF-8@#$%", "UTF-8//", CharsetFamily::utf8},
    // Not these converters: a ',' or '/' inside the name stays part of it.
    {"GBK,X", "GBK,X//", CharsetFamily::other},
    {"UTF-16/X", "UTF-16/X/", CharsetFamily::other},
    {"UTF-16/,X", "UTF-16/,X/", CharsetFamily::other},
    {"UTF-16LE", "UTF-16LE//", CharsetFamily::other},
    {"ISO_10646/UTF8", "ISO_10646/UTF8/", CharsetFamily::other},
    // The locale's charset.
    {"", "//", CharsetFamily::other},
    {" ,//", "//", CharsetFamily::other},
};

TEST(CharsetNamesTest, ReadAsGlibcReadsThem) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.name);
        const std::optional<CharsetName> read = readCharsetName(c.name);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->key, c.key);
        EXPECT_EQ(read->family, c.family);
        EXPECT_EQ(read->transliterate, c.transliterate);
        EXPECT_EQ(read->ignoreErrors, c.ignoreErrors);
        expectTheStep(c.name, c.family);
    }
    EXPECT_FALSE(readCharsetName("UTF-8\xD6\xD0"));
}

#ifdef PELLORAN_GLIBC_ORACLE
TEST(CharsetNamesTest, TheTableIsHowGlibcReadsThem) {
    for (const NameCase& c : kNames) {
        EXPECT_EQ(reference::glibcFamily(c.name),
                  readCharsetName(c.name)->isLocaleCharset() ? CharsetFamily::other : c.family)
            << c.name;
    }
}

// Spellings made from the names of the converters with the bytes glibc skips or cuts, and
// compared with the converter glibc really opens.
TEST(CharsetNamesTest, EverySpellingGlibcOpensIsReadAsItsConverter) {
    const std::string bases[] = {"UTF-8", "utf8",  "UTF-16", "UTF16",          "UTF-32", "utf32",
                                 "GBK",   "CP936", "ms936",  "ISO-10646/UTF8", "GB13000"};
    const std::string extras[] = {",",         "/", "//", " ", "\t", ",,", "/,", ",/", "//IGNORE",
                                  "/TRANSLIT", "X", "-",  "_", ":",  ".",  "@",  "LE", "/X/"};
    std::mt19937 random(20261212);
    auto pick = [&](auto& list) { return list[random() % std::size(list)]; };
    for (int round = 0; round < 3000; ++round) {
        std::string name = pick(bases);
        for (int edits = random() % 4; edits > 0; --edits) {
            const std::size_t at = random() % (name.size() + 1);
            name.insert(at, random() % 2 ? pick(extras) : std::string(pick(extras)).append(","));
        }
        if (random() % 3 == 0) name.append(pick(extras));
        const std::optional<CharsetName> read = readCharsetName(name);
        ASSERT_TRUE(read) << name;
        const CharsetFamily glibc = reference::glibcFamily(name);
        ASSERT_EQ(read->family, glibc) << '"' << name << '"';
        expectTheStep(name, glibc);
    }
}

// Every name glibc lists (`iconv -l`: its modules and aliases, those of gconv-modules.d
// included) is read as the converter glibc opens for it, so no alias is missing.
TEST(CharsetNamesTest, EveryNameGlibcListsIsReadAsItsConverter) {
    std::FILE* list = popen("iconv -l 2>/dev/null", "r");
    ASSERT_TRUE(list);
    std::string names;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, list)) > 0;) {
        names.append(chunk, got);
    }
    pclose(list);
    int known = 0;
    std::size_t at = 0;
    while ((at = names.find_first_not_of(", \n", at)) != std::string::npos) {
        const std::size_t end = std::min(names.find_first_of(", \n", at), names.size());
        const std::string name = names.substr(at, end - at);
        at = end;
        const std::optional<CharsetName> read = readCharsetName(name);
        ASSERT_TRUE(read) << name;
        ASSERT_EQ(read->family, reference::glibcFamily(name)) << name;
        known += read->family != CharsetFamily::other;
    }
    EXPECT_EQ(known, 15);  // the aliases of UTF-8, UTF-16, UTF-32 and GBK
}

// An empty name opens the locale's charset, which can be GBK: the step must apply to it too.
TEST(CharsetNamesTest, AnEmptyNameIsTheLocalesCharset) {
    const std::filesystem::path locales =
        std::filesystem::temp_directory_path() / "pelloran-charset-names-locales";
    std::filesystem::create_directories(locales);
    // localedef says 1 for mere warnings: whether the locale loads is what counts.
    const std::string build =
        "localedef -c -f GBK -i zh_CN '" + (locales / "zh_CN.GBK").string() + "' >/dev/null 2>&1";
    [[maybe_unused]] const int built = std::system(build.c_str());
    setenv("LOCPATH", locales.c_str(), 1);
    if (!std::setlocale(LC_ALL, "zh_CN.GBK")) {
        unsetenv("LOCPATH");
        std::filesystem::remove_all(locales);
        GTEST_SKIP() << "localedef could not build zh_CN.GBK";
    }
    EXPECT_EQ(reference::glibcFamily(""), CharsetFamily::gbk);
    for (const char* name : {"", " ", ",//"}) expectTheStep(name, CharsetFamily::gbk);
    EXPECT_EQ(convertEncoding(ByteBuffer("\xD6\xD0"), Text(""), Text("UTF-8")),
              ByteBuffer("\xE4\xB8\xAD"));
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    std::filesystem::remove_all(locales);
}
#endif

}  // namespace
}  // namespace pelloran
