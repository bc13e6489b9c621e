#pragma once

#include <lv2/urid/urid.h>

#include <map>
#include <string>
#include <vector>

// The URID map and unmap an offline LV2 host hands its plug-ins: numbers from
// 1 in the order URIs are first seen.
namespace Zanth::Lv2
{
struct Urids
{
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;

    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& self = *static_cast<Urids*> (handle);
        auto [it, added] = self.ids.emplace (uri, (LV2_URID) self.uris.size() + 1);
        if (added)
            self.uris.emplace_back (uri);
        return it->second;
    }
    static const char* unmap (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        auto& self = *static_cast<Urids*> (handle);
        return urid >= 1 && urid <= self.uris.size() ? self.uris[urid - 1].c_str() : nullptr;
    }
};
} // namespace Zanth::Lv2
