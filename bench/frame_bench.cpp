// What a frame costs, next to what touching one frame buffer costs on this
// machine in the same run: a memset, two 32-bit fills (16-byte vector
// stores, and the processor's string store), a memcpy and, on an X display
// with MIT-SHM, one XShmPutImage. On such a display it also times the
// presentation: PaintWindow of surface 0 one to one into a window of our X11
// backend. Every figure is a median of repeated runs; compare the ratios,
// which are measured in one run, rather than the absolute times.
#include "bench/bench_scene.h"
#include "platform/win32.h"
#include "render/surface.h"
#include "render/surface_pool_hooks.h"
#include "scene/clock.h"
#include "scene/state.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#ifdef JS_BENCH_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

namespace {

struct Size {
    int width;
    int height;
};
const Size kSizes[] = {{1920, 1080}, {3840, 2160}};

std::uint32_t benchSeconds = 1700000000u;
std::uint32_t BenchClock() { return benchSeconds; }

std::size_t PixelsOf(const benchmark::State& state)
{
    return static_cast<std::size_t>(state.range(0)) * static_cast<std::size_t>(state.range(1));
}

// --- the limits ---------------------------------------------------------

void BM_Memset(benchmark::State& state)
{
    const std::size_t bytes = PixelsOf(state) * 4;
    std::vector<unsigned char> buffer(bytes, 1);
    unsigned char value = 0;
    for (auto _ : state) {
        std::memset(buffer.data(), value++, bytes);
        benchmark::ClobberMemory();
    }
}

// 16-byte stores, two per step: what the compiler makes of a vectorised
// fill loop for the baseline x86-64 (what -O3 gives the plain loop).
typedef std::uint32_t Quad __attribute__((vector_size(16)));

void BM_Fill32Vector(benchmark::State& state)
{
    const std::size_t pixels = PixelsOf(state);
    std::vector<std::uint32_t> buffer(pixels, 1);
    std::uint32_t value = 0x00123456;
    for (auto _ : state) {
        const Quad q = {value, value, value, value};
        std::uint32_t* p = buffer.data();
        std::size_t n = pixels;
        for (; n >= 8; n -= 8, p += 8) {
            std::memcpy(p, &q, sizeof q);
            std::memcpy(p + 4, &q, sizeof q);
        }
        for (; n > 0; --n) {
            *p++ = value;
        }
        ++value;
        benchmark::ClobberMemory();
    }
}

#if defined(__x86_64__)
// The string store, 4 bytes at a time: the processor's own fill, which on
// machines with fast string operations runs as fast as memset.
void BM_Fill32String(benchmark::State& state)
{
    const std::size_t pixels = PixelsOf(state);
    std::vector<std::uint32_t> buffer(pixels, 1);
    std::uint32_t value = 0x00123456;
    for (auto _ : state) {
        std::uint32_t* p = buffer.data();
        std::size_t n = pixels;
        asm volatile("rep stosl" : "+D"(p), "+c"(n) : "a"(value) : "memory");
        ++value;
        benchmark::ClobberMemory();
    }
}
#endif

void BM_Memcpy(benchmark::State& state)
{
    const std::size_t bytes = PixelsOf(state) * 4;
    std::vector<unsigned char> from(bytes, 1), to(bytes, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
}

// --- the frame tick -----------------------------------------------------

// A scene of the given size with surface 0, as window creation makes it.
class BenchScene {
public:
    BenchScene(int width, int height, bool busy) : busy(busy)
    {
        SetCalendarClock(BenchClock);
        sceneWidth = width;
        sceneHeight = height;
        HDC screen = GetDC(nullptr);
        CreateSurface(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), screen);
        ReleaseDC(nullptr, screen);
        ResetScene();
        bench::SetUpScene(width, height, busy);
    }
    ~BenchScene()
    {
        // The pool never comes back after its release in the program; the
        // next scene of this run needs a fresh one.
        RestartSurfacePool();
        bench::HoldKeys({});
        SetCalendarClock(nullptr);
    }
    bool Ready() const { return SurfaceAt(0) != nullptr; }
    void Tick(long frame)
    {
        if (busy) {
            bench::PrepareBusyFrame(frame);
        }
        if (frame % 30 == 0) {
            ++benchSeconds;
        }
        bench::FrameTick();
        // Our GDI holds figures back until their pixels are needed; the
        // tick is done when they are in the surface.
        GdiFlush();
    }

private:
    bool busy;
};

void BM_FrameTick(benchmark::State& state)
{
    BenchScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2) != 0);
    if (!scene.Ready()) {
        state.SkipWithError("no surface 0");
        return;
    }
    long frame = 0;
    for (auto _ : state) {
        scene.Tick(frame++);
    }
}

