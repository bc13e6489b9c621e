# Post-build step for the LV2 bundle's Turtle, which JUCE writes as a plain
# lv2:Plugin:
# - hosts sort it under amplifiers and distortion with these classes;
# - LV2 versions have only a minor and a micro number, and an even minor number
#   marks a release. JUCE writes the last two parts of our version (0 and 0 for
#   3.0.0); we write minor = 2 * (100 * major + minor) and micro = patch, so
#   3.0.0 is 600.0 and every later release compares greater;
# - JUCE writes an empty foaf:mbox when the maker gives no mail address.
#   cmake -DTTL=<bundle>/dsp.ttl -DVERSION=<major.minor.patch> -P tools/lv2-classes.cmake
file(READ "${TTL}" text)
string(REPLACE "\ta lv2:Plugin ;" "\ta lv2:Plugin, lv2:DistortionPlugin, lv2:SimulatorPlugin ;" text "${text}")

if(NOT VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "VERSION must be major.minor.patch, not '${VERSION}'")
endif()
math(EXPR lv2_minor "2 * (100 * ${CMAKE_MATCH_1} + ${CMAKE_MATCH_2})")
set(lv2_micro "${CMAKE_MATCH_3}")
string(REGEX REPLACE "\tlv2:minorVersion [0-9]+ ;" "\tlv2:minorVersion ${lv2_minor} ;" text "${text}")
string(REGEX REPLACE "\tlv2:microVersion [0-9]+ ;" "\tlv2:microVersion ${lv2_micro} ;" text "${text}")
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" text "${text}")
file(WRITE "${TTL}" "${text}")
