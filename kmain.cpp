/*
 * Times an amplifier engine offline and prints its speed. One second of synthetic stereo signal is
 * fed in 512-sample blocks through a DSP object running the kernel chosen here. The wall clock
 * gives the realtime factor, and the shared tick counters in T give the cost per stage.
 */
#include "kb.h"
#include "model/VandrelRX12Dsp.h"
#include <chrono>
#include <cstdio>
#include <vector>
#include <xmmintrin.h>
int main (int argc, char** argv)
{
    // Sets flush-to-zero and denormals-are-zero, so the decaying signal cannot slow the timing
    // with denormal arithmetic.
    _mm_setcsr (_mm_getcsr () | 0x8040);
    int channels = 2; double rate = 48000;
    static Zanth::RX12::EngineKernel mine { "exp", &Zanth::RX12::processFloat, &Zanth::RX12::processDouble };
    Zanth::VandrelRX12Dsp dsp (nullptr); dsp.setKernel (mine);
    dsp.prepareToPlay (rate, 512, channels, channels);
    std::vector<std::vector<float>> src (channels, std::vector<float> ((size_t) rate));
    for (int ch = 0; ch < channels; ++ch) for (size_t n = 0; n < src[ch].size(); ++n) { double t = n / rate; src[ch][n] = 0.3 * std::exp (-3.0 * t) * (std::sin (2 * M_PI * 110 * t) + 0.3 * std::sin (2 * M_PI * 330 * t + ch)); }
    std::vector<std::vector<float>> work (channels, std::vector<float> (512)); std::vector<float*> p; for (auto& w : work) p.push_back (w.data());
    auto t0 = std::chrono::steady_clock::now(); size_t pos = 0; int blocks = 4000;
    // Processing is in place, so each block is copied afresh. 93 whole blocks fit in 48000
    // samples; then pos wraps to 0.
    for (int it = 0; it < blocks; ++it) { if (pos + 512 > src[0].size()) pos = 0; for (int ch = 0; ch < channels; ++ch) std::copy_n (src[ch].begin() + pos, 512, work[ch].begin()); pos += 512; dsp.processFloat (512, p.data(), p.data()); }
    double s = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    // Counts frames, not channel samples: 4000 * 512 = 2048000, about 42.7 s of audio.
    double hs = blocks * 512.0;
    printf ("%.1f x realtime; ticks per host sample: input+up %.0f smooth %.0f circuit %.0f down %.0f output %.0f meter %.0f\n", hs / rate / s,
        Zanth::RX12::T[0] / hs, Zanth::RX12::T[1] / hs, Zanth::RX12::T[2] / hs, Zanth::RX12::T[3] / hs, Zanth::RX12::T[4] / hs, Zanth::RX12::T[5] / hs);
}
