// What a frame costs, next to what touching one frame buffer costs on this
// machine in the same run: a memset, two 32-bit fills (16-byte vector
// stores, and the processor's string store), a memcpy and, on an X display
// with MIT-SHM, one XShmPutImage of a frame just written. On such a display
// it also times the presentation: PaintWindow of surface 0 one to one into a
// window of our X11 backend. Every figure is the median of repeated runs,
// with the fastest and slowest run beside it; compare the ratios, which are
// measured in one run, rather than the absolute times.
//
// With --paced it measures only the least a frame of the saver can cost:
// the busy tick and one put, one frame every 33 ms (PacedFrame).
//
// Warm: the frame buffer is in the cache when the timed work starts, as it
// is frame after frame in a loop (this machine's L3 holds a whole frame,
// even at 3840 x 2160). Cold: every line of the buffer is flushed from the
// caches first, as after other work has run in between.
#include "bench/bench_scene.h"
#include "platform/gdi/gdi_bridge.h"
#include "platform/win32.h"
#include "render/scene_painter_state.h"
#include "render/surface.h"
#include "render/surface_pool_hooks.h"
#include "scene/clock.h"
#include "scene/random.h"
#include "scene/state.h"
#include "scene/tables.h"
#include "sim/enemy_painter_state.h"

#include <algorithm>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#ifdef JS_BENCH_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

// The X11 backend's own connection, to wait on the server for its puts.
Display* x11_Display();
#endif

namespace {

struct Size {
    int width;
    int height;
};
const Size kSizes[] = {{1920, 1080}, {3840, 2160}};

const std::uint32_t kFirstSecond = 1700000000u;
std::uint32_t benchSeconds = kFirstSecond;
std::uint32_t BenchClock() { return benchSeconds; }

// Flushes every cache line of [data, data + bytes) out of all caches.
void Evict(const void* data, std::size_t bytes)
{
#if defined(__x86_64__)
    const char* p = static_cast<const char*>(data);
    for (std::size_t i = 0; i < bytes; i += 64) {
        _mm_clflush(p + i);
    }
    _mm_mfence();
#else
    (void)data;
    (void)bytes;
#endif
}

std::size_t PixelsOf(const benchmark::State& state)
{
    return static_cast<std::size_t>(state.range(0)) * static_cast<std::size_t>(state.range(1));
}

// --- the limits ---------------------------------------------------------

// range(2): 1 for a cold buffer.
void BM_Memset(benchmark::State& state)
{
    const std::size_t bytes = PixelsOf(state) * 4;
    const bool cold = state.range(2) != 0;
    std::vector<unsigned char> buffer(bytes, 1);
    unsigned char value = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            Evict(buffer.data(), bytes);
            state.ResumeTiming();
        }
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

// Everything the frames depend on, back to what the program has at load
// time, with the fixed clock read from the first draw on: every run of a
// benchmark draws the same frames.
void FreshState()
{
    RestartSurfacePool();
    benchSeconds = kFirstSecond;
    SetCalendarClock(BenchClock);
    RestoreScenePainterStart();
    RestoreEnemyColourStart();
    rawState = 0;
    randomCarry = 0;
    randomCallCount = 0;
    ClearEnemies();
    ClearShots();
    enemyCount = 1;
    shotCount = 1;
    fireCooldown = 0;
    speedState = 0;
    InitScene();
}

// Where surface 0 comes from. Plain: compatible with the screen's context,
// memory of our GDI's own, no record of what changed. Saver: compatible with
// a window's context, as the saver's window creation makes it (on a backend
// that lends memory, the record of what changed is kept), and presented
// into the window after every tick, as the saver's repaint does.
// SaverNoRecord: the same without the record, every presentation whole.
enum class Path { Plain = 0, Saver = 1, SaverNoRecord = 2 };

// A scene of the given size with surface 0, made as the path makes it.
// A plain window of the frame's size at the origin, as the saver's covers
// the screen; the class is registered once, later calls find it there.
HWND MakeBenchWindow(int width, int height)
{
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "JitterstrikeBench";
    RegisterClassExA(&windowClass);
    return CreateWindowExA(0, windowClass.lpszClassName, "jitterstrike-bench", WS_POPUP | WS_VISIBLE, 0, 0, width,
                           height, nullptr, nullptr, windowClass.hInstance, nullptr);
}

// The scenes of bench_scene.h.
enum class Scene { Quiet = 0, Busy = 1, Firing = 2 };

class BenchScene {
public:
    BenchScene(int width, int height, Scene scene, Path path = Path::Plain) : scene(scene), path(path)
    {
        FreshState();
        sceneWidth = width;
        sceneHeight = height;
        if (path != Path::Plain) {
            window = MakeBenchWindow(width, height);
        }
        HDC reference = GetDC(window);
        gdi_KeepChangeRecords(path != Path::SaverNoRecord);
        CreateSurface(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), reference);
        gdi_KeepChangeRecords(true);
        ReleaseDC(window, reference);
        ResetScene();
        bench::SetUpScene(width, height, scene == Scene::Busy);
        if (scene == Scene::Firing) {
            bench::SetUpFiringScene(width, height);
        }
    }
    ~BenchScene()
    {
        // The pool never comes back after its release in the program; the
        // next scene of this run needs a fresh one.
        RestartSurfacePool();
        if (window != nullptr) {
            DestroyWindow(window);
        }
        bench::HoldKeys({});
        SetCalendarClock(nullptr);
    }
    bool Ready() const { return SurfaceAt(0) != nullptr && (path == Path::Plain || window != nullptr); }
    void Tick(long frame)
    {
        if (scene == Scene::Busy) {
            bench::PrepareBusyFrame(frame);
        }
        if (scene == Scene::Firing) {
            bench::PrepareFiringFrame();
        }
        if (frame % 30 == 0) {
            ++benchSeconds;
        }
        bench::FrameTick();
        if (window != nullptr) {
            PaintWindow(window);
        }
        // Our GDI holds figures back until their pixels are needed; the
        // tick is done when they are in the surface.
        GdiFlush();
    }

