#include "runtime/fault_injection.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

namespace quillfen::runtime {

namespace {
constexpr std::size_t kCallKinds = static_cast<std::size_t>(FileCall::Close) + 1;

// Saves on two threads may ask at once, while a test's thread forces or
// records. Without a fault or a record, as in the programs, asking takes no
// lock.
std::mutex g_lock;
std::atomic<int> g_active{0}; // faults forced and records kept
// Per kind, the faults forced, the one made last in force; by serial, so
// that each ScopedFault ends its own.
std::vector<std::pair<std::uint64_t, InjectedFault>> g_faults[kCallKinds];
std::uint64_t g_serial = 0;
std::vector<SeamCall> *g_record = nullptr; // where calls are kept, while a test asks

std::vector<std::pair<std::uint64_t, InjectedFault>> &Faults(FileCall call)
{
    return g_faults[static_cast<std::size_t>(call)];
}

InjectedFault *InForce(FileCall call)
{
    auto &faults = Faults(call);
    return faults.empty() || faults.back().second.times == 0 ? nullptr : &faults.back().second;
}
} // namespace

ScopedFault::ScopedFault(InjectedFault fault) : call_(fault.call)
{
    const std::lock_guard lock(g_lock);
    serial_ = ++g_serial;
    Faults(call_).emplace_back(serial_, std::move(fault));
    ++g_active;
}

ScopedFault::~ScopedFault()
{
    const std::lock_guard lock(g_lock);
    std::erase_if(Faults(call_), [&](const auto &fault) { return fault.first == serial_; });
    --g_active;
}

void detail::RecordInto(std::vector<SeamCall> *calls) noexcept
{
    const std::lock_guard lock(g_lock);
    if ((g_record != nullptr) != (calls != nullptr))
        g_active += calls ? 1 : -1;
    g_record = calls;
}

std::size_t detail::ByteLimitFor(FileCall call) noexcept
{
    if (g_active == 0)
        return std::numeric_limits<std::size_t>::max();
    const std::lock_guard lock(g_lock);
    const InjectedFault *fault = InForce(call);
    return fault ? fault->byteLimit : std::numeric_limits<std::size_t>::max();
}

std::optional<InjectedFault> detail::TakeFault(FileCall call, std::uint64_t argument, std::uint64_t time)
{
    if (g_active == 0)
        return std::nullopt;
    const std::lock_guard lock(g_lock);
    if (g_record) {
        try {
            g_record->push_back({call, argument, time});
        } catch (...) {
            g_record = nullptr;
            --g_active;
        }
    }
    InjectedFault *fault = InForce(call);
    if (!fault)
        return std::nullopt;
    if (fault->times != std::numeric_limits<std::size_t>::max())
        --fault->times;
    return *fault;
}

} // namespace quillfen::runtime
