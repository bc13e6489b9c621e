#pragma once

namespace Zanth::ProductInfo
{
// One set of product constants for the processor, the editor, the menu and the
// tools. The build files carry the same name and version for the plug-in
// wrappers; a test keeps the two in step.
inline constexpr const char* pluginName = "Vandrel RX-12";
inline constexpr const char* version = "3.0.0";
inline constexpr const char* buildNumber = "336";
inline constexpr const char* makerName = "Quillfen";
inline constexpr const char* makerSite = "https://quillfen.com";
} // namespace Zanth::ProductInfo
