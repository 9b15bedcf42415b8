// Lines, rectangles and ellipses, pixel for pixel as Windows draws them
// (these tests also run against the real GDI under Wine).
#include "surface.h"

#include <gtest/gtest.h>

#include <vector>

using namespace gditest;

namespace {

const std::uint32_t white = 0xFFFFFF;
// Surface pixels read as 0xRRGGBB, while a COLORREF keeps red in its low byte. A brush made with
// RGB(255, 0, 0) therefore shows up in the bitmap as 0xFF0000.
const std::uint32_t red = 0xFF0000;
// Pixels left at 0 appear as '.' in the pictures, so black drawing can't be told from an untouched
// surface with this legend.
const std::map<std::uint32_t, char> legend = {{white, '#'}, {red, 'o'}};

// The end (x1, y1) is exclusive, as LineTo leaves it undrawn. The picture holds five rows of eight
// characters, top row first.
struct LineCase {
    const char* what;
    int x0, y0, x1, y1;
    std::vector<const char*> picture;
};

// Each line from (x0, y0) to (x1, y1) in white on an 8 x 5 surface.
const LineCase lineCases[] = {
    {"length 0 draws nothing", 3, 2, 3, 2, {"........", "........", "........", "........", "........"}},
    {"length 1 draws the start", 3, 2, 4, 2, {"........", "........", "...#....", "........", "........"}},
    {"length 2", 3, 2, 3, 4, {"........", "........", "...#....", "...#....", "........"}},
    {"axis right, end not drawn", 1, 1, 7, 1, {"........", ".######.", "........", "........", "........"}},
    {"axis left", 6, 3, 0, 3, {"........", "........", "........", ".######.", "........"}},
    {"diagonal", 0, 0, 4, 4, {"#.......", ".#......", "..#.....", "...#....", "........"}},
    {"anti-diagonal up", 0, 4, 4, 0, {"........", "...#....", "..#.....", ".#......", "#......."}},
    // Ties between two rows go to the upper one, in both directions.
    {"shallow tie, right and down", 0, 1, 4, 3, {"........", "##......", "..##....", "........", "........"}},
    {"shallow tie, left and up", 4, 3, 0, 1, {"........", ".#......", "..##....", "....#...", "........"}},
    {"shallow tie, right and up", 0, 3, 4, 1, {"........", "...#....", ".##.....", "#.......", "........"}},
    // Ties between two columns go to the left one.
    {"steep tie, down and right", 2, 0, 4, 4, {"..#.....", "..#.....", "...#....", "...#....", "........"}},
    {"steep tie, down and left", 4, 0, 2, 4, {"....#...", "...#....", "...#....", "..#.....", "........"}},
    {"octant 1", 0, 0, 7, 3, {"##......", "..##....", "....##..", "......#.", "........"}},
    {"octant 2", 0, 0, 3, 4, {"#.......", ".#......", ".#......", "..#.....", "........"}},
    // Clipped: the pixels inside are the ones of the whole line.
    {"leaves right", 5, 1, 12, 4, {"........", ".....##.", ".......#", "........", "........"}},
    {"enters from the left", -6, 0, 2, 4, {"........", "........", "........", "##......", "........"}},
    {"wholly outside", -5, -1, 20, -1, {"........", "........", "........", "........", "........"}},
};

class Lines : public testing::TestWithParam<LineCase> {};

// The expected pixels come from rounding along the longer axis. In "octant 1", (0, 0) to (7, 3), y
// rises by 3/7 a column: columns 0 to 6 give 0, 0.43, 0.86, 1.29, 1.71, 2.14 and 2.57, so rows 0,
// 0, 1, 1, 2, 2, 3. Column 7 is the end and stays dark.
TEST_P(Lines, DrawAsWindowsDoes)
{
    const LineCase& c = GetParam();
    Surface surface(8, 5);
    SelectObject(surface.dc, GetStockObject(WHITE_PEN));
    MoveToEx(surface.dc, c.x0, c.y0, nullptr);
    // Success is expected even where no pixel is lit, as for length 0 or a line wholly outside.
    EXPECT_TRUE(LineTo(surface.dc, c.x1, c.y1));
    std::string want;
    for (const char* row : c.picture)
        want += std::string(row) + "\n";
    EXPECT_EQ(surface.Picture(legend), want) << c.what;
}

// No name generator is given, so the cases are numbered by their place in the table; the text in
// what identifies one only in the failure message.
INSTANTIATE_TEST_SUITE_P(Table, Lines, testing::ValuesIn(lineCases));

// A line clipped to a small surface lights exactly the pixels that the same
// line, drawn whole on a surface that holds it, lights there.
TEST(LineClipping, KeepsTheUnclippedPixels)
{
    const struct {
        int x0, y0, x1, y1;
    } lines[] = {
        {-1500, -700, 1600, 800}, {1600, 800, -1500, -700}, {-40, 1900, 70, -1900}, {1700, -13, -1700, 37},
        {-1003, 1001, 1001, -1003}, {20, -1990, 21, 1990}, {-1999, 33, 1999, 31},
    };
    // The big surface is the small one's plane shifted by 2000: -1999 lands on 1 and 1999 on 3999,
    // inside 4100. A line added here must keep its coordinates between -2000 and 2099, or the
    // reference would be clipped too and prove nothing.
    const int view = 40, origin = 2000;
    Surface big(4100, 4100);
    Surface small(view, view);
    SelectObject(big.dc, GetStockObject(WHITE_PEN));
    SelectObject(small.dc, GetStockObject(WHITE_PEN));
    for (const auto& l : lines) {
        // Both surfaces serve every line, so they are cleared each time; pixels left from an
        // earlier line would hide a difference. The pens stay selected.
        big.Fill(0);
        small.Fill(0);
        MoveToEx(big.dc, l.x0 + origin, l.y0 + origin, nullptr);
        LineTo(big.dc, l.x1 + origin, l.y1 + origin);
        MoveToEx(small.dc, l.x0, l.y0, nullptr);
        LineTo(small.dc, l.x1, l.y1);
        EXPECT_EQ(small.Picture(legend), big.Picture(legend, origin, origin, view, view))
            << l.x0 << "," << l.y0 << " to " << l.x1 << "," << l.y1;
    }
}

// The deltas of 200000 make products such as 200000 * 100000 pass 32 bits, so clipping arithmetic
// that wraps would show here. The horizontal line fills row 2 and the diagonal lights (0, 0) to
// (3, 3). The last line keeps x + y = 1, which lights (1, 0) and (0, 1).
TEST(LineClipping, FarOutsideCoordinates)
{
    Surface surface(6, 4);
    SelectObject(surface.dc, GetStockObject(WHITE_PEN));
    MoveToEx(surface.dc, -100000, 2, nullptr);
    LineTo(surface.dc, 100000, 2);
    MoveToEx(surface.dc, -100000, -100000, nullptr);
    LineTo(surface.dc, 100000, 100000);
    MoveToEx(surface.dc, 100000, -99999, nullptr);
    LineTo(surface.dc, -100000, 100001); // passes just outside the corner
    EXPECT_EQ(surface.Picture(legend), Rows({"##....", "##....", "######", "...#.."}));
}

// Right and bottom are exclusive: 1, 1, 4, 4 covers columns and rows 1 to 3. The corners may come
// in either order. A hollow box is drawn without a brush, so its inside keeps the surface's 0.
struct BoxCase {
    const char* what;
    int l, t, r, b;
    bool hollow;
    std::vector<const char*> picture;
};

// White outline, red inside, on a 7 x 5 surface.
const BoxCase rectangleCases[] = {
    {"3 x 3", 1, 1, 4, 4, false, {".......", ".###...", ".#o#...", ".###...", "......."}},
    {"hollow", 1, 0, 6, 4, true, {".#####.", ".#...#.", ".#...#.", ".#####.", "......."}},
    {"exchanged", 4, 4, 1, 1, false, {".......", ".###...", ".#o#...", ".###...", "......."}},
    {"2 x 1", 2, 2, 4, 3, false, {".......", ".......", "..##...", ".......", "......."}},
    {"1 x 3", 2, 1, 3, 4, false, {".......", "..#....", "..#....", "..#....", "......."}},
    {"1 x 1 draws nothing", 2, 2, 3, 3, false, {".......", ".......", ".......", ".......", "......."}},
    {"zero width draws nothing", 2, 1, 2, 4, false, {".......", ".......", ".......", ".......", "......."}},
    {"partly outside", -3, 2, 3, 9, false, {".......", ".......", "###....", "oo#....", "oo#...."}},
    {"the whole surface", 0, 0, 7, 5, false, {"#######", "#ooooo#", "#ooooo#", "#ooooo#", "#######"}},
};

// Unlike a rectangle, an ellipse one pixel wide reaches both ends of its box here. "partly
// outside" is a 6 x 6 circle moved by (-2, -1): its second row, outline at columns 1 and 4,
// becomes surface row 0 with only column 2 still visible, and red to its left.
const BoxCase ellipseCases[] = {
    {"1 x 1 draws nothing", 2, 2, 3, 3, false, {".......", ".......", ".......", ".......", "......."}},
    {"2 x 2", 2, 1, 4, 3, false, {".......", "..##...", "..##...", ".......", "......."}},
    {"3 x 3", 1, 1, 4, 4, false, {".......", "..#....", ".#o#...", "..#....", "......."}},
    {"5 x 5", 1, 0, 6, 5, false, {"..###..", ".#ooo#.", ".#ooo#.", ".#ooo#.", "..###.."}},
    {"5 x 5 hollow", 1, 0, 6, 5, true, {"..###..", ".#...#.", ".#...#.", ".#...#.", "..###.."}},
    {"exchanged", 6, 5, 1, 0, false, {"..###..", ".#ooo#.", ".#ooo#.", ".#ooo#.", "..###.."}},
    {"1 x 5", 3, 0, 4, 5, false, {"...#...", "...#...", "...#...", "...#...", "...#..."}},
    {"5 x 2", 1, 2, 6, 4, false, {".......", ".......", ".#####.", ".#####.", "......."}},
    {"zero height draws nothing", 1, 2, 6, 2, false, {".......", ".......", ".......", ".......", "......."}},
    {"partly outside", -2, -1, 4, 5, false, {"oo#....", "ooo#...", "ooo#...", "oo#....", "##....."}},
};

// The pointer type carries WINAPI because the calling convention is part of the type; Rectangle
// and Ellipse share this signature, so one body serves both tables.
void DrawBoxes(const BoxCase& c, BOOL(WINAPI* figure)(HDC, int, int, int, int))
{
    Surface surface(7, 5);
    HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(surface.dc, GetStockObject(WHITE_PEN));
    HGDIOBJ old = SelectObject(surface.dc, c.hollow ? GetStockObject(NULL_BRUSH) : brush);
    // EXPECT rather than ASSERT: an early return would skip restoring and deleting the brush
    // below. Boxes that draw nothing must still report success.
    EXPECT_TRUE(figure(surface.dc, c.l, c.t, c.r, c.b));
    std::string want;
    for (const char* row : c.picture)
        want += std::string(row) + "\n";
    EXPECT_EQ(surface.Picture(legend), want) << c.what;
    // A brush must not be deleted while a DC has it selected, so the old one goes back first. In
    // the hollow case the red brush was never selected, and the same two steps still hold.
    SelectObject(surface.dc, old);
    DeleteObject(brush);
}

// Each figure needs a fixture of its own, since an instantiation runs all tests of its fixture:
// sharing one would run the rectangle pictures through Ellipse as well.
class Rectangles : public testing::TestWithParam<BoxCase> {};
TEST_P(Rectangles, DrawAsWindowsDoes)
{
    DrawBoxes(GetParam(), Rectangle);
}
INSTANTIATE_TEST_SUITE_P(Table, Rectangles, testing::ValuesIn(rectangleCases));

class Ellipses : public testing::TestWithParam<BoxCase> {};
TEST_P(Ellipses, DrawAsWindowsDoes)
{
    DrawBoxes(GetParam(), Ellipse);
}
INSTANTIATE_TEST_SUITE_P(Table, Ellipses, testing::ValuesIn(ellipseCases));

// With a pen this box would cover columns 1 to 4 and rows 0 to 2. With NULL_PEN the last column
// and row, where the outline would run, stay untouched, leaving columns 1 to 3 and rows 0 to 1.
TEST(Figures, WithoutAPenTheInsideStopsShortOfRightAndBottom)
{
    Surface surface(6, 4);
    HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(surface.dc, GetStockObject(NULL_PEN));
    HGDIOBJ old = SelectObject(surface.dc, brush);
    Rectangle(surface.dc, 1, 0, 5, 3);
    EXPECT_EQ(surface.Picture(legend), Rows({".ooo..", ".ooo..", "......", "......"}));
    SelectObject(surface.dc, old);
    DeleteObject(brush);
}

// A negative radius gives the exchanged box: the same ring.
TEST(Figures, NegativeRadiusRingIsTheSameRing)
{
    Surface positive(48, 48), negative(48, 48);
    for (Surface* s : {&positive, &negative}) {
        SelectObject(s->dc, GetStockObject(WHITE_PEN));
        SelectObject(s->dc, GetStockObject(NULL_BRUSH));
    }
    Ellipse(positive.dc, 24 - 20, 24 - 20, 24 + 20, 24 + 20);
    Ellipse(negative.dc, 24 + 20, 24 + 20, 24 - 20, 24 - 20);
    EXPECT_EQ(negative.Picture(legend), positive.Picture(legend));
    // Two blank surfaces would also compare equal, so these pixels prove that a ring was drawn:
    // (24, 4) lies on the top row of the box 4 to 44, and the centre stays 0 for want of a brush.
    EXPECT_EQ(positive.At(24, 4), white);
    EXPECT_EQ(positive.At(24, 24), 0u);
}

TEST(Figures, BackgroundRectangleCoversTheSurface)
{
    Surface surface(640, 360);
    // The black outline writes 0, so the surface starts in a colour that neither pen nor brush
    // uses; a pixel the rectangle misses then counts as other.
    surface.Fill(0x123456);
    SelectObject(surface.dc, GetStockObject(BLACK_PEN));
    SelectObject(surface.dc, GetStockObject(WHITE_BRUSH));
    Rectangle(surface.dc, 0, 0, 640, 360);
    long outline = 0, inside = 0, other = 0;
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x) {
            const bool edge = x == 0 || y == 0 || x == 639 || y == 359;
            const std::uint32_t p = surface.At(x, y);
            (edge ? (p == 0 ? outline : other) : (p == white ? inside : other))++;
        }
    EXPECT_EQ(other, 0);
    // The side columns add 358 each, not 360, because the top and bottom rows already hold the
    // corners. Outline and inside make 1996 + 228404 = 230400, the whole 640 x 360.
    EXPECT_EQ(outline, 2 * 640 + 2 * 358);
    EXPECT_EQ(inside, 638L * 358);
}

// LineTo moves the position to its undrawn end, and the next line lights that pixel as its start,
// so corners (4, 1) and (4, 3) have no gap. The last line passes y = 2.33 and 1.67 at columns 3
// and 2, both row 2; its end (1, 1) is lit only because the first line started there.
TEST(Figures, PolylineContinuesFromThePosition)
{
    Surface surface(6, 5);
    SelectObject(surface.dc, GetStockObject(WHITE_PEN));
    MoveToEx(surface.dc, 1, 1, nullptr);
    LineTo(surface.dc, 4, 1);
    LineTo(surface.dc, 4, 3);
    LineTo(surface.dc, 1, 1);
    EXPECT_EQ(surface.Picture(legend), Rows({"......", ".####.", "..###.", "....#.", "......"}));
}

} // namespace
