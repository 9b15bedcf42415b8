// jitterstrike-render: the saver's frames without a screen.
//
//   jitterstrike-render [--width W] [--height H] [--frames N] [--clock S]
//                       [--keys SCRIPT] [--out FILE.png] [--frames-dir DIR]
//   jitterstrike-render --compare A.png B.png [DIFF.png]
//   jitterstrike-render --bench busy|quiet [--width W] [--height H] [--frames N]
//   jitterstrike-render ... --show SECONDS
//
// The window procedure runs on a hidden window of W x H (320 x 240); each
// frame is one WM_TIMER 1 and one repaint. The calendar clock reads S
// (1000000000) and goes on one second every 30 frames. SCRIPT holds keys
// for frame ranges, such as "0-60:RIGHT+A,61-200:CTRL+UP"; a key goes down
// (keyboard state first, then WM_KEYDOWN) on the first frame of its range
// and up (state, then WM_KEYUP) after the last. After the last frame
// surface 0 goes to FILE.png (render.png) and the scene state to FILE.txt
// beside it; --frames-dir writes every frame as DIR/frame-NNNN.png.
// --compare prints how many pixels of two pictures differ (exit 0: none)
// and can write them as a mask.
// --bench times the frame tick (WM_TIMER 1) of the benchmark's busy or
// quiet scene for N frames (300) and prints the median, so that this build
// and the Windows one under Wine can be compared on the same frames.
// --show makes the window a visible topmost one on the display the program
// would use (full screen where W x H is the screen, the cursor hidden, as
// the saver shows it) and keeps the last frame there for SECONDS, so a screenshot can be compared with the
// pictures of a run without it.
#include "bench/bench_scene.h"
#include "host/saver_window.h"
#include "platform/win32.h"
#include "render/surface.h"
#include "scene/clock.h"
#include "scene/random.h"
#include "scene/state.h"
#include "scene/tables.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#else
#include <sys/stat.h>
#endif

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wtype-limits"
#pragma GCC diagnostic ignored "-Wshift-negative-value"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace {

std::uint32_t clockBase = 1000000000u;
int frame = 0;

// One second every 30 frames, about what the 33 ms timer gives.
std::uint32_t ToolClock()
{
    return clockBase + static_cast<std::uint32_t>(frame / 30);
}

struct KeyRange {
    int first;
    int last;
    std::vector<int> keys;
};

int KeyCode(const std::string& name)
{
    static const struct {
        const char* name;
        int vk;
    } names[] = {
        {"LEFT", VK_LEFT}, {"UP", VK_UP}, {"RIGHT", VK_RIGHT}, {"DOWN", VK_DOWN}, {"SHIFT", VK_SHIFT},
        {"CTRL", VK_CONTROL}, {"CONTROL", VK_CONTROL}, {"ESCAPE", VK_ESCAPE}, {"SPACE", VK_SPACE},
        {"RETURN", VK_RETURN},
    };
    for (const auto& entry : names) {
        if (name == entry.name) {
            return entry.vk;
        }
    }
    if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9'))) {
        return name[0];
    }
    return -1;
}

bool ParseKeys(const std::string& script, std::vector<KeyRange>* ranges)
{
    std::size_t start = 0;
    while (start < script.size()) {
        std::size_t end = script.find(',', start);
        if (end == std::string::npos) {
            end = script.size();
        }
        const std::string item = script.substr(start, end - start);
        start = end + 1;
        KeyRange range;
        char names[256] = {};
        if (std::sscanf(item.c_str(), "%d-%d:%255s", &range.first, &range.last, names) != 3 || range.first < 0 ||
            range.last < range.first) {
            return false;
        }
        std::string list = names;
        std::size_t at = 0;
        while (at <= list.size()) {
            std::size_t plus = list.find('+', at);
            if (plus == std::string::npos) {
                plus = list.size();
            }
            const int vk = KeyCode(list.substr(at, plus - at));
            if (vk < 0) {
                return false;
            }
            range.keys.push_back(vk);
            at = plus + 1;
        }
        ranges->push_back(range);
    }
    return true;
}

