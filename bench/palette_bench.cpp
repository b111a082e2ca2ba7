// Each of Quillfen's operations beside the least that could do the same job,
// measured in one run so that the ratios hold however busy the machine is.

#include "core/palette.h"

#include <benchmark/benchmark.h>

#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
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

void SaveSkyPalette(benchmark::State &state)
{
    const std::string name = (g_folder / "pal0-sky").string();
    for (auto _ : state)
        quillfen::SaveSkyPalette(name);
}

// Temporary file, write, fdatasync, rename: the old floor, which a power
// cut can undo.
void BareSafeSave(benchmark::State &state)
{
    const std::string target = (g_folder / "pal0-bare.dat").string();
    const std::string temporary = (g_folder / ".pal0-bare.dat.tmp").string();
    for (auto _ : state) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        benchmark::DoNotOptimize(::write(fd, quillfen::SkyPalette.data(), quillfen::PaletteFileSize));
        ::fdatasync(fd);
        ::close(fd);
        ::rename(temporary.c_str(), target.c_str());
    }
}

// The least that keeps the same guarantees: the same, and the folder flushed
// so that the new name survives a power cut.
void BareDurableSave(benchmark::State &state)
{
    const std::string folder = g_folder.string();
    for (auto _ : state) {
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int fd = ::openat(dir, ".pal0-durable.tmp", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        benchmark::DoNotOptimize(::write(fd, quillfen::SkyPalette.data(), quillfen::PaletteFileSize));
        ::fdatasync(fd);
        ::close(fd);
        ::renameat(dir, ".pal0-durable.tmp", dir, "pal0-durable.dat");
        ::fsync(dir);
        ::close(dir);
    }
}

void QtSaveFile(benchmark::State &state)
{
    const QString target = QString::fromStdString((g_folder / "pal0-qt.dat").string());
    for (auto _ : state) {
        QSaveFile file(target);
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char *>(quillfen::SkyPalette.data()), quillfen::PaletteFileSize);
        file.commit();
    }
}

BENCHMARK(LoadPalette);
BENCHMARK(BareLoad);
BENCHMARK(BareGuardedLoad);
BENCHMARK(BuildSkyPalette);
BENCHMARK(Memcpy1024);
BENCHMARK(SaveSkyPalette);
BENCHMARK(BareSafeSave);
BENCHMARK(BareDurableSave);
BENCHMARK(QtSaveFile);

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

    void PrintRatio(const char *what, const std::string &ours, const std::string &other, const char *goal)
    {
        std::printf("%-62s %6.2f   (goal %s)\n", what, Median(ours) / Median(other), goal);
    }

private:
    double Median(const std::string &name)
    {
        std::vector<double> &times = times_.at(name);
        std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
        return times[times.size() / 2];
    }

    std::map<std::string, std::vector<double>> times_;
};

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

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios of medians, in %s:\n", g_folder.c_str());
    reporter.PrintRatio("LoadPalette / the same calls, bare", "LoadPalette", "BareGuardedLoad", "1.1 or less");
    reporter.PrintRatio("  (old floor) LoadPalette / open+read+close", "LoadPalette", "BareLoad", "-");
    reporter.PrintRatio("BuildSkyPalette / memcpy of 1024 bytes", "BuildSkyPalette", "Memcpy1024", "1.5 or less");
    reporter.PrintRatio("SaveSkyPalette / the same, folder flushed, bare", "SaveSkyPalette", "BareDurableSave",
                        "1.1 or less");
    reporter.PrintRatio("  (old floor) SaveSkyPalette / temp+write+fdatasync+rename", "SaveSkyPalette", "BareSafeSave",
                        "-");
    reporter.PrintRatio("SaveSkyPalette / QSaveFile", "SaveSkyPalette", "QtSaveFile", "below 1");
    for (const char *name : {"pal0-bench.dat", "pal0-sky.dat", "pal0-bare.dat", "pal0-durable.dat", "pal0-qt.dat"})
        std::filesystem::remove(g_folder / name);
    benchmark::Shutdown();
}
