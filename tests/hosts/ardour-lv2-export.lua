-- Run by external-hosts.sh with ardour7-lua, in two steps on one session
-- (RX12_SESSION), the step named by RX12_STEP:
--   record: a new session with a stereo track "amp" on the dummy backend and a
--           short take recorded on it, so that Ardour itself writes the region
--           and its two sources; the caller then replaces the take's files
--           with the input to render.
--   export: opens the session, stretches the region over its (replaced)
--           sources with no fades, puts the stereo LV2 on the track and
--           exports the master bus as 32-bit float WAV (no dither, no
--           normalisation, no trimming) offline into RX12_EXPORT_DIR.
--           RX12_MODE "automation": a Gain lane in Play mode, 5 before sample
--           RX12_STEP_AT and 8.6 from it on. RX12_MODE "preset": the plug-in
--           loads the LV2 preset labelled RX12_PRESET before the export.
-- RX12_BLOCK sets the dummy backend's block size; RX12_PREROLL (seconds)
-- Ardour's export pre-roll (silence run offline before the first sample).
-- Prints "automation <value before> <value at> <interpolation> <in Play>",
-- "latency <samples> preroll <s> block <samples>" and, at the end,
-- "exported <path> <samples>".
local step = os.getenv ("RX12_STEP")
local dir = os.getenv ("RX12_SESSION")
AudioEngine:set_backend ("None (Dummy)", "", "")
if os.getenv ("RX12_BLOCK") then
  AudioEngine:set_buffer_size (tonumber (os.getenv ("RX12_BLOCK")))
end
AudioEngine:start ()

if step == "record" then
  local session = create_session (dir, "rx12", 44100)
  assert (session)
  local tracks = session:new_audio_track (2, 2, nil, 1, "amp", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
  tracks:front ():rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
  session:maybe_enable_record (false)
  session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep (300000)
  session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep (300000)
  assert (tracks:front ():playlist ():n_regions () == 1, "no take was recorded")
  session:save_state ("", false, false, false, false, false)
  tracks = nil
  close_session ()
  return
end

assert (step == "export", "RX12_STEP must be record or export")
local session = load_session (dir, "rx12")
assert (session)
local track = session:route_by_name ("amp"):to_track ()
assert (not track:isnil ())

-- The take's region over the whole of its sources, at 0, without the fades
-- Ardour gives a new region.
local region
for r in track:playlist ():region_list ():iter () do region = r:to_audioregion () end
local length = region:source (0):length ():samples ()
region:set_position (Temporal.timepos_t (0))
region:trim_to (Temporal.timepos_t (0), Temporal.timecnt_t (length))
region:set_fade_in_active (false)
region:set_fade_out_active (false)
assert (region:length ():samples () == length, "the region does not cover its sources")
track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)

local proc = ARDOUR.LuaAPI.new_plugin (session, "https://quillfen.com/plugins/vandrel-rx12", ARDOUR.PluginType.LV2, "")
assert (not proc:isnil (), "Ardour could not load the LV2")
assert (track:add_processor_by_index (proc, 0, nil, true) == 0)
local plugin = proc:to_plugininsert ():plugin (0)

local mode = os.getenv ("RX12_MODE")
if mode == "automation" then
  local at = tonumber (os.getenv ("RX12_STEP_AT"))
  local al, cl, pd = ARDOUR.LuaAPI.plugin_automation (proc, 0) -- Gain, the first control
  assert (not al:isnil ())
  cl:clear_list ()
  -- A step: discrete, so that nothing ramps from one point to the next.
  cl:set_interpolation (Evoral.InterpolationStyle.Discrete)
  cl:add (Temporal.timepos_t (0), 5, false, false)
  cl:add (Temporal.timepos_t (at), 8.6, false, false)
  local gain = proc:to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, 4), false) -- port 4
  gain:set_automation_state (ARDOUR.AutoState.Play)
  print ("automation", cl:eval (Temporal.timepos_t (at - 1)), cl:eval (Temporal.timepos_t (at)), cl:interpolation (), gain:automation_state () == ARDOUR.AutoState.Play)
elseif mode == "preset" then
  local preset = plugin:preset_by_label (os.getenv ("RX12_PRESET"))
  assert (preset and plugin:load_preset (preset), "Ardour could not load the preset")
end

if os.getenv ("RX12_PREROLL") then
  ARDOUR.config ():set_export_preroll (tonumber (os.getenv ("RX12_PREROLL")))
end
print ("latency", proc:to_plugininsert ():signal_latency (), "preroll", ARDOUR.config ():get_export_preroll (), "block", session:get_block_size ())

-- A preset of Ardour's own for the export: its "BWAV 32float Export" format
-- (float samples, no dither, no normalisation, no silence trimmed or added).
local presets = ARDOUR.user_config_directory (-1) .. "/export"
os.execute ("mkdir -p '" .. presets .. "'")
local f = assert (io.open (presets .. "/rx12-float.preset", "w"))
f:write ([[<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="5d0c6b52-7a43-4f0e-9a51-4e2c36f0b1aa" name="rx12 float">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="0" path="/tmp"/>
    <Field name="label" enabled="0"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="1"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
]])
f:close ()

local export = session:simple_export ()
assert (export:set_preset ("5d0c6b52-7a43-4f0e-9a51-4e2c36f0b1aa"), "Ardour did not find the export preset")
export:set_folder (os.getenv ("RX12_EXPORT_DIR"))
export:set_name ("rx12-" .. mode)
export:set_range (0, length)
assert (export:run_export (), "the export failed")
print ("exported", os.getenv ("RX12_EXPORT_DIR") .. "/rx12-" .. mode .. ".wav", length)
-- What was exported, as a snapshot of its own: the session itself stays as
-- recorded, so the step can run again.
session:save_state ("exported", false, false, false, false, false)
proc = nil
plugin = nil
region = nil
track = nil
close_session ()
