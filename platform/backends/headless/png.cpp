// PNG files of the fake screen's pixels (0x00RRGGBB), through stb_image_write.
#include "platform/backends/headless/internal.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

// Packs every pixel into three bytes, red first, with no padding between rows, and returns false
// when the file cannot be written; screen must hold at least width * height pixels, since the
// writer reads that many.
bool headless_WritePng(const std::string& path, const std::vector<std::uint32_t>& screen, int width, int height)
{
    std::vector<unsigned char> rgb(screen.size() * 3);
    for (std::size_t i = 0; i < screen.size(); ++i) {
        // Each cast keeps only the low byte, so 0x00123456 becomes 0x12, 0x34, 0x56.
        rgb[i * 3 + 0] = static_cast<unsigned char>(screen[i] >> 16);
        rgb[i * 3 + 1] = static_cast<unsigned char>(screen[i] >> 8);
        rgb[i * 3 + 2] = static_cast<unsigned char>(screen[i]);
    }
    return stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}
