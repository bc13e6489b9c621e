/*
 * Listens to the processor's parameters for its whole lifetime and collects, one bit per index,
 * the discrete ones whose sent value differs from the value they hold. The next block start
 * reports the held values and requests a host re-read.
 */
#include "Vst3HostSync.h"

namespace Zanth
{
Vst3HostSync::Vst3HostSync (juce::AudioProcessor& p) : processor (p)
{
    for (auto* parameter : processor.getParameters())
        parameter->addListener (this);
}

Vst3HostSync::~Vst3HostSync()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
}

void Vst3HostSync::parameterValueChanged (int parameterIndex, float sent)
{
    const auto* parameter = processor.getParameters()[parameterIndex];
    // The report from blockStarting sends the held value itself, so it sets no new mark.
    if (parameter->isDiscrete() && parameter->getValue() != sent && parameterIndex >= 0 && parameterIndex < 32)
        marked.fetch_or (std::uint32_t { 1 } << parameterIndex, std::memory_order_acq_rel);
}

void Vst3HostSync::blockStarting() noexcept
{
    // Reading and clearing in one step leaves a mark set meanwhile for the next block.
    const std::uint32_t marks = marked.exchange (0, std::memory_order_acq_rel);
    if (marks != 0)
    {
        const auto& parameters = processor.getParameters();
        for (int index = 0; index < 32 && index < parameters.size(); ++index)
            if ((marks & (std::uint32_t { 1 } << index)) != 0)
                parameters[index]->sendValueChangedMessageToListeners (parameters[index]->getValue());
        // Automation that keeps sending the same value between the steps asks
        // for one re-read, not one per block.
        if ((marks & ~reportedLastBlock) != 0)
            notice.request();
    }
    reportedLastBlock = marks;
}
} // namespace Zanth
