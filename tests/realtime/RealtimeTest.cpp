// Proves that the audio path allocates nothing and takes no lock: this program
// replaces the C allocator, pthread_mutex_lock and write (how a message is
// posted to the framework's message thread) with counting versions and
// watches them while the processor runs its block calls.

#include "common/lv2/Lv2Ports.h"
#include "common/lv2/Lv2Ui.h"
#include "model/VandrelRX12Processor.h"

#include "../../tools/common/Lv2UridMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

namespace
{
std::atomic<bool> watching { false };
std::atomic<int> allocations { 0 };
std::atomic<int> locks { 0 };
std::atomic<int> writes { 0 };

void countAllocation()
{
    if (watching.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);

void* malloc (size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    countAllocation();
    return __libc_realloc (pointer, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    countAllocation();
    *result = __libc_memalign (alignment, size);
    return *result == nullptr ? 12 /* ENOMEM */ : 0;
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (watching.load (std::memory_order_relaxed))
        locks.fetch_add (1, std::memory_order_relaxed);
    using Lock = int (*) (pthread_mutex_t*);
    static const Lock real = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return real (mutex);
}

ssize_t write (int fd, const void* data, size_t size)
{
    if (watching.load (std::memory_order_relaxed))
        writes.fetch_add (1, std::memory_order_relaxed);
    using Write = ssize_t (*) (int, const void*, size_t);
    static const Write real = reinterpret_cast<Write> (dlsym (RTLD_NEXT, "write"));
    return real (fd, data, size);
}
}

namespace
{
struct Watch
{
    Watch()
    {
        allocations = 0;
        locks = 0;
        writes = 0;
        watching = true;
    }
    ~Watch() { watching = false; }
};

template <typename Sample>
void fill (juce::AudioBuffer<Sample>& buffer, int offset)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            buffer.setSample (ch, n, (Sample) (0.5 * std::sin (0.01 * (n + offset) + ch)));
}
} // namespace

TEST (Realtime, TheCounterSeesAllocationsAndLocks)
{
    std::mutex m;
    m.lock(); // resolves the real function before anything is watched
    m.unlock();
    {
        Watch watch;
        static int* volatile sink = nullptr; // keeps the compiler from eliding the allocation
        sink = new int (3);
        delete sink;
        m.lock();
        m.unlock();
    }
    EXPECT_GE (allocations.load(), 1);
    EXPECT_GE (locks.load(), 1);
}

TEST (Realtime, BlockCallsNeitherAllocateNorLock)
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::mutex warmUp;
    warmUp.lock();
    warmUp.unlock();
    Zanth::VandrelRX12Processor processor;
    processor.prepareToPlay (48000.0, 512);

    // Buffers and MIDI are the host's: made before watching.
    juce::AudioBuffer<float> floats (2, 8192);
    juce::AudioBuffer<double> doubles (2, 8192);
    juce::MidiBuffer midi;
    const int sizes[] = { 512, 1, 64, 4096, 0, 8192, 333 };
    auto& gain = *processor.parameters.getParameter ("Gain");
    auto& output = *processor.parameters.getParameter ("Output");

    for (int round = 0; round < 3; ++round)
        for (int size : sizes)
        {
            // The host (or the editor) moves parameters between blocks.
            gain.setValueNotifyingHost (0.1f * (float) (round + 1));
            output.setValueNotifyingHost ((float) (round % 2));
            // The oversampling choice too, also while a switch is still fading,
            // and Ultra for offline rendering.
            processor.setOversampling ((round + size) % 3);
            processor.setUltraWhenOffline (true);
            processor.setNonRealtime (round == 2 && size == 64);
            juce::AudioBuffer<float> f (floats.getArrayOfWritePointers(), 2, size);
            juce::AudioBuffer<double> d (doubles.getArrayOfWritePointers(), 2, size);
            fill (f, round);
            fill (d, round);

            Watch watch;
            processor.processBlock (f, midi);
            processor.processBlock (d, midi);
            processor.processBlockBypassed (f, midi);
            processor.processBlockBypassed (d, midi);
            watching = false;
            ASSERT_EQ (allocations.load(), 0) << "block of " << size;
            ASSERT_EQ (locks.load(), 0) << "block of " << size;
        }
}

