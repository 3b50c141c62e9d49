#pragma once

// How every benchmark measures: a ratio of ours to a reference taken in the same run, as the
// median of interleaved pairs (ours, reference, ours, ...) so that a noisy neighbour hits both
// sides alike, printed with its min and max. Each side checks its own result and stops the
// benchmark when it is wrong: a fast wrong answer is no answer.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

namespace bench {

constexpr int kPairs = 9;

struct Ratio {
    double median = 0;
    double min = 0;
    double max = 0;
    double oursMedian = 0;
    double referenceMedian = 0;
    int pairs = 0;
};

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Seconds taken by work; setup runs before it, outside the timed part.
inline double timed(const std::function<void()>& work, const std::function<void()>& setup = {})
{
    if (setup)
        setup();
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

// The ratio of paired figures, ours over the reference's, pair by pair.
inline Ratio ratioOf(const std::vector<double>& ours, const std::vector<double>& reference)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size(); ++i)
        ratios.push_back(ours[i] / reference[i]);
    Ratio r;
    r.median = median(ratios);
    r.min = *std::min_element(ratios.begin(), ratios.end());
    r.max = *std::max_element(ratios.begin(), ratios.end());
    r.oursMedian = median(ours);
    r.referenceMedian = median(reference);
    r.pairs = int(ratios.size());
    return r;
}

// Each function returns the seconds its timed part took.
inline Ratio interleaved(
    const std::function<double()>& ours, const std::function<double()>& reference, int pairs = kPairs)
{
    std::vector<double> oursTimes, referenceTimes;
    for (int i = 0; i < pairs; ++i) {
        const double a = ours();
        const double b = reference();
        if (qEnvironmentVariableIsSet("QUILLORY_BENCH_PAIRS"))
            std::fprintf(stderr, "  pair %d: ours %.3f s, reference %.3f s\n", i + 1, a, b);
        oursTimes.push_back(a);
        referenceTimes.push_back(b);
    }
    return ratioOf(oursTimes, referenceTimes);
}

// A target of 0 reports the figure alone.
inline void report(const char* what, const char* unit, const Ratio& r, double target)
{
    std::printf("%-34s ours %8.3f %s, reference %8.3f %s, ratio %.2f (min %.2f, max %.2f; %d pairs)", what,
        r.oursMedian, unit, r.referenceMedian, unit, r.median, r.min, r.max, r.pairs);
    if (target > 0)
        std::printf(" target <= %.2f %s", target, r.median <= target ? "met" : "NOT met");
    std::printf("\n");
    std::fflush(stdout);
}

// A run that did not do its work stops the benchmark. It is thrown, not exited on, so that the
// fixtures on the way out stop the servers they started; every benchmark's main catches it.
struct RunFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline void require(bool held, const char* what)
{
    if (!held)
        throw RunFailed(what);
}

// What main returns once a failed run has left and its fixtures are gone.
inline int failed(const RunFailed& run)
{
    std::fprintf(stderr, "benchmark run failed: %s\n", run.what());
    return 1;
}

// Runs a command line to its end; true when it ended well.
inline bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace bench
