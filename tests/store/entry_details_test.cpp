#include "store/entry_details.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "store/index_store.h"
#include "support/store_builders.h"

namespace talvor {
namespace {

std::string path_of(const EntryDetails& details, EntryDetails::FolderId folder) {
  std::vector<std::string_view> names;
  details.folder_names(folder, names);
  std::string path;
  for (std::string_view name : names) path.append("\\").append(name);
  return path.empty() ? "\\" : path;
}

TEST(EntryDetails, KeepsFoldersOnceAndDetailsBySlot) {
  EntryDetails details;
  const auto foto = details.add_folder(EntryDetails::root_folder, "FOTO");
  const auto year = details.add_folder(foto, "2019");
  const WallClock when{2019, 7, 14, 10, 22, 5};
  details.set(3, 4711, year, "Vakantie Itali\xC3\xAB 2019.jpg", when);
  details.set(0, 12, EntryDetails::root_folder, "README", {});

  const auto kept = details.get(3);
  ASSERT_TRUE(kept.known);
  EXPECT_EQ(kept.bytes, 4711u);
  EXPECT_EQ(kept.long_name, "Vakantie Itali\xC3\xAB 2019.jpg");
  EXPECT_EQ(kept.modified, when);
  EXPECT_EQ(path_of(details, kept.folder), "\\FOTO\\2019");
  EXPECT_EQ(path_of(details, details.get(0).folder), "\\");
  EXPECT_FALSE(details.get(1).known) << "a slot between two kept ones";
  EXPECT_FALSE(details.get(99).known) << "a slot beyond the table";
  EXPECT_EQ(details.known_count(), 2u);

  details.set(3, 1, foto, "other", {});  // a slot set again replaces what it held
  EXPECT_EQ(details.get(3).long_name, "other");
  EXPECT_EQ(details.known_count(), 2u);
  details.clear(3);
  EXPECT_FALSE(details.get(3).known);
  EXPECT_EQ(details.known_count(), 1u);
}

// Sizes and times are kept in 32 bits each where they fit (below 4 GiB, the years 1970-2100)
// and beside the slot where they do not; either way they read back as set.
TEST(EntryDetails, SizesAndTimesKeepEveryFieldAtTheirLimits) {
  struct Case {
    std::uint64_t bytes;
    WallClock time;
  };
  const std::vector<Case> cases = {
      {0, {}},
      {1, {1970, 1, 1, 0, 0, 0}},                  // the first time that fits
      {2, {2100, 12, 31, 23, 59, 60}},             // the last, a leap second included
      {3, {1969, 12, 31, 23, 59, 59}},             // just before
      {4, {2101, 1, 1, 0, 0, 0}},                  // just after
      {5, {1980, 1, 1, 0, 0, 0}},
      {6, {2107, 12, 31, 23, 59, 59}},
      {7, {9999, 12, 31, 23, 59, 61}},
      {8, {2019, 2, 31, 0, 0, 0}},                 // a day the month lacks is kept as it was given
      {0xFFFFFFFEull, {2019, 7, 14, 10, 22, 5}},   // the largest size that fits
      {0xFFFFFFFFull, {2019, 7, 14, 10, 22, 5}},
      {std::uint64_t{1} << 40, {}},
      {~std::uint64_t{0}, {1601, 1, 1, 0, 0, 0}},
  };
  EntryDetails details;
  for (std::size_t i = 0; i < cases.size(); ++i) details.set(i, cases[i].bytes, EntryDetails::root_folder, "x", cases[i].time);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto kept = details.get(i);
    EXPECT_EQ(kept.bytes, cases[i].bytes) << i;
    EXPECT_EQ(kept.modified, cases[i].time) << i;
  }
  // A slot that held a wide size and is set again with a small one keeps the small one, and
  // the other way round.
  details.set(11, 10, EntryDetails::root_folder, "y", {2019, 7, 14, 10, 22, 5});
  details.set(1, std::uint64_t{1} << 33, EntryDetails::root_folder, "z", {});
  EXPECT_EQ(details.get(11).bytes, 10u);
  EXPECT_EQ(details.get(11).modified, (WallClock{2019, 7, 14, 10, 22, 5}));
  EXPECT_EQ(details.get(1).bytes, std::uint64_t{1} << 33);
  EXPECT_FALSE(details.get(1).modified.known());
  details.clear(12);
  EXPECT_FALSE(details.get(12).known);
}

// Forgetting most of many entries compacts the names and folders; what is left reads the same.
TEST(EntryDetails, CompactionKeepsWhatIsStillUsed) {
  EntryDetails details;
  const std::string long_part(200, 'n');
  std::vector<EntryDetails::FolderId> folders;
  for (int i = 0; i < 20000; ++i) {
    const auto folder = details.add_folder(EntryDetails::root_folder, "F" + std::to_string(i));
    folders.push_back(details.add_folder(folder, "sub"));
    details.set(static_cast<std::size_t>(i), static_cast<std::uint64_t>(i), folders.back(), long_part + std::to_string(i), {});
  }
  const std::size_t before = details.memory_bytes();
  for (int i = 0; i < 20000; ++i) {
    if (i % 1000 != 7) details.clear(static_cast<std::size_t>(i));
  }
  EXPECT_LT(details.memory_bytes(), before) << "the arena was compacted";
  for (int i = 7; i < 20000; i += 1000) {
    const auto kept = details.get(static_cast<std::size_t>(i));
    ASSERT_TRUE(kept.known) << i;
    EXPECT_EQ(kept.long_name, long_part + std::to_string(i));
    EXPECT_EQ(path_of(details, kept.folder), "\\F" + std::to_string(i) + "\\sub");
  }
}

// A listing asks for the same folders' paths many times, and paths are kept once made: they read
// as the folders' names give them, also after a compaction numbered the folders anew, and for a
// tree too deep for the paths to be kept (each folder's path holding all above it).
TEST(EntryDetails, FolderPathsReadTheSameEveryTime) {
  EntryDetails details;
  auto path = [&details](EntryDetails::FolderId folder) {
    std::string out = "[";
    details.append_folder_path(out, EntryDetails::View{true, 0, folder, "x", {}});
    return out.substr(1);
  };
  std::vector<EntryDetails::FolderId> folders{EntryDetails::root_folder};
  const std::string file_name(4000, 'f');  // enough that forgetting most of them compacts
  for (int i = 1; i < 400; ++i) {
    folders.push_back(details.add_folder(folders[static_cast<std::size_t>(i / 3)], "map " + std::to_string(i)));
    details.set(static_cast<std::size_t>(i), 1, folders.back(), file_name + std::to_string(i), {});
  }
  for (int round = 0; round < 3; ++round) {
    if (round == 2) details.make_all_paths();  // all made at once, for readers side by side
    for (std::size_t i = folders.size(); i-- > 0;) ASSERT_EQ(path(folders[i]), path_of(details, folders[i])) << i;
  }
  // Each folder but a few forgotten: the arena is compacted, the folders numbered anew.
  for (std::size_t i = 1; i < folders.size(); ++i) {
    if (i % 50 != 3) details.clear(i, false);
  }
  const std::size_t folders_before = details.folder_count();
  details.compact_if_worth_it();
  details.set(1, 1, details.add_folder(EntryDetails::root_folder, "nieuw"), "g", {});
  std::vector<std::string> places;
  for (std::size_t i = 3; i < folders.size(); i += 50) {
    const auto view = details.get(i);
    ASSERT_TRUE(view.known);
    std::string place;
    details.append_location(place, view);
    EXPECT_EQ(place, (view.folder == EntryDetails::root_folder ? "" : path_of(details, view.folder)) + "\\" + file_name + std::to_string(i));
    EXPECT_EQ(path(view.folder), path_of(details, view.folder));
  }
  EXPECT_LT(details.folder_count(), folders_before) << "the folders were numbered anew";
  EXPECT_EQ(path(details.get(1).folder), "\\nieuw");
  details.make_all_paths();
  EXPECT_EQ(path(details.add_folder(details.get(1).folder, "later")), "\\nieuw\\later") << "a folder added after";

  // Three thousand folders, each inside the one before: their paths together would take 2 GB.
  EntryDetails deep;
  std::vector<EntryDetails::FolderId> chain{EntryDetails::root_folder};
  const std::string long_name(450, 'd');
  for (int i = 0; i < 3000; ++i) chain.push_back(deep.add_folder(chain.back(), long_name + std::to_string(i)));
  for (int round = 0; round < 2; ++round) {
    if (round == 1) deep.make_all_paths();  // as far as what is kept allows; the rest walked
    for (std::size_t i : {std::size_t{1}, std::size_t{2000}, std::size_t{3000}, std::size_t{2999}, std::size_t{5}}) {
      std::string out;
      deep.append_folder_path(out, EntryDetails::View{true, 0, chain[i], "x", {}});
      ASSERT_EQ(out, path_of(deep, chain[i])) << i;
    }
  }
  EXPECT_LT(deep.memory_bytes(), std::size_t{16} << 20) << "the paths kept are bounded";
}

// After make_all_paths(), two threads read paths and places side by side, past what is kept of
// paths too (a tree of long names), and read what one thread reading alone reads.
TEST(EntryDetails, TwoThreadsReadPathsPastTheCapAsOneDoes) {
  EntryDetails shared;
  EntryDetails alone;  // the same tree, its paths made as they are read
  std::vector<EntryDetails::FolderId> chain{EntryDetails::root_folder};
  const std::string long_name(100, 'd');  // deep paths outgrow the 1 MiB kept of paths
  for (int i = 0; i < 1500; ++i) {
    const EntryDetails::FolderId parent = chain[static_cast<std::size_t>(i / 2 * 2)];
    chain.push_back(shared.add_folder(parent, long_name + std::to_string(i)));
    (void)alone.add_folder(parent, long_name + std::to_string(i));
  }
  for (std::size_t i = 1; i < chain.size(); i += 3) {
    shared.set(i, 10, chain[i], "naam" + std::to_string(i), {});
    alone.set(i, 10, chain[i], "naam" + std::to_string(i), {});
  }
  auto read_all = [&chain](const EntryDetails& details) {
    std::vector<std::string> out(2 * chain.size());
    for (std::size_t i = chain.size(); i-- > 0;) {
      details.append_folder_path(out[i], EntryDetails::View{true, 0, chain[i], "x", {}});
      details.append_location(out[chain.size() + i], details.get(i));
    }
    return out;
  };
  const std::vector<std::string> expected = read_all(alone);
  shared.make_all_paths();
  std::vector<std::string> theirs;
  std::thread other([&] { theirs = read_all(shared); });
  const std::vector<std::string> ours = read_all(shared);
  other.join();
  EXPECT_TRUE(ours == expected);
  EXPECT_TRUE(theirs == expected);
  EXPECT_EQ(expected[chain.size() + 4], path_of(alone, chain[4]) + "\\naam4");
}

// The store finds an entry's details by its record, across the pool's chunks, and forgets them
// when the record goes back to the pool.
TEST(EntryDetails, StoreKeepsDetailsWithItsRecords) {
  IndexStore store;
  std::vector<FileEntry*> entries;
  for (int i = 0; i < 70000; ++i) {
    FileEntry* entry = store.new_entry();
    store.set_detail(entry, static_cast<std::uint64_t>(i), EntryDetails::root_folder, "n" + std::to_string(i), {});
    entries.push_back(entry);
  }
  for (int i = 0; i < 70000; i += 6999) EXPECT_EQ(store.detail(entries[static_cast<std::size_t>(i)]).bytes, static_cast<std::uint64_t>(i));
  // A walk with a cursor finds the same, in the order the records were taken or against it.
  std::size_t cursor = 0;
  for (int i = 0; i < 70000; i += 7) {
    ASSERT_EQ(store.details().get(store.detail_slot(entries[static_cast<std::size_t>(i)], cursor)).bytes, static_cast<std::uint64_t>(i));
  }
  for (int i = 69999; i >= 0; i -= 4099) {
    ASSERT_EQ(store.details().get(store.detail_slot(entries[static_cast<std::size_t>(i)], cursor)).bytes, static_cast<std::uint64_t>(i));
  }
  store.release_entry(entries[5]);
  FileEntry* reused = store.new_entry();
  EXPECT_FALSE(store.detail(reused).known) << "a record taken again starts with nothing known";
  store.insert_entry(test::make_entry(store, "A", "", "A01", 1));
  store.clear_index();
  EXPECT_EQ(store.details().known_count(), 70000u - 1) << "clear_index forgets only the entries in the list";
}

}  // namespace
}  // namespace talvor