    // Returns once the display has done the last presentation.
    void AwaitPresentation()
    {
        HDC surface = SurfaceAt(0);
        if (surface != nullptr) {
            SetPixel(surface, 0, 0, GetPixel(surface, 0, 0));
        }
    }

private:
    Scene scene;
    Path path = Path::Plain;
    HWND window = nullptr;
};

// range(2): the Scene; range(3): 1 for a cold surface; range(4): the Path
// of surface 0.
void BM_FrameTick(benchmark::State& state)
{
    BenchScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                     static_cast<Scene>(state.range(2)), static_cast<Path>(state.range(4)));
    if (!scene.Ready()) {
        state.SkipWithError("no surface 0");
        return;
    }
    const bool cold = state.range(3) != 0;
    gdi_Pixels pixels{};
    if (cold && !gdi_BitmapPixels(surfaceBitmaps[0].bitmap, &pixels)) {
        state.SkipWithError("no pixels of surface 0");
        return;
    }
    long frame = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            // On the saver's path the surface and the window trade memory
            // at a frame over everything: the memory the surface has now
            // is drawn into the tick after next, found cold as the saver
            // finds it after two frames' time.
            if (!gdi_BitmapPixels(surfaceBitmaps[0].bitmap, &pixels)) {
                state.SkipWithError("no pixels of surface 0");
                return;
            }
            Evict(pixels.bits, static_cast<std::size_t>(pixels.pitch) * static_cast<std::size_t>(pixels.height));
            state.ResumeTiming();
        }
        scene.Tick(frame++);
    }
}

