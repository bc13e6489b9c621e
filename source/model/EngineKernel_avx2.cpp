// The engine kernel for the "avx2" instruction set (see EngineKernelBody.h).
#if !defined(__AVX2__)
    #error "build this file with -mavx2"
#endif

#include "EngineKernelBody.h"

namespace Zanth::RX12::kernels
{
const EngineKernel avx2 { "avx2", &processFloat, &processDouble };
} // namespace Zanth::RX12::kernels
