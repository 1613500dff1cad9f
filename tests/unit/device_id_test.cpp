/*
 * Tests a parser that turns a device ID text of KEY:value; pairs into pointers into that same
 * text, with a terminator written over the ';' that ends each value it sets. The table cases go
 * through Parse, which copies the results into strings for comparing. The later tests call the
 * parser, or its two steps of finding a key and cutting a value, on local arrays, where exact
 * offsets and untouched bytes can be checked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device_id.h"

namespace {

// What one parse gives, field by field; "(null)" for an absent field.
struct Parsed {
    // kCases fills these by position, so a change of order here shifts the meaning of each
    // expected list.
    std::string manufacturer, commandSet, model, deviceClass, description, version, status;
};

// Keeps an absent field apart from an empty one, and keeps a null pointer from reaching the
// std::string constructor, which does not allow it.
std::string Field(const char* value) { return value ? value : "(null)"; }

// The text lives in a heap block of exactly its size, so that a read past its
// terminator shows under AddressSanitizer.
Parsed Parse(const std::string& text)
{
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    DeviceIdFields fields;
    ParseDeviceId(buffer.data(), &fields);
    // The fields point into buffer, so they are copied into strings before it is freed on return.
    return {Field(fields.manufacturer), Field(fields.commandSet), Field(fields.model),
            Field(fields.deviceClass),  Field(fields.description), Field(fields.version),
            Field(fields.status)};
}

const char* const N = "(null)";

struct Case {
    const char* name;
    const char* text;
    Parsed expected;
};

// In "MFG:A;DES:see MDL:inner;tail;" the model is cut first, so the ';' after "inner" is already a
// terminator when the description looks for its end from "see", and the description stays absent.
const Case kCases[] = {
    {"short keys", "MFG:KR905;CMD:KRL;MDL:KR905 LP;CLS:PRINTER;DES:label printer;VER:1.2;STA:OK;",
     {"KR905", "KRL", "KR905 LP", "PRINTER", "label printer", "1.2", "OK"}},
    {"long keys", "MANUFACTURER:KR905;COMMAND SET:KRL;MODEL:LP;CLASS:PRINTER;DESCRIPTOR:d;VERSION:2;STATUS:s;",
     {"KR905", "KRL", "LP", "PRINTER", "d", "2", "s"}},
    {"short key wins wherever it stands", "MODEL:long;MDL:short;", {N, N, "short", N, N, N, N}},
    {"long key when no short key", "CLASS:PRINTER;MDL:x;", {N, N, "x", "PRINTER", N, N, N}},
    {"last field without its ';' is absent", "MFG:KR905;MDL:KR905 LP", {"KR905", N, N, N, N, N, N}},
    {"key inside an earlier value is found there", "MFG:A;DES:see MDL:inner;tail;",
     {"A", N, "inner", N, N, N, N}},
    // The model's cut takes the ';' the description would have ended at.
    {"';' consumed by an earlier field's cut", "DES:text MDL:m;", {N, N, "m", N, N, N, N}},
    {"empty value is an empty string", "MFG:;MDL:;", {"", N, "", N, N, N, N}},
    {"values keep their spaces", "MDL: KR905 LP ;", {N, N, " KR905 LP ", N, N, N, N}},
    {"keys are matched in upper case only", "mdl:x;Mfg:y;", {N, N, N, N, N, N, N}},
    // The search is a plain substring search: "CLASS:" ends the longer key.
    {"key found at the end of a longer key", "SUBCLASS:x;", {N, N, N, "x", N, N, N}},
};

TEST(DeviceIdTest, FieldsFromTable)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Parsed p = Parse(c.text);
        EXPECT_EQ(p.manufacturer, c.expected.manufacturer);
        EXPECT_EQ(p.commandSet, c.expected.commandSet);
        EXPECT_EQ(p.model, c.expected.model);
        EXPECT_EQ(p.deviceClass, c.expected.deviceClass);
        EXPECT_EQ(p.description, c.expected.description);
        EXPECT_EQ(p.version, c.expected.version);
        EXPECT_EQ(p.status, c.expected.status);
    }
}

TEST(DeviceIdTest, CutsOnlyTheSemicolonsOfFieldsItSets)
{
    char text[] = "MFG:A;XYZ:b;MDL:c;";
    DeviceIdFields fields;
    ParseDeviceId(text, &fields);
    // The literal's own terminator stands at offset 17, where the last ';' was, so comparing
    // sizeof(expected) bytes covers that cut too.
    const char expected[] = "MFG:A\0XYZ:b;MDL:c";
    EXPECT_EQ(0, memcmp(text, expected, sizeof(expected)));
    EXPECT_EQ(fields.manufacturer, text + 4);
    EXPECT_EQ(fields.model, text + 16);
}

TEST(DeviceIdTest, EmptyTextChangesNothing)
{
    // The bytes after the leading terminator would show a search that ran on past the end of the
    // text.
    char text[4] = {0, 'x', ';', 0};
    DeviceIdFields fields;
    // Filled with non-null bytes, so that the null checks prove the parser resets the fields even
    // for an empty text.
    memset(&fields, 0x55, sizeof(fields));
    ParseDeviceId(text, &fields);
    EXPECT_EQ(fields.manufacturer, nullptr);
    EXPECT_EQ(fields.model, nullptr);
    EXPECT_EQ(fields.status, nullptr);
    EXPECT_EQ(text[2], ';');
}

TEST(DeviceIdTest, FindKeyPrefersShortKey)
{
    char text[] = "MODEL:a;MDL:b;";
    char* start = nullptr;
    FindDeviceIdKey(text, &start, "MDL:", "MODEL:");
    EXPECT_EQ(start, text + 12);
    // start still points at "b" from the call before; a failed search must set it back to null.
    FindDeviceIdKey(text, &start, "VER:", "VERSION:");
    EXPECT_EQ(start, nullptr);
}

TEST(DeviceIdTest, CutLeavesFieldAloneWithoutSemicolon)
{
    char text[] = "abc";
    char sentinel = 0;
    char* field = &sentinel;
    CutDeviceIdValue(text, &field);
    EXPECT_EQ(field, &sentinel);
    CutDeviceIdValue(nullptr, &field);
    EXPECT_EQ(field, &sentinel);
}

}  // namespace
