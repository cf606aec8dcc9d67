// How closely the settle wait keeps its time, and what it costs: 100 waits of 0.07 s with the
// real clock. Overshoot is the time beyond 0.07 s; CPU is the process CPU time over wall time.
#include "RealClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

static double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    kv::RealClock clock;
    constexpr int count = 100;
    constexpr double wait = 0.07;
    std::vector<double> overshootMs;
    overshootMs.reserve(count);

    QElapsedTimer wall;
    wall.start();
    const double cpu0 = cpuSeconds();
    for (int i = 0; i < count; ++i) {
        QElapsedTimer t;
        t.start();
        clock.WaitSeconds(wait);
        overshootMs.push_back(double(t.nsecsElapsed()) / 1e6 - wait * 1000);
    }
    const double cpu = cpuSeconds() - cpu0;
    const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;

    std::sort(overshootMs.begin(), overshootMs.end());
    const double median = (overshootMs[count / 2 - 1] + overshootMs[count / 2]) / 2;
    std::printf("wait_overshoot_median: %.3f ms\n", median);
    std::printf("wait_overshoot_max: %.3f ms\n", overshootMs.back());
    std::printf("wait_cpu: %.2f %%\n", 100 * cpu / wallSeconds);
    return 0;
}
