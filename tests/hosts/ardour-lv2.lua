-- Run by external-hosts.sh with ardour7-lua: the LV2 on a track of a new
-- session on Ardour's dummy backend. Prints each property control as
-- "prop <when> <name> <lower> <upper> <default> <value>" at start, after the
-- "Crunch" preset, and after a value is written to Gain; then saves the session.
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start ()
local session = create_session (os.getenv ("RX12_SESSION"), "rx12", 44100)
assert (session)
local tracks = session:new_audio_track (2, 2, nil, 1, "amp", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local proc = ARDOUR.LuaAPI.new_plugin (session, "https://quillfen.com/plugins/vandrel-rx12", ARDOUR.PluginType.LV2, "")
assert (not proc:isnil (), "Ardour could not load the LV2")
assert (tracks:front ():add_processor_by_index (proc, 0, nil, true) == 0)
local auto = proc:to_automatable ()
-- Ardour 7's Lua names PluginAutomation (7) but not the property type that follows it.
local property = ARDOUR.AutomationType.PluginAutomation + 1

local function controls (when)
  ARDOUR.LuaAPI.usleep (300000) -- some process cycles
  for p in auto:all_automatable_params ():iter () do
    if p:type () == property then
      local ac = auto:automation_control (p, false)
      local d = ac:desc ()
      print (string.format ("prop %s %s %g %g %g %g", when, ac:name ():match ("[^:]+$"), d.lower, d.upper, d.normal, ac:get_value ()))
    end
  end
end

controls ("start")
local plugin = proc:to_plugininsert ():plugin (0)
assert (plugin:load_preset (plugin:preset_by_label ("Crunch")), "Ardour could not load the preset")
controls ("preset")
for p in auto:all_automatable_params ():iter () do
  local ac = auto:automation_control (p, false)
  if p:type () == property and ac:name ():match (":Gain$") then
    ac:set_value (0.7, PBD.GroupControlDisposition.NoGroup)
  end
end
controls ("set")
session:save_state ("", false, false, false, false, false)
close_session ()
