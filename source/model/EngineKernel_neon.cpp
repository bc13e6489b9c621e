// The engine kernel for 64-bit ARM (see EngineKernelBody.h and RX12_ISA in
// Simd.h): every AArch64 processor runs it, so it is the one used there.
#if !defined(__aarch64__)
    #error "build this file for 64-bit ARM only"
#endif

#define RX12_NEON_KERNEL 1
#include "EngineKernelBody.h"

namespace Zanth::RX12::kernels
{
const EngineKernel neon { "neon", &processFloat, &processDouble };
} // namespace Zanth::RX12::kernels