#ifdef JS_BENCH_X11
// One XShmPutImage of a whole frame to a window on the current display,
// waiting until the server has done it.
void BM_XShmPutImage(benchmark::State& state)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || !XShmQueryExtension(display)) {
        state.SkipWithError("no X display with MIT-SHM");
        if (display) {
            XCloseDisplay(display);
        }
        return;
    }
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int screen = DefaultScreen(display);
    if (DisplayWidth(display, screen) < width || DisplayHeight(display, screen) < height) {
        XCloseDisplay(display);
        state.SkipWithError("the screen is smaller than the frame");
        return;
    }
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0,
                                        static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    XShmSegmentInfo info = {};
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                                    ZPixmap, nullptr, &info, static_cast<unsigned>(width), static_cast<unsigned>(height));
    info.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height), IPC_CREAT | 0600);
    info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    info.readOnly = False;
    XShmAttach(display, &info);
    XSync(display, False);
    shmctl(info.shmid, IPC_RMID, nullptr);
    std::memset(image->data, 0x40, static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height));
    GC gc = XCreateGC(display, window, 0, nullptr);
    for (auto _ : state) {
        XShmPutImage(display, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), False);
        XSync(display, False);
    }
    XFreeGC(display, gc);
    XShmDetach(display, &info);
    XDestroyImage(image);
    shmdt(info.shmaddr);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
}

// The presentation as the saver does it: PaintWindow copies surface 0 one to
// one into a full-size window of our X11 backend, which puts it on the
// screen. Each repaint waits for the server to finish the previous put, so
// the loop measures what a frame's presentation costs in the steady state.
void BM_PaintWindow(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    if (GetSystemMetrics(SM_CXSCREEN) < width || GetSystemMetrics(SM_CYSCREEN) < height) {
        state.SkipWithError("no X11 screen as large as the frame");
        return;
    }
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "JitterstrikeBench";
    RegisterClassExA(&windowClass);
    HWND window = CreateWindowExA(0, windowClass.lpszClassName, "jitterstrike-bench", WS_POPUP | WS_VISIBLE, 0, 0, width,
                                  height, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr) {
        state.SkipWithError("no window");
        return;
    }
    sceneWidth = width;
    sceneHeight = height;
    HDC windowDC = GetDC(window);
    CreateSurface(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), windowDC);
    ReleaseDC(window, windowDC);
    HDC surface = SurfaceAt(0);
    if (surface != nullptr) {
        SelectObject(surface, GetStockObject(WHITE_BRUSH));
        Rectangle(surface, 0, 0, width, height);
    }
    for (auto _ : state) {
        PaintWindow(window);
    }
    PaintWindow(window);
    RestartSurfacePool();
    DestroyWindow(window);
}
#endif

