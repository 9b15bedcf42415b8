// The conversion of GDI's 0x00RRGGBB pixels into a visual's own, by the
// channel tables, against Xlib's own pixel-by-pixel put of each channel
// scaled on its own: every value of every channel, on 16- and 32-bit
// images of several layouts in both byte orders. No server is needed.
#ifdef JS_HAVE_X11
#include <gtest/gtest.h>

#include "platform/w32/types.h"
#include "platform/backends/x11/internal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// One channel value scaled into a mask, rounded to the nearest level.
unsigned long Scaled(std::uint32_t value, unsigned long mask)
{
    int shift = 0;
    while (!((mask >> shift) & 1u)) {
        ++shift;
    }
    const unsigned long levels = mask >> shift;
    return ((value * levels + 127) / 255) << shift;
}

Visual TrueColorVisual(unsigned long red, unsigned long green, unsigned long blue)
{
    Visual visual{};
    visual.c_class = TrueColor;
    visual.red_mask = red;
    visual.green_mask = green;
    visual.blue_mask = blue;
    return visual;
}

struct Layout {
    const char* what;
    int depth, bitsPerPixel;
    unsigned long red, green, blue;
};

TEST(X11Convert, TablesGiveWhatEachPixelPutOnItsOwnGives)
{
    const Layout layouts[] = {
        {"565", 16, 16, 0xF800, 0x07E0, 0x001F},
        {"555", 15, 16, 0x7C00, 0x03E0, 0x001F},
        {"444", 12, 16, 0x0F00, 0x00F0, 0x000F},
        {"blue first 565", 16, 16, 0x001F, 0x07E0, 0xF800},
        {"888", 24, 32, 0xFF0000, 0x00FF00, 0x0000FF},
        {"888 blue first", 24, 32, 0x0000FF, 0x00FF00, 0xFF0000},
        {"10-bit channels", 30, 32, 0x3FF00000, 0x000FFC00, 0x000003FF},
    };
    // Every value of each channel, the others running through all of
    // theirs in other orders (37 and 101 are odd: each row holds every
    // value once), and black and white.
    std::vector<std::uint32_t> pixels;
    for (std::uint32_t i = 0; i < 256; ++i) {
        pixels.push_back(i << 16 | ((i * 37 + 11) & 0xFF) << 8 | ((i * 101 + 3) & 0xFF));
        pixels.push_back(((i * 101 + 3) & 0xFF) << 16 | i << 8 | ((255 - i) & 0xFF));
        pixels.push_back(((255 - i) & 0xFF) << 16 | ((i * 37 + 11) & 0xFF) << 8 | i);
    }
    pixels.push_back(0x000000);
    pixels.push_back(0xFFFFFF);
    const int count = static_cast<int>(pixels.size());
    for (const Layout& layout : layouts) {
        for (int order : {LSBFirst, MSBFirst}) {
            SCOPED_TRACE(std::string(layout.what) + (order == LSBFirst ? ", LSB first" : ", MSB first"));
            const Visual visual = TrueColorVisual(layout.red, layout.green, layout.blue);
            x11_PixelFormat format;
            ASSERT_TRUE(x11_MakePixelFormat(visual, layout.bitsPerPixel, order, &format));
            const int pitch = count * layout.bitsPerPixel / 8;
            std::vector<char> fast(static_cast<std::size_t>(pitch), 0x55), reference(static_cast<std::size_t>(pitch));
            x11_ConvertRow(format, pixels.data(), count, fast.data());

            XImage image{};
            image.width = count;
            image.height = 1;
            image.format = ZPixmap;
            image.data = reference.data();
            image.byte_order = order;
            image.bitmap_unit = 32;
            image.bitmap_bit_order = order;
            image.bitmap_pad = 32;
            image.depth = layout.depth;
            image.bits_per_pixel = layout.bitsPerPixel;
            image.bytes_per_line = pitch;
            image.red_mask = layout.red;
            image.green_mask = layout.green;
            image.blue_mask = layout.blue;
            ASSERT_NE(XInitImage(&image), 0);
            for (int x = 0; x < count; ++x) {
                const std::uint32_t p = pixels[static_cast<std::size_t>(x)];
                XPutPixel(&image, x, 0,
                          Scaled(p >> 16 & 0xFF, layout.red) | Scaled(p >> 8 & 0xFF, layout.green) |
                              Scaled(p & 0xFF, layout.blue));
            }
            int wrong = 0;
            for (int x = 0; x < count; ++x) {
                const int bytes = layout.bitsPerPixel / 8;
                wrong += std::memcmp(fast.data() + x * bytes, reference.data() + x * bytes,
                                     static_cast<std::size_t>(bytes)) != 0;
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// Images of other kinds are left to the pixel-by-pixel put.
TEST(X11Convert, OtherImagesHaveNoTables)
{
    const Visual visual = TrueColorVisual(0xFF0000, 0x00FF00, 0x0000FF);
    x11_PixelFormat format;
    EXPECT_FALSE(x11_MakePixelFormat(visual, 24, LSBFirst, &format));
    EXPECT_FALSE(x11_MakePixelFormat(visual, 8, LSBFirst, &format));
    // Masks wider than a 16-bit pixel holds.
    EXPECT_FALSE(x11_MakePixelFormat(visual, 16, LSBFirst, &format));
}

// A row is converted several pixels at a time, and the rest one by one: a
// piece of any length from anywhere gives the pixels the whole row gives
// there, and writes nothing past its end.
TEST(X11Convert, PiecesOfARowGiveWhatTheWholeRowGives)
{
    const struct {
        const char* what;
        unsigned long red, green, blue;
    } layouts[] = {{"565", 0xF800, 0x07E0, 0x001F}, {"555", 0x7C00, 0x03E0, 0x001F}};
    std::vector<std::uint32_t> pixels;
    for (std::uint32_t i = 0; i < 64; ++i) {
        pixels.push_back((i * 2654435761u) & 0xFFFFFF);
    }
    for (const auto& layout : layouts) {
        for (int order : {LSBFirst, MSBFirst}) {
            SCOPED_TRACE(std::string(layout.what) + (order == LSBFirst ? ", LSB first" : ", MSB first"));
            const Visual visual = TrueColorVisual(layout.red, layout.green, layout.blue);
            x11_PixelFormat format;
            ASSERT_TRUE(x11_MakePixelFormat(visual, 16, order, &format));
            std::vector<char> whole(pixels.size() * 2);
            // One by one, from the last pixel back: never more than one at a time.
            for (int x = static_cast<int>(pixels.size()) - 1; x >= 0; --x) {
                x11_ConvertRow(format, pixels.data() + x, 1, whole.data() + 2 * x);
            }
            for (int start = 0; start < 4; ++start) {
                for (int count = 0; count <= 40; ++count) {
                    SCOPED_TRACE(testing::Message() << "from " << start << ", " << count << " pixels");
                    std::vector<char> piece(pixels.size() * 2 + 2, 0x55);
                    x11_ConvertRow(format, pixels.data() + start, count, piece.data() + 2 * start);
                    EXPECT_EQ(std::memcmp(piece.data() + 2 * start, whole.data() + 2 * start,
                                          static_cast<std::size_t>(2 * count)),
                              0);
                    EXPECT_TRUE(std::all_of(piece.begin() + 2 * (start + count), piece.end(),
                                            [](char c) { return c == 0x55; }));
                }
            }
        }
    }
}

} // namespace
#endif
