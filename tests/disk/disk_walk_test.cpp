// The walk by handle: its order and selection on an in-memory tree, how it tells a folder met
// again, FAT images whose folders lead back up, and a host tree against find(1).
#include "disk/disk_walk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "disk/disk_image_support.h"
#include "disk/memory_source.h"

namespace talvor {
namespace {

using ::testing::ElementsAre;

TEST(DiskWalk, SubfolderContentsComeRightAfterTheirEntryAndLeftOutEntriesNeverCome) {
  MemorySource tree;
  ASSERT_TRUE(tree.add_file("", "FIRST.TXT", 1));
  ASSERT_TRUE(tree.add("", "IO.SYS", attribute_system | attribute_read_only, 2));
  ASSERT_TRUE(tree.add("", "SECRET", attribute_hidden, 3));
  ASSERT_TRUE(tree.add("", "LABEL", attribute_volume));
  ASSERT_TRUE(tree.add("", "HIDDEN", attribute_directory | attribute_hidden));
  ASSERT_TRUE(tree.add_file("HIDDEN", "NEVER.TXT", 4));
  ASSERT_TRUE(tree.add_folder("", "OUTER"));
  ASSERT_TRUE(tree.add("OUTER", ".", attribute_directory));
  ASSERT_TRUE(tree.add("OUTER", "..", attribute_directory));
  ASSERT_TRUE(tree.add("OUTER", ".ODD", attribute_archive, 5));
  ASSERT_TRUE(tree.add("OUTER", "\xAE" "ODD", attribute_archive, 6));  // a code-page byte, not a "."
  ASSERT_TRUE(tree.add_file("OUTER", "A.TXT", 7));
  ASSERT_TRUE(tree.add("OUTER", "INNER", attribute_directory | attribute_archive | attribute_read_only));
  ASSERT_TRUE(tree.add_file("OUTER\\INNER", "DEEP.TXT", 8));
  ASSERT_TRUE(tree.add_file("OUTER", "B.TXT", 9));
  ASSERT_TRUE(tree.add_folder("", "EMPTY"));
  ASSERT_TRUE(tree.add_folder("", "SHUT"));
  ASSERT_TRUE(tree.add_file("SHUT", "NEVER.TXT", 10));
  tree.make_unreadable("SHUT");
  ASSERT_TRUE(tree.add("", "", attribute_archive, 11));  // an empty name is still a file
  ASSERT_TRUE(tree.add_file("", "LAST.TXT", 12));

  test::WalkRecord record;
  ReadProblems problems = walk_disk(tree, record);
  EXPECT_THAT(record.events, ElementsAre("FIRST.TXT 1", "+OUTER", "\xAE" "ODD 6", "A.TXT 7", "+INNER", "DEEP.TXT 8", "-", "B.TXT 9", "-",
                                         "+EMPTY", "-", "+SHUT", "-", " 11", "LAST.TXT 12"));
  EXPECT_EQ(problems.unreadable_folders, 0);
  EXPECT_FALSE(problems.damaged);
  EXPECT_EQ(tree.open_depth(), 0u);
}

// The in-memory tree gives the long names it was given, else the 8.3 names; no times.
TEST(DiskWalk, InMemoryLongNamesAreTheGivenOnes) {
  MemorySource tree;
  ASSERT_TRUE(tree.add("", "FOTOMA~1", attribute_directory, 0, 0, "Foto map"));
  ASSERT_TRUE(tree.add("FOTOMA~1", "XY~1.JPE", attribute_archive, 5, 0, "x y.jpeg"));
  ASSERT_TRUE(tree.add_file("", "PLAIN.TXT", 3));
  std::vector<std::string> shown;
  for (const test::NamedEntry& e : test::named_walk_of(tree)) shown.push_back(e.path + " " + e.time);
  EXPECT_THAT(shown, ElementsAre("/Foto map/ unknown", "/Foto map/x y.jpeg unknown", "/PLAIN.TXT unknown"));
}

TEST(DiskWalk, ASourceWithoutStartFolderGivesNothing) {
  test::ImageFolder folder;
  test::ImageWalk walk = test::walk_image(folder.at("missing"));
  EXPECT_TRUE(walk.record.events.empty());
  EXPECT_EQ(walk.problems.unreadable_folders, 0);
  EXPECT_FALSE(walk.problems.not_a_disk);
  EXPECT_TRUE(test::walk_image("/dev/null").problems.not_a_disk);
}

TEST(FolderGuard, AFolderIsAdmittedAgainOnlyByTheWayItWasFirstReached) {
  const FolderHandle start{1, 0, 0}, a{2, 0, 0}, b{3, 0, 0}, other_device_a{2, 9, 0};
  struct Step {
    const char* what;
    FolderHandle folder;
    const FolderHandle* parent;
    std::size_t position;
    bool admitted;
  };
  const Step steps[] = {
      {"the start", start, nullptr, 0, true},
      {"a first reached", a, &start, 4, true},
      {"b below a", b, &a, 0, true},
      {"a listed again the same way", a, &start, 4, true},
      {"the start listed again", start, nullptr, 0, true},
      {"a from another entry of its parent", a, &start, 5, false},
      {"a below b: a loop", a, &b, 0, false},
      {"the start below b", start, &b, 1, false},
      {"the same number on another device", other_device_a, &b, 2, true},
  };
  FolderGuard guard;
  for (const Step& step : steps) EXPECT_EQ(guard.admit(step.folder, step.parent, step.position), step.admitted) << step.what;
}

// A floppy with folders A\B\C, a file in each; the rows make an entry lead back up.
class FatLoops : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_tool("mkfs.fat") || !test::have_tool("mcopy")) GTEST_SKIP() << "dosfstools or mtools missing";
    bool ok = false;
    std::string output = folder.run(
        "mkfs.fat -C -F 12 disk.img 1440 >/dev/null && mmd -i disk.img ::A ::A/B ::A/B/C ::Z && printf x > f && "
        "mcopy -i disk.img f ::A/FA && mcopy -i disk.img f ::A/B/FB && mcopy -i disk.img f ::A/B/C/FC && "
        "mcopy -i disk.img f ::A/B/C/LOOP && mcopy -i disk.img f ::Z/FZ",
        &ok);
    ASSERT_TRUE(ok) << output;
    std::ifstream in(folder.at("disk.img"), std::ios::binary);
    sound.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::uint32_t u16(std::size_t at) const { return sound[at] | sound[at + 1] << 8; }
  std::size_t root() const { return u16(14) * 512 + sound[16] * u16(22) * 512; }
  std::size_t cluster_at(std::uint32_t cluster) const { return root() + u16(17) * 32 + (cluster - 2) * 512; }
  // The entry with the 11-byte name among the 32-byte entries from folder on.
  std::size_t entry(std::size_t folder_at, std::string_view name11) const {
    for (std::size_t at = folder_at; at + 32 <= sound.size(); at += 32) {
      if (std::equal(name11.begin(), name11.end(), sound.begin() + static_cast<long>(at))) return at;
    }
    ADD_FAILURE() << "no entry " << name11;
    return 0;
  }
  std::uint32_t cluster_of(std::size_t entry_at) const { return u16(entry_at + 26); }