TEST (Realtime, AProgramChangeOnTheAudioThreadPostsNothing)
{
    // A VST3 host may send the Program parameter inside its process call, so
    // the program change runs on the audio thread. Its parameters' own
    // notifications take the framework's listener locks; the program change
    // adds no lock, no allocation and no message to another thread.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    Zanth::VandrelRX12Processor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (processor.wrapperType, juce::AudioProcessor::wrapperType_VST3);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    fill (block, 0);
    processor.processBlock (block, midi); // the first program change after this applies

    // The same six notifications made directly: the framework's share.
    int notificationLocks = 0;
    {
        Watch watch;
        for (int j = 0; j < processor.presets[2].numValues; ++j)
            processor.parameters.getParameter (processor.parameterIds[j])->setValueNotifyingHost (processor.presets[2].values[j]);
        notificationLocks = locks.load();
    }
    EXPECT_EQ (writes.load(), 0);

    for (int program : { 4, 1, 0, 3 })
    {
        fill (block, program);
        Watch watch;
        processor.setCurrentProgram (program);
        processor.processBlock (block, midi);
        watching = false;
        ASSERT_EQ (processor.getCurrentProgram(), program);
        EXPECT_EQ (allocations.load(), 0) << "program " << program;
        EXPECT_EQ (writes.load(), 0) << "program " << program;
        EXPECT_LE (locks.load(), notificationLocks) << "program " << program;
    }

    // Automation that sets a switch between its steps: the switch rounds it
    // and marks it for a report to the host, an atomic step on this thread.
    for (float sent : { 0.7f, 0.2f, 0.64f })
    {
        Watch watch;
        processor.parameters.getParameter ("Output")->setValueNotifyingHost (sent);
        processor.parameters.getParameter ("Cabinet")->setValueNotifyingHost (sent);
        processor.processBlock (block, midi);
        watching = false;
        EXPECT_EQ (allocations.load(), 0) << "switches set to " << sent;
        EXPECT_EQ (writes.load(), 0) << "switches set to " << sent;
        EXPECT_LE (locks.load(), notificationLocks) << "switches set to " << sent;
    }
}

TEST (Realtime, TheLv2RunNeitherAllocatesNorLocks)
{
    // The LV2 entry's run, stereo and mono: the ports' values reach the
    // processor, bypass, freewheel with Ultra when rendering offline (the
    // engine restarts at once), blocks longer than the largest one are split.
    // A changed port is a parameter notification (the framework's listener
    // locks, as for a VST3 host's automation); a block without changes takes
    // no lock at all. Nothing allocates or posts a message.
    juce::ScopedJuceInitialiser_GUI juce;
    Zanth::Lv2::Urids urids;
    LV2_URID_Map map { &urids, Zanth::Lv2::Urids::map };
    const LV2_Feature mapFeature { LV2_URID__map, &map };
    const LV2_Feature* features[] = { &mapFeature, nullptr };

    for (const uint32_t which : { 0u, 1u })
    {
        SCOPED_TRACE (which == 0 ? "stereo" : "mono");
        const LV2_Descriptor* descriptor = lv2_descriptor (which);
        ASSERT_NE (descriptor, nullptr);
        LV2_Handle instance = descriptor->instantiate (descriptor, 48000.0, "", features);
        ASSERT_NE (instance, nullptr);
        const Zanth::Lv2::PortLayout layout { which == 0 ? 2 : 1, (int) Zanth::Lv2::model().controls.size() };
        std::vector<std::vector<float>> audio (2 * (size_t) layout.channels, std::vector<float> (8192, 0.0f));
        std::vector<float> controls ((size_t) layout.numPorts(), 0.0f);
        for (int port = 0; port < layout.numPorts(); ++port)
            descriptor->connect_port (instance, (uint32_t) port, port < 2 * layout.channels ? audio[(size_t) port].data() : &controls[(size_t) port]);
        Zanth::Lv2::processorOf (instance)->setUltraWhenOffline (true);
        descriptor->activate (instance);

        for (int round = 0; round < 3; ++round)
            for (const int size : { 512, 1, 64, 8192, 0, 333 })
            {
                for (auto& channel : audio)
                    for (size_t n = 0; n < channel.size(); ++n)
                        channel[n] = (float) (0.5 * std::sin (0.01 * (double) (n + (size_t) round)));
                const auto before = controls;
                controls[(size_t) layout.control (0)] = (float) (2 * round + 1); // gain
                controls[(size_t) layout.control (4)] = (float) (round % 2);     // output
                controls[(size_t) layout.enabled()] = size == 333 ? 0.0f : 1.0f;
                controls[(size_t) layout.freewheel()] = round == 2 && size == 64 ? 1.0f : 0.0f;
                const bool changed = before != controls;

                Watch watch;
                descriptor->run (instance, (uint32_t) size);
                watching = false;
                ASSERT_EQ (allocations.load(), 0) << "block of " << size;
                ASSERT_EQ (writes.load(), 0) << "block of " << size;
                if (! changed)
                    ASSERT_EQ (locks.load(), 0) << "block of " << size;
            }
        descriptor->deactivate (instance);
        descriptor->cleanup (instance);
    }
}
