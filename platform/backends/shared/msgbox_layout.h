// The message box as every backend draws it: the text in lines, an OK
// button below, all centred in a box of a fixed minimum width. The
// backends measure text with their own fonts and draw with their own means.
#pragma once

#include <string>
#include <vector>

struct mb_Layout {
    std::vector<std::string> lines;
    int width = 0, height = 0;
    int lineHeight = 0;
    int buttonX = 0, buttonY = 0;
};

constexpr int mb_kPadding = 20;
constexpr int mb_kButtonWidth = 88;
constexpr int mb_kButtonHeight = 28;
constexpr int mb_kMinWidth = 220;
// Fontconfig takes the first family it has; the IPA Gothic family comes
// with Debian's fonts-ipafont-gothic.
constexpr const char* mb_kFontPattern =
    "IPAGothic,IPAPGothic,Noto Sans CJK JP,VL Gothic,sans-serif:pixelsize=16:lang=ja";
// The colours, 0x00RRGGBB.
constexpr unsigned mb_kText = 0x000000, mb_kFace = 0xE1E1E1, mb_kBackground = 0xF0F0F0, mb_kBorder = 0x707070;

// Lines split at '\n' ('\r' dropped).
std::vector<std::string> mb_SplitLines(const char* text);

// measure gives a line's width in pixels; ascent and descent are the
// font's, and haveFont false lays out for no font at all.
template <typename Measure>
mb_Layout mb_Lay(const char* text, bool haveFont, int ascent, int descent, Measure measure)
{
    mb_Layout l;
    l.lines = mb_SplitLines(text);
    l.lineHeight = haveFont ? ascent + descent + 4 : 20;
    int textWidth = 0;
    for (const std::string& line : l.lines) {
        const int w = haveFont && !line.empty() ? measure(line) : 0;
        textWidth = w > textWidth ? w : textWidth;
    }
    l.width = textWidth + 2 * mb_kPadding;
    if (l.width < mb_kButtonWidth + 2 * mb_kPadding) {
        l.width = mb_kButtonWidth + 2 * mb_kPadding;
    }
    if (l.width < mb_kMinWidth) {
        l.width = mb_kMinWidth;
    }
    const int textHeight = static_cast<int>(l.lines.size()) * l.lineHeight;
    l.buttonX = (l.width - mb_kButtonWidth) / 2;
    l.buttonY = mb_kPadding + textHeight + mb_kPadding;
    l.height = l.buttonY + mb_kButtonHeight + mb_kPadding;
    return l;
}

inline bool mb_InButton(const mb_Layout& l, int x, int y)
{
    return x >= l.buttonX && x < l.buttonX + mb_kButtonWidth && y >= l.buttonY && y < l.buttonY + mb_kButtonHeight;
}
