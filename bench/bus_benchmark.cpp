// How close the demonstration run comes to its floor: the 1983 line delays
// that it cannot do without. Every figure is a ratio to that floor.
//
//   build/bench/bus_benchmark
#include "app/demo.h"
#include "bus/bus_delay.h"
#include "sim/emulated_port.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int RUN_DELAYS = 1983;
constexpr double FLOOR_MS = RUN_DELAYS * std::chrono::duration<double, std::milli>(BUS_DELAY).count();
constexpr int REPETITIONS = 31;
constexpr char TRACE_FILE[] = "/tmp/lcd-bus-benchmark-trace";

double Ms(std::chrono::steady_clock::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}

double BusMs(const Hardware& hw)
{
    return (hw.timing.last_access - hw.timing.first_access) / 1e6;
}

// The figure that a run's report gives as "bus time 10.21 ms", or 0.
double ReportedBusMs(const std::string& report)
{
    const std::size_t at = report.find("bus time ");
    return at == std::string::npos ? 0 : std::atof(report.c_str() + at + 9);
}

struct Finished {
    double wall_ms;
    std::string err;
};

// Runs command with the trace into a file and no terminal to clear, as a
// shell would start it: posix_spawn copies none of this process's memory.
Finished RunProgram(const std::vector<const char*>& command)
{
    const char* const report = "/tmp/lcd-bus-benchmark-report";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, TRACE_FILE, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, report, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::vector<const char*> argv = command;
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &files, &attributes, const_cast<char**>(argv.data()), environ) == 0) {
        waitpid(child, nullptr, 0);
    }
    Finished finished = {Ms(std::chrono::steady_clock::now() - start), {}};
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);

    std::FILE* err = std::fopen(report, "r");
    char chunk[4096];
    std::size_t count;
    while (err != nullptr && (count = std::fread(chunk, 1, sizeof chunk, err)) > 0) {
        finished.err.append(chunk, count);
    }
    if (err != nullptr) {
        std::fclose(err);
    }
    unlink(report);
    return finished;
}

// The system itself on the emulated port, in this process, the trace to
// /dev/null.
void DemoOnTheEmulatedPort(benchmark::State& state)
{
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO);
    for (auto _ : state) {
        EmulatedHardware() = Hardware{};
        const auto start = std::chrono::steady_clock::now();
        RunDemo();
        const double run_ms = Ms(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(run_ms / 1e3);
        state.counters["bus_ms"] = BusMs(EmulatedHardware());
        state.counters["bus/floor"] = BusMs(EmulatedHardware()) / FLOOR_MS;
        state.counters["run/floor"] = run_ms / FLOOR_MS;
    }
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

// The whole lcd-demo-sim process, as a user times it from outside.
void LcdDemoSimProcess(benchmark::State& state)
{
    for (auto _ : state) {
        const Finished run = RunProgram({LCD_DEMO_SIM});
        state.SetIterationTime(run.wall_ms / 1e3);
        state.counters["bus/floor"] = ReportedBusMs(run.err) / FLOOR_MS;
        state.counters["process/floor"] = run.wall_ms / FLOOR_MS;
    }
}

// What starting the process costs without the run: --help loads and links
// the same binary and prints a few lines.
void ProcessStart(benchmark::State& state)
{
    for (auto _ : state) {
        const Finished run = RunProgram({LCD_DEMO_SIM, "--help"});
        state.SetIterationTime(run.wall_ms / 1e3);
        state.counters["start_ms"] = run.wall_ms;
    }
}

#ifdef LCD_DRYRUN
// The shipped lcd-demo under the dry run against lcd-demo-sim, in turn: the
// cost of trapping every port access in the tracer.
void DryRunAgainstTheEmulatedPort(benchmark::State& state)
{
    for (auto _ : state) {
        const Finished dry = RunProgram({LCD_DRYRUN, "--", LCD_DEMO});
        const Finished sim = RunProgram({LCD_DEMO_SIM});
        state.SetIterationTime(dry.wall_ms / 1e3);
        state.counters["dryrun_bus_ms"] = ReportedBusMs(dry.err);
        state.counters["sim_bus_ms"] = ReportedBusMs(sim.err);
        state.counters["dryrun/sim"] = ReportedBusMs(dry.err) / ReportedBusMs(sim.err);
    }
}
#endif

void Register(const char* name, void (*body)(benchmark::State&))
{
    benchmark::RegisterBenchmark(name, body)
        ->Iterations(1)
        ->Repetitions(REPETITIONS)
        ->ReportAggregatesOnly(true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv)
{
    Register("DemoOnTheEmulatedPort", DemoOnTheEmulatedPort);
    Register("LcdDemoSimProcess", LcdDemoSimProcess);
    Register("ProcessStart", ProcessStart);
#ifdef LCD_DRYRUN
    Register("DryRunAgainstTheEmulatedPort", DryRunAgainstTheEmulatedPort);
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    unlink(TRACE_FILE);
    return 0;
}