bool Held(const std::vector<KeyRange>& ranges, int vk, int at)
{
    for (const KeyRange& range : ranges) {
        if (at >= range.first && at <= range.last) {
            for (int key : range.keys) {
                if (key == vk) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Surface 0 as 8-bit RGB rows, top row first.
bool SurfacePixels(int width, int height, std::vector<unsigned char>* rgb)
{
    HDC surface = SurfaceAt(0);
    if (surface == nullptr || surfaceBitmaps == nullptr || width <= 0 || height <= 0) {
        return false;
    }
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<unsigned char> bgrx(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // The bitmap leaves its context while it is read, as GetDIBits asks.
    HBITMAP bitmap = surfaceBitmaps[0].bitmap;
    SelectObject(surface, surfaceBitmaps[0].previous);
    const int lines = GetDIBits(surface, bitmap, 0, static_cast<UINT>(height), bgrx.data(), &info, DIB_RGB_COLORS);
    SelectObject(surface, bitmap);
    if (lines != height) {
        return false;
    }
    rgb->resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (std::size_t i = 0, n = rgb->size() / 3; i < n; ++i) {
        (*rgb)[i * 3 + 0] = bgrx[i * 4 + 2];
        (*rgb)[i * 3 + 1] = bgrx[i * 4 + 1];
        (*rgb)[i * 3 + 2] = bgrx[i * 4 + 0];
    }
    return true;
}

bool WritePng(const std::string& path, int width, int height)
{
    std::vector<unsigned char> rgb;
    if (!SurfacePixels(width, height, &rgb)) {
        std::fprintf(stderr, "jitterstrike-render: surface 0 cannot be read\n");
        return false;
    }
    if (!stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3)) {
        std::fprintf(stderr, "jitterstrike-render: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Shortest text that reads back as the same double, the same on every
// C library, with the bit pattern beside it.
std::string Exact(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    char hex[32];
    std::snprintf(hex, sizeof hex, " (0x%016llx)", static_cast<unsigned long long>(bits));
    return std::string(text, result.ptr) + hex;
}

bool WriteState(const std::string& path, int frames, int width, int height)
{
    // Binary, so the lines end the same on every system.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "jitterstrike-render: cannot write %s\n", path.c_str());
        return false;
    }
    std::fprintf(out, "frames %d\nsize %d %d\nclock %lu\n", frames, width, height, static_cast<unsigned long>(clockBase));
    std::fprintf(out, "playerX %s\nplayerY %s\n", Exact(playerX).c_str(), Exact(playerY).c_str());
    std::fprintf(out, "speedState %d\nfireCooldown %ld\ndarkBackground %d\n", speedState, static_cast<long>(fireCooldown),
                 darkBackground);
    std::fprintf(out, "randomCarry %ld\nrandomCallCount %ld\n", static_cast<long>(randomCarry),
                 static_cast<long>(randomCallCount));
    std::fprintf(out, "enemyCount %ld\n", static_cast<long>(enemyCount));
    for (std::int32_t i = 0; enemies != nullptr && i < enemyCount; ++i) {
        const Enemy& e = enemies[i];
        std::fprintf(out, "enemy %ld x %ld y %ld strength %ld state %d\n", static_cast<long>(i), static_cast<long>(e.x),
                     static_cast<long>(e.y), static_cast<long>(e.strength), static_cast<int>(e.state));
    }
    std::fprintf(out, "shotCount %ld\n", static_cast<long>(shotCount));
    for (std::int32_t i = 0; shots != nullptr && i < shotCount; ++i) {
        const Shot& s = shots[i];
        std::fprintf(out, "shot %ld x %s y %s state %ld dirX %s dirY %s age %ld speed %ld power %ld\n", static_cast<long>(i),
                     Exact(s.x).c_str(), Exact(s.y).c_str(), static_cast<long>(s.state), Exact(s.dirX).c_str(),
                     Exact(s.dirY).c_str(), static_cast<long>(s.age), static_cast<long>(s.speed), static_cast<long>(s.power));
    }
    std::fclose(out);
    return true;
}

void SetKeys(const std::vector<KeyRange>& ranges, int at)
{
    BYTE keys[256] = {};
    for (int vk = 1; vk < 256; ++vk) {
        if (Held(ranges, vk, at)) {
            keys[vk] = 0x80;
        }
    }
    SetKeyboardState(keys);
}

// diff, when given, gets the differing pixels in white on black.
int Compare(const char* a, const char* b, const char* diff)
{
    int aw = 0, ah = 0, bw = 0, bh = 0, channels = 0;
    unsigned char* pa = stbi_load(a, &aw, &ah, &channels, 3);
    unsigned char* pb = stbi_load(b, &bw, &bh, &channels, 3);
    int status = 2;
    if (pa == nullptr || pb == nullptr) {
        std::fprintf(stderr, "jitterstrike-render: cannot read %s\n", pa == nullptr ? a : b);
    } else if (aw != bw || ah != bh) {
        std::printf("sizes differ: %dx%d and %dx%d\n", aw, ah, bw, bh);
    } else {
        long differ = 0;
        std::vector<unsigned char> mask(static_cast<std::size_t>(aw) * static_cast<std::size_t>(ah), 0);
        for (long i = 0, n = static_cast<long>(aw) * ah; i < n; ++i) {
            const bool different = std::memcmp(pa + i * 3, pb + i * 3, 3) != 0;
            differ += different;
            mask[static_cast<std::size_t>(i)] = different ? 255 : 0;
        }
        if (diff != nullptr && !stbi_write_png(diff, aw, ah, 1, mask.data(), aw)) {
            std::fprintf(stderr, "jitterstrike-render: cannot write %s\n", diff);
        }
        std::printf("%ld of %ld pixels differ\n", differ, static_cast<long>(aw) * ah);
        status = differ == 0 ? 0 : 1;
    }
    stbi_image_free(pa);
    stbi_image_free(pb);
    return status;
}

int Usage()
{
    std::fprintf(stderr, "usage: jitterstrike-render [--width W] [--height H] [--frames N] [--clock S] [--keys SCRIPT]\n"
                         "                           [--out FILE.png] [--frames-dir DIR] [--show SECONDS]\n"
                         "       jitterstrike-render --compare A.png B.png [DIFF.png]\n"
                         "       jitterstrike-render --bench busy|quiet [--width W] [--height H] [--frames N]\n");
    return 2;
}

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each frame: the scene's own preparation, then the timed WM_TIMER 1 (the
// whole frame tick, until its figures are in the surface), then the
// repaint, timed on its own.
int Bench(HWND window, bool busy, int width, int height, int frames)
{
    bench::SetUpScene(width, height, busy);
    std::vector<double> ticks, paints;
    using Clock = std::chrono::steady_clock;
    for (frame = 0; frame < frames && IsWindow(window); ++frame) {
        if (busy) {
            bench::PrepareBusyFrame(frame);
        }
        const Clock::time_point start = Clock::now();
        SendMessageA(window, WM_TIMER, kFrameTimer, 0);
        // A GDI may hold figures back until their pixels are needed; the
        // tick is done when they are in the surface.
        GdiFlush();
        const Clock::time_point ticked = Clock::now();
        SendMessageA(window, WM_PAINT, 0, 0);
        const Clock::time_point painted = Clock::now();
        ticks.push_back(std::chrono::duration<double, std::milli>(ticked - start).count());
        paints.push_back(std::chrono::duration<double, std::milli>(painted - ticked).count());
    }
    double total = 0;
    for (double t : ticks) {
        total += t;
    }
    std::printf("bench %s %dx%d frames %d: tick median %.3f ms mean %.3f ms min %.3f ms; paint median %.3f ms\n",
                busy ? "busy" : "quiet", width, height, static_cast<int>(ticks.size()), Median(ticks),
                ticks.empty() ? 0.0 : total / static_cast<double>(ticks.size()),
                ticks.empty() ? 0.0 : *std::min_element(ticks.begin(), ticks.end()), Median(paints));
    return ticks.size() == static_cast<std::size_t>(frames) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    int width = 320, height = 240, frames = 300;
    std::string keyScript, out = "render.png", framesDir, benchScene;
    int showSeconds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--compare" && i + 2 < argc) {
            return Compare(argv[i + 1], argv[i + 2], i + 3 < argc ? argv[i + 3] : nullptr);
        } else if (arg == "--width" && hasValue) {
            width = std::atoi(argv[++i]);
        } else if (arg == "--height" && hasValue) {
            height = std::atoi(argv[++i]);
        } else if (arg == "--frames" && hasValue) {
            frames = std::atoi(argv[++i]);
        } else if (arg == "--clock" && hasValue) {
            clockBase = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--keys" && hasValue) {
            keyScript = argv[++i];
        } else if (arg == "--out" && hasValue) {
            out = argv[++i];
        } else if (arg == "--frames-dir" && hasValue) {
            framesDir = argv[++i];
        } else if (arg == "--show" && hasValue) {
            showSeconds = std::atoi(argv[++i]);
        } else if (arg == "--bench" && hasValue) {
            benchScene = argv[++i];
        } else {
            return Usage();
        }
    }
    std::vector<KeyRange> ranges;
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535 || frames < 0 || !ParseKeys(keyScript, &ranges) ||
        showSeconds < 0 || (!benchScene.empty() && benchScene != "busy" && benchScene != "quiet")) {
        return Usage();
    }
#ifndef _WIN32
    // Never a display unless shown: the hidden window lives on the headless backend.
    if (showSeconds == 0) {
        setenv("JITTERSTRIKE_BACKEND", "headless", 1);
    }
#endif
    // The program's own start, at the tool's clock.
    SetCalendarClock(ToolClock);
    InitScene();
    runMode = Saver;
    platformFamily = 2;
    sceneWidth = width;
    sceneHeight = height;

    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = SaverWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = "JitterstrikeRender";
    if (RegisterClassExA(&windowClass) == 0) {
        std::fprintf(stderr, "jitterstrike-render: cannot register the window class\n");
        return 1;
    }
    if (showSeconds > 0) {
        ShowCursor(FALSE);
    }
    HWND window = CreateWindowExA(showSeconds > 0 ? WS_EX_TOPMOST : 0, windowClass.lpszClassName, "jitterstrike-render",
                                  showSeconds > 0 ? WS_POPUP | WS_VISIBLE : WS_POPUP, 0, 0, width, height,
                                  nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "jitterstrike-render: cannot create the window\n");
        return 1;
    }
    // The tool is the clock: frames come from here, not from the timer.
    KillTimer(window, kFrameTimer);
    if (!benchScene.empty()) {
        const int status = Bench(window, benchScene == "busy", width, height, frames);
        DestroyWindow(window);
        return status;
    }
    if (!framesDir.empty()) {
#ifdef _WIN32
        _mkdir(framesDir.c_str());
#else
        mkdir(framesDir.c_str(), 0777);
#endif
    }

    int done = 0;
    for (frame = 0; frame < frames && IsWindow(window); ++frame) {
        std::vector<std::pair<int, bool>> changes;
        for (int vk = 1; vk < 256; ++vk) {
            const bool now = Held(ranges, vk, frame);
            const bool before = frame > 0 && Held(ranges, vk, frame - 1);
            if (now != before) {
                changes.emplace_back(vk, now);
            }
        }
        if (!changes.empty()) {
            SetKeys(ranges, frame);
            for (const auto& [vk, down] : changes) {
                SendMessageA(window, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(vk),
                             down ? 1 : static_cast<LPARAM>(0xC0000001u));
            }
        }
        SendMessageA(window, WM_TIMER, kFrameTimer, 0);
        SendMessageA(window, WM_PAINT, 0, 0);
        ++done;
        // A closing key asks by a posted WM_CLOSE; run what was posted.
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message != WM_TIMER && message.message != WM_PAINT && message.message != WM_QUIT) {
                DispatchMessageA(&message);
            }
        }
        if (!framesDir.empty() && IsWindow(window)) {
            char name[32];
            std::snprintf(name, sizeof name, "/frame-%04d.png", frame);
            if (!WritePng(framesDir + name, width, height)) {
                return 1;
            }
        }
    }
    if (!IsWindow(window)) {
        std::fprintf(stderr, "jitterstrike-render: the window closed after %d frames\n", done);
        return 1;
    }
    std::string statePath = out;
    const std::size_t dot = statePath.rfind('.');
    statePath = (dot != std::string::npos && statePath.find('/', dot) == std::string::npos ? statePath.substr(0, dot) : statePath) + ".txt";
    const bool ok = WritePng(out, width, height) && WriteState(statePath, done, width, height);
    if (showSeconds > 0) {
        // The last frame stays up, repainted whenever the display asks.
        constexpr UINT_PTR kShowTimer = 2;
        InvalidateRect(window, nullptr, FALSE);
        SetTimer(window, kShowTimer, static_cast<UINT>(showSeconds) * 1000u, nullptr);
        MSG message;
        while (IsWindow(window) && GetMessageA(&message, nullptr, 0, 0) > 0) {
            if (message.message == WM_TIMER) {
                if (message.wParam == kShowTimer) {
                    break;
                }
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    DestroyWindow(window);
    return ok ? 0 : 1;
}
