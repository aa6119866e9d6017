// A kill in the middle of a plugin's content install: the replacing write it cut short leaves a
// temporary file deep in the plugin's Content tree. The next process start must remove it, and
// no launch may redirect it or carry a line for it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "reliability_support.hpp"

namespace {

using namespace q2rel;

const char* const kGuid = "Reliab-Installer";

// Installs its content on every load and never finishes: the parent kills it mid-write.
const std::string kInstalling = R"(
local dir = tostring(rom.paths.plugins_data) .. "/Reliab-Installer/Content/Maps"
rom.path.create_directory(dir)
local started = io.open(dir .. "/started.txt", "w")
started:write("installing")
started:close()
local big = string.rep("map text ", 400000)
while true do
  local f = io.open(dir .. "/QV1_Ruins02.map_text", "w")
  f:write(big)
  f:close()
end
)";

// The same plugin once its install is done: it only patches, so every launch bakes and persists.
const std::string kInstalled = R"(
rom.data.on_sjson_read_as_string(function(_, text)
  return text .. "\n// installed\n"
end, rom.paths.Content .. "/Game/Units/Enemies.sjson")
)";

std::vector<std::string> temporaries_below(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 1 && name[0] == '.' && name.find(".tmp.") != std::string::npos) {
      out.push_back(e.path().string());
    }
  }
  return out;
}

// Forks a launch of the installing plugin and kills it at a random moment of its writes.
void kill_one_install(const Tree& tree, std::mt19937& rng) {
  // The first whole map file says the install loop runs; a kill after it lands in a later write.
  const std::string started =
      tree.mods + "/plugins_data/" + kGuid + "/Content/Maps/QV1_Ruins02.map_text";
  fs::remove(started);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    q2host::run_host(quiet_options(tree.mods, tree.content));
    ::_exit(0);
  }
  for (int i = 0; i < 20000 && !fs::exists(started); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(
      std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(rng)));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the installing launch ended by itself: " << status;
}

TEST(InstallKill, ATemporaryLeftInAPluginTreeIsSweptAndNeverRedirected) {
  Tree tree;
  tree.add_plugin(kGuid, kInstalling);
  const std::string plugin_data = tree.mods + "/plugins_data/" + kGuid;
  std::mt19937 rng(26);
  std::vector<std::string> left;
  for (int trial = 0; trial < 40 && left.empty(); ++trial) {
    kill_one_install(tree, rng);
    if (::testing::Test::HasFatalFailure()) return;
    left = temporaries_below(plugin_data);
  }
  ASSERT_FALSE(left.empty()) << "no kill landed inside a write in 40 trials";

  write_file(tree.mods + "/plugins/" + kGuid + "/main.lua", kInstalled);
  for (int launch = 0; launch < 2; ++launch) {
    SCOPED_TRACE("launch " + std::to_string(launch + 1) + " after the kill");
    q2host::HostOptions options = quiet_options(tree.mods, tree.content);
    options.frames = 10;
    const q2host::RunReport report = q2host::run_host(options);
    expect_healthy(report, 10);
    EXPECT_TRUE(temporaries_below(tree.mods).empty()) << joined(report.lines);
    const std::string list = Tree::read(tree.mods + "/plugins_data/_sjson_cache/redirects.txt");
    EXPECT_NE(list.find("/Content/Maps/started.txt"), std::string::npos) << list;
    EXPECT_EQ(list.find(".tmp."), std::string::npos) << list;
  }
}

}  // namespace
