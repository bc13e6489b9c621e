// Proves that the audio path allocates nothing, takes no lock and waits for
// nothing: this program replaces the C allocator, pthread_mutex_lock,
// pthread_once (how a one-time initialisation waits for another thread) and
// write (how a message is posted to the framework's message thread) with
// counting versions and watches them on the thread that runs the block calls.

#include "common/lv2/Lv2Ports.h"
#include "common/lv2/Lv2Ui.h"
#include "model/VandrelRX12Dsp.h"
#include "model/VandrelRX12Processor.h"

#include "../common/Lv2UridMap.h"
#include "../common/IgnoreXErrors.h"

#include <lv2/atom/util.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/state/state.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

namespace
{
// Counted on the watched thread only (another thread may allocate meanwhile),
// or on every thread while `watchingAll` is set.
std::atomic<bool> watchingAll { false };
thread_local bool watching = false;
std::atomic<int> allocations { 0 };
std::atomic<int> locks { 0 };
std::atomic<int> waits { 0 };
std::atomic<int> writes { 0 };

bool watched() noexcept
{
    return watching || watchingAll.load (std::memory_order_relaxed);
}

void countAllocation()
{
    if (watched())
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
    if (watched())
        locks.fetch_add (1, std::memory_order_relaxed);
    using Lock = int (*) (pthread_mutex_t*);
    static const Lock real = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return real (mutex);
}

int pthread_once (pthread_once_t* once, void (*routine) ())
{
    if (watched())
        waits.fetch_add (1, std::memory_order_relaxed);
    using Once = int (*) (pthread_once_t*, void (*) ());
    static const Once real = reinterpret_cast<Once> (dlsym (RTLD_NEXT, "pthread_once"));
    return real (once, routine);
}

ssize_t write (int fd, const void* data, size_t size)
{
    if (watched())
        writes.fetch_add (1, std::memory_order_relaxed);
    using Write = ssize_t (*) (int, const void*, size_t);
    static const Write real = reinterpret_cast<Write> (dlsym (RTLD_NEXT, "write"));
    return real (fd, data, size);
}
}

