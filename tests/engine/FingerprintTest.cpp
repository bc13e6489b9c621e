// The engine's output, bit for bit. Each case drives the engine through a
// session (a loud chord, its decay into silence, a non-finite input sample,
// parameter moves and switch flips at block boundaries, blocks of changing
// size) and hashes every output sample and the meter after every block. The
// expected hashes were recorded from the plain per-sample engine; any change to
// the numbers or to the order of operations shows up here as a changed hash.
// Every engine kernel this CPU can run must give the same hashes.

#include "model/VandrelRX12Dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using Zanth::VandrelRX12Dsp;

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
            const double envelope = n < length / 2 ? 0.6 * std::exp (-6.0 * t) : 0.0;
            signal[(size_t) ch][(size_t) n] = (Sample) (envelope * (std::sin (2.0 * M_PI * 110.0 * t + ch)
                                                                    + 0.5 * std::sin (2.0 * M_PI * 164.8 * t)
                                                                    + 0.25 * std::sin (2.0 * M_PI * 2637.0 * t)));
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
    { 8000.0, 1, false, 0x1f2cc15df56c69ffull },
    { 8000.0, 1, true, 0xbfa0647e85d790f9ull },
    { 8000.0, 2, false, 0x671d74252689efabull },
    { 8000.0, 2, true, 0xc6b9a63e5bbf2a68ull },
    { 8000.0, 3, false, 0xbdbdc6b7eeb480e5ull },
    { 8000.0, 3, true, 0xbaf1a1283b86a7e8ull },
    { 44100.0, 1, false, 0x812026f55b767b03ull },
    { 44100.0, 1, true, 0x488f8fec986c08dfull },
    { 44100.0, 2, false, 0xf91fbd159a83c46dull },
    { 44100.0, 2, true, 0x27b0dad2004d7162ull },
    { 44100.0, 3, false, 0xd8cb824b560798efull },
    { 44100.0, 3, true, 0xdaedb5375839c803ull },
    { 48000.0, 1, false, 0xb2919cc7a50635ebull },
    { 48000.0, 1, true, 0xfd62519bdb6f7bb2ull },
    { 48000.0, 2, false, 0xb966f83e3eb84c85ull },
    { 48000.0, 2, true, 0x3186e724ba8ff2ffull },
    { 48000.0, 3, false, 0x0e43176948f0cbddull },
    { 48000.0, 3, true, 0x2d576d0104c5256bull },
    { 88200.0, 1, false, 0xf2bd9c9460e1f767ull },
    { 88200.0, 1, true, 0xb60c7aed93f5373bull },
    { 88200.0, 2, false, 0xfccbde49da9c3614ull },
    { 88200.0, 2, true, 0xaf4312001957d837ull },
    { 88200.0, 3, false, 0xc3016f8c1040a58full },
    { 88200.0, 3, true, 0x6d43cf6334ba1aceull },
    { 96000.0, 1, false, 0x2d42287b45a3792eull },
    { 96000.0, 1, true, 0xd63c445ab1e6e493ull },
    { 96000.0, 2, false, 0x7eec9b05d7f1df20ull },
    { 96000.0, 2, true, 0x3c36ff6012eb9dbaull },
    { 96000.0, 3, false, 0x9e6a33b7fa979648ull },
    { 96000.0, 3, true, 0x5896a5b9c2ab4e3bull },
    { 192000.0, 1, false, 0xf022cfd46bba51b1ull },
    { 192000.0, 1, true, 0xaf3933204e763ec9ull },
    { 192000.0, 2, false, 0x9b10a6ddc3b91446ull },
    { 192000.0, 2, true, 0xe1f991e4f9b618acull },
    { 192000.0, 3, false, 0x535bd5e57de6ed26ull },
    { 192000.0, 3, true, 0x640f3436cd5d3c77ull },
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
