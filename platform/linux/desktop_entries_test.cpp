/*
 * Tests the desktop entry functions, largely by feeding the output of one into its counterpart.
 * Quoting is checked both by round trip and against exact text, so an error made alike in writing
 * and reading still shows. The mimeapps cases set a handler, take it away and repeat both steps to
 * show that a second run changes nothing. Only the last test touches the disk, inside a temporary
 * folder.
 */
#include "platform/desktop_entries.h"

#include <gtest/gtest.h>

#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace brivane_platform {
namespace {

namespace fs = std::filesystem;

TEST(ExecQuotingTest, ArgumentsComeBackAsTheyWent) {
  const std::string arguments[] = {
      "/usr/bin/plain",
      "/opt/With Space/app",
      "a$b",
      "say \"hi\"",
      "back\\slash",
      "tick`tock",
      "100%",
      "%u-like",
      "",
      "semi;colon",
      "it's",
      "tab\there",
      "new\nline",
      "~home",
      "(x)",
      "a*b?c#d",
      "<>|&",
      "\u00e9t\u00e9",
  };
  for (const auto& argument : arguments) {
    SCOPED_TRACE(argument);
    // Each text serves as program and as argument, with plain words after it, so a word that
    // splits or swallows its neighbour changes the list compared below.
    DesktopEntry entry{"Name", argument, {argument, "--at-login"}, "%u", {}, false};
    const auto read = read_desktop_entry(desktop_entry_text(entry));
    // Stops here on a failed parse, since the next line dereferences the result.
    ASSERT_TRUE(read);
    EXPECT_EQ(split_exec(read->at("Exec")), (std::vector<std::string>{argument, argument, "--at-login", "%u"}));
  }
}

TEST(ExecQuotingTest, QuotesOnlyWhereTheRulesAskForIt) {
  EXPECT_EQ(quote_exec_argument("/usr/bin/app"), "/usr/bin/app");
  EXPECT_EQ(quote_exec_argument("/opt/My App/app"), "\"/opt/My App/app\"");
  // The '$', both quotes, both backticks and the backslash each gain one backslash, six in all.
  EXPECT_EQ(quote_exec_argument("/opt/$x/\"q\"/`b`/\\"), "\"/opt/\\$x/\\\"q\\\"/\\`b\\`/\\\\\"");
  EXPECT_EQ(quote_exec_argument("50%"), "50%%");
  EXPECT_EQ(quote_exec_argument(""), "\"\"");
  // In the file the key file's own escapes come on top: a backslash is written twice again.
  DesktopEntry entry{" lead", "/opt/a\\b", {}, "", {"x-scheme-handler/a", "x-scheme-handler/b"}, true};
  // The single backslash in the program becomes two by quoting and four in the file, which this
  // literal spells as eight.
  EXPECT_EQ(desktop_entry_text(entry),
            "[Desktop Entry]\nType=Application\nName=\\slead\nExec=\"/opt/a\\\\\\\\b\"\n"
            "MimeType=x-scheme-handler/a;x-scheme-handler/b;\nNoDisplay=true\n");
}

TEST(ExecQuotingTest, SplitRefusesWhatIsNoCommandLine) {
  EXPECT_EQ(split_exec(""), std::nullopt);
  EXPECT_EQ(split_exec("   "), std::nullopt);
  EXPECT_EQ(split_exec("\"/opt/unterminated"), std::nullopt);
  // The double blank adds no empty word, and the closing quote does not end one, so "b c" and d
  // join. "%%u" shrinks to "%u", while the field code "%f" passes unchanged.
  EXPECT_EQ(split_exec("a  \"b c\"d %%u %f"), (std::vector<std::string>{"a", "b cd", "%u", "%f"}));
}

TEST(ReadDesktopEntryTest, ReadsTheDesktopEntryGroupOnly) {
  const auto entry = read_desktop_entry(
      "# comment\n\n[Desktop Entry]\nName = Spaced \nName[de]=Mit\\sLeerzeichen\nExec=a\\tb\\\\c\\q\n"
      "[Desktop Action new]\nName=Other\n");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->at("Name"), "Spaced");
  EXPECT_EQ(entry->at("Name[de]"), "Mit Leerzeichen");
  EXPECT_EQ(entry->at("Exec"), "a\tb\\c\\q");
  // Name, Name[de] and Exec make three; the Name of the action group is neither stored nor taken
  // as a duplicate.
  EXPECT_EQ(entry->size(), 3u);
  // In order: no group, a pair without its group, a repeated key, a line without '=', an unclosed
  // header, an empty key and a repeated group.
  for (const char* broken :
       {"", "Name=x\n", "[Desktop Entry]\nName=x\nName=y\n", "[Desktop Entry]\njust words\n",
        "[Desktop Entry\nName=x\n", "[Desktop Entry]\n=x\n", "[Desktop Entry]\n[Desktop Entry]\n"}) {
    SCOPED_TRACE(broken);
    EXPECT_EQ(read_desktop_entry(broken), std::nullopt);
  }
}