namespace
{
// Counts on this thread from now until it ends (or `watching` is cleared).
struct Watch
{
    Watch()
    {
        allocations = 0;
        locks = 0;
        waits = 0;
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

TEST (Realtime, TheStandalonesGateTunerAndRecorderNeitherAllocateNorLock)
{
    // The Standalone with its practice tools all working: the gate on, the
    // tuner listening (its thread analysing) and a recording under way (its
    // writer thread writing). The block calls hand samples to both threads
    // and take nothing from them.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    Zanth::VandrelRX12Processor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_NE (processor.practice, nullptr);
    processor.prepareToPlay (48000.0, 512);
    auto& practice = *processor.practice;
    practice.gate.setEnabled (true);
    practice.tuner.setActive (true);
    const auto folder = juce::File::createTempFile ("rx12-realtime");
    std::string error;
    ASSERT_TRUE (practice.recorder.start (folder.getFullPathName().toStdString(), 2, 2, processor.getLatencySamples(), error)) << error;

    juce::AudioBuffer<float> floats (2, 4096);
    juce::AudioBuffer<double> doubles (2, 4096);
    juce::MidiBuffer midi;
    // 4096 is more than prepared for: the recorder notes the loss, still without waiting.
    const int sizes[] = { 512, 1, 64, 0, 333, 4096 };
    for (int round = 0; round < 20; ++round)
        for (int size : sizes)
        {
            juce::AudioBuffer<float> f (floats.getArrayOfWritePointers(), 2, size);
            juce::AudioBuffer<double> d (doubles.getArrayOfWritePointers(), 2, size);
            fill (f, round);
            fill (d, round);
            Watch watch;
            processor.processBlock (f, midi);
            processor.processBlock (d, midi);
            watching = false;
            ASSERT_EQ (allocations.load(), 0) << "block of " << size;
            ASSERT_EQ (locks.load(), 0) << "block of " << size;
            ASSERT_EQ (waits.load(), 0) << "block of " << size;
            ASSERT_EQ (writes.load(), 0) << "block of " << size;
        }
    practice.recorder.stop();
    practice.tuner.setActive (false);
    EXPECT_GT (practice.recorder.secondsRecorded(), 0.0);
    folder.deleteRecursively();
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
    // The LV2 entry's run, stereo and mono, with the panel open: the ports'
    // values reach the engine (a control port changes on every run), bypass
    // fades, freewheel with Ultra when rendering offline (the engine restarts
    // at once), blocks longer than the largest one are split. Nothing
    // allocates, locks, waits or posts a message; the panel handles its
    // messages between runs, as the host's UI thread does.
    juce::ScopedJuceInitialiser_GUI juce;
    Zanth::Lv2::Urids urids;
    LV2_URID_Map map { &urids, Zanth::Lv2::Urids::map };
    const LV2_Feature mapFeature { LV2_URID__map, &map };
    const LV2_Feature* features[] = { &mapFeature, nullptr };
    ignoreXErrors();
    juce::Component window;
    window.setSize (960, 600);
    window.addToDesktop (0);
    window.setVisible (true);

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
        for (int port = 0; port < layout.notify(); ++port)
            descriptor->connect_port (instance, (uint32_t) port, port < 2 * layout.channels ? audio[(size_t) port].data() : &controls[(size_t) port]);
        std::vector<uint8_t> notify (4096, 0);
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (notify.data());
        descriptor->connect_port (instance, (uint32_t) layout.notify(), sequence);
        auto* processor = Zanth::Lv2::processorOf (instance);
        processor->setUltraWhenOffline (true);
        bool settingsChanged = true; // not yet announced
        descriptor->activate (instance);

        const LV2UI_Descriptor* ui = lv2ui_descriptor (0);
        ASSERT_NE (ui, nullptr);
        const LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, instance };
        const LV2_Feature parentFeature { LV2_UI__parent, window.getWindowHandle() };
        const LV2_Feature* uiFeatures[] = { &mapFeature, &instanceFeature, &parentFeature, nullptr };
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle panel = ui->instantiate (ui, descriptor->URI, "", [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {},
                                              nullptr, &widget, uiFeatures);
        ASSERT_NE (panel, nullptr);
        const auto* idle = static_cast<const LV2UI_Idle_Interface*> (ui->extension_data (LV2_UI__idleInterface));
        ASSERT_NE (idle, nullptr);

        int runs = 0;
        for (int round = 0; round < 3; ++round)
            for (const int size : { 512, 1, 64, 8192, 0, 333, 256, 256 })
            {
                for (auto& channel : audio)
                    for (size_t n = 0; n < channel.size(); ++n)
                        channel[n] = (float) (0.5 * std::sin (0.01 * (double) (n + (size_t) round)));
                controls[(size_t) layout.control (0)] = (float) (++runs % 11);   // gain
                controls[(size_t) layout.control (4)] = (float) (round % 2);     // output
                controls[(size_t) layout.enabled()] = size == 333 || size == 1 ? 0.0f : 1.0f;
                controls[(size_t) layout.freewheel()] = round == 2 && size == 64 ? 1.0f : 0.0f;
                // The panel's oversampling menu: a setting no port carries,
                // which the host hears of through the notify port.
                if (size == 64)
                {
                    processor->setOversampling ((round + 1) % 3);
                    settingsChanged = true;
                }
                sequence->atom = { (uint32_t) (notify.size() - sizeof (LV2_Atom)), urids.map (&urids, LV2_ATOM__Sequence) };
                {
                    Watch watch;
                    descriptor->run (instance, (uint32_t) size);
                }
                int notices = 0;
                LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
                    notices += event->body.type == urids.map (&urids, LV2_ATOM__Object)
                               && reinterpret_cast<const LV2_Atom_Object*> (&event->body)->body.otype == urids.map (&urids, LV2_STATE__StateChanged);
                ASSERT_EQ (notices, settingsChanged ? 1 : 0) << "block of " << size;
                settingsChanged = false;
                ASSERT_EQ (allocations.load(), 0) << "block of " << size;
                ASSERT_EQ (locks.load(), 0) << "block of " << size;
                ASSERT_EQ (waits.load(), 0) << "block of " << size;
                ASSERT_EQ (writes.load(), 0) << "block of " << size;
                idle->idle (panel);
            }
        ui->cleanup (panel);
        descriptor->deactivate (instance);
        descriptor->cleanup (instance);
    }
}

TEST (Realtime, AnLv2InstanceWithoutItsPanelPostsNoMessages)
{
    // With no panel open nobody handles the framework's message queue, so
    // whatever the instance posts there stays for as long as the host runs
    // (a pedal board, for weeks). It posts nothing: the queue cannot grow.
    juce::ScopedJuceInitialiser_GUI juce;
    Zanth::Lv2::Urids urids;
    LV2_URID_Map map { &urids, Zanth::Lv2::Urids::map };
    const LV2_Feature mapFeature { LV2_URID__map, &map };
    const LV2_Feature* features[] = { &mapFeature, nullptr };
    const LV2_Descriptor* descriptor = lv2_descriptor (0);
    LV2_Handle instance = descriptor->instantiate (descriptor, 48000.0, "", features);
    ASSERT_NE (instance, nullptr);
    std::vector<float> audio (256, 0.0f);
    std::vector<float> controls (16, 1.0f);
    const Zanth::Lv2::PortLayout layout { 2, (int) Zanth::Lv2::model().controls.size() };
    for (int port = 0; port < layout.notify(); ++port)
        descriptor->connect_port (instance, (uint32_t) port, port < 4 ? audio.data() : &controls[(size_t) port]);
    descriptor->activate (instance);
    descriptor->run (instance, 256);

    // The framework's timer thread posts at least every 300 ms while a timer
    // of the instance is due and its message is not handled.
    watchingAll = true;
    writes = 0;
    for (int i = 0; i < 10; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (150));
        descriptor->run (instance, 256);
    }
    watchingAll = false;
    EXPECT_EQ (writes.load(), 0);
    descriptor->cleanup (instance);
}

TEST (Realtime, TheFirstHighAndUltraAndAStateLoadWhilePlayingNeverWait)
{
    // A process of its own (ctest runs each test alone): the High and Ultra
    // filter designs do not exist yet. They are chosen on another thread, the
    // second by loading a state, while blocks run; the audio thread neither
    // waits for the design being made nor makes it itself, and takes the new
    // choice once it exists.
    juce::ScopedJuceInitialiser_GUI juce;
    std::mutex warmUp;
    warmUp.lock();
    warmUp.unlock();
    juce::MemoryBlock ultraState;
    {
        Zanth::VandrelRX12Processor saved; // never prepared: makes no design
        saved.setOversampling (2);
        saved.parameters.getParameter ("Gain")->setValueNotifyingHost (0.8f);
        saved.getStateInformation (ultraState);
    }
    Zanth::VandrelRX12Processor processor;
    processor.prepareToPlay (48000.0, 256);
    auto& engine = static_cast<Zanth::VandrelRX12Dsp&> (*processor.dsp);
    ASSERT_EQ (engine.getOversamplingFactor(), 4);

    std::atomic<int> stage { 0 }; // 1: High chosen, 2: state loaded
    std::atomic<int> reached { 0 };
    std::thread control ([&]
    {
        while (reached.load() < 1)
            std::this_thread::yield();
        processor.setOversampling (1);
        stage = 1;
        while (reached.load() < 2)
            std::this_thread::yield();
        processor.setStateInformation (ultraState.getData(), (int) ultraState.getSize());
        stage = 2;
    });

    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    int blocks = 0;
    {
        Watch watch;
        for (; blocks < 200000; ++blocks)
        {
            fill (block, blocks);
            processor.processBlock (block, midi);
            const int factor = engine.getOversamplingFactor();
            if (reached.load() == 0)
                reached = 1;
            else if (reached.load() == 1 && stage.load() == 1 && factor == 16)
                reached = 2;
            else if (reached.load() == 2 && stage.load() == 2 && factor == 32)
                break;
        }
    }
    control.join();
    EXPECT_EQ (engine.getOversamplingFactor(), 32) << "after " << blocks << " blocks";
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (locks.load(), 0);
    EXPECT_EQ (waits.load(), 0);
    EXPECT_EQ (writes.load(), 0);
}
