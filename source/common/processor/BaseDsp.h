#pragma once

namespace Zanth
{
class BaseProcessor;

// The engine interface that the processor drives. A model implements every
// operation; all but the meter reads run on the audio thread, and
// prepareToPlay never overlaps a process call.
//
// Contract with the processor:
// - prepareToPlay comes before any processing and again whenever the rate,
//   block size or channel counts change; `latencySamples` is read after it.
// - parameterChanged delivers a parameter's plain value at the start of the
//   block it applies to; setOversampling likewise, and once after every prepare.
// - process calls work in place on the host's buffer with the channel counts
//   of the last prepare; the bypassed calls delay by the same latency.
class BaseDsp
{
public:
    explicit BaseDsp (BaseProcessor* owner) : processor (owner) {}
    virtual ~BaseDsp() = default;

    BaseDsp (const BaseDsp&) = delete;
    BaseDsp& operator= (const BaseDsp&) = delete;

    virtual void prepareToPlay (double newSampleRate, int newBlockSize, int newNumInputChannels, int newNumOutputChannels) = 0;
    virtual void releaseResources() = 0;
    virtual void parameterChanged (int index, float value) = 0;
    virtual void processFloat (int numSamples, const float* const* inputs, float* const* outputs) = 0;
    virtual void processDouble (int numSamples, const double* const* inputs, double* const* outputs) = 0;
    virtual void processBypassedFloat (int numSamples, const float* const* inputs, float* const* outputs) = 0;
    virtual void processBypassedDouble (int numSamples, const double* const* inputs, double* const* outputs) = 0;
    virtual double getMeterValue (int index) = 0;
    virtual double getHostMeterValue (int /*index*/) { return 0.0; }
    // The oversampling choice (0 Standard, 1 High, 2 Ultra), from the audio
    // thread at the start of a block or right after prepareToPlay. Switching
    // allocates nothing and the latency stays as it is.
    static constexpr int numOversamplingChoices = 3;
    virtual void setOversampling (int /*choice*/) noexcept {}
    // Switches to `choice` at once, with the circuit starting from rest as
    // after a prepare, instead of the fade setOversampling makes: for a host
    // that starts or ends rendering offline, where the stream starts anew.
    // From the audio thread at the start of a block; allocates nothing (the
    // design was made by prepareOversampling).
    virtual void restartWithOversampling (int choice) noexcept { setOversampling (choice); }
    // Makes what a switch to `choice` at this rate needs (its filter design),
    // so that setOversampling does no design work on the audio thread. Any
    // thread but the audio thread; the designs are shared and kept.
    virtual void prepareOversampling (double /*sampleRate*/, int /*choice*/) {}

    int latencySamples = 0;
    int blockSize = 0;
    double sampleRate = 0.0;
    int numInputChannels = 0;
    int numOutputChannels = 0;
    BaseProcessor* processor = nullptr;
};
} // namespace Zanth
