// The summary printed after the run: every kernel's time per call as a ratio to the peer (and, for the plug-ins,
// to vaportex), its instructions per call when bench/run has counted them, the renderer's throughput, and the
// end-to-end commands' times with their speed-up on every core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/suite.h"

namespace bench {

namespace {

// Scales a run's reported time to nanoseconds, e.g. 2.5 in kMillisecond becomes 2.5e6; an unlisted
// unit is taken as nanoseconds.
double nanoseconds_per_unit(benchmark::TimeUnit unit) {
    switch (unit) {
        case benchmark::kNanosecond: return 1.0;
        case benchmark::kMicrosecond: return 1e3;
        case benchmark::kMillisecond: return 1e6;
        case benchmark::kSecond: return 1e9;
    }
    return 1.0;
}

// One benchmark's figures: the median over the repetitions when there were several, the single run otherwise.
struct Figures {
    // Real time per iteration, already scaled to nanoseconds by nanoseconds_per_unit.
    double nanoseconds = 0.0;
    // Only the renderer benchmarks set the "Mpx/s" counter; every other row keeps 0.
    double megapixels_per_second = 0.0;
    // Once set, later plain runs of the same name can no longer overwrite the figures.
    bool from_median = false;
    std::string skipped;  // the reason, when it did not run
    // Used to sort the tables, since figures_ iterates its names alphabetically.
    int64_t family = 0;   // registration order
};

// Keeps the library's normal console output and, beside it, gathers one Figures per benchmark
// name, printing the kernel, renderer and command tables only once every run has been reported.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    explicit SummaryReporter(std::map<std::string, double> instructions) : instructions_(std::move(instructions)) {}

    // With three repetitions, the single runs overwrite one another, the median then replaces them
    // for good, and the mean and stddev aggregates are ignored; a failed run only records its
    // message.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // The family's name without the settings the library appends (/min_time:..., /manual_time).
            std::string name = run.run_name.function_name;
            Figures& f = figures_[name];
            f.family = run.family_index;
            if (run.error_occurred) {
                f.skipped = run.error_message;
                continue;
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            if (f.from_median && !median) continue;
            f.from_median = median;
            // The per-iteration real time in the run's own unit, converted so every table can
            // compare rows in nanoseconds.
            f.nanoseconds = run.GetAdjustedRealTime() * nanoseconds_per_unit(run.time_unit);
            if (const auto c = run.counters.find("Mpx/s"); c != run.counters.end()) f.megapixels_per_second = c->second;
        }
    }

    // Runs after every benchmark has reported, so the ratios can use the peer's and vaportex's
    // figures whatever order the rows came in.
    void Finalize() override {
        ConsoleReporter::Finalize();
        // In registration order, whatever order the interleaved repetitions ran in.
        std::vector<std::string> order;
        for (const auto& [name, f] : figures_) order.push_back(name);
        std::sort(order.begin(), order.end(),
                  [&](const std::string& a, const std::string& b) {
                      return figures_.at(a).family < figures_.at(b).family;
                  });
        std::FILE* out = stdout;
        // A missing or skipped peer or vaportex comes back null, and their ratio columns then
        // print "-".
        const Figures* peer = find(kPeerName);
        const Figures* vapor = find("plugin/vaportex");
        std::fprintf(out, "\nSummary (%s; ratio = time / %s)\n", any_median() ? "medians" : "single runs", kPeerName);
        std::fprintf(out, "%-34s %10s %8s %12s %12s\n", "kernel", "ns/call", "ratio", "x vaportex", "instr/call");
        for (const std::string& name : order) {
            // rfind(prefix, 0) == 0 is a starts-with test: renderer and command rows get their own
            // tables below.
            if (name.rfind("render/", 0) == 0 || name.rfind(kCommandPrefix, 0) == 0) continue;
            const Figures& f = figures_.at(name);
            if (!f.skipped.empty()) {
                std::fprintf(out, "%-34s   skipped: %s\n", name.c_str(), f.skipped.c_str());
                continue;
            }
            std::fprintf(out, "%-34s %10.1f", name.c_str(), f.nanoseconds);
            print_ratio(out, f, peer, 8);
            // Only plug-in rows get the vaportex ratio; plugin/vaportex itself shows 1.00.
            if (name.rfind("plugin/", 0) == 0) print_ratio(out, f, vapor, 12);
            else std::fprintf(out, " %12s", "");
            if (const auto c = instructions_.find(name); c != instructions_.end())
                std::fprintf(out, " %12.0f", c->second);
            std::fprintf(out, "\n");
        }

        // If the one-thread render is missing or skipped, the speed-up column is left off every
        // row.
        const Figures* one_thread = find("render/1024x1024/threads:1");
        bool header = false;
        for (const std::string& name : order) {
            if (name.rfind("render/", 0) != 0) continue;
            const Figures& f = figures_.at(name);
            // The header appears with the first render row, even when that row is the skipped
            // placeholder.
            if (!header) {
                std::fprintf(out, "\n%-34s %10s %8s %12s\n", "renderer (vaportex, defaults)", "ms", "Mpx/s",
                             "speed-up");
                header = true;
            }
            if (!f.skipped.empty()) {
                std::fprintf(out, "%-34s   skipped: %s\n", name.c_str(), f.skipped.c_str());
                continue;
            }
            std::fprintf(out, "%-34s %10.1f %8.1f", name.c_str(), f.nanoseconds * 1e-6, f.megapixels_per_second);
            if (one_thread != nullptr)
                std::fprintf(out, " %12.2f", f.megapixels_per_second / one_thread->megapixels_per_second);
            std::fprintf(out, "\n");
        }
        print_commands(out, order);
        std::fflush(out);
    }

