-- The host's names for every role the runtime touches. This is deployment configuration: the
-- values below are the stand-in host's; a device build ships the real host's names here.
-- Roles are looked up by key; no role's concrete name appears anywhere else in mods/.
return {
  -- Script file names, as the host's script loader names them in import events.
  scripts = {
    main = "Main.lua", -- host main script: defines the frame function
    room = "RoomLogic.lua", -- host room script: defines the map-state initialiser half-way
  },

  -- Host globals by role.
  globals = {
    frame = "OnHostFrame", -- frame function, resolved once by the host and cached
    map_state_init = "SetupMapState", -- map-state initialiser
    debug_print = "DebugPrint", -- debug print; also reports dead script threads
    eligibility = "IsGameStateEligible", -- game-state eligibility test
    run_state = "CurrentRun", -- run state; its current room is run_state[room_field][name_field]
    any_load = "OnAnyLoad", -- any-load registrar
  },

  -- Fields of host records by role.
  fields = {
    current_room = "CurrentRoom",
    room_name = "Name",
  },
}