#ifdef JS_BENCH_X11
// A window on the current display and a shared-memory image of a whole
// frame to put into it.
class PutTarget {
public:
    // Null when it is ready, else why not.
    const char* Open(int width, int height)
    {
        display = XOpenDisplay(nullptr);
        if (display == nullptr || !XShmQueryExtension(display)) {
            return "no X display with MIT-SHM";
        }
        const int screen = DefaultScreen(display);
        if (DisplayWidth(display, screen) < width || DisplayHeight(display, screen) < height) {
            return "the screen is smaller than the frame";
        }
        this->width = width;
        this->height = height;
        window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
        image = XShmCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                                ZPixmap, nullptr, &info, static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (image == nullptr) {
            return "no shared-memory image";
        }
        const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
        info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
        info.readOnly = False;
        XShmAttach(display, &info);
        XSync(display, False);
        shmctl(info.shmid, IPC_RMID, nullptr);
        attached = true;
        std::memset(image->data, 0x40, bytes);
        gc = XCreateGC(display, window, 0, nullptr);
        return nullptr;
    }
    // The image's pixels written anew, as a frame just drawn is.
    void Touch(int value)
    {
        std::memset(image->data, value, static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height));
    }
    // One put of the whole frame, done when the server has done it.
    void Put()
    {
        XShmPutImage(display, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width),
                     static_cast<unsigned>(height), False);
        XSync(display, False);
    }
    ~PutTarget()
    {
        if (display == nullptr) {
            return;
        }
        if (gc != nullptr) {
            XFreeGC(display, gc);
        }
        if (attached) {
            XShmDetach(display, &info);
            shmdt(info.shmaddr);
            image->data = nullptr;
        }
        if (image != nullptr) {
            XDestroyImage(image);
        }
        if (window != 0) {
            XDestroyWindow(display, window);
        }
        XCloseDisplay(display);
    }

private:
    Display* display = nullptr;
    Window window = 0;
    XImage* image = nullptr;
    XShmSegmentInfo info = {};
    GC gc = nullptr;
    bool attached = false;
    int width = 0, height = 0;
};

// One XShmPutImage of a whole frame to a window on the current display,
// waiting until the server has done it, put after put. Before each put the
// image is written anew (untimed), as a frame just drawn is: the server
// then reads what another core has just written, as it does from the
// saver, not what its own caches kept from the put before.
void BM_XShmPutImage(benchmark::State& state)
{
    PutTarget target;
    if (const char* why = target.Open(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))) {
        state.SkipWithError(why);
        return;
    }
    int value = 0;
    for (auto _ : state) {
        state.PauseTiming();
        value ^= 0xFF;
        target.Touch(value);
        state.ResumeTiming();
        target.Put();
    }
}

// CPU time the X server has used, in ms, when scripts/bench names its
// process (JITTERSTRIKE_BENCH_XSERVER_PID); negative when it cannot be read.
double ServerCpuMs()
{
    const char* pid = std::getenv("JITTERSTRIKE_BENCH_XSERVER_PID");
    if (pid == nullptr || *pid == '\0') {
        return -1;
    }
    const std::string path = std::string("/proc/") + pid + "/schedstat";
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) {
        return -1;
    }
    unsigned long long ns = 0;
    const bool read = std::fscanf(f, "%llu", &ns) == 1;
    std::fclose(f);
    return read ? double(ns) / 1e6 : -1;
}

