// The engine's output, bit for bit. Each case drives the engine through a
// session (a loud chord, its decay into silence, a non-finite input sample,
// parameter moves and switch flips at block boundaries, blocks of changing
// size) and hashes every output sample and the meter after every block. Any
// change to the numbers or to the order of operations shows up here as a
// changed hash. Every engine kernel this CPU can run must give the same hashes,
// and so must every machine: the engine computes with the portable maths and
// without fused multiply-add, and so do the input signals here.

#include "common/dsp/PortableMath.h"
#include "model/VandrelRX12Dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using Zanth::VandrelRX12Dsp;
namespace math = Zanth::DSP::math;

namespace
{
struct Fnv
{
    std::uint64_t h = 1469598103934665603ull;
    void add (const void* p, size_t n)
    {
        const auto* b = static_cast<const unsigned char*> (p);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ b[i]) * 1099511628211ull;
    }
};

template <typename Sample>
std::uint64_t runSession (const Zanth::RX12::EngineKernel& kernel, double rate, int channels)
{
    VandrelRX12Dsp dsp (nullptr);
    dsp.setKernel (kernel);
    dsp.prepareToPlay (rate, 512, channels, channels);

    const int length = 24000;
    std::vector<std::vector<Sample>> signal ((size_t) channels, std::vector<Sample> ((size_t) length));
    for (int ch = 0; ch < channels; ++ch)
        for (int n = 0; n < length; ++n)
        {
            const double t = n / rate;
            const double envelope = n < length / 2 ? 0.6 * math::exp (-6.0 * t) : 0.0;
            signal[(size_t) ch][(size_t) n] = (Sample) (envelope * (math::sin (2.0 * M_PI * 110.0 * t + ch)
                                                                    + 0.5 * math::sin (2.0 * M_PI * 164.8 * t)
                                                                    + 0.25 * math::sin (2.0 * M_PI * 2637.0 * t)));
        }
    signal[0][5000] = std::numeric_limits<Sample>::quiet_NaN();

    // Block sizes cycle; a parameter move comes before some blocks.
    const int sizes[] = { 1, 37, 512, 4096, 0, 100, 2, 999 };
    struct Move { int block, index; float value; };
    const Move moves[] = { { 2, 0, 0.95f }, { 3, 1, 0.15f }, { 5, 2, 0.85f }, { 6, 4, 1.0f },
                           { 9, 5, 0.0f }, { 12, 3, 0.0f }, { 14, 3, 1.0f }, { 15, 5, 1.0f },
                           { 17, 0, 0.1f }, { 18, 4, 0.0f }, { 20, 1, 1.0f } };

    Fnv fnv;
    int done = 0;
    for (int block = 0; done < length; ++block)
    {
        for (const auto& m : moves)
            if (m.block == block)
                dsp.parameterChanged (m.index, m.value);
        const int n = std::min (sizes[block % 8], length - done);
        std::vector<Sample*> pointers;
        for (auto& s : signal)
            pointers.push_back (s.data() + done);
        if constexpr (std::is_same_v<Sample, float>)
            dsp.processFloat (n, pointers.data(), pointers.data());
        else
            dsp.processDouble (n, pointers.data(), pointers.data());
        for (auto* p : pointers)
            fnv.add (p, sizeof (Sample) * (size_t) n);
        const double meter = dsp.getMeterValue (0);
        fnv.add (&meter, sizeof meter);
        done += n;
    }
    return fnv.h;
}

struct Case
{
    double rate;
    int channels;
    bool doublePrecision;
    std::uint64_t expected;
};

const Case cases[] = {
    { 8000.0, 1, false, 0x507e89582aba7592ull },
    { 8000.0, 1, true, 0xf8e952f009752af2ull },
    { 8000.0, 2, false, 0x6a5999ec265a2528ull },
    { 8000.0, 2, true, 0x1ed39cfe903d893full },
    { 8000.0, 3, false, 0x03cd9fa5ad990e30ull },
    { 8000.0, 3, true, 0xac7d04832278a24cull },
    { 44100.0, 1, false, 0xcef742b5c8a56884ull },
    { 44100.0, 1, true, 0x9ec3d4561bb26d43ull },
    { 44100.0, 2, false, 0x6050ff646a7289eeull },
    { 44100.0, 2, true, 0xc90d75284c205dabull },
    { 44100.0, 3, false, 0xcd016c5367a8ad15ull },
    { 44100.0, 3, true, 0x6fd21649d500e5afull },
    { 48000.0, 1, false, 0xc2073604381b4a01ull },
    { 48000.0, 1, true, 0x91a63d59d474fa10ull },
    { 48000.0, 2, false, 0xa62831d9bb766777ull },
    { 48000.0, 2, true, 0xa427edb08ed53eb6ull },
    { 48000.0, 3, false, 0x866469ff0f3db158ull },
    { 48000.0, 3, true, 0x41327a230f0a01acull },
    { 88200.0, 1, false, 0x898446ec89f2b8feull },
    { 88200.0, 1, true, 0x2e60755e66fd30c1ull },
    { 88200.0, 2, false, 0xafa7781cba152b17ull },
    { 88200.0, 2, true, 0xc730ecebcebf399dull },
    { 88200.0, 3, false, 0xa0192cc400427a62ull },
    { 88200.0, 3, true, 0x9bed8f6cf7a55937ull },
    { 96000.0, 1, false, 0x23a0d74634e01db6ull },
    { 96000.0, 1, true, 0x8459f751e6788c19ull },
    { 96000.0, 2, false, 0x39d8e0a13f484b2bull },
    { 96000.0, 2, true, 0xf0ce477c3b6d67b4ull },
    { 96000.0, 3, false, 0x8a2025bbeba04dd9ull },
    { 96000.0, 3, true, 0xabc09f599ecae000ull },
    { 192000.0, 1, false, 0xb34b5aaf163a0752ull },
    { 192000.0, 1, true, 0xe80667a4c9b2a28eull },
    { 192000.0, 2, false, 0x71db508b235b4d3aull },
    { 192000.0, 2, true, 0xe81a432d80ad43a6ull },
    { 192000.0, 3, false, 0x54d8faeaf0dfa359ull },
    { 192000.0, 3, true, 0x09a74f126c85256bull },
};
} // namespace

TEST (EngineFingerprint, OutputIsUnchangedBitForBit)
{
    const Zanth::RX12::EngineKernel* kernels[3];
    const int numKernels = Zanth::RX12::supportedEngineKernels (kernels);
    EXPECT_STREQ (kernels[numKernels - 1]->name, "portable");
    EXPECT_EQ (&VandrelRX12Dsp (nullptr).getKernel(), kernels[0]); // the widest by default

    for (int k = 0; k < numKernels; ++k)
        for (const auto& c : cases)
        {
            const auto h = c.doublePrecision ? runSession<double> (*kernels[k], c.rate, c.channels)
                                             : runSession<float> (*kernels[k], c.rate, c.channels);
            EXPECT_EQ (h, c.expected) << kernels[k]->name << ", " << c.rate << " Hz, " << c.channels << " channels, "
                                      << (c.doublePrecision ? "double" : "float");
        }
}
