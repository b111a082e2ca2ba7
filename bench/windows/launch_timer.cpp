// Times, under Wine or on Windows, how long a program takes from its launch
// to its window being shown, for two programs taken in turns, and prints
// the medians and their ratio.
//   launch_timer RUNS PROGRAM CAPTION OTHER_PROGRAM OTHER_CAPTION

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Launch to shown window, in seconds; the program is then closed.
double TimeToWindow(const std::string &program, const char *caption)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::string commandLine = "\"" + program + "\"";
    LARGE_INTEGER start, shown;
    ::QueryPerformanceCounter(&start);
    if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        std::fprintf(stderr, "cannot start %s\n", program.c_str());
        std::exit(1);
    }
    HWND window = nullptr;
    for (;;) {
        window = ::FindWindowA(nullptr, caption);
        if (window && ::IsWindowVisible(window))
            break;
        ::Sleep(0);
    }
    ::QueryPerformanceCounter(&shown);
    ::PostMessageA(window, WM_CLOSE, 0, 0);
    ::WaitForSingleObject(process.hProcess, 10000);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return Seconds(start, shown);
}

double Median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 6)
        return 2;
    const int runs = std::atoi(argv[1]);
    std::vector<double> first, second;
    TimeToWindow(argv[2], argv[3]); // warm-up
    TimeToWindow(argv[4], argv[5]);
    for (int i = 0; i < runs; ++i) {
        first.push_back(TimeToWindow(argv[2], argv[3]));
        second.push_back(TimeToWindow(argv[4], argv[5]));
    }
    std::printf("%-40s %8.1f ms\n%-40s %8.1f ms\nratio of medians %.2f (goal 1.1 or less)\n", argv[2],
                Median(first) * 1000, argv[4], Median(second) * 1000, Median(first) / Median(second));
}
