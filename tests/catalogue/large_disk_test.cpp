// Disks of more files than 16 bits count, catalogued through the add command: the counts and
// totals keep their true values on the menu, in the scan's totals line, in D's header and in
// the index file, which loads and saves back byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "menu/menu.h"
#include "menu/catalogue_dialogues.h"
#include "disk/memory_source.h"
#include "menu/index_dialogues.h"
#include "indexfile/index_test_support.h"
#include "menu/listing_dialogues.h"
#include "support/test_console.h"

namespace talvor {
namespace {

bool screen_holds(const test::TestConsole& screen, const std::string& line) {
  for (const std::string& row : screen.rows())
    if (row == line) return true;
  return false;
}

TEST(LargeDisk, CountsAndTotalsPastSixteenBitsFromScanToIndexFile) {
  const char* index = std::getenv("INDEX");
  const std::string saved_index = index != nullptr ? index : "";
  for (int files : {40000, 70000}) {
    SCOPED_TRACE(files);
    const std::string count = std::to_string(files);
    const std::string total = std::to_string(2 * files);  // 2K a file
    test::ScratchFolder folder;
    ::unsetenv("INDEX");
    MemorySource disk;
    char name[16];
    for (int i = 0; i < files; ++i) {
      std::snprintf(name, sizeof name, "F%07d.DAT", i);
      disk.add_file("", name, 2000);
    }

    test::TestSession t("a01\r\r\rJgroot\rN");
    t.session().disk = &disk;
    add_directory_command(t.session());
    ASSERT_EQ(t.keys_left(), 0u);
    EXPECT_TRUE(screen_holds(t, count + " files  totaal " + total + "K"));
    EXPECT_EQ(t.store().entry_count(), files);
    EXPECT_EQ(t.store().first_directory()->total_k, 2 * files);

    t.type("e");
    (void)show_main_menu(t.session());
    EXPECT_EQ(t.row(2).substr(34), " directory  1  files " + count);

    t.type("A01:*.XYZ\r\r");  // the header alone: no file matches
    search_directories_command(t.session());
    EXPECT_TRUE(screen_holds(t, "Directory: A01 totaal " + total + "K " + count + " files"))
        << ::testing::PrintToString(t.rows());

    t.type("\rgroot\r\r");
    save_index_command(t.session());
    const std::string saved = test::read_bytes("GROOT.INX");
    const std::string head = "T A L V O R V2.1\r\n1\r\nA01 " + total + " " + count + " groot\r\n";
    EXPECT_EQ(saved.substr(0, head.size() + 22), head + "F0000000DATA01 2 0 0\r\n");
    EXPECT_EQ(saved.size(), head.size() + std::size_t(files) * 22);

    test::TestSession again("\r\rkopie\r\r");
    again.session().first_argument = "groot";
    load_from_command_line(again.session());
    EXPECT_EQ(again.store().directory_count(), 1);
    EXPECT_EQ(again.store().entry_count(), files);
    save_index_command(again.session());
    EXPECT_EQ(test::read_bytes("KOPIE.INX"), saved);
  }
  if (index != nullptr) ::setenv("INDEX", saved_index.c_str(), 1);
}

}  // namespace
}  // namespace talvor
