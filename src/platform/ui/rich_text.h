// Rich-text markup of labels: <color=NAME> or <color=#RRGGBB[AA]>, <b>, <i> and their
// closing tags. Tags nest; an unclosed tag runs to the end of the text; a closing tag with
// nothing open is dropped; anything that is not one of these tags is plain text. Between
// <plain> and </plain> everything is plain text.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/math.h"

namespace ui {

struct TextRun {
    std::string text;
    std::optional<Color> color;  // none: the label's own colour
    bool bold = false;
    bool italic = false;
    bool operator==(const TextRun&) const = default;
};

// Splits marked-up text into runs of one style; neighbouring runs of the same style merge
// and empty runs are left out.
std::vector<TextRun> parse_rich_text(std::string_view text);
// Outside text (a player's name) to place inside markup: shown exactly as it is, whatever
// brackets it holds. Text without '<' comes back unchanged.
std::string rich_text_literal(std::string_view text);
// The text a reader sees: the markup taken out.
std::string rich_text_plain(std::string_view text);
// A colour name ("red", "lime", ...) or "#RRGGBB" / "#RRGGBBAA"; none when not one.
std::optional<Color> parse_color_name(std::string_view name);

}  // namespace ui
