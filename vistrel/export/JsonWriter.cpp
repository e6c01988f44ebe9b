// SPDX-License-Identifier: BSD-3-Clause
#include "JsonWriter.h"

#include <ostream>
#include <stdexcept>

namespace vistrel
{

namespace
{

// The length of the UTF-8 sequence that starts at text[i], 0 when it is not a valid one
// (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t Utf8Length(std::string_view text, std::size_t i)
{
    // Unsigned, because a plain char may be negative and would fail the range tests.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    // C0 and C1 could only start overlong forms, so two-byte leads begin at C2. A lead that fits
    // no branch, such as a stray continuation byte, keeps length 0.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        // For example ED A0 80 would encode the surrogate U+D800; its second byte is above 9F, so
        // it is refused.
        high = lead == 0xED ? 0x9F : 0xBF;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    // The size is tested before the second byte is read, so a sequence cut off by the end of the
    // text is never read past it.
    if (length == 0 || i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
}

} // namespace

std::string JsonString(std::string_view text)
{
    static constexpr char Hex[] = "0123456789abcdef";
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8Length(text, i);
        if (length == 0)
        {
            json += "\xEF\xBF\xBD"; // U+FFFD, the replacement character
            // Only one byte is skipped, so a valid character right after a bad byte survives. A
            // cut-off E2 82 gives two replacement characters.
            ++i;
            continue;
        }
        if (c == '"' || c == '\\')
            json += {'\\', char(c)};
        else if (c < 0x20 || c == 0x7F)
            json += {'\\', 'u', '0', '0', Hex[c >> 4], Hex[c & 15]};
        else
            json.append(text, i, length);
        i += length;
    }
    return json + "\"";
}

JsonWriter::JsonWriter(std::ostream& out) : Out(out) {}

JsonWriter& JsonWriter::Object(Layout layout)
{
    return Open('{', '}', layout);
}

JsonWriter& JsonWriter::Array(Layout layout)
{
    return Open('[', ']', layout);
}

JsonWriter& JsonWriter::End()
{
    if (Scopes.empty() || Scopes.back().Keyed)
        throw std::logic_error(Scopes.empty() ? "JSON: no scope to close"
                                              : "JSON: a key without its value");
    const Scope scope = Scopes.back();
    Scopes.pop_back();
    // Indent is that of the contents, so the bracket goes two columns back, level with the line
    // that opened the scope.
    if (scope.Form == Layout::Lines)
        NewLine(scope.Indent - 2);
    Put(std::string_view(&scope.Closing, 1));
    if (Scopes.empty())
        Put("\n");
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name)
{
    if (Scopes.empty() || Scopes.back().Closing != '}' || Scopes.back().Keyed)
        throw std::logic_error("JSON: a key outside an object or after a key");
    // The comma and line break belong before the key; the value after it then only clears Keyed.
    BeforeElement(Scopes.back());
    Put(JsonString(name));
    Put(": ");
    Scopes.back().Keyed = true;
    return *this;
}

JsonWriter& JsonWriter::BreakLine(Break how)
{
    if (Scopes.empty() || Scopes.back().Form == Layout::Lines)
        throw std::logic_error("JSON: a line break outside an inline scope");
    Scope& scope = Scopes.back();
    if (how == Break::Indented)
        scope.Indent += 2;
    // Only noted here and written by the next BeforeElement, so a break with no element after it
    // leaves no trace. The indented form stays two columns deeper for later breaks too; the other
    // lines up with the first element, at column 9 for a bracket at column 8.
    scope.BreakAt = how == Break::Indented ? scope.Indent : scope.Column + 1;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view text)
{
    return Value(JsonString(text));
}

JsonWriter& JsonWriter::Bool(bool value)
{
    return Value(value ? "true" : "false");
}

JsonWriter& JsonWriter::Null()
{
    return Value("null");
}

JsonWriter& JsonWriter::Open(char opening, char closing, Layout layout)
{
    // Comes before Column is read, since it may write a comma and a new line; the scope must
    // record where its bracket really lands.
    BeforeValue();
    const int indent = Scopes.empty() ? 0 : Scopes.back().Indent;
    Scopes.push_back({closing, layout, layout == Layout::Lines ? indent + 2 : indent, Column});
    Put(std::string_view(&opening, 1));
    return *this;
}

JsonWriter& JsonWriter::Value(std::string_view text)
{
    BeforeValue();
    Put(text);
    return *this;
}

void JsonWriter::BeforeValue()
{
    if (Scopes.empty())
    {
        // Scopes is empty both before and after the document, and Written tells the two apart.
        if (Written)
            throw std::logic_error("JSON: a second value after the document's");
        Written = true;
        return;
    }
    Scope& scope = Scopes.back();
    if (scope.Closing == '}')
    {
        if (!scope.Keyed)
            throw std::logic_error("JSON: a value in an object without its key");
        scope.Keyed = false;
        return;
    }
    BeforeElement(scope);
}

void JsonWriter::BeforeElement(Scope& scope)
{
    // No space after the comma when a line break follows, which would leave it trailing.
    if (!scope.Empty)
        Put(scope.Form == Layout::Lines || scope.BreakAt >= 0 ? "," : ", ");
    if (scope.Form == Layout::Lines)
        NewLine(scope.Indent);
    else if (scope.BreakAt >= 0)
        NewLine(scope.BreakAt);
    // A requested break serves one element, so BreakLine is called again for each further one.
    scope.BreakAt = -1;
    scope.Empty = false;
}

void JsonWriter::Put(std::string_view text)
{
    Out << text;
    const auto lastBreak = text.rfind('\n');
    // Column counts bytes since the last line break; a text ending in one sets it to 0.
    Column = lastBreak == std::string_view::npos ? Column + int(text.size())
                                                 : int(text.size() - lastBreak - 1);
}

void JsonWriter::NewLine(int indent)
{
    Out << '\n' << std::string(std::size_t(indent), ' ');
    Column = indent;
}

} // namespace vistrel
