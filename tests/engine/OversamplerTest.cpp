#include "common/dsp/CircularBuffer.h"
#include "common/dsp/Oversampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Zanth::DSP;

TEST (Oversampler, FactorByRate)
{
    // 49999 and 50000 lie on either side of one threshold, and 100000 is the first rate at the
    // next. NaN, which is below no threshold, has to give 1.
    const struct { double rate; int factor; } cases[] = {
        { 8000, 4 }, { 44100, 4 }, { 48000, 4 }, { 49999, 4 }, { 50000, 2 }, { 88200, 2 },
        { 96000, 2 }, { 100000, 1 }, { 192000, 1 }, { std::nan (""), 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Oversampler::chooseFactor (c.rate), c.factor) << c.rate;
}

TEST (Oversampler, KernelTaps)
{
    Oversampler o4;
    o4.design (4);
    EXPECT_NEAR (o4.upsamplerKernel[0][16], 0.95, 1e-5);
    EXPECT_NEAR (o4.upsamplerKernel[1][16], 0.86348, 1e-5);
    EXPECT_NEAR (o4.upsamplerKernel[0][15], 0.049068, 1e-6);
    EXPECT_NEAR (o4.downsamplerKernel[64], 0.2375, 1e-5);
    EXPECT_NEAR (o4.downsamplerKernel[65], 0.21587, 1e-5);
    EXPECT_NEAR (o4.downsamplerKernel[0], -2.8171e-5, 1e-9);
    // Every phase's last tap but the first phase's lies past the kernel's end
    // (the arm64 up-sampling leaves those products out).
    for (int factor : { 1, 2, 4, 8, 16, 32 })
    {
        Oversampler o;
        o.design (factor);
        for (int i = 1; i < factor; ++i)
            EXPECT_EQ (o.upsamplerKernel[i][Oversampler::upsamplerLength - 1], 0.0) << "factor " << factor << " phase " << i;
    }

    Oversampler o2;
    o2.design (2);
    EXPECT_NEAR (o2.upsamplerKernel[1][16], 0.63234, 1e-5);
    EXPECT_NEAR (o2.downsamplerKernel[32], 0.475, 1e-5);
    EXPECT_NEAR (o2.downsamplerKernel[0], -3.8634e-5, 1e-9);

    for (int factor : { 1, 2, 4 })
    {
        Oversampler o;
        o.design (factor);
        for (int i = 0; i < factor; ++i)
        {
            double sum = 0.0;
            for (double tap : o.upsamplerKernel[i])
                sum += tap;
            EXPECT_NEAR (sum, 1.0, 2e-4) << "factor " << factor << " phase " << i;
        }
        double sum = 0.0;
        for (int t = 0; t < o.downsamplerLength(); ++t)
            sum += o.downsamplerKernel[t];
        EXPECT_NEAR (sum, 1.0, 2e-5) << "factor " << factor;
    }

    // At factor 1 both filters are pure 16-sample delays.
    Oversampler o1;
    o1.design (1);
    for (int t = 0; t < 33; ++t)
    {
        EXPECT_NEAR (o1.upsamplerKernel[0][t], t == 16 ? 1.0 : 0.0, 1e-16);
        EXPECT_NEAR (o1.downsamplerKernel[t], t == 16 ? 1.0 : 0.0, 1e-16);
    }
}

namespace
{
// Up- and down-samples a signal with nothing in between.
std::vector<double> roundTrip (int factor, const std::vector<double>& input, std::vector<double>* oversampled = nullptr)
{
    Oversampler o;
    o.design (factor);
    auto up = std::make_unique<CircularBuffer>();
    auto down = std::make_unique<CircularBuffer>();
    // realloc gives back a new ring that takes over the old one, so without the two releases below
    // the old rings would be deleted twice.
    std::unique_ptr<CircularBuffer> upNew (up->realloc (1, Oversampler::upsamplerLength));
    std::unique_ptr<CircularBuffer> downNew (down->realloc (1, o.downsamplerLength()));
    up.release(); // now owned by its successor
    down.release();

    std::vector<double> out;
    for (double x : input)
    {
        // Room for the largest factor used here; at a smaller one just the first `factor` values
        // count.
        double u[4];
        o.upsample (*upNew, 0, x, u);
        if (oversampled != nullptr)
            oversampled->insert (oversampled->end(), u, u + factor);
        out.push_back (o.downsample (*downNew, 0, u));
    }
    return out;
}
} // namespace

TEST (Oversampler, ImpulseIsCentredThirtyTwoSamplesLater)
{
    for (int factor : { 1, 2, 4 })
    {
        // Both filters have their centre 16 input samples in (tap 64 of the downsampler is 64 / 4
        // = 16 at factor 4), which makes 32 together. 80 samples leave room for the whole
        // symmetric response, up to sample 63.
        std::vector<double> impulse (80, 0.0);
        impulse[0] = 1.0;
        const auto out = roundTrip (factor, impulse);

        int peak = 0;
        for (int n = 1; n < (int) out.size(); ++n)
            if (std::abs (out[n]) > std::abs (out[peak]))
                peak = n;
        EXPECT_EQ (peak, 32) << "factor " << factor;
        // Symmetric about sample 32 but for the decimator's tap 0, which meets
        // the oldest value in its ring (under 1e-4 of the signal).
        for (int k = 1; k < 32; ++k)
            EXPECT_NEAR (out[32 - k], out[32 + k], 1e-4) << "factor " << factor << " offset " << k;
        if (factor == 1)
            for (int n = 0; n < (int) out.size(); ++n)
                EXPECT_NEAR (out[n], n == 32 ? 1.0 : 0.0, 1e-15);
        else
            EXPECT_LT (out[32], 1.0); // band-limited: the energy is spread
    }
}

TEST (Oversampler, ConstantInputSettlesToOne)
{
    for (int factor : { 2, 4 })
    {
        std::vector<double> oversampled;
        const auto out = roundTrip (factor, std::vector<double> (200, 1.0), &oversampled);
        // The upsampler spans 33 input samples and the round trip about twice that, so starting at
        // 40 and at 80 skips the rise from the empty rings.
        for (size_t i = 40 * (size_t) factor; i < oversampled.size(); ++i)
            EXPECT_NEAR (oversampled[i], 1.0, 2e-4);
        // Tighter than the limit above, because the downsampler averages out the small gain
        // differences between the phases.
        for (size_t n = 80; n < out.size(); ++n)
            EXPECT_NEAR (out[n], 1.0, 3e-5);
    }
}

TEST (CircularBuffer, DelayAndReallocChain)
{
    CircularBuffer* ring = new CircularBuffer();
    CircularBuffer* first = ring;
    ring = ring->realloc (2, 4);
    EXPECT_EQ (ring->getPrevious(), first); // the replaced ring lives on, owned by its successor
    EXPECT_EQ (ring->getNumChannels(), 2);
    EXPECT_EQ (ring->getLength(), 4);

    for (int n = 0; n < 10; ++n)
    {
        // A full ring of four gives back the value from four calls earlier: at n = 4 the input is
        // 5 and the output 1. Until then it gives the zeros it started with.
        EXPECT_EQ (ring->delay (0, n + 1.0), n < 4 ? 0.0 : n - 3.0);
        EXPECT_EQ (ring->delay (1, -(n + 1.0)), n < 4 ? 0.0 : -(n - 3.0));
    }
    // After a write at slot p, the newest samples lie contiguously at p + 1 .. p + L, oldest first.
    const int p = (ring->position (0) + 3) % 4;
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ (ring->channel (0)[p + k], 6.0 + k);

    CircularBuffer* second = ring;
    ring = ring->realloc (1, 3); // frees `first`, keeps `second`
    EXPECT_EQ (ring->getPrevious(), second);
    // A ring keeps one predecessor at most, so `first` must not be used from here on.
    EXPECT_EQ (second->getPrevious(), nullptr);

    // Had clear() reset the position alone, the delay below would return this 5.
    ring->write (0, 5.0);
    ring->clear();
    EXPECT_EQ (ring->position (0), 0);
    EXPECT_EQ (ring->delay (0, 1.0), 0.0);
    delete ring; // frees its predecessor too (checked under the sanitizers)
}

TEST (CircularBuffer, BlockDelayEqualsSampleBySample)
{
    // Blocks shorter than, equal to and longer than the ring, and empty ones:
    // same outputs, same ring afterwards.
    auto* a = (new CircularBuffer())->realloc (1, 32);
    auto* b = (new CircularBuffer())->realloc (1, 32);
    // Counts on across the blocks, so no two samples are equal and a misplaced or stale one can't
    // pass unnoticed.
    double next = 1.0;
    // The sizes make blocks start at different slots: 32 ends where it began, while 100 goes round
    // three times and ends 4 slots further on.
    for (int num : { 5, 0, 32, 1, 100, 31, 33, 256, 7 })
    {
        std::vector<double> in ((size_t) num), blockOut ((size_t) num);
        for (auto& x : in)
            x = next++;
        a->delayBlock (0, in.data(), blockOut.data(), num);
        for (int n = 0; n < num; ++n)
            ASSERT_EQ (blockOut[(size_t) n], b->delay (0, in[(size_t) n])) << num << " " << n;
        ASSERT_EQ (a->position (0), b->position (0)) << num;
        // 64 slots are both copies of the 32 samples. Comparing outputs alone would miss a wrong
        // second copy until a later read.
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (a->channel (0)[i], b->channel (0)[i]) << num << " " << i;
    }
    delete a;
    delete b;
}
