/*
 * Turns the input's peak into a gain ramp between 0 and 1 that is applied in place to all
 * channels. For each sample, process() updates a falling peak envelope, lets it decide whether the
 * gate is open, and moves the position one step towards that state. The steps and the hold come
 * from prepare(), which must run before process() for the times to match the sample rate.
 */
#include "NoiseGate.h"

#include <algorithm>
#include <cmath>

namespace Zanth::Practice
{
void NoiseGate::prepare (double sampleRate) noexcept
{
    attackStep = 1000.0 / (attackMs * sampleRate);
    releaseStep = 1000.0 / (releaseMs * sampleRate);
    holdSamples = (int) std::lround (holdMs * sampleRate / 1000.0);
    detectorFall = std::exp (-1000.0 / (detectorMs * sampleRate));
    // Last, because reset() copies the new holdSamples into holdLeft.
    reset();
}

void NoiseGate::reset() noexcept
{
    // A gate that is on starts closed, as after silence: the hum does not
    // pass for a hold and a release when the audio starts.
    const bool on = enabled.load();
    envelope = 0.0;
    position = on ? 0.0 : 1.0;
    open = ! on;
    holdLeft = holdSamples;
    openNow.store (! on, std::memory_order_relaxed);
}

void NoiseGate::setThresholdDb (double dB) noexcept
{
    // NaN would pass through the clamp, so any non-finite value, infinities included, gives the
    // default instead.
    thresholdDb.store (std::clamp (std::isfinite (dB) ? dB : defaultThresholdDb, minThresholdDb, maxThresholdDb));
}

template <typename Sample>
void NoiseGate::process (Sample* const* channels, int numChannels, int numSamples) noexcept
{
    const bool on = enabled.load();
    // A gate switched off part-way still runs the loop, which ramps it open without a click.
    if (! on && position >= 1.0)
    {
        // Off and fully open: nothing to do but be ready to start listening.
        envelope = 0.0;
        open = true;
        holdLeft = holdSamples;
        openNow.store (true, std::memory_order_relaxed);
        return;
    }
    const double openLevel = std::pow (10.0, thresholdDb.load() / 20.0);
    const double closeLevel = openLevel * std::pow (10.0, -hysteresisDb / 20.0);

    for (int n = 0; n < numSamples; ++n)
    {
        double peak = 0.0;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const double x = (double) channels[ch][n];
            // An infinity let into the envelope would never decay, and the gate would stay open.
            peak = std::max (peak, std::isfinite (x) ? std::abs (x) : 0.0);
        }
        envelope = std::max (peak, envelope * detectorFall);

        if (! on || envelope >= openLevel)
        {
            open = true;
            holdLeft = holdSamples;
        }
        else if (open && envelope >= closeLevel)
            holdLeft = holdSamples;
        else if (open && --holdLeft <= 0)
            open = false;

        position = open ? std::min (position + attackStep, 1.0) : std::max (position - releaseStep, 0.0);
        if (position < 1.0)
        {
            // Flat at both ends: position 0.25 gives 0.156, 0.5 gives 0.5.
            const double gain = position * position * (3.0 - 2.0 * position);
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][n] = (Sample) ((double) channels[ch][n] * gain);
        }
    }
    // Still true during the release fade.
    openNow.store (position > 0.0, std::memory_order_relaxed);
}

template void NoiseGate::process<float> (float* const*, int, int) noexcept;
template void NoiseGate::process<double> (double* const*, int, int) noexcept;
} // namespace Zanth::Practice
