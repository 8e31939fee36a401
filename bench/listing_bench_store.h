#pragma once
// A generated catalogue for the listing benchmarks: `entries` files spread evenly over
// `directories` disks, with a realistic mix of extensions, inserted in key order as the loader
// does. Also a listing output that throws the lines away, an index output into a file, and a
// wall-clock helper.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "indexfile/index_format.h"
#include "menu/pager.h"
#include "store/index_store.h"

namespace talvor::bench {

// Code number i as three characters: a letter, then two of 0-9A-Z ("A00", "A01", ... "A0Z", "A10").
inline std::string directory_code(int i) {
  static constexpr char alnum[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  return {static_cast<char>('A' + i / 1296), alnum[(i / 36) % 36], alnum[i % 36]};
}

struct GeneratedEntry {
  EntryKey key;
  std::int64_t size_k;
  std::uint8_t date_low, date_high;
};

// Deterministic: the same arguments give the same catalogue.
inline std::vector<GeneratedEntry> generate_entries(int entries, int directories) {
  // One extension in ten is EXE.
  static constexpr const char* extensions[] = {"EXE", "TXT", "TXT", "DOC", "DAT", "DAT", "COM", "PAS", "BAT", "   "};
  std::vector<GeneratedEntry> result(static_cast<std::size_t>(entries));
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < entries; ++i) {
    GeneratedEntry& e = result[static_cast<std::size_t>(i)];
    e.key.fill(' ');
    int length = 1 + static_cast<int>(next() % 8);
    for (int c = 0; c < length; ++c) e.key[static_cast<std::size_t>(c)] = static_cast<char>('A' + next() % 26);
    std::memcpy(e.key.data() + name_width, extensions[i % 10], ext_width);
    std::string code = directory_code(i % directories);
    std::memcpy(e.key.data() + name_width + ext_width, code.data(), code_width);
    e.size_k = static_cast<std::int64_t>(next() % 2000);
    // Dates between 1985 and 1994, a few without a date.
    std::uint16_t date = static_cast<std::uint16_t>(((5 + next() % 10) << 9) | ((1 + next() % 12) << 5) | (1 + next() % 28));
    if (i % 50 == 0) date = 0;
    e.date_low = static_cast<std::uint8_t>(date & 0xFF);
    e.date_high = static_cast<std::uint8_t>(date >> 8);
  }
  std::sort(result.begin(), result.end(), [](const GeneratedEntry& a, const GeneratedEntry& b) {
    return std::memcmp(a.key.data(), b.key.data(), key_width) < 0;
  });
  return result;
}

// Fills an empty store with the generated entries and their directories.
inline void fill_store(IndexStore& store, const std::vector<GeneratedEntry>& entries, int directories) {
  std::vector<DirectoryRecord*> records;
  for (int d = 0; d < directories; ++d) {
    DirectoryRecord* record = store.new_directory();
    record->code = directory_code(d);
    record->description = "Disk " + std::to_string(d + 1);
    records.push_back(record);
  }
  EntryPosition position = store.begin_position();
  for (const GeneratedEntry& g : entries) {
    FileEntry* entry = store.new_entry();
    entry->key = g.key;
    entry->size_k = g.size_k;
    entry->date = {g.date_low, g.date_high};
    store.insert_entry_at(entry, position);
  }
  // Totals per directory, found through the code's number.
  for (const GeneratedEntry& g : entries) {
    std::string_view code(g.key.data() + name_width + ext_width, code_width);
    static constexpr std::string_view alnum = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    auto d = static_cast<std::size_t>((code[0] - 'A') * 1296 + static_cast<int>(alnum.find(code[1])) * 36 +
                                      static_cast<int>(alnum.find(code[2])));
    records[d]->file_count = static_cast<std::int64_t>(records[d]->file_count + 1);
    records[d]->total_k = static_cast<std::int64_t>(records[d]->total_k + g.size_k);
  }
  for (DirectoryRecord* record : records) {
    if (store.insert_directory(record) == DirectoryInsert::already_present) store.release_directory(record);
  }
  store.count_loaded(static_cast<std::int64_t>(directories), static_cast<std::int64_t>(entries.size()));
}

// A print destination that keeps only a count of lines and bytes.
// Index file bytes written into a file; io_status is 1 once a write failed.
class FileOutput final : public IndexOutput {
 public:
  explicit FileOutput(const std::filesystem::path& path) : out_(path, std::ios::binary) {}
  void write(std::string_view bytes) override { out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); }
  int io_status() override { return out_.good() ? 0 : 1; }

 private:
  std::ofstream out_;
};

class NullOutput final : public ListingOutput {
 public:
  void write(std::string_view text) override { bytes += text.size(); }
  void end_line() override {
    ++lines;
    bytes += 2;
  }
  bool printing() const override { return true; }
  bool failed() const override { return false; }

  std::size_t lines = 0;
  std::size_t bytes = 0;
};

// The best of `runs` timings of f, in milliseconds.
template <typename F>
double best_ms(int runs, F&& f) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    auto start = std::chrono::steady_clock::now();
    f();
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace talvor::bench
