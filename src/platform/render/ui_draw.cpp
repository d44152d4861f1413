/*
 * Turns widget components into triangles and text on a Dear ImGui draw list. Painter::tree places
 * an object inside its parent's rectangle, paints its widgets and then descends into the children,
 * so children cover their parent and later siblings cover earlier ones. Painter::widgets hands
 * images to fill_shape, which reduces them to one polygon for emit_fan, and texts to draw_label,
 * which measures pieces of text, arranges them in lines and draws them. Rectangles arrive here in
 * pixels, while font sizes, paddings and corner radii are still multiplied by `scale`.
 */
#include "platform/ui/scroll_list.h"
#include "platform/render/ui_draw.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/constants.hpp>
#include <string_view>
#include <vector>

#include "platform/engine/scene_object.h"
#include "platform/ui/rich_text.h"

namespace render_ui {

// A missing bold italic falls back to bold and then to regular; a missing bold or italic goes
// straight to regular. The result is null only when `regular` is, which draw_label rules out
// before it picks.
ImFont* Fonts::pick(bool b, bool i) const {
    ImFont* f = b && i ? bold_italic : b ? bold : i ? italic : regular;
    if (!f) f = b ? bold : nullptr;
    return f ? f : regular;
}

// Channels are clamped first, because a value above 255 would spill into the neighbouring byte of
// the packed colour. Adding 0.5 rounds to the nearest step: 0.5 becomes 127.5 + 0.5 = 128. `alpha`
// multiplies the colour's own alpha.
ImU32 to_imgui(Color c, float alpha) {
    auto ch = [](float v) { return int(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    return IM_COL32(ch(c.r), ch(c.g), ch(c.b), ch(c.a * alpha));
}

namespace {

using Poly = std::vector<ImVec2>;

// Keeps the part of a convex polygon where keep(p) >= 0 (`value` is that signed distance).
template <class F>
Poly clip(const Poly& in, F value) {
    Poly out;
    for (size_t i = 0; i < in.size(); ++i) {
        // The modulo closes the outline: the last point is paired with the first.
        ImVec2 a = in[i], b = in[(i + 1) % in.size()];
        float va = value(a), vb = value(b);
        if (va >= 0) out.push_back(a);
        if ((va >= 0) != (vb >= 0)) {
            // The distance changes linearly along an edge, so it is zero at va / (va - vb): 3 at
            // `a` and -1 at `b` give t = 0.75. The divisor cannot be zero here, as just one of the
            // two values is negative.
            float t = va / (va - vb);
            out.push_back(ImVec2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t));
        }
    }
    return out;
}

Poly base_shape(const PixelRect& r, bool circle) {
    // Points follow the outline in order, which both clip and emit_fan depend on.
    if (!circle) return {{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}};
    Poly p;
    const int n = 48;
    // The shorter side sets the disc: a 200 x 100 rectangle holds one of radius 50, centred.
    float cx = r.x + r.w / 2, cy = r.y + r.h / 2, rad = std::min(r.w, r.h) / 2;
    for (int i = 0; i < n; ++i) {
        float a = glm::two_pi<float>() * float(i) / float(n);
        p.push_back({cx + std::cos(a) * rad, cy + std::sin(a) * rad});
    }
    return p;
}

// Triangles (fan[0], fan[i], fan[i+1]) with UVs from the rectangle.
void emit_fan(ImDrawList* dl, const Poly& fan, const PixelRect& r, ImU32 col, ImTextureID tex) {
    // Clipping may leave fewer than three points, and those make no triangle.
    if (fan.size() < 3) return;
    bool textured = tex != ImTextureID{};
    if (textured) dl->PushTextureID(tex);
    // Without a texture every vertex samples the white pixel of the font atlas, so the vertex
    // colour comes out unchanged.
    ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    int tris = int(fan.size()) - 2;
    dl->PrimReserve(tris * 3, int(fan.size()));
    // Read after PrimReserve, which may start a new vertex offset and restart the numbering, and
    // before PrimWriteVtx, which advances the counter.
    auto base = ImDrawIdx(dl->_VtxCurrentIdx);
    for (auto& p : fan) {
        ImVec2 uv = textured ? ImVec2((p.x - r.x) / std::max(r.w, 1e-3f), (p.y - r.y) / std::max(r.h, 1e-3f)) : white;
        dl->PrimWriteVtx(p, uv, col);
    }
    for (int i = 0; i < tris; ++i) {
        dl->PrimWriteIdx(base);
        dl->PrimWriteIdx(ImDrawIdx(base + i + 1));
        dl->PrimWriteIdx(ImDrawIdx(base + i + 2));
    }
    if (textured) dl->PopTextureID();
}

// Where a ray from the centre at angle `a` (y down, clockwise) leaves the shape.
ImVec2 rim_point(const PixelRect& r, bool circle, float a) {
    float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    float dx = std::cos(a), dy = std::sin(a);
    if (circle) {
        float rad = std::min(r.w, r.h) / 2;
        return {cx + dx * rad, cy + dy * rad};
    }
    float tx = std::abs(dx) > 1e-6f ? (r.w / 2) / std::abs(dx) : 1e9f;
    float ty = std::abs(dy) > 1e-6f ? (r.h / 2) / std::abs(dy) : 1e9f;
    float t = std::min(tx, ty);
    return {cx + dx * t, cy + dy * t};
}

}  // namespace

// A partial radial fill is built as a fan round the centre. Other fills start from the whole shape
// and cut it with a straight line; a full radial needs no cut and takes that path too. A `method`
// that is neither Radial nor Vertical fills from the left.
void fill_shape(ImDrawList* dl, const PixelRect& r, bool circle, int method, float amount, ImU32 color,
                ImTextureID texture) {
    amount = std::clamp(amount, 0.f, 1.f);
    if (amount <= 0 || r.w <= 0 || r.h <= 0) return;
    if (method == Image::Radial && amount < 1) {
        const float start = -glm::half_pi<float>();  // twelve o'clock
        const float end = start + amount * glm::two_pi<float>();
        std::vector<float> angles;
        // A full turn would get 64 steps, so half a turn gets 32; tiny amounts still get two.
        int steps = std::max(2, int(std::ceil(64 * amount)));
        for (int i = 0; i <= steps; ++i) angles.push_back(start + (end - start) * float(i) / float(steps));
        if (!circle)  // the corners, so that the rectangle's edges stay straight
            for (auto [sx, sy] : {std::pair{1.f, 1.f}, {-1.f, 1.f}, {-1.f, -1.f}, {1.f, -1.f}}) {
                // atan2 answers within -pi to pi, but the sweep starts at -pi/2 and runs up to
                // 3pi/2. In a square the top left corner, at -3pi/4, therefore becomes 5pi/4 and
                // falls late in the sweep, as it should.
                float c = std::atan2(sy * r.h / 2, sx * r.w / 2);
                while (c < start) c += glm::two_pi<float>();
                if (c < end) angles.push_back(c);
            }
        // The corners were appended after the regular steps; the fan needs its rim in sweep order
        // or its triangles would overlap.
        std::sort(angles.begin(), angles.end());
        Poly fan{{r.x + r.w / 2, r.y + r.h / 2}};
        for (float a : angles) fan.push_back(rim_point(r, circle, a));
        emit_fan(dl, fan, r, color, texture);
        return;
    }
    Poly p = base_shape(r, circle);
    if (amount < 1) {
        if (method == Image::Vertical) {
            // y grows downwards, so a quarter fill of a rectangle 100 high keeps what lies below
            // 75.
            float top = r.y + r.h * (1 - amount);
            p = clip(p, [top](ImVec2 v) { return v.y - top; });
        } else {
            float right = r.x + r.w * amount;
            p = clip(p, [right](ImVec2 v) { return right - v.x; });
        }
    }
    emit_fan(dl, p, r, color, texture);
}

namespace {

// A run of spaces, a run of other characters or a line break, in one font and colour. `text` is a
// view, so the string behind it must outlive the piece.
struct Piece {
    std::string_view text;
    ImFont* font;
    ImU32 color;
    float width;
    bool space;
    bool newline;
};

constexpr std::string_view kEllipsis = "\u2026";

// Puts every piece on one line and, when they run wider than `width`, cuts the text on a
// character boundary so that it ends in an ellipsis inside the width.
void cut_to_one_line(std::vector<Piece>& pieces, float width, float size) {
    // Line breaks become spaces, measured afresh because a break carries width 0.
    for (auto& p : pieces)
        if (p.newline) {
            p.newline = false;
            p.space = true;
            p.text = " ";
            p.width = p.font->CalcTextSizeA(size, FLT_MAX, 0, " ").x;
        }
    float total = 0;
    for (auto& p : pieces) total += p.width;
    if (total <= width + 0.5f || pieces.empty()) return;
    ImFont* last_font = pieces.back().font;
    ImU32 last_color = pieces.back().color;
    // Room left once the ellipsis has its place. It can be negative in a very narrow field; then
    // nothing is kept and the ellipsis stands alone.
    float room = width - last_font->CalcTextSizeA(size, FLT_MAX, 0, kEllipsis.data(), kEllipsis.data() + kEllipsis.size()).x;
    std::vector<Piece> kept;
    float used = 0;
    for (auto& p : pieces) {
        if (used + p.width <= room) {
            kept.push_back(p);
            used += p.width;
            continue;
        }
        // The piece that crosses: as many of its characters as fit.
        size_t n = p.text.size();
        float w = p.width;
        while (n > 0 && used + w > room) {
            // Steps back one whole UTF-8 character, skipping continuation bytes (10xxxxxx): from
            // the end of "aé", three bytes, n goes to 2, then on to 1, leaving "a".
            do --n;
            while (n > 0 && (static_cast<unsigned char>(p.text[n]) & 0xC0) == 0x80);
            w = p.font->CalcTextSizeA(size, FLT_MAX, 0, p.text.data(), p.text.data() + n).x;
        }
        if (n > 0 && !p.space) {
            Piece cut = p;
            cut.text = p.text.substr(0, n);
            cut.width = w;
            kept.push_back(cut);
            used += w;
        }
        // The ellipsis takes the style of the piece it interrupts.
        last_font = p.font;
        last_color = p.color;
        break;
    }
    while (!kept.empty() && kept.back().space) kept.pop_back();
    float ew = last_font->CalcTextSizeA(size, FLT_MAX, 0, kEllipsis.data(), kEllipsis.data() + kEllipsis.size()).x;
    kept.push_back({kEllipsis, last_font, last_color, ew, false, false});
    pieces = std::move(kept);
}

}  // namespace

void draw_label(ImDrawList* dl, const Fonts& fonts, const PixelRect& r, const TextLabel& label, float scale) {
    if (label.text.empty() || !fonts.regular) return;
    float size = label.font_size * scale;
    if (size <= 0.5f) return;
    std::vector<ui::TextRun> runs;
    if (label.rich) runs = ui::parse_rich_text(label.text);
    else runs.push_back({label.text, std::nullopt, false, false});

    // Split into words, spaces and line breaks, each with its font and colour.
    std::vector<Piece> pieces;
    // The pieces point into the strings of `runs`, which must stay alive and unmoved until the
    // lines are drawn. A run's own colour still fades with the label, since the two alphas are
    // multiplied.
    for (auto& run : runs) {
        ImFont* font = fonts.pick(run.bold || label.bold, run.italic);
        ImU32 col = to_imgui(run.color ? Color{run.color->r, run.color->g, run.color->b, run.color->a * label.color.a}
                                       : label.color);
        std::string_view t = run.text;
        size_t i = 0;
        while (i < t.size()) {
            if (t[i] == '\n') {
                pieces.push_back({t.substr(i, 1), font, col, 0, false, true});
                ++i;
                continue;
            }
            bool sp = t[i] == ' ';
            size_t j = i;
            while (j < t.size() && t[j] != '\n' && (t[j] == ' ') == sp) ++j;
            std::string_view w = t.substr(i, j - i);
            float width = font->CalcTextSizeA(size, FLT_MAX, 0, w.data(), w.data() + w.size()).x;
            pieces.push_back({w, font, col, width, sp, false});
            i = j;
        }
    }

    // Lines: a word that would cross the right edge starts a new line (unless it is first).
    std::vector<std::vector<Piece>> lines(1);
    // Runs parallel to `lines`: each change to a line must change its width too, because the
    // alignment below relies on it.
    std::vector<float> widths(1, 0);
    if (label.ellipsis) cut_to_one_line(pieces, r.w, size);
    for (auto& p : pieces) {
        if (label.ellipsis) {  // one line, already cut to fit
            lines.back().push_back(p);
            widths.back() += p.width;
            continue;
        }
        if (p.newline) {
            lines.emplace_back();
            widths.push_back(0);
            continue;
        }
        // A word wider than the whole rectangle stays on a line of its own and sticks out; it is
        // never split.
        if (!p.space && !lines.back().empty() && widths.back() + p.width > r.w + 0.5f) {
            while (!lines.back().empty() && lines.back().back().space) {  // no trailing spaces
                widths.back() -= lines.back().back().width;
                lines.back().pop_back();
            }
            lines.emplace_back();
            widths.push_back(0);
        }
        // This also drops spaces after an explicit line break; only the very first line keeps its
        // indent.
        if (p.space && lines.back().empty() && lines.size() > 1) continue;  // no leading spaces on wrapped lines
        lines.back().push_back(p);
        widths.back() += p.width;
    }

    float line_h = size;
    // The block of lines is centred as a whole: three lines of 20 in a height of 100 start 20
    // down. Text taller than the rectangle overflows equally above and below.
    float y = r.y + (r.h - line_h * float(lines.size())) / 2;
    for (size_t li = 0; li < lines.size(); ++li, y += line_h) {
        float x = r.x;
        if (label.align == 1) x = r.x + (r.w - widths[li]) / 2;
        else if (label.align == 2) x = r.x + r.w - widths[li];
        for (auto& p : lines[li]) {
            if (!p.space)
                dl->AddText(p.font, size, ImVec2(std::floor(x), std::floor(y)), p.color, p.text.data(),
                            p.text.data() + p.text.size());
            x += p.width;
        }
    }
}

void Painter::tree(const SceneObject& o, const PixelRect& parent, float scale) const {
    // Returning here leaves out the whole subtree, not just this object.
    if (!o.active_self() || o.destroy_requested()) return;
    PixelRect r = ui::child_rect(o, parent, scale);
    widgets(o, r, scale);
    // A scroll list's entries show only inside it.
    bool clip = o.get_component<ScrollList>() != nullptr;
    // Pushed after the object's own widgets, so it limits only the children. `true` intersects it
    // with the clip already in force, which keeps nested lists inside their outer one.
    if (clip) dl->PushClipRect(ImVec2(r.x, r.y), ImVec2(r.x + r.w, r.y + r.h), true);
    for (auto* ch : o.children()) tree(*ch, r, scale);
    if (clip) dl->PopClipRect();
}

// The order of the blocks is the stacking order when one object has several widgets: panel at the
// bottom, text label on top. Disabled widgets are skipped one by one, without affecting the
// others.
void Painter::widgets(const SceneObject& o, const PixelRect& r, float scale) const {
    ImVec2 a(r.x, r.y), b(r.x + r.w, r.y + r.h);
    if (auto* p = o.get_component<Panel>(); p && p->enabled() && p->color.a > 0)
        dl->AddRectFilled(a, b, to_imgui(p->color));
    if (auto* img = o.get_component<Image>(); img && img->enabled()) {
        // An image without a sprite, or a painter without a texture lookup, gives the null
        // texture, which fill_shape draws as plain colour.
        ImTextureID tex = (!img->sprite.empty() && texture) ? texture(img->sprite) : ImTextureID{};
        fill_shape(dl, r, img->circle, img->fill_method, img->fill_amount, to_imgui(img->color), tex);
    }
    if (auto* s = o.get_component<Slider>(); s && s->enabled()) {
        float rounding = std::min(r.h / 2, 8 * scale);
        dl->AddRectFilled(a, b, to_imgui(s->back_color), rounding);
        float v = std::clamp(s->value, 0.f, 1.f);
        if (v > 0) dl->AddRectFilled(a, ImVec2(r.x + r.w * v, b.y), to_imgui(s->fill_color), rounding);
    }
    if (auto* btn = o.get_component<Button>(); btn && btn->enabled()) {
        Color c = btn->color;
        if (btn == held) c = {c.r * 0.7f, c.g * 0.7f, c.b * 0.7f, c.a};
        float alpha = btn->interactable ? 1.f : 0.5f;
        dl->AddRectFilled(a, b, to_imgui(c, alpha), 6 * scale);
    }
    if (auto* f = o.get_component<InputField>(); f && f->enabled()) {
        dl->AddRectFilled(a, b, IM_COL32(20, 24, 30, 210), 4 * scale);
        dl->AddRect(a, b, f->focused ? IM_COL32(120, 180, 255, 255) : IM_COL32(150, 150, 160, 200), 4 * scale, 0,
                    2 * scale);
        if (f != editing) {
            TextLabel t;
            // text_size gets the height in unscaled units, because draw_label multiplies the
            // result by `scale` again.
            t.font_size = f->text_size(r.h / scale);
            t.align = 0;
            bool empty = f->text.empty();
            t.text = empty ? f->placeholder : f->text;
            t.color = empty ? Color{0.6f, 0.6f, 0.65f, 1} : Color{1, 1, 1, 1};
            t.ellipsis = true;  // a long text stays inside its field
            // An inset of 8 units on each side, the same as the padding UiPass::draw_editor uses,
            // so text keeps its left edge when editing begins.
            PixelRect inner{r.x + 8 * scale, r.y, std::max(0.f, r.w - 16 * scale), r.h};
            draw_label(dl, *fonts, inner, t, scale);
        }
    }
    if (auto* t = o.get_component<TextLabel>(); t && t->enabled()) draw_label(dl, *fonts, r, *t, scale);
}

}  // namespace render_ui
