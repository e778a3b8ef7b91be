-- Builds an Ardour 7 session for export-loop.sh, run by ardour7-lua with SESSION_DIR and PLUGIN in the
-- environment: one stereo track holding a region of DC 0.25 (recorded from the dummy backend's DC device, whose
-- 0.5 the region's gain halves), with the product's VST3 at Mix 0.5 and Phase 0.25, or an LV2 plug-in by URI.
local dir = os.getenv ("SESSION_DIR")
local plugin = os.getenv ("PLUGIN") or "Cantrel"

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
backend:set_device_name ("DC -6dBFS (+.5)")
assert (create_session (dir, ARDOUR.LuaAPI.path_get_basename (dir), 48000))

local track = Session:new_audio_track (2, 2, nil, 1, "DC", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true):front ()
for i = 0, 1 do
  local port = track:input ():audio (i)
  if not port:connected () then port:connect ("system:capture_" .. (i + 1)) end
end

track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record (false)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (3000000)
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (1500000)
Session:disable_record (false, false)
track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)

local regions = 0
for region in track:playlist ():region_list ():iter () do
  region:to_audioregion ():set_scale_amplitude (0.5)
  regions = regions + 1
end
assert (regions == 1)

local processor
if plugin == "Cantrel" then
  processor = ARDOUR.LuaAPI.new_plugin (Session, "Cantrel", ARDOUR.PluginType.VST3, "")
else
  processor = ARDOUR.LuaAPI.new_plugin (Session, plugin, ARDOUR.PluginType.LV2, "")
end
assert (not processor:isnil ())
track:add_processor_by_index (processor, 0, nil, true)
if plugin == "Cantrel" then
  ARDOUR.LuaAPI.set_processor_param (processor, 1, 0.5)  -- Mix
  ARDOUR.LuaAPI.set_processor_param (processor, 4, 0.25) -- Phase
end

Session:save_state ("", false, false, false, false, false)
