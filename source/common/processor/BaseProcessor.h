#pragma once

#include "BaseDsp.h"
#include "Vst3HostSync.h"
#include "InputRouting.h"
#include "../practice/PracticeChain.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace Zanth
{
// A factory preset: normalised values by parameter index.
struct Preset
{
    int index = 0;
    juce::String name;
    float values[64] {};
    int numValues = 0;
};

// The model-independent processor: parameter registry and the parameter pass,
// bus layouts, block processing and bypass through the engine interface, the
// state chunk and the factory programs. A model supplies the engine, its
// parameters (createParameters), its presets (createPresets) and its editor.
//
// The block path allocates nothing and takes no lock: the parameter pass reads
// the parameters' atomic value cells and the engine works in place.
class BaseProcessor : public juce::AudioProcessor,
                      public juce::VST3ClientExtensions
{
public:
    static constexpr int maxParameters = 64;
    static constexpr int maxPresets = 32;

    BaseProcessor();
    ~BaseProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The XML of a usable state chunk (framing, well-formed UTF-8 text, XML,
    // root named like the state tree in any case), or null.
    std::unique_ptr<juce::XmlElement> parseStateChunk (const void* data, int sizeInBytes) const;

    int getNumPrograms() override { return numPresets; }
    int getCurrentProgram() override { return currentPreset; }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    // VST3: the host's component handler, through which a program change asks
    // the host to re-read the parameter values (Vst3HostSync).
    void setIComponentHandler (Steinberg::FUnknown* handler) override;
    // What a VST3 host needs beyond the framework's wrapper; made for that
    // format only, otherwise null.
    std::unique_ptr<Vst3HostSync> vst3;

    virtual void createParameters() = 0;
    virtual void parameterChanged (int /*index*/, float /*value*/) {}
    virtual void createPresets() {}
    virtual void setParameterValue (int index, float normalisedValue);

    // The parameter pass: forwards every value that moved by 0.0001 or more
    // (all of them after a changed preparation) to the engine.
    void updateParameters() noexcept;

    // Where the parameter pass reads each parameter's plain value: by default
    // the framework's value cells, which follow the parameters. A format whose
    // host owns the values (LV2's control ports) hands over cells of its own,
    // indexed like the registry and written on the audio thread before the
    // block: the values then reach the engine without any notification, lock
    // or message. Null (or a null cell) means the framework's. Set while no
    // block runs.
    void readValuesFrom (const std::atomic<float>* const* cells) noexcept;

    // Oversampling quality of this instance: 0 Standard (the default), 1 High,
    // 2 Ultra; and whether Ultra is used while the host renders offline. Set
    // from any thread but the audio thread: setting them makes the filter
    // design they need (once per process), so that the switch, which the
    // engine takes at the start of the next block, costs the audio thread no
    // design work. Both travel in the state chunk.
    static constexpr int numOversamplingChoices = BaseDsp::numOversamplingChoices;
    static const char* const oversamplingNames[numOversamplingChoices]; // as stored: "standard", "high", "ultra"
    static constexpr const char* oversamplingAttribute = "oversampling";
    static constexpr const char* ultraOfflineAttribute = "ultraOffline";
    // The Standalone's input choice (InputRouting.h), from any thread; the
    // plug-in formats ignore it. The Standalone loads the saved one.
    void setStandaloneInput (InputChoice choice) noexcept { standaloneInput.store ((int) choice); }
    InputChoice getStandaloneInput() const noexcept { return inputChoiceFrom (standaloneInput.load()); }
    // The Standalone's tuner, noise gate and recorder around the amplifier,
    // with their saved settings; null in the plug-in formats.
    std::unique_ptr<Practice::PracticeChain> practice;

    // The current program, on the root when it is not 0 (a chunk without it
    // is at program 0); loading sets the number without applying the program.
    static constexpr const char* programAttribute = "program";
    void setOversampling (int choice) noexcept;
    int getOversampling() const noexcept { return oversamplingChoice.load(); }
    void setUltraWhenOffline (bool shouldUse) noexcept;
    bool getUltraWhenOffline() const noexcept { return ultraWhenOffline.load(); }
    // The choice the engine runs with now (Ultra while rendering offline, if asked).
    int getEffectiveOversampling() const noexcept;

    // JUCE 8's approximatelyEqual for doubles, which JUCE 7 lacks.
    static bool approximatelyEqual (double x, double y) noexcept;

    // Value text of a continuous parameter: two decimals on the display range.
    static juce::String floatValueToText (float value, float minimum, float maximum, const juce::String& label);
    static float floatTextToValue (const juce::String& text, float minimum, float maximum);

    juce::AudioProcessorValueTreeState parameters;
    juce::String parameterIds[maxParameters];
    std::atomic<float>* rawValues[maxParameters] {};
    const std::atomic<float>* valueCells[maxParameters] {};
    float lastValues[maxParameters] {};
    int numParameters = 0;
    bool forceParameterUpdate = false;
    BaseDsp* dsp = nullptr;

    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> blockSize { 0 };
    std::atomic<int> numInputChannels { 0 };
    std::atomic<int> numOutputChannels { 0 };
    std::atomic<bool> skipProgramChange { true };

    // Set for a parameter whose child was appended by the last state load and
    // whose value has not changed since (appendedValue): its saved child
    // carries no value. Indexed by the host's parameter index.
    std::atomic<bool> appendedWithoutValue[maxParameters] {};
    std::atomic<float> appendedValue[maxParameters] {};

    juce::String hostMeterIds[maxParameters];
    int numHostMeters = 0;

    Preset presets[maxPresets];
    int numPresets = 0;
    int currentPreset = 0;

protected:
    void createFloatParameter (int index, const juce::String& name, float minimum, float maximum, float defaultValue, const juce::String& label);
    void createChoicesParameter (int index, const juce::String& name, const juce::StringArray& choices, int defaultItem);
    void addPreset (const juce::String& name, std::initializer_list<float> values);

    // Called by the model's constructor once the engine exists: registers the
    // parameters, connects the state tree and fills the presets.
    void initialise();

private:
    void applyOversampling() noexcept;
    std::atomic<int> oversamplingChoice { 0 };
    std::atomic<bool> ultraWhenOffline { false };
    std::atomic<int> standaloneInput { 0 };
    int engineOversampling = 0; // audio thread
    bool engineOffline = false;  // audio thread

    void addRegistryEntry (int index, const juce::String& name, float initialValue);

    // Clears a parameter's appendedWithoutValue flag when its value changes; a
    // notification that leaves it where it was (a program, automation or a
    // reset to the same value, or a host's value that a switch rounds to the
    // same step) keeps it. The parameter's own value counts, not the one sent.
    struct ChangeWatcher : juce::AudioProcessorParameter::Listener
    {
        explicit ChangeWatcher (BaseProcessor& p) : owner (p) {}
        void parameterValueChanged (int parameterIndex, float) override
        {
            const float value = owner.getParameters()[parameterIndex]->getValue();
            if (value != owner.appendedValue[parameterIndex].load())
                owner.appendedWithoutValue[parameterIndex] = false;
        }
        void parameterGestureChanged (int, bool) override {}
        BaseProcessor& owner;
    };
    ChangeWatcher changeWatcher { *this };
    template <typename Sample>
    void bypass (juce::AudioBuffer<Sample>& buffer);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BaseProcessor)
};
} // namespace Zanth
