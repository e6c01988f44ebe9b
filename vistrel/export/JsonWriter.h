// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "platform/ShortestText.h"

#include <cmath>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vistrel
{

// A JSON string literal of text, quotes included: '"', '\\' and control characters escaped, and
// every byte that is not part of valid UTF-8 written as U+FFFD, so that any file name gives
// valid JSON.
std::string JsonString(std::string_view text);

// A JSON text written as it goes, scope by scope (an object or an array). The writer puts the
// separators, the line breaks and the indentation, so a function that writes some members or
// elements can be called at any place of a document; a number that is not finite is written as
// null.
//
// Layout: the elements of an Inline scope follow its opening bracket on its line, ", " between
// them, unless BreakLine puts the next one on a line of its own. The elements of a Lines scope
// are each on a line of their own, two columns further in than the scope around it, and its
// closing bracket is on a line of its own, as far in as the scope around it (the outermost scope:
// column 0). Once the outermost scope is closed, a line break ends the document. Misuse (a value
// in an object without its key, a key in an array, an End too many) raises std::logic_error.
class JsonWriter
{
public:
    enum class Layout
    {
        Inline,
        Lines,
    };
    enum class Break
    {
        Aligned,  // one column after the scope's opening bracket, under its first element
        Indented, // two columns further in than the scope around it, and so for what the rest
                  // of the scope holds
    };

    explicit JsonWriter(std::ostream& out);

    JsonWriter& Object(Layout layout = Layout::Inline);
    JsonWriter& Array(Layout layout = Layout::Inline);
    JsonWriter& End(); // closes the innermost scope

    JsonWriter& Key(std::string_view name); // before each value of an object
    JsonWriter& BreakLine(Break how);       // before the next element of an Inline scope

    JsonWriter& String(std::string_view text);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();
    // Integers as they are, floating-point numbers as the shortest text that reads back as the
    // same value (platform::ShortestText, so a float as a float), null when not finite.
    template <class T> JsonWriter& Number(T value)
    {
        static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);
        if constexpr (std::is_floating_point_v<T>)
            if (!std::isfinite(value))
                return Null();
        return Value(platform::ShortestText(value));
    }

private:
    struct Scope
    {
        char Closing;
        Layout Form;
        int Indent;       // how far in it is: its elements start their lines there (a Lines
                          // scope's, an Indented break's), a Lines scope inside it two further in
        int Column;       // where its opening bracket is
        int BreakAt = -1; // the column of the next element after BreakLine
        bool Empty = true;
        bool Keyed = false; // an object's key written, its value not yet
    };
    JsonWriter& Open(char opening, char closing, Layout layout);
    JsonWriter& Value(std::string_view text);
    void BeforeValue();
    void BeforeElement(Scope& scope);
    void Put(std::string_view text);
    void NewLine(int indent);

    std::ostream& Out;
    std::vector<Scope> Scopes;
    int Column = 0;
    bool Written = false; // the document's one value begun
};

} // namespace vistrel
