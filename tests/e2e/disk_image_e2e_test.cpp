// Cataloguing a floppy image with the real program in a pseudo-terminal: INDEX names the image,
// "V" reads its FAT directly, and the menu counts what was added.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/e2e_support.h"

namespace {

namespace fs = std::filesystem;
using talvor::test::PtyOptions;
using talvor::test::PtySession;
using talvor::test::trimmed;

TEST(DiskImageEndToEnd, AFloppyImageIsCataloguedAsDosReadIt) {
  // The shell's command -v fails for a missing tool, so the test is skipped unless both mkfs.fat
  // and mcopy can be found.
  if (std::system("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null") != 0) {
    GTEST_SKIP() << "dosfstools or mtools missing";
  }
  talvor::test::ScratchFolder scratch("talvor-e2e-img");
  const fs::path& folder = scratch.path();
  ASSERT_FALSE(folder.empty());
  // The example disk: COMMAND.COM, UTILS with A.EXE and B.TXT, README; UTILS carries the
  // archive bit, as some tools leave it on folders.
  const std::string make =
      "cd '" + folder.string() + "' && export MTOOLS_SKIP_CHECK=1 && mkfs.fat -C -F 12 floppy.img 1440 >/dev/null && "
      "head -c 25307 /dev/zero > COMMAND.COM && head -c 10000 /dev/zero > A.EXE && printf x > B.TXT && "
      "head -c 3000 /dev/zero > README && mcopy -i floppy.img COMMAND.COM :: && mmd -i floppy.img ::UTILS && "
      "mcopy -i floppy.img A.EXE B.TXT ::UTILS && mcopy -i floppy.img README :: && mattrib -i floppy.img +a ::UTILS";
  // Any failing step breaks the && chain, and this assertion stops the test before the program
  // runs on a half-built image.
  ASSERT_EQ(std::system(make.c_str()), 0);

  PtyOptions options;
  // INDEX gets a path relative to the working directory set below, so the program opens floppy.img
  // in the scratch folder.
  options.env = {{"INDEX", "floppy.img"}};
  options.working_directory = folder.string();
  PtySession talvor(TALVOR_BINARY, options);
  ASSERT_TRUE(talvor.wait_for_text("Keuze?")) << talvor.screen_text();
  talvor.send("v");
  ASSERT_TRUE(talvor.wait_for_text("Directory? ")) << talvor.screen_text();
  talvor.send("fl1\r");
  ASSERT_TRUE(talvor.wait_for_text("Plaats disk en druk op RETURN")) << talvor.screen_text();
  talvor.send("\r");
  ASSERT_TRUE(talvor.wait_for_text("Verwijder disk en druk op RETURN")) << talvor.screen_text();
  const char* expected[] = {
      "COMMAND .COM  25K",
      "",
      "UTILS.<dir>",
      "",
      "A       .EXE  10K : B       .TXT   1K : README  .      3K",
      "",
      "4 files  totaal  39K",
      "",
      "Verwijder disk en druk op RETURN",
  };
  // Rows 7 to 15 hold the listing. Each size is rounded up to whole K: 25307 bytes shows as 25K,
  // and the 1-byte B.TXT as 1K. The 39K total is 25+10+1+3, the sum of those shown values, not 38K
  // from the 38308 raw bytes. UTILS is not among the 4 files.
  for (int row = 7; row <= 15; ++row) {
    EXPECT_EQ(trimmed(talvor.row(row)), expected[row - 7]) << "row " << row << "\n" << talvor.screen_text();
  }
  talvor.send("\r");
  ASSERT_TRUE(talvor.wait_for_text("Toevoegen aan index [J/n] ")) << talvor.screen_text();
  talvor.send("j");
  ASSERT_TRUE(talvor.wait_for_text("Beschrijving: ")) << talvor.screen_text();
  talvor.send("Floppy\r");
  ASSERT_TRUE(talvor.wait_for_text("Nog een directory? [J/n] ")) << talvor.screen_text();
  talvor.send("n");
  // The menu header now counts the one catalogued directory and its 4 files.
  ASSERT_TRUE(talvor.wait_for_text(" directory  1  files    4")) << talvor.screen_text();

  talvor.send("e");
  // The index changed and was not saved, so E asks before ending, and j confirms.
  ASSERT_TRUE(talvor.wait_for_text("Index database veranderd, stoppen [J/n] ")) << talvor.screen_text();
  talvor.send("j");
  int status = talvor.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