TEST(MimeappsTest, SetsOurHandlerFirstAndTakesItAwayAgain) {
  constexpr std::string_view kType = "x-scheme-handler/brivane-companion";
  constexpr std::string_view kId = "brivane-companion.desktop";
  // `without` need not equal `before`: a group header that was added stays, and a rewritten line
  // keeps its new form.
  struct Case {
    std::string before;
    std::string with;
    std::string without;  // after taking ours away from `with`
  };
  // The rows cover empty text, a file lacking the group and a final newline, a group followed by
  // another, and our id listed second behind an older handler.
  const Case cases[] = {
      {"", "[Default Applications]\nx-scheme-handler/brivane-companion=brivane-companion.desktop;\n",
       "[Default Applications]\n"},
      {"[Added Associations]\ntext/plain=a.desktop;",
       "[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n"
       "x-scheme-handler/brivane-companion=brivane-companion.desktop;\n",
       "[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n"},
      {"[Default Applications]\ntext/html=b.desktop\n\n[Removed Associations]\nimage/png=c.desktop;\n",
       "[Default Applications]\ntext/html=b.desktop\nx-scheme-handler/brivane-companion=brivane-companion.desktop;\n\n"
       "[Removed Associations]\nimage/png=c.desktop;\n",
       "[Default Applications]\ntext/html=b.desktop\n\n[Removed Associations]\nimage/png=c.desktop;\n"},
      {"[Default Applications]\nx-scheme-handler/brivane-companion = old.desktop;brivane-companion.desktop\n",
       "[Default Applications]\nx-scheme-handler/brivane-companion=brivane-companion.desktop;old.desktop;\n",
       "[Default Applications]\nx-scheme-handler/brivane-companion=old.desktop;\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    const auto with = mimeapps_with_default(c.before, kType, kId);
    EXPECT_EQ(with, c.with);
    // The id is moved to the front, not added again, so setting it twice gives the same text.
    EXPECT_EQ(mimeapps_with_default(with, kType, kId), with);
    const auto without = mimeapps_without(with, kType, kId);
    EXPECT_EQ(without, c.without);
    EXPECT_EQ(mimeapps_without(without, kType, kId), without);
  }
  // Our handler in another group goes too; a type that is only a prefix of ours stays.
  EXPECT_EQ(mimeapps_without("[Added Associations]\nx-scheme-handler/brivane-companion=brivane-companion.desktop;\n"
                             "x-scheme-handler/brivane-companion-x=brivane-companion.desktop;\n",
                             kType, kId),
            "[Added Associations]\nx-scheme-handler/brivane-companion-x=brivane-companion.desktop;\n");
}

TEST(TextFileTest, ReplacesAtomicallyReadsAndRemoves) {
  testing::TempDir folder;
  // Neither "a" nor "b" exists yet, so the first read must report a missing file and the first
  // replacement must create both folders.
  const auto path = folder / "a" / "b" / "entry.desktop";
  EXPECT_EQ(read_text_file(path).value(), std::nullopt);
  ASSERT_TRUE(replace_text_file(path, "one"));
  // This second call covers replacing a file that already exists.
  ASSERT_TRUE(replace_text_file(path, "two"));
  EXPECT_EQ(read_text_file(path).value(), "two");
  // Holds under a stricter umask too, because the mode is set explicitly after opening.
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644));
  // Nothing of the replacement is left beside the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
  ASSERT_TRUE(remove_text_file(path));
  // The file is already gone here, which still counts as success.
  ASSERT_TRUE(remove_text_file(path));
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace brivane_platform
