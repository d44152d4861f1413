/*
 * Splits text with bold, italic and colour tags into runs of uniform style. parse_rich_text scans
 * for tags, apply_tag changes the current style, and emit appends the text gathered so far under
 * the style that held before the tag. Whatever is not a known tag stays in the text as written.
 * Inside plain tags nothing is interpreted, which is what rich_text_literal builds on.
 */
#include "platform/ui/rich_text.h"

#include <cctype>

namespace ui {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast matters: tolower is undefined for negative char values, which UTF-8 bytes can be.
    for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct NamedColor {
    const char* name;
    Color color;
};
// The usual markup names.
constexpr NamedColor kNamed[] = {
    {"red", {1, 0, 0, 1}},           {"green", {0, 0.5f, 0, 1}},
    {"blue", {0, 0, 1, 1}},          {"white", {1, 1, 1, 1}},
    {"black", {0, 0, 0, 1}},         {"yellow", {1, 0.92f, 0.016f, 1}},
    {"cyan", {0, 1, 1, 1}},          {"aqua", {0, 1, 1, 1}},
    {"magenta", {1, 0, 1, 1}},       {"grey", {0.5f, 0.5f, 0.5f, 1}},
    {"gray", {0.5f, 0.5f, 0.5f, 1}}, {"orange", {1, 0.65f, 0, 1}},
    {"purple", {0.5f, 0, 0.5f, 1}},  {"brown", {0.65f, 0.16f, 0.16f, 1}},
    {"lime", {0, 1, 0, 1}},          {"navy", {0, 0, 0.5f, 1}},
    {"olive", {0.5f, 0.5f, 0, 1}},   {"teal", {0, 0.5f, 0.5f, 1}},
    {"maroon", {0.5f, 0, 0, 1}},     {"silver", {0.75f, 0.75f, 0.75f, 1}},
};

// Bold and italic are depths, not flags, so a nested closing tag does not end the outer one.
struct Style {
    std::vector<Color> colors;  // innermost last
    int bold = 0;
    int italic = 0;
};

// Joins text to the last run when the style is equal, so neighbouring runs always differ. With no
// colour open the run keeps TextRun's default.
void emit(std::vector<TextRun>& runs, const Style& st, std::string_view text) {
    if (text.empty()) return;
    TextRun r;
    if (!st.colors.empty()) r.color = st.colors.back();
    r.bold = st.bold > 0;
    r.italic = st.italic > 0;
    if (!runs.empty() && runs.back().color == r.color && runs.back().bold == r.bold && runs.back().italic == r.italic) {
        runs.back().text += text;
        return;
    }
    r.text = std::string(text);
    runs.push_back(std::move(r));
}

// Applies the tag between '<' and '>' to the style; false when it is no tag of ours.
bool apply_tag(std::string_view tag, Style& st) {
    std::string t = lower(tag);
    if (t == "b") {
        ++st.bold;
        return true;
    }
    if (t == "i") {
        ++st.italic;
        return true;
    }
    if (t == "/b") {
        // A closing tag with nothing open is still consumed and does not show.
        if (st.bold > 0) --st.bold;
        return true;
    }
    if (t == "/i") {
        if (st.italic > 0) --st.italic;
        return true;
    }
    if (t == "/color") {
        if (!st.colors.empty()) st.colors.pop_back();
        return true;
    }
    if (t.rfind("color=", 0) == 0) {
        // Taken from the original tag; lowering keeps the length, so the offset 6 fits both.
        std::string_view value = tag.substr(6);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        auto c = parse_color_name(value);
        // An unknown colour makes the whole tag ordinary text. Its later closing tag still counts
        // and would pop an outer colour.
        if (!c) return false;
        st.colors.push_back(*c);
        return true;
    }
    return false;
}

// `tag` must be given in lower case, as only the text is lowered.
bool starts_with_tag(std::string_view text, std::string_view tag) {
    return text.size() >= tag.size() && lower(text.substr(0, tag.size())) == tag;
}

size_t find_tag(std::string_view text, std::string_view tag, size_t from) {
    for (size_t i = text.find('<', from); i != std::string_view::npos; i = text.find('<', i + 1))
        if (starts_with_tag(text.substr(i), tag)) return i;
    return std::string_view::npos;
}

constexpr std::string_view kPlainOpen = "<plain>", kPlainClose = "</plain>";

}  // namespace

// Wraps each '<' so that the parser shows it: "a<b" becomes "a<plain><</plain>b", which reads back
// as "a<b".
std::string rich_text_literal(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '<') out += "<plain><</plain>";
        else out.push_back(c);
    }
    return out;
}

// Accepts # with 6 or 8 hex digits, or a name in any case; anything else gives nullopt.
std::optional<Color> parse_color_name(std::string_view name) {
    if (!name.empty() && name.front() == '#') {
        std::string_view h = name.substr(1);
        if (h.size() != 6 && h.size() != 8) return std::nullopt;
        // Alpha stays 1 when only six digits are given. The pair "80" is 8 * 16 + 0 = 128, or
        // about 0.5.
        float ch[4] = {1, 1, 1, 1};
        for (size_t i = 0; i < h.size(); i += 2) {
            int hi = hex_digit(h[i]), lo = hex_digit(h[i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            ch[i / 2] = float(hi * 16 + lo) / 255.f;
        }
        return Color{ch[0], ch[1], ch[2], ch[3]};
    }
    std::string n = lower(name);
    for (auto& nc : kNamed)
        if (n == nc.name) return nc.color;
    return std::nullopt;
}

std::vector<TextRun> parse_rich_text(std::string_view text) {
    std::vector<TextRun> runs;
    Style st;
    // Text from plain_from up to i is seen but not yet emitted. For "a<b>c</b>" the runs are "a"
    // and a bold "c".
    size_t plain_from = 0, i = 0;
    while (i < text.size()) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        if (starts_with_tag(text.substr(i), kPlainOpen)) {  // the inside is text, tags and all
            emit(runs, st, text.substr(plain_from, i - plain_from));
            size_t from = i + kPlainOpen.size(), end = find_tag(text, kPlainClose, from);
            emit(runs, st, text.substr(from, (end == std::string_view::npos ? text.size() : end) - from));
            // Without a closing tag the rest of the text is plain.
            i = plain_from = end == std::string_view::npos ? text.size() : end + kPlainClose.size();
            continue;
        }
        size_t close = text.find('>', i + 1);
        if (close == std::string_view::npos) break;  // a lone '<' to the end is text
        size_t next_open = text.find('<', i + 1);
        // Another '<' comes before the '>', so this one is text: in "1 < 2 <b>x</b>" the scan
        // moves on to the second.
        if (next_open != std::string_view::npos && next_open < close) {
            i = next_open;
            continue;
        }
        // Tried on a copy, because the pending text must go out in the old style and a rejected
        // tag must change nothing.
        Style after = st;
        if (apply_tag(text.substr(i + 1, close - i - 1), after)) {
            emit(runs, st, text.substr(plain_from, i - plain_from));
            st = std::move(after);
            plain_from = close + 1;
        }
        // For a rejected tag plain_from has not moved, so the tag goes out with the text around
        // it.
        i = close + 1;
    }
    // Emits the tail, including one that starts at an unclosed '<'.
    emit(runs, st, text.substr(plain_from));
    return runs;
}

// Drops the styles but parses fully, so unknown tags remain in the result.
std::string rich_text_plain(std::string_view text) {
    std::string out;
    for (auto& r : parse_rich_text(text)) out += r.text;
    return out;
}

}  // namespace ui
