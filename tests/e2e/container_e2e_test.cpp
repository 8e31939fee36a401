// Disk images in containers from the shell: `talvor -i X --add A01 floppy.imd` (and the same for
// the other kinds) prints the raw image's lines and writes the same index file; a damaged one
// adds the damaged-image line; --changes compares a container with the raw image's entry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/e2e_support.h"

namespace {

namespace fs = std::filesystem;
using talvor::test::file_bytes;
using talvor::test::Outcome;
using talvor::test::run_program;
using talvor::test::run_shell;

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

TEST(ContainerEndToEnd, AContainerIsCataloguedAsTheRawImage) {
  if (!have("mkfs.fat") || !have("mcopy")) GTEST_SKIP() << "dosfstools or mtools missing";
  talvor::test::ScratchFolder scratch("talvor-e2e-containers");
  const fs::path& folder = scratch.path();
  ASSERT_FALSE(folder.empty());
  const std::string make =
      "cd '" + folder.string() + "' && export MTOOLS_SKIP_CHECK=1 && mkfs.fat -C -F 12 floppy.img 1440 >/dev/null && "
      "head -c 25307 /dev/zero > COMMAND.COM && head -c 10000 /dev/urandom > A.EXE && printf x > B.TXT && "
      "mcopy -i floppy.img COMMAND.COM :: && mmd -i floppy.img ::UTILS && mcopy -i floppy.img A.EXE B.TXT ::UTILS";
  ASSERT_EQ(run_shell(make).status, 0);
  struct Kind {
    const char* tool;
    const char* command;
    const char* file;
  };
  const Kind kinds[] = {
      {"dsktrans", "dsktrans -itype raw -otype imd floppy.img floppy.imd >/dev/null 2>&1", "floppy.imd"},
      {"dsktrans", "dsktrans -itype raw -otype tele floppy.img floppy.td0 >/dev/null 2>&1", "floppy.td0"},
      {"dsktrans", "dsktrans -itype raw -otype copyqm floppy.img floppy.cqm >/dev/null 2>&1", "floppy.cqm"},
      {"qemu-img", "qemu-img convert -f raw -O vpc floppy.img floppy.vhd", "floppy.vhd"},
      {"zip", "zip -q floppy.zip floppy.img", "floppy.zip"},
      {"gzip", "gzip -c floppy.img > floppy.img.gz", "floppy.img.gz"},
  };
  const Outcome raw = run_program(folder, {"-i", "RAW.INX", "--add", "A01", "-v", "floppy.img"});
  ASSERT_EQ(raw.status, 0) << raw.err;
  ASSERT_EQ(raw.out, "COMMAND .COM  25K\n\nUTILS.<dir>\n\nA       .EXE  10K : B       .TXT   1K\n\n3 files  totaal  36K\n");
  const std::string raw_index = file_bytes(folder / "RAW.INX");
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.file);
    if (!have(kind.tool)) continue;
    ASSERT_EQ(run_shell("cd '" + folder.string() + "' && " + kind.command).status, 0);
    fs::remove(folder / "X.INX");
    const Outcome added = run_program(folder, {"-i", "X.INX", "--add", "A01", "-v", kind.file});
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out, raw.out);
    EXPECT_EQ(added.err, "");
    EXPECT_EQ(file_bytes(folder / "X.INX"), raw_index);
    // Against the raw image's entry nothing has changed.
    const Outcome changes = run_program(folder, {"-i", "RAW.INX", "--changes", "A01", kind.file});
    EXPECT_EQ(changes.status, 0) << changes.out << changes.err;
  }

  // Cut off: the damaged-image line after the totals, what could be read catalogued.
  ASSERT_EQ(run_shell("cd '" + folder.string() + "' && gzip -c floppy.img | head -c 9000 > cut.gz").status, 0);
  const Outcome cut = run_program(folder, {"-i", "CUT.INX", "--add", "A01", "cut.gz"});
  EXPECT_EQ(cut.status, 0) << cut.err;
  EXPECT_EQ(cut.out, "3 files  totaal  36K\nDisk image beschadigd: alleen het leesbare deel is gelezen\n");
}

}  // namespace
