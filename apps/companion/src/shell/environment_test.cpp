/*
 * Checks how a run's environment is chosen: what the built-in list offers, how the saved name is
 * read and written, and when a run may bring its own list. The tests that touch files put them in
 * a temporary folder of their own and pass its path to the code under test, so they share nothing
 * on disk. Failures are compared as text, mostly in full, so a reworded message breaks a test.
 */
#include "apps/companion/src/shell/environment.h"

#include <gtest/gtest.h>

#include "platform/testing/file_bytes.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/text_files.h"

namespace brivane_companion {
namespace {

using brivane_platform::testing::file_bytes;
using brivane_platform::testing::ScopedEnv;
using brivane_platform::testing::TempDir;
using brivane_platform::testing::write_text_file;

TEST(BuiltInServicesTest, ProdHasNoCompanionServiceSandboxHasAll) {
  const auto& list = built_in_services();
  ASSERT_EQ(list.size(), 2u);
  const auto& prod = list.at("prod");
  const auto& sandbox = list.at("sandbox");
  EXPECT_EQ(prod.companion, std::nullopt);
  // Stops the test here if there is no value, because the loop below dereferences the optional.
  ASSERT_TRUE(sandbox.companion);
  for (const auto* url : {&prod.mothership, &prod.app_server, &prod.auth_hub, &prod.store, &sandbox.mothership,
                          &sandbox.app_server, &sandbox.auth_hub, &sandbox.store, &*sandbox.companion}) {
    EXPECT_TRUE(url->starts_with("https://")) << *url;
    EXPECT_FALSE(url->ends_with("/")) << *url;
  }
}

TEST(EnvironmentTest, TheSavedNameChoosesTheEnvironment) {
  const auto& list = built_in_services();
  struct Case {
    // No value means that no file is written, which is not the same as an empty file: the first
    // gives "prod", the second is an error in the next test.
    std::optional<std::string> file;
    std::string name;
  };
  // U+2003 is a space outside ASCII, so its case fails if the trimming knows only ASCII white
  // space.
  const Case cases[] = {
      {std::nullopt, "prod"}, {"sandbox\n", "sandbox"}, {"sandbox\r\n", "sandbox"}, {" \t sandbox \u2003\n", "sandbox"},
      {"prod", "prod"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.value_or("(no file)"));
    TempDir data;
    if (c.file) write_text_file(data / "environment", *c.file);
    auto environment = Environment::load(data.path(), list);
    ASSERT_TRUE(environment) << environment.error();
    EXPECT_EQ(environment->name, c.name);
    EXPECT_EQ(environment->services, list.at(c.name));
  }
}

TEST(EnvironmentTest, AnUnknownOrUnreadableNameStopsTheStart) {
  struct Case {
    std::string file;
    std::string error;
  };
  // The lookup minds upper and lower case, and a file that is empty after trimming does not fall
  // back to "prod". A quote inside the name comes out escaped in the message. The byte 0xff cannot
  // occur in UTF-8, so that file fails before any lookup.
  const Case cases[] = {
      {"Sandbox\n", R"(the saved environment "Sandbox" is not one data/services.json names)"},
      {"", R"(the saved environment "" is not one data/services.json names)"},
      {"\n\n", R"(the saved environment "" is not one data/services.json names)"},
      {"stag\"ing\n", R"(the saved environment "stag\"ing" is not one data/services.json names)"},
      {"sand\xffs\n", "the saved environment cannot be read: the file is not UTF-8 text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir data;
    write_text_file(data / "environment", c.file);
    auto environment = Environment::load(data.path(), built_in_services());
    ASSERT_FALSE(environment);
    EXPECT_EQ(environment.error(), c.error);
  }
}

TEST(EnvironmentTest, AFolderInPlaceOfTheFileIsAReadError) {
  TempDir data;
  // Something named "environment" exists here but cannot be read as a file. It must not count as a
  // missing file, or the run would quietly use "prod".
  std::filesystem::create_directory(data / "environment");
  auto environment = Environment::load(data.path(), built_in_services());
  ASSERT_FALSE(environment);
  EXPECT_EQ(environment.error(), "the saved environment cannot be read: Is a directory (os error 21)");
}

TEST(EnvironmentTest, SaveWritesTheNameAndALineFeedThatLoadReads) {
  TempDir data;
  ASSERT_TRUE(Environment::save(data.path(), "sandbox"));
  EXPECT_EQ(file_bytes(data / "environment"), "sandbox\n");
  // The second name is shorter than the first, so this also shows that the old contents go:
  // writing over them in place would leave "prod\nox\n".
  ASSERT_TRUE(Environment::save(data.path(), "prod"));
  EXPECT_EQ(file_bytes(data / "environment"), "prod\n");
  EXPECT_EQ(Environment::load(data.path(), built_in_services())->name, "prod");
  auto failed = Environment::save(data / "missing", "prod");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
}

TEST(ServicesListTest, DevelopmentRunsMayNameTheirOwnListReleaseRunsMayNot) {
  TempDir folder;
  write_text_file(folder / "services.json", R"({"local": {"mothership": "https://127.0.0.1:8443",
      "appServer": "https://127.0.0.1:8443", "authHub": "https://127.0.0.1:8443", "store": "https://127.0.0.1:8443",
      "companion": "https://127.0.0.1:8443"}})");
  write_text_file(folder / "data" / "environment", "local\n");
  ScopedEnv named("BRIVANE_SERVICES", (folder / "services.json").string());
  // Both runs share the data folder, the saved name "local" and the variable; only the app name
  // and the release flag differ.
  AppDirs development{folder / "data", {}, std::string(kDevelopmentAppName), false};
  AppDirs release{folder / "data", {}, std::string(kReleaseAppName), true};

  auto environment = Environment::load(development);
  ASSERT_TRUE(environment) << environment.error();
  EXPECT_EQ(environment->name, "local");
  EXPECT_EQ(environment->services.companion, "https://127.0.0.1:8443");

  // The release run looks "local" up in the built-in list, which has no such name, so the lookup
  // fails although the variable names a list that has it.
  auto refused = Environment::load(release);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), R"(the saved environment "local" is not one data/services.json names)");
  EXPECT_EQ(*services_list(release), built_in_services());
}

TEST(ServicesListTest, ABadNamedListIsAnError) {
  TempDir folder;
  // This is valid JSON, but a number stands where the services of "local" belong. Only the start
  // of the message is compared below, up to where the reason begins.
  write_text_file(folder / "broken.json", "{\"local\": 3}");
  AppDirs development{folder.path(), {}, std::string(kDevelopmentAppName), false};
  {
    ScopedEnv named("BRIVANE_SERVICES", (folder / "broken.json").string());
    auto list = services_list(development);
    ASSERT_FALSE(list);
    EXPECT_TRUE(
        list.error().starts_with("the services list " + (folder / "broken.json").string() + " cannot be read: "))
        << list.error();
  }
  ScopedEnv named("BRIVANE_SERVICES", (folder / "missing.json").string());
  auto list = services_list(development);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), "the services list " + (folder / "missing.json").string() +
                              " cannot be read: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace brivane_companion
