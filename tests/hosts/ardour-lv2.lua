-- Run by external-hosts.sh with ardour7-lua: the stereo LV2 on a track of a
-- new session on Ardour's dummy backend. Prints the descriptor of each of the
-- six controls once ("desc <label> <lower> <upper> <default> [toggled]
-- [enumeration]"), then the value the plug-in's port holds for each
-- ("ctl <when> <label> <value>", followed by " - control <value>" if Ardour's
-- control shows another) at start, after each factory preset
-- ("preset:<label>", spaces as "_") and after 7.3 is written to Gain ("set");
-- then saves the session.
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start ()
local session = create_session (os.getenv ("RX12_SESSION"), "rx12", 44100)
assert (session)
local tracks = session:new_audio_track (2, 2, nil, 1, "amp", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local proc = ARDOUR.LuaAPI.new_plugin (session, "https://quillfen.com/plugins/vandrel-rx12", ARDOUR.PluginType.LV2, "")
assert (not proc:isnil (), "Ardour could not load the LV2")
assert (tracks:front ():add_processor_by_index (proc, 0, nil, true) == 0)
local insert = proc:to_plugininsert ()
local plugin = insert:plugin (0)

-- The six controls by port index (Ardour numbers an LV2's parameters by port).
local wanted = { Gain = true, Tone = true, Volume = true, Power = true, Output = true, Cabinet = true }
local ports, nth = {}, {}
local n = 0
for i = 0, plugin:parameter_count () - 1 do
  if plugin:parameter_is_input (i) and plugin:parameter_is_control (i) then
    if wanted[plugin:parameter_label (i)] then
      ports[#ports + 1] = i
      nth[i] = n
    end
    n = n + 1
  end
end
assert (#ports == 6, "expected six controls, found " .. #ports)

for _, i in ipairs (ports) do
  local _, t = plugin:get_parameter_descriptor (i, ARDOUR.ParameterDescriptor ())
  local pd = t[2]
  print (string.format ("desc %s %g %g %g%s%s", plugin:parameter_label (i), pd.lower, pd.upper, pd.normal,
                        pd.toggled and " toggled" or "", pd.enumeration and " enumeration" or ""))
end

-- Both what the plug-in instance holds (the value Ardour hands to the port)
-- and what Ardour's control shows; a line per control, "-" if they differ.
local function controls (when)
  ARDOUR.LuaAPI.usleep (200000) -- some process cycles
  for _, i in ipairs (ports) do
    local ac = insert:to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, i), false)
    local port = ARDOUR.LuaAPI.get_processor_param (proc, nth[i], true)
    local shown = ac:get_value ()
    print (string.format ("ctl %s %s %g%s", when, plugin:parameter_label (i), port, math.abs (port - shown) < 1e-6 and "" or (" - control " .. shown)))
  end
end

controls ("start")
for _, label in ipairs ({ "Default", "Clean", "Crunch", "Brit High", "Lead" }) do
  local preset = plugin:preset_by_label (label)
  assert (preset and plugin:load_preset (preset), "Ardour could not load the preset " .. label)
  controls ("preset:" .. label:gsub (" ", "_"))
end
local gain = insert:to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, ports[1]), false)
gain:set_value (7.3, PBD.GroupControlDisposition.NoGroup)
controls ("set")
session:save_state ("", false, false, false, false, false)
proc = nil
plugin = nil
insert = nil
close_session ()