// Collects the median of every benchmark for the ratio table.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> medians; // name -> ns

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred) {
                // Aggregates come in the run's own unit; keep nanoseconds.
                medians[run.run_name.str()] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

std::string Key(const char* name, const Size& s, int extra = -1)
{
    std::string key = std::string(name) + "/" + std::to_string(s.width) + "/" + std::to_string(s.height);
    if (extra >= 0) {
        key += "/" + std::to_string(extra);
    }
    return key + "/real_time";
}

void Verdict(const char* what, double ratio, double limit)
{
    if (ratio > 0) {
        std::printf("  %-34s %6.2f   target <= %.1f: %s\n", what, ratio, limit, ratio <= limit ? "met" : "NOT met");
    }
}

void PrintRatios(const std::map<std::string, double>& m)
{
    auto get = [&](const std::string& k) {
        auto it = m.find(k);
        return it == m.end() ? 0.0 : it->second / 1e6;
    };
    auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : 0.0; };
    std::printf("\nmedians in ms, and ratios, all from this run\n");
    std::printf("limits: memset; fill32 vector = 16-byte stores; fill32 string = rep stosd; memcpy; XShmPutImage + XSync\n");
    for (const Size& s : kSizes) {
        const double memsetMs = get(Key("BM_Memset", s));
        const double vectorMs = get(Key("BM_Fill32Vector", s));
        const double stringMs = get(Key("BM_Fill32String", s));
        const double copyMs = get(Key("BM_Memcpy", s));
        const double quiet = get(Key("BM_FrameTick", s, 0));
        const double busy = get(Key("BM_FrameTick", s, 1));
        const double put = get(Key("BM_XShmPutImage", s));
        const double paint = get(Key("BM_PaintWindow", s));
        std::printf("%dx%d\n", s.width, s.height);
        std::printf("  memset %.3f  fill32 vector %.3f  fill32 string %.3f  memcpy %.3f", memsetMs, vectorMs, stringMs,
                    copyMs);
        if (put > 0) {
            std::printf("  XShmPutImage %.3f", put);
        }
        std::printf("\n  quiet tick %.3f  busy tick %.3f", quiet, busy);
        if (paint > 0) {
            std::printf("  PaintWindow %.3f", paint);
        }
        std::printf("\n");
        std::printf("  quiet/memset %.2f  busy/memset %.2f  busy/fill32 vector %.2f  busy/fill32 string %.2f\n",
                    ratio(quiet, memsetMs), ratio(busy, memsetMs), ratio(busy, vectorMs), ratio(busy, stringMs));
        if (s.width == 1920) {
            Verdict("busy tick / memset", ratio(busy, memsetMs), 2.5);
        } else {
            // The faster of the two fills is the limit.
            const double fill = stringMs > 0 && stringMs < vectorMs ? stringMs : vectorMs;
            Verdict("busy tick / fastest fill32", ratio(busy, fill), 1.4);
        }
        Verdict("PaintWindow / XShmPutImage", ratio(paint, put), 1.3);
    }
}

} // namespace

int main(int argc, char** argv)
{
    InitScene();
    bool x11 = false;
#ifdef JS_BENCH_X11
    if (std::getenv("DISPLAY") != nullptr) {
        const char* backend = std::getenv("JITTERSTRIKE_BACKEND");
        x11 = backend == nullptr || std::strcmp(backend, "x11") == 0;
    }
#endif
    for (const Size& s : kSizes) {
        const std::vector<std::int64_t> size = {s.width, s.height};
        auto add = [&](const char* name, void (*fn)(benchmark::State&), std::vector<std::int64_t> args) {
            // Real time everywhere: the X server works in another process.
            benchmark::RegisterBenchmark(name, fn)->Args(args)->Unit(benchmark::kMillisecond)->UseRealTime();
        };
        add("BM_Memset", BM_Memset, size);
        add("BM_Fill32Vector", BM_Fill32Vector, size);
#if defined(__x86_64__)
        add("BM_Fill32String", BM_Fill32String, size);
#endif
        add("BM_Memcpy", BM_Memcpy, size);
        add("BM_FrameTick", BM_FrameTick, {s.width, s.height, 0});
        add("BM_FrameTick", BM_FrameTick, {s.width, s.height, 1});
#ifdef JS_BENCH_X11
        if (x11) {
            add("BM_XShmPutImage", BM_XShmPutImage, size);
            add("BM_PaintWindow", BM_PaintWindow, size);
        }
#endif
    }
    (void)x11;
    std::vector<char*> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=9";
    std::string agg = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, agg.data());
    args.insert(args.begin() + 1, reps.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter.medians);
    benchmark::Shutdown();
    return 0;
}
