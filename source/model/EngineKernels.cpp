#include "EngineCore.h"

namespace Zanth::RX12
{
int supportedEngineKernels (const EngineKernel** out) noexcept
{
    int n = 0;
#if defined(__x86_64__)
    // libgcc's CPU check also asks the OS whether it saves the wider registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl") && __builtin_cpu_supports ("avx512dq"))
        out[n++] = &kernels::avx512;
    if (__builtin_cpu_supports ("avx2"))
        out[n++] = &kernels::avx2;
#elif defined(__aarch64__)
    out[n++] = &kernels::neon; // NEON is part of every AArch64 processor
#endif
    out[n++] = &kernels::portable;
    return n;
}
} // namespace Zanth::RX12
