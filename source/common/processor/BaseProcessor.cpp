#include "BaseProcessor.h"

#include "ProductInfo.h"
#include "StandaloneInput.h"
#include "StandalonePractice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace Zanth
{
const char* const BaseProcessor::oversamplingNames[numOversamplingChoices] = { "standard", "high", "ultra" };

BaseProcessor::BaseProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr)
{
}

BaseProcessor::~BaseProcessor()
{
    for (auto* parameter : getParameters())
        parameter->removeListener (&changeWatcher);
}

void BaseProcessor::initialise()
{
    createParameters();
    parameters.state = juce::ValueTree ("OK");
    createPresets();
    for (auto* parameter : getParameters())
        parameter->addListener (&changeWatcher);
    if (wrapperType == wrapperType_VST3)
        vst3 = std::make_unique<Vst3HostSync> (*this);
    if (wrapperType == wrapperType_Standalone)
    {
        setStandaloneInput (StandaloneInput::load());
        practice = std::make_unique<Practice::PracticeChain>();
        StandalonePractice::load (*practice);
    }
}

const juce::String BaseProcessor::getName() const
{
    return ProductInfo::pluginName;
}

//==============================================================================
// Parameter registry

juce::String BaseProcessor::floatValueToText (float value, float minimum, float maximum, const juce::String& label)
{
    const float x = (float) ((double) value * ((double) maximum - (double) minimum) + (double) minimum);
    const double d = (double) x * 100.0;
    const int e = std::isfinite (d) ? (int) std::round (d) : 0;

    std::string digits = std::to_string (e < 0 ? -(long long) e : (long long) e);
    if (digits.size() < 3)
        digits.insert (0, 3 - digits.size(), '0');
    digits.insert (digits.size() - 2, ".");
    if (e < 0)
        digits.insert (0, "-");
    return juce::String (digits.substr (0, 5)) + label;
}

float BaseProcessor::floatTextToValue (const juce::String& text, float minimum, float maximum)
{
    const float number = text.getFloatValue();
    return (float) (((double) number - (double) minimum) / ((double) maximum - (double) minimum));
}

void BaseProcessor::createFloatParameter (int index, const juce::String& name, float minimum, float maximum, float defaultValue, const juce::String& label)
{
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withStringFromValueFunction ([minimum, maximum, label] (float v, int) { return floatValueToText (v, minimum, maximum, label); })
                          .withValueFromStringFunction ([minimum, maximum] (const juce::String& t) { return floatTextToValue (t, minimum, maximum); });
    parameters.createAndAddParameter (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { name, 1 },
                                                                                   name,
                                                                                   juce::NormalisableRange<float> (0.0f, 1.0f),
                                                                                   defaultValue,
                                                                                   attributes));
    addRegistryEntry (index, name, defaultValue);
}

void BaseProcessor::createChoicesParameter (int index, const juce::String& name, const juce::StringArray& choices, int defaultItem)
{
    parameters.createAndAddParameter (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { name, 1 }, name, choices, defaultItem));
    addRegistryEntry (index, name, (float) defaultItem);
}

void BaseProcessor::addRegistryEntry (int index, const juce::String& name, float initialValue)
{
    rawValues[index] = parameters.getRawParameterValue (name);
    valueCells[index] = rawValues[index];
    lastValues[index] = initialValue;
    parameterIds[index] = name;
    ++numParameters;
}

void BaseProcessor::setParameterValue (int index, float normalisedValue)
{
    if (auto* parameter = parameters.getParameter (parameterIds[index]))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalisedValue);
        parameter->endChangeGesture();
    }
}

void BaseProcessor::updateParameters() noexcept
{
    for (int i = 0; i < numParameters; ++i)
    {
        const float current = valueCells[i]->load();
        if (std::abs (lastValues[i] - current) >= 0.0001f || forceParameterUpdate)
        {
            lastValues[i] = current;
            dsp->parameterChanged (i, current);
            parameterChanged (i, current);
        }
    }
    forceParameterUpdate = false;

    for (int i = 0; i < numHostMeters; ++i)
    {
        const double value = dsp->getHostMeterValue (i);
        if (auto* parameter = parameters.getParameter (hostMeterIds[i]))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost ((float) value);
            parameter->endChangeGesture();
        }
    }
}

void BaseProcessor::readValuesFrom (const std::atomic<float>* const* cells) noexcept
{
    for (int i = 0; i < numParameters; ++i)
        valueCells[i] = cells != nullptr && cells[i] != nullptr ? cells[i] : rawValues[i];
}

