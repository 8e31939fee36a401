// Adding a disk of 10,000 files to a store of 100,000 entries: the merged insert of the scan
// chain, the whole "V" pass over an in-memory disk, and for comparison entries inserted one by
// one from the head. Prints figures, never pass/fail.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "menu/catalogue_dialogues.h"
#include "catalogue/scan_chain.h"
#include "disk/memory_source.h"
#include "menu/session.h"

namespace {

using Clock = std::chrono::steady_clock;
using talvor::FileEntry;
using talvor::IndexStore;

constexpr int store_entries = 100000;
constexpr int disk_files = 10000;
constexpr int rounds = 5;
constexpr int one_by_one_sample = 1000;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

std::string random_name(std::mt19937& random) {
  std::uniform_int_distribution<int> letter('A', 'Z');
  std::string name(8, ' ');
  for (char& c : name) c = static_cast<char>(letter(random));
  return name;
}

void fill_entry(FileEntry* entry, const std::string& name, const char* code) {
  entry->key.fill(' ');
  std::memcpy(entry->name_bytes(), name.data(), 8);
  std::memcpy(entry->ext_bytes(), "TXT", 3);
  std::memcpy(entry->dir_code_bytes(), code, 3);
}

FileEntry* new_entry(IndexStore& store, const std::string& name, const char* code) {
  FileEntry* entry = store.new_entry();
  fill_entry(entry, name, code);
  return entry;
}

// 100,000 entries of 100 directories, loaded in key order as an index file would load them.
void fill_store(IndexStore& store, std::mt19937& random) {
  std::vector<FileEntry*> entries;
  for (int i = 0; i < store_entries; ++i) {
    char code[4];
    std::snprintf(code, sizeof code, "D%02d", i % 100);
    entries.push_back(new_entry(store, random_name(random), code));
  }
  std::sort(entries.begin(), entries.end(), [](const FileEntry* a, const FileEntry* b) { return talvor::compare_keys(a->key, b->key) < 0; });
  talvor::EntryPosition position = store.begin_position();
  for (FileEntry* entry : entries) store.insert_entry_at(entry, position);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

class NoKeysLeft : public talvor::KeyInput {
 public:
  explicit NoKeysLeft(std::string keys) : keys_(std::move(keys)) {}
  int next_key() override { return position_ < keys_.size() ? static_cast<unsigned char>(keys_[position_++]) : -1; }

 private:
  std::string keys_;
  std::size_t position_ = 0;
};

}  // namespace

int main() {
  std::mt19937 random(1981);
  IndexStore store;
  fill_store(store, random);
  std::vector<std::string> disk_names;
  for (int i = 0; i < disk_files; ++i) disk_names.push_back(random_name(random));

  // The merged insert alone.
  std::vector<double> merged_ms;
  for (int r = 0; r < rounds; ++r) {
    talvor::DirectoryRecord* record = store.new_directory();
    record->code = "NEW";
    [[maybe_unused]] talvor::DirectoryInsert inserted = store.insert_directory(record);
    talvor::ScanChain chain(store);
    for (const std::string& name : disk_names) fill_entry(chain.new_entry(), name, "NEW");
    Clock::time_point start = Clock::now();
    chain.insert_into_store();
    merged_ms.push_back(ms_since(start));
    store.remove_directory("NEW");  // takes the entries out again, untimed
  }
  std::printf("merged insert of %d entries into %d: %7.2f ms (median of %d; goal 50 ms or less)\n", disk_files,
              store_entries, median(merged_ms), rounds);

  // One by one from the head, as the plain algorithm does: a sample, scaled up.
  {
    Clock::time_point start = Clock::now();
    for (int i = 0; i < one_by_one_sample; ++i) store.insert_entry(new_entry(store, disk_names[static_cast<std::size_t>(i)], "ONE"));
    double ms = ms_since(start);
    std::printf("one by one from the head: %d entries %8.1f ms, so about %8.0f ms for %d\n", one_by_one_sample, ms,
                ms * disk_files / one_by_one_sample, disk_files);
  }

  // The whole "V" pass (scan listing into the screen model, merged insert, counters) over an
  // in-memory disk of 10,000 files in 100 folders.
  talvor::MemorySource disk;
  for (int f = 0; f < 100; ++f) {
    std::string folder = "DIR" + std::to_string(f);
    disk.add_folder("", folder);
    for (int n = 0; n < disk_files / 100; ++n) {
      disk.add_file(folder, disk_names[static_cast<std::size_t>(f * 100 + n)] + ".TXT", static_cast<std::uint32_t>(n * 1000));
    }
  }
  ::unsetenv("INDEX");
  std::vector<double> pass_ms;
  for (int r = 0; r < rounds; ++r) {
    // Code, Enter at both disk prompts, J (add), a description, N (no other directory).
    NoKeysLeft keys("pas\r\r\rJbench\rN");
    talvor::Console console(keys, nullptr);
    talvor::Session session(console);
    session.disk = &disk;
    fill_store(session.store, random);
    Clock::time_point start = Clock::now();
    talvor::add_directory_command(session);
    pass_ms.push_back(ms_since(start));
    if (session.store.entry_count() != static_cast<std::int64_t>(disk_files)) {
      std::fprintf(stderr, "bench_add_directory: the pass added %lld entries\n", static_cast<long long>(session.store.entry_count()));
      return 1;
    }
  }
  std::printf("whole V pass, %d files into %d entries: %7.2f ms (median of %d)\n", disk_files, store_entries,
              median(pass_ms), rounds);
  return 0;
}
