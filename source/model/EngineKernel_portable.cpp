// The engine kernel for the "portable" instruction set (see EngineKernelBody.h).
#include "EngineKernelBody.h"

namespace Zanth::RX12::kernels
{
const EngineKernel portable { "portable", &processFloat, &processDouble };
} // namespace Zanth::RX12::kernels
