// Console output of Google Benchmark plus, once every benchmark has run, a summary computed
// from their real times per iteration (the median of the repetitions when there are several),
// keyed by the benchmark's function name and its argument ("BM_Copy", "BM_Decode/3").
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <utility>

namespace imgproc::bench {

using Times = std::map<std::string, double>;

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::function<void(const Times&)> summary) : m_summary(std::move(summary)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const std::string key =
                r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
            if (r.run_type == Run::RT_Iteration)
                m_times[key] = r.GetAdjustedRealTime();
            else if (r.aggregate_name == "median")
                m_medians[key] = r.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        Times times = m_times;
        for (const auto& [key, ms] : m_medians) times[key] = ms;
        m_summary(times);
    }

private:
    std::function<void(const Times&)> m_summary;
    Times m_times;
    Times m_medians;
};

}  // namespace imgproc::bench
