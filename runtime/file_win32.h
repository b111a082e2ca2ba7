#pragma once

// How long a Windows save waits out another program's brief hold on a file
// (runtime/file.h says how the waits are spent).
namespace quillfen::runtime {

inline constexpr int kHoldRetries = 10, kHoldRetryStepMs = 25;
inline constexpr int kHoldRetryBudgetMs = kHoldRetryStepMs * kHoldRetries * (kHoldRetries + 1) / 2;
inline constexpr int kCleanupRetryBudgetMs = kHoldRetryStepMs * 4 * 5 / 2;

} // namespace quillfen::runtime