  private:
    // One line per command: its time on one thread and on every core ("threads:N(all)"), the speed-up, and the
    // speed-up per core (the share of the machine the command keeps busy).
    void print_commands(std::FILE* out, const std::vector<std::string>& order) const {
        // Reads the number after "/threads:" (9 characters); atoi stops at "(all)", so
        // ".../threads:8(all)" gives 8, and a name without the marker gives 0.
        const auto threads_of = [](const std::string& name) {
            const std::size_t at = name.find("/threads:");
            return at == std::string::npos ? 0 : std::atoi(name.c_str() + at + 9);
        };
        bool header = false;
        for (const std::string& name : order) {
            // Each command is printed once, keyed by its one-thread row; its many-thread row is
            // found below.
            if (name.rfind(kCommandPrefix, 0) != 0 || threads_of(name) != 1) continue;
            const std::string command = name.substr(0, name.find("/threads:"));
            const Figures& one = figures_.at(name);
            const Figures* all = nullptr;
            int cores = 1;
            // With counts of one and all cores as registered, at most one other row matches; on a
            // single-core machine none does and only the one-thread time is printed.
            for (const auto& [other, f] : figures_) {
                if (other.rfind(command + "/threads:", 0) != 0 || threads_of(other) < 2) continue;
                all = &f;
                cores = threads_of(other);
            }
            if (!header) {
                std::fprintf(out, "\n%-34s %10s %10s %8s %8s\n", "texhost render, start to exit", "1 thr s",
                             "all thr s", "speed-up", "per core");
                header = true;
            }
            const std::string shown = command.substr(std::string(kCommandPrefix).size());
            // A skip of either row hides the whole line; the one-thread reason is shown when both
            // were skipped.
            if (!one.skipped.empty() || (all != nullptr && !all->skipped.empty())) {
                std::fprintf(out, "%-34s   skipped: %s\n", shown.c_str(),
                             (one.skipped.empty() ? all->skipped : one.skipped).c_str());
                continue;
            }
            std::fprintf(out, "%-34s %10.2f", shown.c_str(), one.nanoseconds * 1e-9);
            if (all != nullptr && all->nanoseconds > 0.0) {
                // E.g. 12.0 s on one thread and 2.0 s on 8 cores print a speed-up of 6.00 and 0.75
                // per core.
                const double speed_up = one.nanoseconds / all->nanoseconds;
                std::fprintf(out, " %10.2f %8.2f %8.2f (%d cores)", all->nanoseconds * 1e-9, speed_up, speed_up / cores,
                             cores);
            }
            std::fprintf(out, "\n");
        }
    }

    const Figures* find(const std::string& name) const {
        const auto f = figures_.find(name);
        // A skipped benchmark counts as absent, so nothing is divided by a time that was never
        // measured.
        return f == figures_.end() || !f->second.skipped.empty() ? nullptr : &f->second;
    }
    // The summary's header says "medians" as soon as any one row came from a median.
    bool any_median() const {
        for (const auto& [name, f] : figures_)
            if (f.from_median) return true;
        return false;
    }
    static void print_ratio(std::FILE* out, const Figures& f, const Figures* base, int width) {
        // The width keeps the column aligned whether a ratio or "-" is printed; a zero base time
        // also gives "-".
        if (base == nullptr || base->nanoseconds <= 0.0) std::fprintf(out, " %*s", width, "-");
        else std::fprintf(out, " %*.2f", width, f.nanoseconds / base->nanoseconds);
    }

    // Keyed by kernel name as read from the file; rows without an entry leave the column blank.
    std::map<std::string, double> instructions_;
    std::map<std::string, Figures> figures_;
};

}  // namespace

void run_with_summary(std::map<std::string, double> instructions) {
    // Passing the reporter makes it the display reporter, so its ConsoleReporter base prints the
    // usual rows and Finalize adds the summary.
    SummaryReporter reporter(std::move(instructions));
    benchmark::RunSpecifiedBenchmarks(&reporter);
}

}  // namespace bench