//==============================================================================
// Oversampling choice

void BaseProcessor::setOversampling (int choice) noexcept
{
    // The design first: a block that sees the new choice finds it made.
    const int valid = choice >= 0 && choice < numOversamplingChoices ? choice : 0;
    if (const double rate = sampleRate.load(); rate > 0.0)
        dsp->prepareOversampling (rate, valid);
    oversamplingChoice.store (valid);
}

void BaseProcessor::setUltraWhenOffline (bool shouldUse) noexcept
{
    if (const double rate = sampleRate.load(); shouldUse && rate > 0.0)
        dsp->prepareOversampling (rate, numOversamplingChoices - 1);
    ultraWhenOffline.store (shouldUse);
}

int BaseProcessor::getEffectiveOversampling() const noexcept
{
    return ultraWhenOffline.load() && isNonRealtime() ? numOversamplingChoices - 1 : oversamplingChoice.load();
}

void BaseProcessor::applyOversampling() noexcept
{
    const int wanted = getEffectiveOversampling();
    const bool offline = isNonRealtime();
    if (wanted != engineOversampling)
    {
        engineOversampling = wanted;
        // Rendering offline starts or ends (a host's export): the stream
        // starts anew, so the engine restarts at once with the other choice,
        // with no fade and silence at the start of the export. A choice from
        // the menu fades over as always.
        if (offline != engineOffline)
            dsp->restartWithOversampling (wanted);
        else
            dsp->setOversampling (wanted);
    }
    engineOffline = offline;
}

//==============================================================================
// Processing frame

bool BaseProcessor::approximatelyEqual (double x, double y) noexcept
{
    if (! std::isfinite (x) || ! std::isfinite (y))
        return x == y;
    const double difference = std::abs (x - y);
    return difference <= std::numeric_limits<double>::min()
           || difference <= std::max (std::abs (x), std::abs (y)) * std::numeric_limits<double>::epsilon();
}

bool BaseProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    if (in.isDisabled() || out.isDisabled())
        return false;
    if (! layouts.inputBuses.isEmpty() && in.size() > 2)
        return false;
    if (! layouts.outputBuses.isEmpty() && out.size() > 2)
        return false;
    return in == out;
}

void BaseProcessor::setIComponentHandler (Steinberg::FUnknown* handler)
{
    if (vst3 != nullptr)
        vst3->setComponentHandler (handler);
}

void BaseProcessor::releaseResources()
{
    if (vst3 != nullptr)
        vst3->setActive (false);
}

void BaseProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    if (vst3 != nullptr)
        vst3->setActive (true);
    const int nIn = getTotalNumInputChannels();
    const int nOut = getTotalNumOutputChannels();

    if (sampleRate.load() == 0.0)
        skipProgramChange = true;
    else if (! approximatelyEqual (newSampleRate, sampleRate.load()) || samplesPerBlock != blockSize.load()
             || nIn != numInputChannels.load() || nOut != numOutputChannels.load())
        forceParameterUpdate = true;

    sampleRate.store (newSampleRate);
    blockSize.store (samplesPerBlock);
    numInputChannels.store (nIn);
    numOutputChannels.store (nOut);

    dsp->prepareToPlay (newSampleRate, samplesPerBlock, nIn, nOut);
    // The designs a block may switch to: the chosen one, and Ultra when it is
    // wanted for offline rendering (a host may go offline on the audio thread).
    dsp->prepareOversampling (newSampleRate, getOversampling());
    if (getUltraWhenOffline())
        dsp->prepareOversampling (newSampleRate, numOversamplingChoices - 1);
    engineOversampling = getEffectiveOversampling();
    engineOffline = isNonRealtime();
    dsp->setOversampling (engineOversampling);

    if (dsp->latencySamples != getLatencySamples())
        setLatencySamples (dsp->latencySamples);
    if (practice != nullptr)
        practice->prepare (newSampleRate, samplesPerBlock);
}

void BaseProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    skipProgramChange = false;
    if (vst3 != nullptr)
        vst3->blockStarting();
    updateParameters();
    applyOversampling();
    auto* const* channels = buffer.getArrayOfWritePointers();
    if (wrapperType == wrapperType_Standalone)
        routeInputs (getStandaloneInput(), channels, buffer.getNumChannels(), buffer.getNumSamples());
    if (practice != nullptr)
        practice->beforeAmplifier (channels, buffer.getNumChannels(), buffer.getNumSamples());
    dsp->processFloat (buffer.getNumSamples(), channels, channels);
    if (practice != nullptr)
        practice->afterAmplifier (channels, buffer.getNumChannels(), buffer.getNumSamples());
    if (vst3 != nullptr)
        vst3->blockProcessed();
}

void BaseProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    skipProgramChange = false;
    if (vst3 != nullptr)
        vst3->blockStarting();
    updateParameters();
    applyOversampling();
    auto* const* channels = buffer.getArrayOfWritePointers();
    if (wrapperType == wrapperType_Standalone)
        routeInputs (getStandaloneInput(), channels, buffer.getNumChannels(), buffer.getNumSamples());
    if (practice != nullptr)
        practice->beforeAmplifier (channels, buffer.getNumChannels(), buffer.getNumSamples());
    dsp->processDouble (buffer.getNumSamples(), channels, channels);
    if (practice != nullptr)
        practice->afterAmplifier (channels, buffer.getNumChannels(), buffer.getNumSamples());
    if (vst3 != nullptr)
        vst3->blockProcessed();
}

template <typename Sample>
void BaseProcessor::bypass (juce::AudioBuffer<Sample>& buffer)
{
    if (vst3 != nullptr)
    {
        vst3->blockStarting();
        vst3->blockProcessed();
    }
    const int numSamples = buffer.getNumSamples();
    if (getLatencySamples() != 0)
    {
        auto* const* channels = buffer.getArrayOfWritePointers();
        if constexpr (std::is_same_v<Sample, float>)
            dsp->processBypassedFloat (numSamples, channels, channels);
        else
            dsp->processBypassedDouble (numSamples, channels, channels);
        return;
    }

    const int end = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    for (int ch = getMainBusNumInputChannels(); ch < end; ++ch)
        buffer.clear (ch, 0, numSamples);
}

void BaseProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    bypass (buffer);
}

void BaseProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    bypass (buffer);
}

juce::AudioProcessorEditor* BaseProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}



//==============================================================================
// State chunk

void BaseProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();
    const auto xml = state.createXml();
    if (xml == nullptr)
        return;

    for (auto* child : xml->getChildIterator())
        if (auto* parameter = parameters.getParameter (child->getStringAttribute ("id")))
            if (appendedWithoutValue[parameter->getParameterIndex()])
                child->removeAttribute ("value");
    // Settings of the instance that are not parameters, on the root and only
    // when they differ from the defaults: a default chunk stays as it was.
    if (getOversampling() != 0)
        xml->setAttribute (oversamplingAttribute, oversamplingNames[getOversampling()]);
    if (getUltraWhenOffline())
        xml->setAttribute (ultraOfflineAttribute, "on");
    if (currentPreset != 0)
        xml->setAttribute (programAttribute, currentPreset);
    copyXmlToBinary (*xml, destData);
}

namespace
{
    // Strict UTF-8 check up to the first zero byte. JUCE 7's decoder reads past
    // the end of text that ends in a broken sequence, so such text must never
    // reach its XML parser.
    bool isWellFormedUtf8 (const unsigned char* text, int length)
    {
        for (int i = 0; i < length && text[i] != 0;)
        {
            const unsigned char lead = text[i];
            const int extra = lead < 0x80 ? 0 : (lead >= 0xc2 && lead <= 0xdf) ? 1 : (lead >= 0xe0 && lead <= 0xef) ? 2 : (lead >= 0xf0 && lead <= 0xf4) ? 3 : -1;
            if (extra < 0 || i + extra >= length + (extra == 0 ? 1 : 0))
                return false;
            for (int k = 1; k <= extra; ++k)
                if ((text[i + k] & 0xc0) != 0x80)
                    return false;
            i += extra + 1;
        }
        return true;
    }

    // JUCE 7's XML reader loops forever on a processing instruction followed by
    // text inside an element. Our chunks carry one only as the leading XML
    // declaration; text with any other is refused.
    bool hasNoInnerProcessingInstruction (const unsigned char* text, int length)
    {
        const std::string_view view (reinterpret_cast<const char*> (text), strnlen (reinterpret_cast<const char*> (text), (size_t) length));
        const auto first = view.find ("<?");
        if (first == std::string_view::npos)
            return true;
        return first == view.find_first_not_of (" \t\r\n") && view.find ("<?", first + 2) == std::string_view::npos;
    }
} // namespace

