/*
 * Runs registration and removal against a temporary home and compares the resulting files byte for
 * byte. Where the desktop's own tools are installed, they judge the entry and the default too, so
 * the expectations do not rest only on this project's reader and writer. Each test builds its own
 * XdgTestHome before calling the code, because the folders are looked up on every call.
 */
#include "apps/companion/src/shell/link_scheme.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/companion/src/shell/testdata/xdg_test_home.h"
#include "platform/testing/child_process.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/test_process.h"
#include "platform/testing/text_files.h"

namespace brivane_companion {
namespace {

namespace fs = std::filesystem;
using brivane_platform::testing::file_bytes;
using brivane_platform::testing::run_program;
using brivane_platform::testing::TestProcess;
using brivane_platform::testing::this_program;
using testing::XdgTestHome;

// The program that the entry's Exec names, read back the way a desktop reads it.
std::vector<std::string> exec_of(const fs::path& entry_file) {
  // Goes through unquoting, so tests can compare plain arguments instead of the escaped Exec text.
  // A file that is no entry, lacks Exec or has an Exec that cannot be split gives an empty list,
  // which no expectation here matches.
  const auto entry = brivane_platform::read_desktop_entry(file_bytes(entry_file));
  if (!entry || !entry->contains("Exec")) return {};
  return brivane_platform::split_exec(entry->at("Exec")).value_or(std::vector<std::string>{});
}

TEST(LinkSchemeTest, RegistersAnEntryThatIsTheSchemesDefault) {
  XdgTestHome home;
  ASSERT_TRUE(register_link_scheme_for("/opt/brivane/brivane_companion"));
  const auto entry_file = home.data() / "applications" / "brivane-companion.desktop";
  // The whole text is pinned, including the order of the keys and the closing semicolon of the
  // MIME list.
  EXPECT_EQ(file_bytes(entry_file),
            "[Desktop Entry]\nType=Application\nName=BRIVANE Companion\nExec=/opt/brivane/brivane_companion %u\n"
            "MimeType=x-scheme-handler/brivane-companion;\nNoDisplay=true\n");
  EXPECT_EQ(file_bytes(home.config() / "mimeapps.list"),
            "[Default Applications]\nx-scheme-handler/brivane-companion=brivane-companion.desktop;\n");
  // Readable by everyone and writable by the owner alone.
  EXPECT_EQ(fs::status(entry_file).permissions(), fs::perms(0644));
}

TEST(LinkSchemeTest, RegisteringTwiceGivesIdenticalFilesAndKeepsOtherHandlers) {
  XdgTestHome home;
  const auto list = home.config() / "mimeapps.list";
  // The starting list has a comment, two unrelated groups and another handler for the same scheme,
  // so both a lost line and a replaced handler would show up.
  const std::string others =
      "# mine\n[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
      "text/html=firefox.desktop;\nx-scheme-handler/brivane-companion=other.desktop;\n\n"
      "[Removed Associations]\nimage/png=gimp.desktop;\n";
  brivane_platform::testing::write_text_file(list, others);

  ASSERT_TRUE(register_link_scheme_for("/opt/b/brivane_companion"));
  const auto entry_file = home.data() / "applications" / "brivane-companion.desktop";
  const auto first_entry = file_bytes(entry_file);
  const auto first_list = file_bytes(list);
  // Our id goes in front of other.desktop instead of replacing it. The first id is the default,
  // and the old one stays behind it, which is what lets removal restore the original text.
  EXPECT_EQ(
      first_list,
      "# mine\n[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
      "text/html=firefox.desktop;\nx-scheme-handler/brivane-companion=brivane-companion.desktop;other.desktop;\n\n"
      "[Removed Associations]\nimage/png=gimp.desktop;\n");
  ASSERT_TRUE(register_link_scheme_for("/opt/b/brivane_companion"));
  EXPECT_EQ(file_bytes(entry_file), first_entry);
  EXPECT_EQ(file_bytes(list), first_list);

  // A moved program registers itself again.
  ASSERT_TRUE(register_link_scheme_for("/usr/local/bin/brivane_companion"));
  EXPECT_EQ(exec_of(entry_file), (std::vector<std::string>{"/usr/local/bin/brivane_companion", "%u"}));
  // Only the entry carries the path, so moving the program leaves the list as it was.
  EXPECT_EQ(file_bytes(list), first_list);

  ASSERT_TRUE(remove_link_scheme());
  EXPECT_FALSE(fs::exists(entry_file));
  // Taking our id out of "brivane-companion.desktop;other.desktop;" leaves "other.desktop;", so
  // the list is again equal to the starting text to the byte.
  EXPECT_EQ(file_bytes(list), others);
  ASSERT_TRUE(remove_link_scheme());  // removing twice succeeds
  EXPECT_EQ(file_bytes(list), others);
}

TEST(LinkSchemeTest, RemovingWhatWasNeverThereSucceeds) {
  XdgTestHome home;
  // In a fresh home neither the entry nor the list exists, and removal treats both as already
  // done.
  EXPECT_TRUE(remove_link_scheme());
  ASSERT_TRUE(register_link_scheme_for("/opt/b/brivane_companion"));
  ASSERT_TRUE(remove_link_scheme());
  // Registration had created this list. Removal drops the scheme's line once it has no handler
  // left, but keeps the group header and the file itself.
  EXPECT_EQ(file_bytes(home.config() / "mimeapps.list"), "[Default Applications]\n");
  EXPECT_TRUE(remove_link_scheme());
}

TEST(LinkSchemeTest, AProgramPathSurvivesTheExecQuoting) {
  XdgTestHome home;
  // Together the paths hold the characters that Exec treats specially: spaces, dollar signs,
  // double quotes, backslashes, backticks and the percent sign, which would otherwise begin a
  // field code. The semicolon and the apostrophe check that harmless-looking characters come back
  // unchanged as well. Every pass overwrites the same entry file.
  for (const std::string program :
       {"/home/ada/My Apps/brivane_companion", "/opt/$HOME/\"quoted\"/brivane companion",
        "/opt/back\\slash/100% `sure`/brivane_companion", "/opt/semi;colon/it's/brivane_companion"}) {
    SCOPED_TRACE(program);
    ASSERT_TRUE(register_link_scheme_for(program));
    const auto entry_file = home.data() / "applications" / "brivane-companion.desktop";
    // Exactly two arguments must come back: a path split at its space would give more, and a "%u"
    // caught inside the quotes would give one.
    EXPECT_EQ(exec_of(entry_file), (std::vector<std::string>{program, "%u"}));
    const auto validator = brivane_platform::testing::find_on_path("desktop-file-validate");
    // The round trip above could hide a mistake shared by our writer and reader, so the outside
    // validator has a say when it is installed.
    if (validator) {
      EXPECT_EQ(run_program({validator->string(), entry_file.string()}), 0);
    }
  }
}

TEST(LinkSchemeTest, TheEntryPassesDesktopFileValidate) {
  if (!brivane_platform::testing::find_on_path("desktop-file-validate")) GTEST_SKIP() << "desktop-file-utils missing";
  XdgTestHome home;
  ASSERT_TRUE(register_link_scheme_for(this_program()));
  TestProcess validator(
      {"desktop-file-validate", (home.data() / "applications" / "brivane-companion.desktop").string()});
  // It prints nothing for a valid entry, neither errors nor hints.
  EXPECT_EQ(validator.read_line(), std::nullopt);
  // The run above looked at the output; this one looks at the exit code.
  EXPECT_EQ(
      run_program({"desktop-file-validate", (home.data() / "applications" / "brivane-companion.desktop").string()}), 0);
}

TEST(LinkSchemeTest, XdgMimeAnswersOurEntryAfterRegistrationAndNoneAfterRemoval) {
  if (!brivane_platform::testing::find_on_path("xdg-mime")) GTEST_SKIP() << "xdg-utils missing";
  XdgTestHome home;
  const auto query = [&] {
    // The tool runs with the test home's environment, so it reads the files written here and not
    // those of the real user.
    TestProcess xdg_mime({"xdg-mime", "query", "default", "x-scheme-handler/brivane-companion"}, home.environment());
    return xdg_mime.read_line();
  };
  // No answer before registration shows that the later answer comes from the registration and not
  // from a handler that was already there.
  EXPECT_EQ(query(), std::nullopt);
  ASSERT_TRUE(register_link_scheme_for(this_program()));
  EXPECT_EQ(query(), "brivane-companion.desktop");
  ASSERT_TRUE(remove_link_scheme());
  EXPECT_EQ(query(), std::nullopt);
}

TEST(LinkSchemeTest, FailuresNameTheirStep) {
  XdgTestHome home;
  // A file where the applications folder should be.
  brivane_platform::testing::write_text_file(home.data() / "applications", "");
  // The entry is the first file written, so the blocked folder stops registration at the writing
  // step, before the list is read.
  auto failed = register_link_scheme_for("/opt/b/brivane_companion");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "writing the link scheme failed: Not a directory (os error 20)");
  fs::remove(home.data() / "applications");
  fs::create_directories(home.config() / "mimeapps.list");
  // With the blocking file gone the entry can be written, and the directory in the list's place
  // makes the next step, reading the list, fail. That is why the text changes from "writing" to
  // "opening".
  failed = register_link_scheme_for("/opt/b/brivane_companion");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "opening the link scheme's key failed: Is a directory (os error 21)");
  // Removal gets past deleting the entry and fails on the same directory; all of its failures
  // share one prefix.
  failed = remove_link_scheme();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "removing the link scheme failed: Is a directory (os error 21)");
}

TEST(LinkSchemeTest, RegistersThisProgram) {
  XdgTestHome home;
  // Covers the variant that finds the program itself: the path in the entry must be that of the
  // running test binary.
  ASSERT_TRUE(register_link_scheme());
  EXPECT_EQ(exec_of(home.data() / "applications" / "brivane-companion.desktop"),
            (std::vector<std::string>{this_program().string(), "%u"}));
}

}  // namespace
}  // namespace brivane_companion
