// The catalogue holds every number the monitor asks for, in both languages, and
// each pattern takes exactly the arguments the monitor passes.
#include <gtest/gtest.h>

#include <string>

#include "catalogue_texts.h"

namespace {

// The numbers the monitor reads.
const uint16_t kMonitorNumbers[] = {
    4791, 4796, 4797, 4798, 4799, 4800, 4801, 4802, 4803, 4804, 4805, 4807, 4808, 4809, 4810, 4811, 4812,
    4813, 4814, 4815, 4816, 4817, 4818, 4819, 4820, 4821, 4822, 4823, 4824, 4826, 4827, 4828, 4829, 4830,
    4831, 4832, 4833, 4834, 4835, 4836, 4838, 4839, 4840, 4841, 4842, 4843, 4845, 4846, 4847, 4848, 4850,
    4851, 4853, 4932, 4933, 4934, 4935, 4936, 4937, 4938, 4939, 4940, 4941, 5382, 5383, 5384, 5385, 5386,
    5387, 5388, 5389, 5390, 5614, 5615};

// The conversions of a wsprintfW pattern, in order ("%%" is none).
std::string Conversions(const char16_t* text)
{
    // Flags and widths are dropped, so u"%02d of %u" yields "du": one letter for each conversion,
    // in the order wsprintfW would take its arguments.
    std::string out;
    for (const char16_t* p = text; *p; p++) {
        if (*p != u'%')
            continue;
        p++;
        if (*p == u'%')
            continue;
        while (*p && (*p == u'-' || *p == u'0' || (*p >= u'1' && *p <= u'9')))
            p++;
        out += static_cast<char>(*p);
        // A text that ends inside a conversion has just added its terminating zero to the result,
        // which no expected argument string matches. Without the break, the loop's own step would
        // move past the end of the text.
        if (!*p)
            break;
    }
    return out;
}

TEST(Catalogue, HoldsEveryNumberInBothLanguagesWithItsArguments)
{
    size_t count = 0;
    const CatalogEntry* entries = CatalogEntries(&count);
    // The listed numbers are distinct, so an equal count together with a successful lookup of each
    // one rules out surplus and duplicate entries.
    EXPECT_EQ(count, sizeof(kMonitorNumbers) / sizeof(kMonitorNumbers[0]));
    for (uint16_t id : kMonitorNumbers) {
        const CatalogEntry* entry = nullptr;
        for (size_t i = 0; i < count; i++)
            if (entries[i].id == id)
                entry = &entries[i];
        ASSERT_NE(entry, nullptr) << id;
        for (int language = 0; language < CatalogLanguageCount; language++) {
            const char16_t* text = CatalogText(id, static_cast<CatalogLanguage>(language));
            ASSERT_NE(text, nullptr) << id;
            EXPECT_GT(std::char_traits<char16_t>::length(text), 0u) << id;
            // Both languages are held to the same argument string, so a translation can't drop a
            // conversion or change its type.
            EXPECT_EQ(Conversions(text), entry->arguments) << id << " language " << language;
        }
    }
    // 4806 is a gap between numbers that exist; the lookup has to give null there and not a
    // neighbour's text.
    EXPECT_EQ(CatalogText(4806, CatalogEnglish), nullptr);
}

TEST(Catalogue, PatternsTakeTheMonitorsArguments)
{
    // The letters are written out here instead of taken from the entries, so a mistake made alike
    // in a pattern and in its entry still shows.
    const struct {
        uint16_t id;
        const char* arguments;
    } patterns[] = {{4834, "u"}, {4835, "uu"}, {4836, "u"}, {4840, "u"}, {4848, "d"}, {4851, "u"}, {4853, "uu"}};
    for (const auto& p : patterns) {
        EXPECT_EQ(Conversions(CatalogText(p.id, CatalogEnglish)), p.arguments) << p.id;
        EXPECT_EQ(Conversions(CatalogText(p.id, CatalogGerman)), p.arguments) << p.id;
    }
}

TEST(Catalogue, TextsFitWhereTheMonitorPutsThem)
{
    for (int language = 0; language < CatalogLanguageCount; language++) {
        CatalogLanguage l = static_cast<CatalogLanguage>(language);
        // Lengths count UTF-16 units without the terminating zero; fewer than 64 leaves room for
        // it in 64 units.
        EXPECT_LT(std::char_traits<char16_t>::length(CatalogText(4805, l)), 64u);  // window title
        EXPECT_LE(std::char_traits<char16_t>::length(CatalogText(4807, l)), 32u);  // tray tip
        for (uint16_t id : {4810, 4811, 4832, 4833})                                 // read with 128 bytes
            EXPECT_LE(std::char_traits<char16_t>::length(CatalogText(id, l)), 64u) << id;
    }
}

TEST(Catalogue, LanguageFollowsTheUiLanguage)
{
    // The low ten bits of a language identifier name the language and the rest the region: 0x0407
    // and 0x0807 both reduce to 0x07, 0x0409 to 0x09.
    EXPECT_EQ(LanguageForUiLanguage(0x0407), CatalogGerman);  // German (Germany)
    EXPECT_EQ(LanguageForUiLanguage(0x0807), CatalogGerman);  // German (Switzerland)
    EXPECT_EQ(LanguageForUiLanguage(0x0409), CatalogEnglish);
    EXPECT_EQ(LanguageForUiLanguage(0x040C), CatalogEnglish);  // French falls back to English
    // Comparing strings and not pointers also catches two languages that hold the same text at
    // different addresses.
    EXPECT_NE(std::u16string(CatalogText(4808, CatalogGerman)), std::u16string(CatalogText(4808, CatalogEnglish)));
}

}  // namespace
