/*
 * Checks the folders, client configuration, sensors helper path and logger that a start sets up,
 * for both release and development runs. Temporary folders and scoped environment variables stand
 * in for the user's own, so the results do not depend on the machine's settings. The configuration
 * tests use made-up paths and only compare text, while the folder and logger tests work on real
 * files. The logger is shared by the whole process, so its tests have a fixture that puts it back.
 */
#include "apps/companion/src/shell/app_dirs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "apps/companion/src/shell/app_logger.h"
#include "apps/companion/src/shell/core_config.h"
#include "apps/companion/src/shell/install_layout.h"
#include "core/log-file/src/log.h"
#include "core/log-file/src/log_file.h"
#include "platform/testing/child_process.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/text_files.h"

namespace brivane_companion {
namespace {

namespace fs = std::filesystem;
using brivane_platform::testing::ScopedEnv;
using brivane_platform::testing::TempDir;

// Both runs get the same parent folder, which shows that the name alone keeps their data apart.
TEST(AppDirsTest, NamesAndMakesTheFoldersOfEachKindOfRun) {
  TempDir home;
  const auto data_home = home / "share";
  auto development = app_dirs_for(false, data_home);
  ASSERT_TRUE(development) << development.error();
  EXPECT_EQ(development->app_name, "BRIVANE Companion Dev");
  EXPECT_EQ(development->data_dir, data_home / "BRIVANE Companion Dev");
  EXPECT_EQ(development->log_file, data_home / "BRIVANE Companion Dev" / "logs" / "companion.log");
  EXPECT_FALSE(development->is_release);
  EXPECT_TRUE(fs::is_directory(development->data_dir / "logs"));
  // The data folder holds the state and the socket: only its owner may enter.
  EXPECT_EQ(fs::status(development->data_dir).permissions(), fs::perms::owner_all);

  auto release = app_dirs_for(true, data_home);
  ASSERT_TRUE(release);
  EXPECT_EQ(release->app_name, "BRIVANE Companion");
  EXPECT_EQ(release->data_dir, data_home / "BRIVANE Companion");
  EXPECT_TRUE(release->is_release);
}

TEST(AppDirsTest, FailsWithoutADataFolderOrWhenItCannotBeMade) {
  EXPECT_EQ(app_dirs_for(false, std::nullopt).error(), "this user has no data directory");
  TempDir home;
  // A regular file stands where the parent folder should be, so making a folder below it fails
  // with the system's error 20. This holds for any user, whereas a test by missing permissions
  // would pass for root.
  brivane_platform::testing::write_text_file(home / "share", "a file, not a folder");
  EXPECT_EQ(app_dirs_for(false, home / "share").error(),
            "the app's data or log directory cannot be made: Not a directory (os error 20)");
}

// The test program itself lies outside an install layout, which is what makes this a development
// run.
TEST(AppDirsTest, ABuildTreeIsADevelopmentRunInXdgDataHome) {
  TempDir home;
  ScopedEnv data("XDG_DATA_HOME", (home / "data").string());
  auto dirs = app_dirs();
  ASSERT_TRUE(dirs);
  EXPECT_FALSE(dirs->is_release);
  EXPECT_EQ(dirs->data_dir, home / "data" / "BRIVANE Companion Dev");
}

// Builds the layout piece by piece and asks after each one: the versioned folder alone is not
// enough, nor is it with the "current" link; the manifest completes it.
TEST(InstallLayoutTest, AProgramInAVersionedFolderOfAnInstallRootIsARelease) {
  TempDir root;
  const auto program = root / "0.1.2" / "brivane_companion";
  brivane_platform::testing::write_text_file(program, "");
  EXPECT_FALSE(runs_from_install_layout(program));
  // The link's target is relative, so it resolves inside the install root wherever the temporary
  // folder lies.
  fs::create_directory_symlink("0.1.2", root / "current");
  EXPECT_FALSE(runs_from_install_layout(program));  // no manifest yet
  brivane_platform::testing::write_text_file(root / "manifest.json", "{}");
  EXPECT_TRUE(runs_from_install_layout(program));
  // Even with a complete layout, a program directly in the root is not in a version's folder, and
  // the running test program is not in this root at all.
  EXPECT_FALSE(runs_from_install_layout(root / "brivane_companion"));
  EXPECT_FALSE(runs_from_install_layout(brivane_platform::testing::this_program()));
}

// Fills the struct without making folders, so a test can use paths such as "/data" that need not
// exist.
AppDirs dirs_at(const fs::path& data_dir, bool is_release) {
  return {data_dir, data_dir / "logs" / "companion.log", is_release ? "BRIVANE Companion" : "BRIVANE Companion Dev",
          is_release};
}

TEST(CoreConfigTest, FillsTheClientsConfigurationForAnEnvironment) {
  // LANGUAGE goes before LC_ALL, so it has to be out of the way for "en_GB.UTF-8" to become
  // "en-GB".
  ScopedEnv language("LANGUAGE", std::nullopt);
  ScopedEnv all("LC_ALL", "en_GB.UTF-8");
  const brivane_core::client::Services sandbox{"https://api.sandbox.example", "https://app.sandbox.example",
                                               "https://auth.sandbox.example", "https://store.sandbox.example",
                                               "https://companion.sandbox.example"};
  auto config = core_config(dirs_at("/data/BRIVANE Companion Dev", false), sandbox);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->mothership_url, "https://api.sandbox.example");
  EXPECT_EQ(config->app_server_url, "https://app.sandbox.example");
  EXPECT_EQ(config->auth_hub_url, "https://auth.sandbox.example");
  EXPECT_EQ(config->store_url, "https://store.sandbox.example");
  EXPECT_EQ(config->companion_url, "https://companion.sandbox.example");
  // The Mothership's host is part of both the state folder and the secure store's service name, so
  // two environments used by one run keep separate state and secrets.
  EXPECT_EQ(config->state_directory, "/data/BRIVANE Companion Dev/api.sandbox.example");
  EXPECT_EQ(config->secure_store_service, "com.brivane.companion.dev.api.sandbox.example");
  EXPECT_EQ(config->user_agent, brivane_core::client::companion_user_agent("0.1.2"));
  EXPECT_TRUE(config->user_agent.starts_with("BRIVANE/0.1.2 (Companion; linux; ")) << config->user_agent;
  EXPECT_EQ(config->client_name, "BRIVANE Companion");
  EXPECT_EQ(config->device_info, "Companion \u00b7 Linux " + std::string(brivane_core::client::build_architecture()));
  EXPECT_EQ(config->current_account_key, "current_account");
  EXPECT_EQ(config->mqtt_client_id_prefix, "companion");
  EXPECT_EQ(config->host_locale, "en-GB");
  EXPECT_EQ(config->sign_in_client_id, "companion");
  EXPECT_TRUE(brivane_core::client::check_client_config(*config));

