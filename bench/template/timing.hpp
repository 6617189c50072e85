// Timing helpers shared by the template benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// Best time in seconds of `run` over repeated rounds, each at least ~50 ms.
template <typename F>
double bestSeconds(F &&run, double budget = 0.6)
{
    using clock = std::chrono::steady_clock;
    double best = 1e100;
    const auto start = clock::now();
    int iterations = 1;
    do {
        const auto t0 = clock::now();
        for (int i = 0; i < iterations; ++i)
            run();
        const double seconds = std::chrono::duration<double>(clock::now() - t0).count() / iterations;
        best = std::min(best, seconds);
        if (seconds * iterations < 0.05)
            iterations *= 2;
    } while (std::chrono::duration<double>(clock::now() - start).count() < budget);
    return best;
}

// Seconds for a plain memcpy of `bytes` between two buffers allocated beforehand.
inline double memcpySeconds(std::size_t bytes)
{
    std::vector<char> source(bytes, 'x');
    std::vector<char> destination(bytes, 0);
    volatile char sink = 0;
    return bestSeconds([&] {
        std::memcpy(destination.data(), source.data(), bytes);
        sink = sink + destination[bytes / 2];
    });
}

inline void report(const char *name, std::size_t outputBytes, double seconds)
{
    const double mbps = static_cast<double>(outputBytes) / seconds / 1e6;
    const double copy = memcpySeconds(outputBytes);
    std::printf("%-34s %10zu B out  %9.1f us  %9.1f MB/s  memcpy ratio %.3f\n", name, outputBytes, seconds * 1e6,
                mbps, copy / seconds);
}

} // namespace bench