double Ms(const timespec& t)
{
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The least a frame of the saver can cost: the busy frame tick on the
// saver's path without the record of what changed, and one put of the whole
// frame from the surface's memory (PaintWindow, as the saver's repaint does
// it), at the saver's pace of one frame every 33 ms. In between, the
// machine does other work (the server too), so both start with the caches
// as the saver's frames find them. The CPU time of this thread and of the X
// server (when it is named) per frame, in ms, over `frames` frames, the
// server's work on the last put included; 0 without an X display.
double PacedFrame(int width, int height, int frames)
{
    BenchScene scene(width, height, Scene::Busy, Path::SaverNoRecord);
    if (!scene.Ready() || ServerCpuMs() < 0) {
        return 0;
    }
    timespec due = {}, cpu0 = {}, cpu1 = {};
    clock_gettime(CLOCK_MONOTONIC, &due);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    const double server0 = ServerCpuMs();
    for (long frame = 0; frame < frames; ++frame) {
        due.tv_nsec += 33000000;
        if (due.tv_nsec >= 1000000000) {
            due.tv_nsec -= 1000000000;
            ++due.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0) {
        }
        scene.Tick(frame);
    }
    // The last put is done before the server's time is read.
    scene.AwaitPresentation();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    const double server1 = ServerCpuMs();
    return (Ms(cpu1) - Ms(cpu0) + server1 - server0) / frames;
}

// The presentation as the saver does it: PaintWindow copies surface 0 one to
// one into a full-size window of our X11 backend, which puts it on the
// screen, and the loop waits for the server to finish that put, as the one
// of XShmPutImage does, so the two compare. range(2) says how the frame
// changed before each presentation:
// 0: drawn anew from a box over all of it, as every frame of the saver is
//    (untimed). The surface then takes the memory the window showed before
//    and the window keeps the frame it shows: nothing is copied.
// 1: one pixel set while the window shows the frame. A pixel set on its own
//    tells nothing of what else changed, so every pixel goes to the screen;
//    and the window must first get its own copy of the frame it shows,
//    which the saver never pays for.
void BM_PaintWindow(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const bool onePixel = state.range(2) != 0;
    if (GetSystemMetrics(SM_CXSCREEN) < width || GetSystemMetrics(SM_CYSCREEN) < height) {
        state.SkipWithError("no X11 screen as large as the frame");
        return;
    }
    HWND window = MakeBenchWindow(width, height);
    if (window == nullptr || x11_Display() == nullptr) {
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
    bool white = true;
    for (auto _ : state) {
        if (onePixel) {
            SetPixel(surface, 0, 0, RGB(255, 255, 255));
        } else {
            // Another colour each frame, so that all of it changed.
            state.PauseTiming();
            white = !white;
            SelectObject(surface, GetStockObject(white ? WHITE_BRUSH : BLACK_BRUSH));
            Rectangle(surface, 0, 0, width, height);
            GdiFlush();
            state.ResumeTiming();
        }
        PaintWindow(window);
        XSync(x11_Display(), False);
    }
    RestartSurfacePool();
    DestroyWindow(window);
}
#endif

// Collects every repetition of every benchmark for the table, and shows
// only the aggregates.
class SpreadReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> runs; // name -> ms of each repetition

    void ReportRuns(const std::vector<Run>& reported) override
    {
        std::vector<Run> aggregates;
        for (const Run& run : reported) {
            if (run.error_occurred) {
                continue;
            }
            if (run.run_type == Run::RT_Iteration) {
                runs[run.run_name.str()].push_back(run.GetAdjustedRealTime() /
                                                   benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3);
            } else if (run.aggregate_name == "median" || run.aggregate_name == "cv") {
                aggregates.push_back(run);
            }
        }
        if (!aggregates.empty()) {
            ConsoleReporter::ReportRuns(aggregates);
        }
    }
};

struct Figure {
    double median = 0, low = 0, high = 0;
};

Figure FigureOf(std::vector<double> values)
{
    Figure f;
    if (values.empty()) {
        return f;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    f.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    f.low = values.front();
    f.high = values.back();
    return f;
}

std::string Key(const char* name, const Size& s, std::initializer_list<int> extra = {}, const char* more = "")
{
    std::string key = std::string(name) + "/" + std::to_string(s.width) + "/" + std::to_string(s.height);
    for (int e : extra) {
        key += "/" + std::to_string(e);
    }
    return key + more + "/real_time";
}

void Verdict(const char* what, double ratio, double limit)
{
    if (ratio > 0) {
        std::printf("  %-40s %6.2f   target <= %.2f: %s\n", what, ratio, limit, ratio <= limit ? "met" : "NOT met");
    }
}

void PrintRatios(const std::map<std::string, std::vector<double>>& runs)
{
    auto get = [&](const std::string& k) {
        auto it = runs.find(k);
        return it == runs.end() ? Figure{} : FigureOf(it->second);
    };
    auto ratio = [](const Figure& a, const Figure& b) { return a.median > 0 && b.median > 0 ? a.median / b.median : 0.0; };
    std::printf("\nmedians in ms [fastest - slowest run], and ratios of medians, all from this run\n");
    std::printf("limits: memset; fill32 vector = 16-byte stores; fill32 string = rep stosd; memcpy; XShmPutImage + XSync\n");
    std::printf("warm: the frame buffer is in the cache (frame after frame); cold: flushed from every cache first\n");
    for (const Size& s : kSizes) {
        struct Row {
            const char* name;
            Figure f;
        };
        const Figure memsetWarm = get(Key("BM_Memset", s, {0}));
        const Figure memsetCold = get(Key("BM_Memset", s, {1}));
        const Figure vector = get(Key("BM_Fill32Vector", s));
        const Figure string = get(Key("BM_Fill32String", s));
        const Figure copy = get(Key("BM_Memcpy", s));
        const Figure quiet = get(Key("BM_FrameTick", s, {0, 0, 0}));
        const Figure plain = get(Key("BM_FrameTick", s, {1, 0, 0}));
        const Figure busyCold = get(Key("BM_FrameTick", s, {1, 1, 0}));
        const Figure saverQuiet = get(Key("BM_FrameTick", s, {0, 0, 1}));
        const Figure busy = get(Key("BM_FrameTick", s, {1, 0, 1}));
        const Figure noRecord = get(Key("BM_FrameTick", s, {1, 0, 2}));
        const Figure firing = get(Key("BM_FrameTick", s, {2, 0, 1}));
        const Figure firingCold = get(Key("BM_FrameTick", s, {2, 1, 1}));
        const Figure put = get(Key("BM_XShmPutImage", s));
        const Figure paint = get(Key("BM_PaintWindow", s, {0}));
        const Figure paintPixel = get(Key("BM_PaintWindow", s, {1}));
        const Row rows[] = {
            {"memset, warm", memsetWarm},
            {"memset, cold", memsetCold},
            {"fill32 vector (16-byte stores)", vector},
            {"fill32 string (rep stosd)", string},
            {"memcpy", copy},
            {"XShmPutImage + XSync", put},
            {"quiet frame tick, warm", quiet},
            {"busy frame tick, warm", plain},
            {"busy frame tick, cold", busyCold},
            {"saver's path: quiet tick, warm", saverQuiet},
            {"saver's path: busy tick, warm", busy},
            {"saver's path, no record: busy", noRecord},
            {"saver's path: A held, warm", firing},
            {"saver's path: A held, cold", firingCold},
            {"PaintWindow, frame drawn anew", paint},
            {"PaintWindow, one pixel set", paintPixel},
        };
        bool measured = false;
        for (const Row& r : rows) {
            measured = measured || r.f.median > 0;
        }
        if (!measured) {
            continue; // a size this run left out
        }
        std::printf("%dx%d\n", s.width, s.height);
        for (const Row& r : rows) {
            if (r.f.median > 0) {
                std::printf("  %-34s %8.3f  [%.3f - %.3f]\n", r.name, r.f.median, r.f.low, r.f.high);
            }
        }
        // Only the ratios of figures this run measured (a filter or the
        // display may leave some out).
        const struct {
            const char* name;
            double value;
        } beside[] = {
            {"quiet/memset warm", ratio(quiet, memsetWarm)},
            {"busy/memset warm", ratio(plain, memsetWarm)},
            {"busy/memset cold", ratio(plain, memsetCold)},
            {"busy cold/memset cold", ratio(busyCold, memsetCold)},
        };
        std::string line;
        for (const auto& b : beside) {
            if (b.value > 0) {
                char text[64];
                std::snprintf(text, sizeof text, "  %s %.2f", b.name, b.value);
                line += text;
            }
        }
        if (!line.empty()) {
            std::printf("%s\n", line.c_str());
        }
        // The targets, from the tick on the saver's own path.
        if (s.width == 1920) {
            Verdict("busy tick (saver's path) / memset warm", ratio(busy, memsetWarm), 5.0);
        } else {
            Verdict("busy tick (saver's path) / fill32 vector", ratio(busy, vector), 1.4);
        }
        Verdict("busy tick, with / without the record", ratio(busy, noRecord), 1.1);
        Verdict("PaintWindow / XShmPutImage", ratio(paint, put), 1.15);
        // For the saver's figures in scripts/bench.
        if (busy.median > 0) {
            std::printf("  for the saver: busy tick %dx%d %.3f ms\n", s.width, s.height, busy.median);
        }
        if (put.median > 0) {
            std::printf("  for the saver: XShmPutImage %dx%d %.3f ms\n", s.width, s.height, put.median);
        }
    }
}

} // namespace

#ifdef JS_BENCH_X11
// --paced: only the busy tick and one put at the saver's pace, on the
// current display at the size of its screen (scripts/bench runs it on the
// saver's own Xvfb): REPETITIONS seconds of frames, the median and range of
// the seconds' means.
int PacedOnly(int argc, char** argv)
{
    int repetitions = 9;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0) {
            repetitions = std::max(1, std::atoi(argv[i] + 24));
        }
    }
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    std::vector<double> seconds;
    for (int r = 0; r < repetitions; ++r) {
        const double ms = PacedFrame(width, height, 30);
        if (ms <= 0) {
            std::fprintf(stderr, "jitterstrike-bench: no X display with MIT-SHM for the paced frames\n");
            return 1;
        }
        seconds.push_back(ms);
    }
    const Figure f = FigureOf(seconds);
    std::printf("%dx%d, one frame every 33 ms, CPU of this process and of the X server per frame\n", width, height);
    std::printf("  busy tick (no record) + whole put, paced %8.3f  [%.3f - %.3f]\n", f.median, f.low, f.high);
    std::printf("  for the saver: paced %dx%d %.3f ms\n", width, height, f.median);
    return 0;
}
#endif

