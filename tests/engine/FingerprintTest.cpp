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
    { 8000.0, 1, false, 0x165ae78fee8a8eedull },
    { 8000.0, 1, true, 0xc316e54e524f6da3ull },
    { 8000.0, 2, false, 0x3c4ca39b8bc4cbd7ull },
    { 8000.0, 2, true, 0xcea7a571bcedae78ull },
    { 8000.0, 3, false, 0x9d209a7fa2635031ull },
    { 8000.0, 3, true, 0x5a214a932893d704ull },
    { 44100.0, 1, false, 0xc2bd171806368911ull },
    { 44100.0, 1, true, 0xe229c3a99d5dec0bull },
    { 44100.0, 2, false, 0x93d44914cecf46f2ull },
    { 44100.0, 2, true, 0x162a5dac80309290ull },
    { 44100.0, 3, false, 0xbb025c892f57407dull },
    { 44100.0, 3, true, 0xd01abc7c9db2526bull },
    { 48000.0, 1, false, 0xbf825c16bf1111c1ull },
    { 48000.0, 1, true, 0x4ee6ec29032e5adfull },
    { 48000.0, 2, false, 0x27fc191f17674310ull },
    { 48000.0, 2, true, 0x77c841d23463a185ull },
    { 48000.0, 3, false, 0xb37bd4f758b211b6ull },
    { 48000.0, 3, true, 0x241111984ae27e03ull },
    { 88200.0, 1, false, 0x338e7a150096687aull },
    { 88200.0, 1, true, 0xb3d29e5905930c05ull },
    { 88200.0, 2, false, 0x460b86b232b88ee7ull },
    { 88200.0, 2, true, 0x72b474b3f86f2e97ull },
    { 88200.0, 3, false, 0xec07e20d6a2f603bull },
    { 88200.0, 3, true, 0x477a41f26043f83aull },
    { 96000.0, 1, false, 0x24feb3b3b8ad5b24ull },
    { 96000.0, 1, true, 0xcc40dd749c767f25ull },
    { 96000.0, 2, false, 0x73e6b3d18b4b6be4ull },
    { 96000.0, 2, true, 0x0bef471c34e2987cull },
    { 96000.0, 3, false, 0x7e8fe17bf9cb68ffull },
    { 96000.0, 3, true, 0x018161a5707ef8deull },
    { 192000.0, 1, false, 0x676e742e9f53ed6bull },
    { 192000.0, 1, true, 0x06be566f4a8f330eull },
    { 192000.0, 2, false, 0xfb3e1c4e168d4422ull },
    { 192000.0, 2, true, 0x08568583d54f0ba3ull },
    { 192000.0, 3, false, 0x8804937ba77aa32full },
    { 192000.0, 3, true, 0x6c626a956551385aull },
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
