#pragma once

#include "../common/gui/BaseEditor.h"

namespace Zanth
{
// The amplifier's front panel: three knobs, three switches, the power lamp
// and the overload lamp over the panel picture.
class VandrelRX12Editor : public BaseEditor
{
public:
    explicit VandrelRX12Editor (BaseProcessor& processor);
    ~VandrelRX12Editor() override;
};
} // namespace Zanth
