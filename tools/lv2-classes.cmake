# Post-build step for the LV2 bundle: JUCE writes the plug-in as a plain
# lv2:Plugin; hosts sort it under amplifiers and distortion with these classes.
#   cmake -DTTL=<bundle>/dsp.ttl -P tools/lv2-classes.cmake
file(READ "${TTL}" text)
string(REPLACE "\ta lv2:Plugin ;" "\ta lv2:Plugin, lv2:DistortionPlugin, lv2:SimulatorPlugin ;" text "${text}")
file(WRITE "${TTL}" "${text}")