  // The same services under a release run drop the "dev" part of the service name, so the two
  // kinds of run do not read each other's secrets.
  auto release = core_config(dirs_at("/data/BRIVANE Companion", true), sandbox);
  EXPECT_EQ(release->secure_store_service, "com.brivane.companion.api.sandbox.example");
}

// The last address is left empty on purpose: it is passed through as it is and does not make the
// configuration fail.
TEST(CoreConfigTest, AProdEnvironmentHasNoCompanionAddress) {
  auto config = core_config(dirs_at("/data", true), {"https://api.example", "https://a", "https://h", "https://s", {}});
  ASSERT_TRUE(config);
  EXPECT_EQ(config->companion_url, "");
  EXPECT_EQ(config->state_directory, "/data/api.example");
}

// The byte 0xff occurs in no valid UTF-8 text, so the second folder can be a Linux path but not a
// string of the configuration.
TEST(CoreConfigTest, RefusesAPlainMothershipAndAFolderThatIsNotUtf8) {
  EXPECT_EQ(
      core_config(dirs_at("/data", false), {"http://api.example", "https://a", "https://h", "https://s", {}}).error(),
      "the Mothership's address http://api.example is not https");
  EXPECT_EQ(
      core_config(dirs_at("/data/\xff", false), {"https://api.example", "https://a", "https://h", "https://s", {}})
          .error(),
      "the app's data directory is not UTF-8");
}

// The encoding and the modifier are cut off and the underscore becomes a hyphen, so
// "fr_CA.UTF-8@euro" gives "fr-CA". The variables are asked in the order LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG.
TEST(CoreConfigTest, TheLocaleSettingsGiveTheLanguageElseEnUs) {
  struct Case {
    std::optional<std::string> language, all, messages, lang;
    std::string locale;
  };
  // "C" and "POSIX" name no language and give "en-US". In the last case the empty LANGUAGE is
  // passed over, and "POSIX" in LC_ALL still hides the "fr_FR" of LANG. In the one before it
  // LANGUAGE wins over "C", and only the first entry of its list counts.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "en-US"},
      {std::nullopt, std::nullopt, std::nullopt, "C.UTF-8", "en-US"},
      {std::nullopt, std::nullopt, std::nullopt, "fr_CA.UTF-8@euro", "fr-CA"},
      {std::nullopt, std::nullopt, "de_AT", "fr_CA.UTF-8", "de-AT"},
      {"pt_BR:en", "C", std::nullopt, std::nullopt, "pt-BR"},
      {"", "POSIX", std::nullopt, "fr_FR", "en-US"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // All four are set or removed in each case, so that neither the machine's own locale nor the
    // case before it has a say.
    ScopedEnv language("LANGUAGE", c.language), all("LC_ALL", c.all), messages("LC_MESSAGES", c.messages),
        lang("LANG", c.lang);
    EXPECT_EQ(core_config(dirs_at("/d", false), {"https://m", "https://a", "https://h", "https://s", {}})->host_locale,
              c.locale);
  }
}

// Each block holds its own ScopedEnv, so one value of the variable is gone before the next is set.
TEST(SensorsHelperPathTest, DevelopmentRunsTakeTheVariableReleaseRunsTheFolderBesideTheProgram) {
  const auto beside =
      (brivane_platform::testing::this_program().parent_path() / "sensors" / "brivane-sensors").string();
  {
    ScopedEnv helper("BRIVANE_SENSORS_HELPER", std::nullopt);
    EXPECT_EQ(sensors_helper_path(dirs_at("/d", false)), beside);
    EXPECT_EQ(sensors_helper_path(dirs_at("/d", true)), beside);
  }
  {
    ScopedEnv helper("BRIVANE_SENSORS_HELPER", "/opt/test/brivane-sensors");
    EXPECT_EQ(sensors_helper_path(dirs_at("/d", false)), "/opt/test/brivane-sensors");
    // A release run keeps to the helper beside the program even while the variable names another
    // one.
    EXPECT_EQ(sensors_helper_path(dirs_at("/d", true)), beside);
  }
  {
    // A relative value is taken from the current folder and comes back as an absolute path.
    ScopedEnv helper("BRIVANE_SENSORS_HELPER", "build/brivane-sensors");
    EXPECT_EQ(sensors_helper_path(dirs_at("/d", false)), (fs::current_path() / "build/brivane-sensors").string());
  }
  {
    // An empty value is not the same as an unset one: it gives an error instead of the helper
    // beside the program.
    ScopedEnv helper("BRIVANE_SENSORS_HELPER", "");
    EXPECT_EQ(sensors_helper_path(dirs_at("/d", false)).error(),
              "the sensors helper cannot be found: No such file or directory (os error 2)");
  }
  ScopedEnv helper("BRIVANE_SENSORS_HELPER", "/opt/\xfe/brivane-sensors");
  EXPECT_EQ(sensors_helper_path(dirs_at("/d", false)).error(), "the sensors helper's path is not UTF-8");
}

class LoggerTest : public ::testing::Test {
 protected:
  // Logger and maximum level belong to the process. Without this reset the next test's
  // install_logger would find a logger in place and change nothing.
  void TearDown() override {
    brivane_log::set_logger(nullptr);
    brivane_log::set_logging_off();
  }
};

// Being a development run, the maximum level is Debug, so the trace line is dropped although its
// target is the system's own. An own target is more than a shared beginning: "brivane" and
// "brivane::x" count, "brivanex" and "brivane:" do not.
TEST_F(LoggerTest, WritesTheSystemsOwnLinesAndOnlyWarningsOfOthers) {
  TempDir data;
  auto dirs = app_dirs_for(false, data.path());
  ASSERT_TRUE(dirs);
  install_logger(*dirs);
  brivane_log::info("brivane_core::net::http", "own info");
  brivane_log::debug("brivane", "own debug");
  brivane_log::info("brivane::x", "own colons");
  brivane_log::trace("brivane_core", "above the maximum level");
  brivane_log::info("hyper", "library info");
  brivane_log::warn("hyper", "library warn");
  brivane_log::info("brivanex", "not own");
  brivane_log::info("brivane:", "not own either");
  // The file is read while the logger is still installed, so the lines must have reached it
  // without a flush.
  const auto log = brivane_platform::testing::file_bytes(dirs->log_file);
  for (const char* kept : {"own info", "own debug", "own colons", "library warn"}) {
    EXPECT_NE(log.find(kept), std::string::npos) << kept;
  }
  // "not own" is also the beginning of "not own either", so one search covers both lines.
  for (const char* dropped : {"above the maximum level", "library info", "not own"}) {
    EXPECT_EQ(log.find(dropped), std::string::npos) << dropped;
  }
}

TEST_F(LoggerTest, AReleaseRunLogsNoDebugLines) {
  TempDir data;
  auto dirs = app_dirs_for(true, data.path());
  install_logger(*dirs);
  brivane_log::debug("brivane_companion::app", "a debug line");
  brivane_log::info("brivane_companion::app", "an info line");
  const auto log = brivane_platform::testing::file_bytes(dirs->log_file);
  EXPECT_EQ(log.find("a debug line"), std::string::npos);
  EXPECT_NE(log.find("an info line"), std::string::npos);
}

// Error is stricter than the Debug level a development run would set, so Warn being off afterwards
// proves that the level was left alone too.
TEST_F(LoggerTest, AnEarlierLoggerStaysAndKeepsItsLevel) {
  TempDir data;
  auto dirs = app_dirs_for(false, data.path());
  auto earlier =
      std::make_shared<brivane_log::CompanionFilter>(std::make_shared<brivane_log::LogFile>(data / "x", 1000));
  brivane_log::set_logger(earlier);
  brivane_log::set_max_level(brivane_log::Level::Error);
  ::testing::internal::CaptureStderr();
  install_logger(*dirs);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "BRIVANE Companion: a logger was installed before the app's own\n");
  EXPECT_EQ(brivane_log::logger(), earlier);
  EXPECT_FALSE(brivane_log::enabled(brivane_log::Level::Warn));
}

}  // namespace
}  // namespace brivane_companion
