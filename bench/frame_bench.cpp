// What a frame costs, next to what touching one frame buffer costs on this
// machine in the same run: a memset, a 32-bit fill, a memcpy and, on an X
// display with MIT-SHM, one XShmPutImage.
#include "platform/win32.h"
#include "render/scene_painter.h"
#include "render/scene_painter_state.h"
#include "render/surface.h"
#include "render/surface_pool_hooks.h"
#include "scene/clock.h"
#include "scene/random.h"
#include "scene/state.h"
#include "scene/tables.h"
#include "sim/enemies.h"
#include "sim/player.h"
#include "sim/shots.h"

#include <benchmark/benchmark.h>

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

// --- the limits ---------------------------------------------------------

void BM_Memset(benchmark::State& state)
{
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * static_cast<std::size_t>(state.range(1)) * 4;
    std::vector<unsigned char> buffer(bytes, 1);
    unsigned char value = 0;
    for (auto _ : state) {
        std::memset(buffer.data(), value++, bytes);
        benchmark::ClobberMemory();
    }
}

void BM_Fill32(benchmark::State& state)
{
    const std::size_t pixels = static_cast<std::size_t>(state.range(0)) * static_cast<std::size_t>(state.range(1));
    std::vector<std::uint32_t> buffer(pixels, 1);
    std::uint32_t value = 0x00123456;
    for (auto _ : state) {
        std::uint32_t* p = buffer.data();
        for (std::size_t i = 0; i < pixels; ++i) {
            p[i] = value;
        }
        ++value;
        benchmark::ClobberMemory();
    }
}

void BM_Memcpy(benchmark::State& state)
{
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * static_cast<std::size_t>(state.range(1)) * 4;
    std::vector<unsigned char> from(bytes, 1), to(bytes, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
}

// --- the frame tick -----------------------------------------------------

void FrameTick()
{
    if (RandomBelow(35) == 0) {
        SpawnEnemy();
    }
    const int s = UpdatePlayer();
    PaintScene(s);
    PaintEnemies();
    UpdateShots();
}

void HoldKeys(std::initializer_list<int> keys)
{
    BYTE state[256] = {};
    for (int k : keys) {
        state[k] = 0x80;
    }
    SetKeyboardState(state);
}

// A scene of the given size with surface 0, as window creation makes it.
class BenchScene {
public:
    BenchScene(int width, int height, bool busy)
    {
        SetCalendarClock(BenchClock);
        sceneWidth = width;
        sceneHeight = height;
        HDC screen = GetDC(nullptr);
        CreateSurface(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), screen);
        ReleaseDC(nullptr, screen);
        ResetScene();
        playerX = width / 2.0;
        playerY = height / 2.0;
        if (busy) {
            while (enemyCount < 101 && GrowEnemies()) {
            }
            for (int i = 0; i < enemyCount; ++i) {
                enemies[i] = Enemy{RandomBelow(width), RandomBelow(height), 18, 1};
            }
            // The spiral at its longest: the most turns and the least shrink.
            for (int i = 0; i < 2; ++i) {
                FrameTick();
            }
            spiralExtraTurns = 14;
            spiralShrink = 7;
            spiralFirstArm = height + height / 2 - 1;
        } else {
            HoldKeys({});
            for (int i = 0; i < 3 && i < enemyCount; ++i) {
                enemies[i] = Enemy{RandomBelow(width), RandomBelow(height), 10, 1};
            }
        }
        this->busy = busy;
    }
    ~BenchScene()
    {
        // The pool never comes back after its release in the program; the
        // next scene of this run needs a fresh one.
        RestartSurfacePool();
        HoldKeys({});
        SetCalendarClock(nullptr);
    }
    void Tick(long frame)
    {
        if (busy) {
            // Back and forth, firing, so shots fly and the craft moves.
            HoldKeys({(frame / 40) % 2 ? VK_LEFT : VK_RIGHT, (frame / 25) % 2 ? VK_UP : VK_DOWN, 'A'});
            fireCooldown = 0;
            for (int i = 0; i < enemyCount; ++i) {
                enemies[i].state = 1;
                enemies[i].strength = 18;
            }
            spiralExtraTurns = 14;
            spiralShrink = 7;
        }
        if (frame % 30 == 0) {
            ++benchSeconds;
        }
        FrameTick();
    }

private:
    bool busy = false;
};

void BM_FrameTick(benchmark::State& state)
{
    BenchScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2) != 0);
    long frame = 0;
    for (auto _ : state) {
        scene.Tick(frame++);
    }
}

#ifdef JS_BENCH_X11
// One XShmPutImage of a whole frame to a window on the current display.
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
#endif

// Collects the median of every benchmark for the ratio table.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> medians; // name -> ns

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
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
    return key;
}

void PrintRatios(const std::map<std::string, double>& m)
{
    auto get = [&](const std::string& k) {
        auto it = m.find(k);
        return it == m.end() ? 0.0 : it->second;
    };
    std::printf("\nmedians (ms) and ratios in this run\n");
    for (const Size& s : kSizes) {
        const double memsetNs = get(Key("BM_Memset", s));
        const double fillNs = get(Key("BM_Fill32", s));
        const double copyNs = get(Key("BM_Memcpy", s));
        const double quiet = get(Key("BM_FrameTick", s, 0));
        const double busy = get(Key("BM_FrameTick", s, 1));
        std::printf("%dx%d: memset %.3f  fill32 %.3f  memcpy %.3f  quiet tick %.3f  busy tick %.3f\n", s.width, s.height,
                    memsetNs / 1e6, fillNs / 1e6, copyNs / 1e6, quiet / 1e6, busy / 1e6);
        if (memsetNs > 0 && fillNs > 0) {
            std::printf("  busy/memset %.2f  busy/fill32 %.2f  quiet/memset %.2f\n", busy / memsetNs, busy / fillNs, quiet / memsetNs);
        }
        const double shm = get(Key("BM_XShmPutImage", s));
        if (shm > 0) {
            std::printf("  XShmPutImage %.3f\n", shm / 1e6);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    InitScene();
    for (const Size& s : kSizes) {
        benchmark::RegisterBenchmark("BM_Memset", BM_Memset)->Args({s.width, s.height})->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_Fill32", BM_Fill32)->Args({s.width, s.height})->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_Memcpy", BM_Memcpy)->Args({s.width, s.height})->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_FrameTick", BM_FrameTick)->Args({s.width, s.height, 0})->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_FrameTick", BM_FrameTick)->Args({s.width, s.height, 1})->Unit(benchmark::kMillisecond);
#ifdef JS_BENCH_X11
        if (std::getenv("DISPLAY") != nullptr) {
            benchmark::RegisterBenchmark("BM_XShmPutImage", BM_XShmPutImage)->Args({s.width, s.height})->Unit(benchmark::kMillisecond);
        }
#endif
    }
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