int main(int argc, char** argv)
{
    // The fixed clock is in place before the first draw of the scene.
    FreshState();
#ifdef JS_BENCH_X11
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--paced") == 0) {
            return PacedOnly(argc, argv);
        }
    }
#endif
    bool x11 = false;
#ifdef JS_BENCH_X11
    if (std::getenv("DISPLAY") != nullptr) {
        const char* backend = std::getenv("JITTERSTRIKE_BACKEND");
        x11 = backend == nullptr || std::strcmp(backend, "x11") == 0;
    }
#endif
    // The saver's path is timed on the headless backend, whose
    // presentation costs nothing: the tick is our GDI's work alone.
    const bool lending = !x11;
    for (const Size& s : kSizes) {
        const std::vector<std::int64_t> size = {s.width, s.height};
        auto add = [&](const char* name, void (*fn)(benchmark::State&), std::vector<std::int64_t> args) {
            // Real time everywhere: the X server works in another process.
            benchmark::RegisterBenchmark(name, fn)->Args(args)->Unit(benchmark::kMillisecond)->UseRealTime();
        };
        add("BM_Memset", BM_Memset, {s.width, s.height, 0});
        add("BM_Memset", BM_Memset, {s.width, s.height, 1});
        add("BM_Fill32Vector", BM_Fill32Vector, size);
#if defined(__x86_64__)
        add("BM_Fill32String", BM_Fill32String, size);
#endif
        add("BM_Memcpy", BM_Memcpy, size);
        add("BM_FrameTick", BM_FrameTick, {s.width, s.height, 0, 0, 0});
        add("BM_FrameTick", BM_FrameTick, {s.width, s.height, 1, 0, 0});
        add("BM_FrameTick", BM_FrameTick, {s.width, s.height, 1, 1, 0});
        if (lending) {
            // The saver's own path, with the record and without.
            add("BM_FrameTick", BM_FrameTick, {s.width, s.height, 0, 0, 1});
            add("BM_FrameTick", BM_FrameTick, {s.width, s.height, 1, 0, 1});
            add("BM_FrameTick", BM_FrameTick, {s.width, s.height, 1, 0, 2});
            // The saver's own scene with A held, drawn mostly in part as
            // the saver draws it.
            add("BM_FrameTick", BM_FrameTick, {s.width, s.height, 2, 0, 1});
            add("BM_FrameTick", BM_FrameTick, {s.width, s.height, 2, 1, 1});
        }
#ifdef JS_BENCH_X11
        if (x11) {
            add("BM_XShmPutImage", BM_XShmPutImage, size);
            add("BM_PaintWindow", BM_PaintWindow, {s.width, s.height, 0});
            add("BM_PaintWindow", BM_PaintWindow, {s.width, s.height, 1});
        }
#endif
    }
    std::vector<char*> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=9";
    args.insert(args.begin() + 1, reps.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    SpreadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter.runs);
    benchmark::Shutdown();
    return 0;
}
