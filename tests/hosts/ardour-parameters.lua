-- Run by external-hosts.sh with ardour7-lua: loads the VST3 into a new session
-- on Ardour's dummy backend and prints the binary it loads, its name, maker and
-- control parameters (label, lower, upper, default).
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start ()
local session = create_session (os.getenv ("RX12_SESSION"), "rx12", 44100)
assert (session)
-- Which copy Ardour uses (the scanned one; an installed package's is not).
local info = ARDOUR.LuaAPI.new_plugin_info ("Vandrel RX-12", ARDOUR.PluginType.VST3)
assert (not info:isnil (), "Ardour does not know the VST3")
print ("path", info.path)
local proc = ARDOUR.LuaAPI.new_plugin (session, "Vandrel RX-12", ARDOUR.PluginType.VST3, "")
assert (not proc:isnil (), "Ardour could not load the VST3")
local plugin = proc:to_plugininsert ():plugin (0)
print ("plugin", plugin:name (), plugin:maker ())
for i = 0, plugin:parameter_count () - 1 do
  if plugin:parameter_is_input (i) and plugin:parameter_is_control (i) then
    local _, t = plugin:get_parameter_descriptor (i, ARDOUR.ParameterDescriptor ())
    local pd = t[2]
    print (string.format ("param %s %g %g %g", plugin:parameter_label (i), pd.lower, pd.upper, pd.normal))
  end
end
proc = nil
plugin = nil
close_session ()
