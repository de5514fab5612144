#include <gtest/gtest.h>

#include <string>

#include "support/shell_command.h"

namespace vorlan::context {
namespace {

// The launcher's script through its state table, in Node (launcher_harness.js): connecting,
// handed over, offline after a failure or the time-out, try again, open the copy, refused, and no
// bridge at all.
TEST(Launcher, ScriptFollowsItsStateTable) {
  const std::string command =
      "node " LAUNCHER_HARNESS " " + std::string(VORLAN_FRONTEND_DIR) + "/index.html 2>&1";
  const auto [status, output] = testing_support::run_shell_command(command);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output,
            "ok connecting at load names its server\n"
            "ok a server that answers, even with an error status, replaces the page\n"
            "ok a server that refuses the connection shows the offline panel with its host and "
            "port\n"
            "ok a server that does not answer is given up after 8000 ms\n"
            "ok try again checks again without asking for the server URL\n"
            "ok open the copy on this device goes to the server unchecked\n"
            "ok a refused address shows the shell message alone\n"
            "ok a page outside the shell says so\n");
}

}  // namespace
}  // namespace vorlan::context
