// The engine kernel for the "avx512" instruction set (see EngineKernelBody.h).
#if !defined(__AVX512F__) || !defined(__AVX512VL__) || !defined(__AVX512DQ__)
    #error "build this file with -mavx512f -mavx512vl -mavx512dq"
#endif

#include "EngineKernelBody.h"

namespace Zanth::RX12::kernels
{
const EngineKernel avx512 { "avx512", &processFloat, &processDouble };
} // namespace Zanth::RX12::kernels