std::unique_ptr<juce::XmlElement> BaseProcessor::parseStateChunk (const void* data, int sizeInBytes) const
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};
    const auto* bytes = static_cast<const unsigned char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356)
        return {};
    const auto declared = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    const int length = juce::jmin (sizeInBytes - 8, declared);
    if (declared <= 0 || ! isWellFormedUtf8 (bytes + 8, length) || ! hasNoInnerProcessingInstruction (bytes + 8, length))
        return {};

    auto xml = getXmlFromBinary (data, sizeInBytes);
    // The root's name is compared without regard to case (XmlElement::hasTagName
    // would assert on a case-only match).
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return {};
    return xml;
}

void BaseProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = parseStateChunk (data, sizeInBytes);
    if (xml == nullptr)
        return;
    // The instance settings on the root: absent or unknown values mean the
    // defaults (so an older chunk loads as before). They are taken off the
    // tree, which holds the parameters only.
    int choice = 0;
    for (int i = 0; i < numOversamplingChoices; ++i)
        if (xml->getStringAttribute (oversamplingAttribute) == oversamplingNames[i])
            choice = i;
    const bool ultraOffline = xml->getStringAttribute (ultraOfflineAttribute) == "on";
    // The program number: a whole number naming one of the programs, else 0.
    const auto programText = xml->getStringAttribute (programAttribute);
    const int program = programText.containsOnly ("0123456789") && programText.length() <= 2 ? programText.getIntValue() : 0;
    xml->removeAttribute (oversamplingAttribute);
    xml->removeAttribute (ultraOfflineAttribute);
    xml->removeAttribute (programAttribute);
    auto tree = juce::ValueTree::fromXml (*xml);

    // A parameter without a child in the loaded tree keeps its value. JUCE 7
    // would append a child without a value and load the default through it
    // (telling the host, and letting a block run at the default) before the
    // kept value could be put back; so the child is appended here, carrying
    // the kept value, and the load lands in one step. Its saved form leaves
    // the value out until the parameter next changes. The children go in the
    // order JUCE appends them (by identifier), so the saved chunk is as before.
    juce::Array<juce::RangedAudioParameter*> missing;
    for (auto* parameter : getParameters())
    {
        auto* ranged = static_cast<juce::RangedAudioParameter*> (parameter);
        if (parameter->getParameterIndex() >= 0 && parameter->getParameterIndex() < maxParameters
            && ! tree.getChildWithProperty ("id", ranged->getParameterID()).isValid())
            missing.add (ranged);
    }
    std::sort (missing.begin(), missing.end(), [] (auto* a, auto* b) { return a->getParameterID().compare (b->getParameterID()) < 0; });

    bool kept[maxParameters] {};
    for (auto* parameter : missing)
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", parameter->getParameterID(), nullptr);
        child.setProperty ("value", parameter->convertFrom0to1 (parameter->getValue()), nullptr);
        tree.appendChild (child, nullptr);
        kept[parameter->getParameterIndex()] = true;
    }

    parameters.replaceState (tree);

    const auto& all = getParameters();
    for (int i = 0; i < maxParameters; ++i)
    {
        appendedValue[i] = kept[i] ? all[i]->getValue() : 0.0f;
        appendedWithoutValue[i] = kept[i];
    }
    setOversampling (choice);
    setUltraWhenOffline (ultraOffline);
    currentPreset = program < numPresets ? program : 0;
}

//==============================================================================
// Programs

void BaseProcessor::addPreset (const juce::String& name, std::initializer_list<float> values)
{
    const int i = numPresets++;
    auto& preset = presets[i];
    preset.index = i;
    preset.name = name;
    preset.numValues = 0;
    for (float v : values)
        preset.values[preset.numValues++] = v;
}

void BaseProcessor::setCurrentProgram (int index)
{
    if (skipProgramChange.exchange (false))
        return;
    if (numPresets < 1)
        return;

    index = index >= numPresets ? numPresets - 1 : (index < 1 ? 0 : index);
    currentPreset = index;

    const auto& preset = presets[index];
    for (int j = 0; j < preset.numValues; ++j)
        if (auto* parameter = parameters.getParameter (parameterIds[j]))
            parameter->setValueNotifyingHost (preset.values[j]);

    // A VST3 host hears of these values only when JUCE's wrapper is on its
    // message thread (then as edits), or through the output parameter changes
    // of the next block; its own values then follow only when it is asked to
    // re-read them, which is the format's way after a program change. The
    // request is an atomic store: a program change may arrive on the audio
    // thread.
    if (vst3 != nullptr)
        vst3->programChanged();

    skipProgramChange = false;
}

const juce::String BaseProcessor::getProgramName (int index)
{
    if (numPresets < 1)
        return {};
    index = index >= numPresets ? numPresets - 1 : (index < 1 ? 0 : index);
    return presets[index].name;
}
} // namespace Zanth
