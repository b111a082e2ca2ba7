// Each of Quillfen's operations beside the least that could do the same job,
// measured in one run so that the ratios hold however busy the machine is.

#include "core/palette.h"

#include <benchmark/benchmark.h>

#include <QSaveFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::filesystem::path g_folder;
std::string g_palette;

// ---- Loading ----------------------------------------------------------------

void LoadPalette(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(quillfen::LoadPalette(g_palette));
}

// The old floor: the calls, without any of the checks.
void BareLoad(benchmark::State &state)
{
    static quillfen::Palette buffer;
    for (auto _ : state) {
        const int fd = ::open(g_palette.c_str(), O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(::read(fd, buffer.data(), sizeof buffer));
        ::close(fd);
    }
}

// The least that keeps the same guarantees: a regular file, no writer when
// we start, and none that comes while we read (the lease is held over the
// read, with a signal that cannot end the process).
void BareGuardedLoad(benchmark::State &state)
{
    static quillfen::Palette buffer;
    for (auto _ : state) {
        const int fd = ::open(g_palette.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ::fcntl(fd, F_SETSIG, SIGURG);
        ::fcntl(fd, F_SETLEASE, F_RDLCK);
        struct stat st {};
        ::fstat(fd, &st);
        benchmark::DoNotOptimize(::pread(fd, buffer.data(), sizeof buffer, 0));
        benchmark::DoNotOptimize(::fcntl(fd, F_GETLEASE));
        ::close(fd);
    }
}

// ---- Rotating ---------------------------------------------------------------

void BuildSkyPalette(benchmark::State &state)
{
    for (auto _ : state) {
        quillfen::BuildSkyPalette();
        benchmark::ClobberMemory();
    }
}

void Memcpy1024(benchmark::State &state)
{
    for (auto _ : state) {
        std::memcpy(quillfen::SkyPalette.data(), quillfen::SourcePalette.data(), quillfen::PaletteFileSize);
        benchmark::ClobberMemory();
    }
}

// ---- Saving -----------------------------------------------------------------

// A save's time is mostly the disk's, whose flushes and journal make it
// vary from one moment to the next. So the saves are not benchmarks above,
// which would give each its own stretch of that noise, but take turns, one
// of each at a time, with each in turn going first.

void SaveSkyPalette()
{
    static const std::string name = (g_folder / "pal0-sky").string();
    quillfen::SaveSkyPalette(name);
}

// Temporary file, write, fdatasync, rename: the old floor, which a power
// cut can undo.
void BareSafeSave()
{
    static const std::string target = (g_folder / "pal0-bare.dat").string();
    static const std::string temporary = (g_folder / ".pal0-bare.dat.tmp").string();
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    benchmark::DoNotOptimize(::write(fd, quillfen::SkyPalette.data(), quillfen::PaletteFileSize));
    ::fdatasync(fd);
    ::close(fd);
    ::rename(temporary.c_str(), target.c_str());
}

// The least that keeps the same guarantees: the same, and the folder flushed
// so that the new name survives a power cut.
void BareDurableSave()
{
    static const std::string folder = g_folder.string();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int fd = ::openat(dir, ".pal0-durable.tmp", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    benchmark::DoNotOptimize(::write(fd, quillfen::SkyPalette.data(), quillfen::PaletteFileSize));
    ::fdatasync(fd);
    ::close(fd);
    ::renameat(dir, ".pal0-durable.tmp", dir, "pal0-durable.dat");
    ::fsync(dir);
    ::close(dir);
}

void QtSaveFile()
{
    static const QString target = QString::fromStdString((g_folder / "pal0-qt.dat").string());
    QSaveFile file(target);
    file.open(QIODevice::WriteOnly);
    file.write(reinterpret_cast<const char *>(quillfen::SkyPalette.data()), quillfen::PaletteFileSize);
    file.commit();
}

double Median(std::vector<double> times)
{
    std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
    return times[times.size() / 2];
}

struct TimedSave {
    const char *name;
    void (*save)();
    std::vector<double> seconds;
};

// Each save once before the count, over a file that exists, as in the turns.
void TakeTurns(std::span<TimedSave> saves, int rounds)
{
    for (TimedSave &save : saves)
        save.save();
    for (int round = 0; round < rounds; ++round)
        for (std::size_t k = 0; k < saves.size(); ++k) {
            TimedSave &save = saves[(static_cast<std::size_t>(round) + k) % saves.size()];
            const auto start = std::chrono::steady_clock::now();
            save.save();
            save.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
}

BENCHMARK(LoadPalette);
BENCHMARK(BareLoad);
BENCHMARK(BareGuardedLoad);
BENCHMARK(BuildSkyPalette);
BENCHMARK(Memcpy1024);

// Prints as usual, and keeps each benchmark's median time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration)
                times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
    }

    double MedianOf(const std::string &name) const { return Median(times_.at(name)); }

private:
    std::map<std::string, std::vector<double>> times_;
};

void PrintRatio(const char *what, double ours, double other, const char *goal)
{
    std::printf("%-62s %6.2f   (goal %s)\n", what, ours / other, goal);
}

} // namespace

int main(int argc, char *argv[])
{
    benchmark::Initialize(&argc, argv);
    g_folder = argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
    g_palette = (g_folder / "pal0-bench.dat").string();
    {
        std::FILE *file = std::fopen(g_palette.c_str(), "wb");
        for (int i = 0; i < static_cast<int>(quillfen::PaletteFileSize); ++i)
            std::fputc(i * 7, file);
        std::fclose(file);
    }

    const int rounds = argc > 2 ? std::atoi(argv[2]) : 401;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    TimedSave saves[] = {{"SaveSkyPalette", SaveSkyPalette, {}},
                         {"BareDurableSave", BareDurableSave, {}},
                         {"BareSafeSave", BareSafeSave, {}},
                         {"QtSaveFile", QtSaveFile, {}}};
    TakeTurns(saves, rounds);
    std::printf("\nSaves, %d of each in turns, medians:", rounds);
    for (const TimedSave &save : saves)
        std::printf(" %s %.3f ms;", save.name, Median(save.seconds) * 1e3);
    const double ours = Median(saves[0].seconds);

    std::printf("\n\nRatios of medians, in %s:\n", g_folder.c_str());
    PrintRatio("LoadPalette / the same calls, bare", reporter.MedianOf("LoadPalette"),
               reporter.MedianOf("BareGuardedLoad"), "1.1 or less");
    PrintRatio("  (old floor) LoadPalette / open+read+close", reporter.MedianOf("LoadPalette"),
               reporter.MedianOf("BareLoad"), "-");
    PrintRatio("BuildSkyPalette / memcpy of 1024 bytes", reporter.MedianOf("BuildSkyPalette"),
               reporter.MedianOf("Memcpy1024"), "1.5 or less");
    PrintRatio("SaveSkyPalette / the same, folder flushed, bare", ours, Median(saves[1].seconds), "1.1 or less");
    PrintRatio("  (old floor) SaveSkyPalette / temp+write+fdatasync+rename", ours, Median(saves[2].seconds), "-");
    PrintRatio("SaveSkyPalette / QSaveFile", ours, Median(saves[3].seconds), "below 1");
    for (const char *name : {"pal0-bench.dat", "pal0-sky.dat", "pal0-bare.dat", "pal0-durable.dat", "pal0-qt.dat"})
        std::filesystem::remove(g_folder / name);
    benchmark::Shutdown();
}
