#include "runtime/fault_injection.h"

#include <optional>

namespace quillfen::runtime {

namespace {
constexpr std::size_t kCallKinds = static_cast<std::size_t>(FileCall::Close) + 1;
std::optional<InjectedFault> g_faults[kCallKinds];
std::vector<SeamCall> *g_record = nullptr; // where calls are kept, while a test asks

std::optional<InjectedFault> &Slot(FileCall call)
{
    return g_faults[static_cast<std::size_t>(call)];
}
} // namespace

ScopedFault::ScopedFault(InjectedFault fault) : call_(fault.call)
{
    Slot(call_) = std::move(fault);
}

ScopedFault::~ScopedFault()
{
    Slot(call_).reset();
}

void detail::RecordInto(std::vector<SeamCall> *calls) noexcept
{
    g_record = calls;
}

const InjectedFault *detail::FaultFor(FileCall call) noexcept
{
    const std::optional<InjectedFault> &fault = Slot(call);
    return fault && fault->times > 0 ? &*fault : nullptr;
}

const InjectedFault *detail::TakeFault(FileCall call, std::uint64_t argument) noexcept
{
    if (g_record)
        g_record->push_back({call, argument});
    std::optional<InjectedFault> &fault = Slot(call);
    if (!fault || fault->times == 0)
        return nullptr;
    if (fault->times != std::numeric_limits<std::size_t>::max())
        --fault->times;
    return &*fault;
}

} // namespace quillfen::runtime
