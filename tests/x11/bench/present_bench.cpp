// What presenting a full frame costs on X11: the shared-memory put against
// a plain XPutImage, each on an Xvfb of its own, next to a memcpy of the
// same frame as the yardstick (compare ratios, not absolute times).
#include <benchmark/benchmark.h>

#include "platform/win32.h"
#include "platform/user/backend.h"
#include "xvfb.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

void PresentFrames(benchmark::State& state, const std::vector<std::string>& extra)
{
    Xvfb server("1920x1080x24", extra);
    if (!server.running() || !ws_x11Backend.open()) {
        state.SkipWithError("no X server");
        return;
    }
    const HWND window = reinterpret_cast<HWND>(std::uintptr_t{0x10001});
    ws_x11Backend.createWindow(window, nullptr, 0, 0, 0, kWidth, kHeight, false, "bench");
    ws_x11Backend.showWindow(window, true);
    std::uint32_t colour = 0;
    for (auto _ : state) {
        gdi_Pixels pixels{};
        ws_x11Backend.windowPixels(window, &pixels); // waits for the last put
        ++colour;
        pixels.bits[(colour * 7919u) % static_cast<std::uint32_t>(kWidth * kHeight)] = colour;
        ws_x11Backend.present(window, nullptr);
    }
    gdi_Pixels pixels{};
    ws_x11Backend.windowPixels(window, &pixels);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 4);
    ws_x11Backend.close();
}

void BM_PresentSharedMemory(benchmark::State& state)
{
    PresentFrames(state, {});
}

void BM_PresentPlain(benchmark::State& state)
{
    PresentFrames(state, {"-extension", "MIT-SHM"});
}

void BM_MemcpyFrame(benchmark::State& state)
{
    std::vector<std::uint32_t> from(static_cast<std::size_t>(kWidth) * kHeight, 0x123456);
    std::vector<std::uint32_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentSharedMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PresentPlain)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
