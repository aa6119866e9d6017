-- The pinned plugin set: one known release of each published plugin, in a load order sorted by
-- hand from their declared dependencies. Deployment configuration: there is no resolver, so any
-- change here must keep the seven base rows first in this order and every optional row after
-- all of the rows it depends on.
return {
  -- Not a plugin: the companion's switch in the enabled-set file. Known, never loaded.
  companion_guid = "Tallisk-DualScreen",

  rows = {
    -- Base rows: never filtered, never listed in the enabled-set file.
    { kind = "env", guid = "Marlow-EnvKit", version = "1.2.0" },
    { kind = "env_alias", guid = "Marlow-EnvKitAlias", version = "1.2.0" },
    { kind = "config", guid = "Marlow-Settings", version = "2.1.1" },
    { kind = "sjson", guid = "Brennic-SJSON", version = "1.0.1" },
    { kind = "import_events", guid = "Marlow-ImportEvents", version = "1.0.2" },
    { kind = "modfile", guid = "Sable-ModfileReader", version = "1.1.0" },
    { kind = "modutil", guid = "Sable-ModKit", version = "4.0.1" },

    -- Optional rows, each after its dependencies.
    { kind = "reward_api", guid = "Pellam-RewardApi", version = "2.1.0", optional = true },
    { kind = "keepsake_ext", guid = "Pellam-KeepsakeExtender", version = "1.3.0", optional = true },
    -- needs the reward API and the keepsake extender
    { kind = "keepsake_port", guid = "Ivesta-KeepsakePort", version = "1.0.4", optional = true },
    { kind = "cosmetics", guid = "Dunmore-Cosmetics", version = "1.5.2", optional = true },
    -- later releases need a music-maker plugin that this set does not hold
    { kind = "soundtrack", guid = "Larkin-Soundtrack", version = "1.4.6", optional = true },
    -- reads the cosmetics plugin's registry entry while its entry chunk runs
    { kind = "prequel", guid = "Orrin-Yorvath", version = "1.2.3", optional = true },
    { kind = "duo_rewards", guid = "Pellam-DuoRewards", version = "1.1.0", optional = true },
    {
      kind = "duo_rewards_extra",
      guid = "Ivesta-DuoRewardsExtra",
      version = "1.0.2",
      optional = true,
    },
    { kind = "incantations", guid = "Wrenna-Incantations", version = "1.0.1", optional = true },
    { kind = "favours", guid = "Wrenna-Favours", version = "1.2.0", optional = true },
    -- after the prequel-content plugin, so it picks the pricing table that knows the prequel
    { kind = "cards", guid = "Tamsin-Cards", version = "2.0.0", optional = true },
  },
}
