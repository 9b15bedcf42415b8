// The cost of working out an ellipse's shape, apart from drawing it: per
// box size, and for a frame's worth of the sizes the saver draws (about a
// hundred ellipses of radius up to about 100).
#include "platform/gdi/ellipse_shape.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

void BM_Shape(benchmark::State& state)
{
    const long long w = state.range(0), h = state.range(1);
    std::vector<long long> first(std::size_t((h + 1) / 2)), last(first.size());
    for (auto _ : state) {
        gdi_EllipseQuadrant(w, h, first.data(), last.data());
        benchmark::DoNotOptimize(first.data());
        benchmark::ClobberMemory();
    }
    state.counters["rows"] = double(first.size());
    state.counters["ns/row"] = benchmark::Counter(double(first.size()) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Shape)->Args({21, 21})->Args({61, 43})->Args({201, 201})->Args({200, 37})->Args({37, 200})->Args({401, 399})
    ->Args({140000, 65000}); // wide error terms

// 101 boxes of pseudo-random sizes from 2 to 220 per side, as one frame.
void BM_FrameOfShapes(benchmark::State& state)
{
    std::vector<std::pair<long long, long long>> boxes;
    std::uint32_t seed = 7;
    for (int i = 0; i < 101; ++i) {
        seed = seed * 1103515245u + 12345u;
        const long long w = 2 + (seed >> 8) % 219;
        seed = seed * 1103515245u + 12345u;
        boxes.push_back({w, 2 + (seed >> 8) % 219});
    }
    std::vector<long long> first(128), last(128);
    for (auto _ : state) {
        for (const auto& b : boxes)
            gdi_EllipseQuadrant(b.first, b.second, first.data(), last.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameOfShapes);

} // namespace

BENCHMARK_MAIN();
