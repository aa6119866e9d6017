-- Entry-point names of the published plugin libraries that the loader calls or stands in for.
-- Deployment configuration: a different pinned release of a library changes names here only.
return {
  -- The SJSON library (pinned row of kind "sjson").
  sjson = {
    -- Folder of a plugin's data directory where it writes the SJSON files it generates.
    folder = "Brennic-SJSON",
    -- The eight entry points that the inert substitute offers, by role.
    entry_points = {
      array_test = "is_array", -- (value) -> boolean
      order_join = "merge_order", -- (first, second) -> second, or first when second is absent
      hook = "hook", -- (content_path, fn) registers fn(data) -> data for that file
      decode_file = "decode_file", -- (path) -> table
      encode_file = "encode_file", -- (path, data) -> true
      decode = "decode", -- (text) -> table [, _, message]
      to_object = "to_object", -- (value) -> value
      game_path = "game_path", -- (relative) -> content root .. "/Game/" .. relative
    },
    -- The string encoder, used by the fidelity report; not part of the substitute.
    string_encoder = "encode", -- (data) -> text
  },

  -- The mod-utility library: its global in the host globals and the tables and entry points the
  -- self-test and the chain report reach through it.
  modutil = {
    global = "ModKit",
    mod_table = "Mod", -- ModKit.Mod
    register = "Register", -- ModKit.Mod.Register(name) -> mod object
    path_table = "Path", -- ModKit.Path
    path_wrap = "Wrap", -- ModKit.Path.Wrap(global_path, wrapper(base, ...), mod)
    once_loaded = "once_loaded", -- field of its registry entry, read by the chain report
    -- Its two registry tables, GUID -> the plugin's mod table and GUID -> its data table.
    mods = "Mods", -- ModKit.Mods
    mod_data = "ModData", -- ModKit.ModData
  },

  -- The environment library's exports, read from its registry entry by the chain report.
  env = {
    auto_import = "auto_import",
    import = "import",
  },

  -- The reward API plugin's boon registration, named in the duo probe's nothing-registered line.
  reward_api = { boon_registration = "RewardApi.RegisterBoon" },

  -- The duo-reward plugins (pinned kinds duo_rewards, then duo_rewards_extra): the suffixes that,
  -- put straight after a plugin's GUID, name its icon package and its rarity-frame package.
  duo_rewards = { icon_suffix = "Icons", frame_suffix = "Frames" },

  -- The favour plugin: the bare prefix of its traits; with a hyphen after it, the prefix under
  -- which the incantation plugin keys its world upgrades.
  favours = { trait_prefix = "Favour" },

  -- The card plugin: the prefix of its traits; its card-art package; its two pricing tables
  -- (files), and the test card (first in both) whose cost names the prequel resource in one and
  -- the base resource in the other.
  cards = {
    trait_prefix = "Flip",
    art_package = "Tamsin-CardsArt",
    test_card = "FlipFirstLight",
    prequel_resource = "QV1_Ember",
    base_resource = "Gemstones",
    prequel_pricing = "pricing_quorvale.lua",
    prequel_resources_note = "(prequel resources: QV1_Ember)",
    base_pricing = "pricing_base.lua",
  },
}
