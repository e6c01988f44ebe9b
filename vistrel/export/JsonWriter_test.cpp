// SPDX-License-Identifier: BSD-3-Clause
#include "JsonWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace vistrel
{
namespace
{

using Layout = JsonWriter::Layout;
using Break = JsonWriter::Break;

// An exception from write passes through here and the text written so far is dropped with the
// stream, which is what the EXPECT_THROW cases rely on.
std::string Written(const std::function<void(JsonWriter&)>& write)
{
    std::ostringstream out;
    JsonWriter json(out);
    write(json);
    return out.str();
}

// Two members, as a function that adds its part to a document writes them.
void TwoMembers(JsonWriter& json)
{
    // The caller must have an object open with no key pending. The array is closed again here, so
    // the caller's own object is the innermost scope afterwards.
    json.Key("x").Number(1);
    json.Key("y").Array().Number(2).End();
}

TEST(JsonWriter, PutsSeparatorsLineBreaksAndIndentationWhereverAPartIsWritten)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char* Name;
        std::function<void(JsonWriter&)> Write;
        std::string Json;
    } cases[] = {
        {"inline scopes and every kind of value",
         [&](JsonWriter& json)
         {
             // Number keeps the type of its argument: the float 0.1f gives 0.1, while the same
             // value widened to double needs 0.10000000149011612 to read back.
             json.Object().Key("a").Number(1).Key("b").Array().Number(0.1f).Number(double(0.1f));
             json.Bool(true).Null().String("q\"").End().Key("c").Object().End().End();
         },
         "{\"a\": 1, \"b\": [0.1, 0.10000000149011612, true, null, \"q\\\"\"], \"c\": {}}\n"},
        {"numbers that are not finite are null",
         [&](JsonWriter& json)
         {
             json.Array().Number(nan).Number(std::numeric_limits<float>::infinity());
             // Negative zero is finite, so it goes past the null branch and keeps its sign as -0.
             json.Number(-std::numeric_limits<double>::infinity()).Number(-0.0f).End();
         },
         "[null, null, null, -0]\n"},
        {"a matrix: lines in lines",
         [&](JsonWriter& json)
         {
             json.Object(Layout::Lines).Key("m").Array(Layout::Lines);
             json.Array().Number(1).Number(2).End().Array().Number(3).Number(4).End();
             json.End().Key("n").Array(Layout::Lines).End().End();
         },
         "{\n  \"m\": [\n    [1, 2],\n    [3, 4]\n  ],\n  \"n\": [\n  ]\n}\n"},
        {"an aligned break keeps the indentation of what follows",
         [&](JsonWriter& json)
         {
             // The inner object's bracket is at column 2, so the aligned "b" starts at column 3.
             // Its array still indents from the scope, with the element at 4 and the closing
             // bracket at 2.
             json.Array(Layout::Lines).Object().Key("a").Array(Layout::Lines).Number(1).End();
             json.BreakLine(Break::Aligned).Key("b").Array(Layout::Lines).Number(2).End();
             json.End().End();
         },
         "[\n  {\"a\": [\n    1\n  ],\n   \"b\": [\n    2\n  ]}\n]\n"},
        {"an indented break moves what follows two columns in",
         [&](JsonWriter& json)
         {
             // The object sits on a line at column 2, so the break puts "b" at 4, its element at 6
             // and the bracket at 4. "c" stays on that line, as a break serves one element.
             json.Object(Layout::Lines).Key("o").Object().Key("a").Number(1);
             json.BreakLine(Break::Indented).Key("b").Array(Layout::Lines).Number(2).End();
             json.Key("c").Number(3).End().End();
         },
         "{\n  \"o\": {\"a\": 1,\n    \"b\": [\n      2\n    ], \"c\": 3}\n}\n"},
        {"a part first in its object",
         [&](JsonWriter& json)
         {
             TwoMembers(json.Object());
             json.End();
         },
         "{\"x\": 1, \"y\": [2]}\n"},
        {"the same part after other members",
         [&](JsonWriter& json)
         {
             json.Object(Layout::Lines).Key("a").Number(0);
             TwoMembers(json);
             json.End();
         },
         "{\n  \"a\": 0,\n  \"x\": 1,\n  \"y\": [2]\n}\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Written(c.Write), c.Json) << c.Name;
}

TEST(JsonWriter, RefusesWhatWouldNotBeJson)
{
    // In each case the last call is the one that must throw; the calls before it are valid and
    // only set up the state.
    const struct
    {
        const char* Name;
        std::function<void(JsonWriter&)> Write;
    } cases[] = {
        {"a value without its key", [](JsonWriter& json) { json.Object().Number(1); }},
        {"a key in an array", [](JsonWriter& json) { json.Array().Key("a"); }},
        {"two keys", [](JsonWriter& json) { json.Object().Key("a").Key("b"); }},
        {"closing after a key", [](JsonWriter& json) { json.Object().Key("a").End(); }},
        {"an End too many", [](JsonWriter& json) { json.Array().End().End(); }},
        {"a second document", [](JsonWriter& json) { json.Array().End().Array(); }},
        {"a break in a scope of lines",
         [](JsonWriter& json) { json.Array(Layout::Lines).BreakLine(Break::Aligned); }},
    };
    for (const auto& c : cases)
        EXPECT_THROW(Written(c.Write), std::logic_error) << c.Name;
}

TEST(JsonString, EscapesWhatJsonMustAndReplacesBytesThatAreNotUtf8)
{
    // Each rejected byte gives a U+FFFD of its own: the euro sign cut to two bytes gives two, the
    // surrogate's three bytes give three.
    const struct
    {
        std::string Text, Json;
    } cases[] = {
        {"view1.bmp", "\"view1.bmp\""},
        {"a \"b\" \\c", "\"a \\\"b\\\" \\\\c\""},
        {"two\nlines\t\x7f", "\"two\\u000alines\\u0009\\u007f\""},
        {"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7",
         "\"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7\""},
        {"Probe_\xe9.bmp", "\"Probe_\xef\xbf\xbd.bmp\""},             // Latin-1
        {"\xc0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                 // an overlong NUL
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""}, // a surrogate
        {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""}, // > U+10FFFF
        {"cut \xe2\x82", "\"cut \xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonString(c.Text), c.Json) << testing::PrintToString(c.Text);
}

// Each lead byte's range at both ends: the shortest form of a code point is kept; the form one
// byte longer than it needs (overlong), a surrogate, a code point past U+10FFFF and a broken
// continuation are replaced byte by byte.
TEST(JsonString, KeepsEachLeadBytesFirstValidFormAndReplacesTheOneBelowIt)
{
    const struct
    {
        std::string Text;
        bool Valid;
    } cases[] = {
        {"\x80", false},             // a continuation byte alone
        {"\xc1\xbf", false},         // U+007F in two bytes: overlong
        {"\xc2\x80", true},          // U+0080, the first two-byte form
        {"\xdf\xbf", true},          // U+07FF, the last
        {"\xe0\x9f\xbf", false},     // U+07FF in three bytes: overlong
        {"\xe0\xa0\x80", true},      // U+0800
        {"\xed\x9f\xbf", true},      // U+D7FF, below the surrogates
        {"\xed\xa0\x80", false},     // U+D800, a surrogate
        {"\xee\x80\x80", true},      // U+E000, above them
        {"\xef\xbf\xbf", true},      // U+FFFF
        {"\xe2\x82(", false},        // a third byte that continues nothing
        {"\xf0\x8f\xbf\xbf", false}, // U+FFFF in four bytes: overlong
        {"\xf0\x90\x80\x80", true},  // U+10000
        {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF, the last code point
        {"\xf4\x90\x80\x80", false}, // past it
        {"\xf5\x80\x80\x80", false}, // a lead byte of nothing
        {"\xf0\x90\x80(", false},    // a fourth byte that continues nothing
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.Text));
        std::string replaced;
        for (const char b : c.Text)
            replaced += static_cast<unsigned char>(b) >= 0x80 ? "\xef\xbf\xbd" : std::string(1, b);
        EXPECT_EQ(JsonString(c.Text), "\"" + (c.Valid ? c.Text : replaced) + "\"");
    }
}

} // namespace
} // namespace vistrel
