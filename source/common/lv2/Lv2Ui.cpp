#include "Lv2Ui.h"

#include "Lv2PanelPorts.h"
#include "Lv2Runtime.h"

#include "../processor/BaseProcessor.h"

#include <lv2/instance-access/instance-access.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace juce
{
// The framework's step of its Linux event loop: handles one pending message or
// window-system event and says whether there was one. A plug-in's panel has
// no loop of its own; the host's idle calls drive it through this.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace Zanth::Lv2
{
namespace
{
    // The editor in a window of the host's: the top-level component that is
    // added to the desktop as a child of ui:parent, sized to the editor.
    class Panel : public juce::Component,
                  private juce::ComponentListener
    {
    public:
        Panel (BaseProcessor& p, int channels, LV2UI_Write_Function write, LV2UI_Controller controller,
               const LV2UI_Resize* hostResize, const LV2UI_Touch* touch)
            : processor (p), resize (hostResize),
              ports (p, channels,
                     [write, controller] (uint32_t port, float value) { write (controller, port, sizeof (float), 0, &value); },
                     [touch] (uint32_t port, bool grabbed)
                     {
                         if (touch != nullptr)
                             touch->touch (touch->handle, port, grabbed);
                     })
        {
            setOpaque (true);
            editor.reset (processor.createEditorIfNeeded());
            if (editor != nullptr)
            {
                addAndMakeVisible (*editor);
                editor->addComponentListener (this);
                setSize (editor->getWidth(), editor->getHeight());
            }
        }

        ~Panel() override
        {
            if (editor != nullptr)
            {
                editor->removeComponentListener (this);
                processor.editorBeingDeleted (editor.get());
                editor.reset();
            }
        }

        bool hasEditor() const noexcept { return editor != nullptr; }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

        void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer)
        {
            if (format == 0 && size == sizeof (float) && buffer != nullptr)
                ports.portEvent (port, *static_cast<const float*> (buffer));
        }

    private:
        void componentMovedOrResized (juce::Component& component, bool, bool wasResized) override
        {
            if (! wasResized || &component != editor.get())
                return;
            setSize (editor->getWidth(), editor->getHeight());
            if (resize != nullptr)
                resize->ui_resize (resize->handle, getWidth(), getHeight());
        }

        BaseProcessor& processor;
        const LV2UI_Resize* resize;
        PanelPorts ports;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    // One open panel. The framework lives at least as long; this thread is
    // its message thread from now on.
    struct PanelUi
    {
        Runtime runtime;
        std::unique_ptr<Panel> panel;
    };

    LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                              LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
    {
        auto* instance = featureData (features, LV2_INSTANCE_ACCESS_URI);
        auto* processor = processorOf (instance);
        void* parent = featureData (features, LV2_UI__parent);
        if (processor == nullptr || parent == nullptr || write == nullptr || widget == nullptr || pluginUri == nullptr)
            return nullptr;
        const int channels = std::strcmp (pluginUri, model().monoUri) == 0 ? 1 : 2;

        auto ui = std::make_unique<PanelUi>();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        if (processor->getActiveEditor() != nullptr) // one panel per instance
            return nullptr;
        const auto* resize = static_cast<const LV2UI_Resize*> (featureData (features, LV2_UI__resize));
        ui->panel = std::make_unique<Panel> (*processor, channels, write, controller, resize,
                                             static_cast<const LV2UI_Touch*> (featureData (features, LV2_UI__touch)));
        if (! ui->panel->hasEditor())
            return nullptr;
        ui->panel->addToDesktop (0, parent);
        ui->panel->setVisible (true);
        if (resize != nullptr)
            resize->ui_resize (resize->handle, ui->panel->getWidth(), ui->panel->getHeight());
        // Values of an earlier release's session become the host's port values.
        for (const auto& [port, value] : heldPortValues (instance))
            write (controller, port, sizeof (float), 0, &value);
        *widget = ui->panel->getWindowHandle();
        return ui.release();
    }

    void cleanup (LV2UI_Handle handle)
    {
        auto* ui = static_cast<PanelUi*> (handle);
        ui->panel.reset();
        delete ui;
    }

    void portEvent (LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        static_cast<PanelUi*> (handle)->panel->portEvent (port, size, format, buffer);
    }

    // Handles the framework's pending messages and window events, a bounded
    // number per call so that a stream of them cannot hold the host's thread.
    int idle (LV2UI_Handle)
    {
        const std::lock_guard<std::recursive_mutex> dispatching (Runtime::dispatchLock());
        for (int i = 0; i < 512 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
        return 0;
    }

    const void* extensionData (const char* uri)
    {
        static const LV2UI_Idle_Interface idleInterface { idle };
        return std::strcmp (uri, LV2_UI__idleInterface) == 0 ? &idleInterface : nullptr;
    }
} // namespace

const LV2UI_Descriptor* uiDescriptor()
{
    static const LV2UI_Descriptor descriptor { model().uiUri, instantiate, cleanup, portEvent, extensionData };
    return &descriptor;
}
} // namespace Zanth::Lv2
