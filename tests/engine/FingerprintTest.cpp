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
    { 8000.0, 1, false, 0x356e9f5d7ed002daull },
    { 8000.0, 1, true, 0x10179603b5760ec2ull },
    { 8000.0, 2, false, 0x46d05a8cf4b5c6e4ull },
    { 8000.0, 2, true, 0x2739c1e91a4d9e9dull },
    { 8000.0, 3, false, 0xf4c2a1f940ac4ef2ull },
    { 8000.0, 3, true, 0xde8efed6a3e273bdull },
    { 44100.0, 1, false, 0x620e77761cf6844eull },
    { 44100.0, 1, true, 0x644045795e6e6fc2ull },
    { 44100.0, 2, false, 0x69246b11b55c5ca1ull },
    { 44100.0, 2, true, 0xa579f56ffa985239ull },
    { 44100.0, 3, false, 0x62dd71004bbe2afaull },
    { 44100.0, 3, true, 0x073ab2bf87cf3c4eull },
    { 48000.0, 1, false, 0xebc379b5b1abad69ull },
    { 48000.0, 1, true, 0xa92aa25b1a7b3170ull },
    { 48000.0, 2, false, 0xd6fd7f1aabe0c458ull },
    { 48000.0, 2, true, 0x90960424ba19127aull },
    { 48000.0, 3, false, 0x2e3c6a9d0b8d05feull },
    { 48000.0, 3, true, 0x2829289de3e37c54ull },
    { 88200.0, 1, false, 0x652688ea446ff82aull },
    { 88200.0, 1, true, 0x34531ffdcf573e50ull },
    { 88200.0, 2, false, 0x8a5f327dbaa508abull },
    { 88200.0, 2, true, 0x4f0d6bdc92c3f8deull },
    { 88200.0, 3, false, 0x3432c3a78a0a6cebull },
    { 88200.0, 3, true, 0xf6cfaa5175d4ea3full },
    { 96000.0, 1, false, 0xdc4360106d4b7f00ull },
    { 96000.0, 1, true, 0xe08d52c3adb45dcdull },
    { 96000.0, 2, false, 0x30654367af66a1c8ull },
    { 96000.0, 2, true, 0x42fae8dddc363ac8ull },
    { 96000.0, 3, false, 0xd990a5c187682bdbull },
    { 96000.0, 3, true, 0x7e16d73d777781d2ull },
    { 192000.0, 1, false, 0xf5e34f1a86042d42ull },
    { 192000.0, 1, true, 0x8bf902868d99673full },
    { 192000.0, 2, false, 0x60080df2601a2968ull },
    { 192000.0, 2, true, 0x9514c4b2089f94dbull },
    { 192000.0, 3, false, 0x7849bb274aac3241ull },
    { 192000.0, 3, true, 0x29fcf11fe58b5022ull },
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