  test::ImageFolder folder;
  std::vector<std::uint8_t> sound;
};

TEST_F(FatLoops, AnEntryThatLeadsBackUpEndsAsDamageAndEachFileComesOnce) {
  const std::size_t a = entry(root(), "A          ");
  const std::size_t b = entry(cluster_at(cluster_of(a)), "B          ");
  const std::size_t c = entry(cluster_at(cluster_of(b)), "C          ");
  const std::size_t loop = entry(cluster_at(cluster_of(c)), "LOOP       ");
  const std::size_t z = entry(root(), "Z          ");
  struct Case {
    const char* what;
    std::uint32_t target;  // the cluster LOOP, made a folder, names; no change when 1
    std::vector<std::string> files;
    bool damaged;
  };
  // Each folder was made before the file copied into its parent: C's contents come first.
  const std::vector<std::string> once = {"FC", "FB", "FA", "FZ"};
  const Case cases[] = {
      {"sound", 1, {"FC", "LOOP", "FB", "FA", "FZ"}, false},
      {"C holds itself", cluster_of(c), once, true},
      {"C holds its parent", cluster_of(b), once, true},
      {"C holds A", cluster_of(a), once, true},
      {"C holds the root", 0, once, true},
      // Z is first met inside C; its own entry in the root comes later and is the one left out.
      {"C holds Z", cluster_of(z), {"FC", "FZ", "FB", "FA"}, true},
  };
  for (const Case& c_case : cases) {
    SCOPED_TRACE(c_case.what);
    std::vector<std::uint8_t> bytes = sound;
    if (c_case.target != 1) {
      bytes[loop + 11] = attribute_directory;
      bytes[loop + 26] = static_cast<std::uint8_t>(c_case.target);
      bytes[loop + 27] = static_cast<std::uint8_t>(c_case.target >> 8);
    }
    {
      std::ofstream out(folder.at("loop.img"), std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    test::ImageWalk walk = test::walk_image(folder.at("loop.img"));
    std::vector<std::string> names;
    for (const test::Catalogued& file : walk.record.files) names.push_back(file.name);
    EXPECT_EQ(names, c_case.files);
    EXPECT_EQ(walk.problems.damaged, c_case.damaged);
    // The scan, which catalogues through the walk, ends alike.
    test::ImageScan scan = test::scan_image(folder.at("loop.img"));
    EXPECT_EQ(scan.count, static_cast<long long>(c_case.files.size()));
    EXPECT_EQ(scan.problems.damaged, c_case.damaged);
  }
}

// Names a path cannot carry: a folder named "\\", "/", with a NUL inside or with no name at all
// is walked by its handle like any other, once; its long name holds "_" for what no path part
// may hold.
TEST_F(FatLoops, FoldersNamedWithASeparatorOrNothingAreWalkedByHandle) {
  struct Case {
    std::string_view a_name;  // 11 bytes for A
    std::string_view z_name;  // and for Z
    std::string a_event, z_event, a_long, z_long;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"\\          ", "           ", "+\\", "+", "_", "_"},
      {"/          ", "A\0B        "sv, "+/", std::string("+A\0B", 4), "_", "A_B"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = sound;
    std::copy_n(c.a_name.begin(), 11, bytes.begin() + static_cast<long>(entry(root(), "A          ")));
    std::copy_n(c.z_name.begin(), 11, bytes.begin() + static_cast<long>(entry(root(), "Z          ")));
    {
      std::ofstream out(folder.at("odd.img"), std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    test::ImageWalk walk = test::walk_image(folder.at("odd.img"));
    EXPECT_THAT(walk.record.events, ElementsAre(c.a_event, "+B", "+C", "FC 1", "LOOP 1", "-", "FB 1", "-", "FA 1", "-",
                                                c.z_event, "FZ 1", "-"));
    EXPECT_FALSE(walk.problems.damaged);
    std::vector<std::string> paths;
    for (const test::NamedEntry& e : test::named_walk(folder.at("odd.img"))) paths.push_back(e.path);
    EXPECT_THAT(paths, ::testing::Contains("/" + c.a_long + "/B/C/FC"));
    EXPECT_THAT(paths, ::testing::Contains("/" + c.z_long + "/FZ"));
  }
}

// "abc" beside "ABC", as another system may write them: two folders, each walked once, and a
// start folder named the one way or the other is that one.
TEST_F(FatLoops, FoldersWhoseNamesDifferInCaseAloneAreEachTheirOwn) {
  std::vector<std::uint8_t> bytes = sound;
  std::copy_n("a          ", 11, bytes.begin() + static_cast<long>(entry(root(), "Z          ")));
  {
    std::ofstream out(folder.at("case.img"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  test::ImageWalk walk = test::walk_image(folder.at("case.img"));
  EXPECT_THAT(walk.record.events, ElementsAre("+A", "+B", "+C", "FC 1", "LOOP 1", "-", "FB 1", "-", "FA 1", "-", "+a", "FZ 1", "-"));
  EXPECT_FALSE(walk.problems.damaged);
  EXPECT_THAT(test::walk_image(folder.at("case.img") + "\\a").record.events, ElementsAre("FZ 1"));
  EXPECT_THAT(test::walk_image(folder.at("case.img") + "/A").record.events,
              ElementsAre("+B", "+C", "FC 1", "LOOP 1", "-", "FB 1", "-", "FA 1"));
  test::ImageScan scan = test::scan_image(folder.at("case.img"));
  EXPECT_EQ(scan.count, 5);
  EXPECT_FALSE(scan.problems.damaged);
}

// What find(1) lists of a host tree under the walk's rules: names that begin with "." left
// out with all below them, regular files and links to regular files taken, links to folders
// not followed. Each file has its own size, so the sorted sizes tell the files apart.
TEST(HostWalk, FindsTheFilesFindListsUnderTheSameRules) {
  if (!test::have_tool("find")) GTEST_SKIP() << "find missing";
  test::ImageFolder folder;
  bool ok = false;
  std::string output = folder.run(
      "mkdir -p top/one/two/three 'top/Long Folder Name/x' top/.git/objects top/empty && cd top && "
      "head -c 1 /dev/zero > a.txt && head -c 2 /dev/zero > one/b.txt && head -c 3 /dev/zero > one/two/c.dat && "
      "head -c 4 /dev/zero > one/two/three/'long file name.text' && head -c 5 /dev/zero > 'Long Folder Name/x/e' && "
      "head -c 6 /dev/zero > .git/objects/hidden && head -c 7 /dev/zero > .profile && "
      "head -c 8 /dev/zero > one/two/three/target && ln -s three/target one/two/link-to-file && "
      "ln -s ../one one/two/link-to-folder && ln -s nowhere dangling && mkfifo one/pipe && "
      "head -c 9 /dev/zero > README && head -c 10 /dev/zero > readme",
      &ok);
  ASSERT_TRUE(ok) << output;
  std::istringstream found(folder.run(
      "cd top && find . -mindepth 1 -name '.*' -prune -o \\( -type f -o \\( -type l -xtype f \\) \\) -print0 | "
      "xargs -0 stat -L -c %s"));
  std::vector<std::uint64_t> expected;
  for (std::uint64_t size = 0; found >> size;) expected.push_back(size);
  ASSERT_EQ(expected.size(), 9u);  // the oracle holds the cases that matter: the link to a file, both readmes

  class Sizes : public WalkSink {
   public:
    void enter_folder(const FoundEntry&) override {}
    void leave_folder() override {}
    void file(const FoundEntry& entry) override { sizes.push_back(entry.size); }
    std::vector<std::uint64_t> sizes;
  } walked;
  std::unique_ptr<DiskSource> source = open_disk(folder.at("top"));
  ReadProblems problems = walk_disk(*source, walked);
  std::sort(expected.begin(), expected.end());
  std::sort(walked.sizes.begin(), walked.sizes.end());
  EXPECT_EQ(walked.sizes, expected);
  EXPECT_EQ(problems.unreadable_folders, 0);

  // A start folder below, given by its alias as a walk names it.
  test::ImageWalk below = test::walk_image(folder.at("top") + "\\LONGFO~1");
  EXPECT_THAT(below.record.events, ElementsAre("+X", "E 5", "-"));
}

}  // namespace
}  // namespace talvor
