#include "runtime/fault_injection.h"

#include <optional>

namespace quillfen::runtime {

namespace {
std::optional<InjectedFault> g_fault;
}

ScopedFault::ScopedFault(InjectedFault fault)
{
    g_fault = fault;
}

ScopedFault::~ScopedFault()
{
    g_fault.reset();
}

const InjectedFault *detail::FaultFor(FileCall call) noexcept
{
    return g_fault && g_fault->call == call ? &*g_fault : nullptr;
}

} // namespace quillfen::runtime
