// Fuzz target for the index file reader and the merge: any file leaves the program running and
// the store consistent. The input's first byte picks the store it is merged into (empty or the
// worked example), whether it is merged once or twice, and whether the streamed search wants
// every entry or some; the rest is the file.
//
// Every merge is held against a small model that reads the same bytes by the same rules in its
// own way: a file the model rejects must leave the store exactly as it was; an accepted one must
// give the model's directories, the model's entries in the model's order, and the counters by
// the loader's arithmetic. Walks must end, and every record taken from the store's
// pools must be in a list or given back. The streamed search over the same files must give the
// store's wanted entries in the store's order and its directories, and reject what the loader
// rejects.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "files/textfile.h"
#include "indexfile/index_damage.h"
#include "indexfile/index_loader.h"
#include "indexfile/index_stream.h"
#include "store/counter.h"

using namespace talvor;

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// ---- the model ----------------------------------------------------------------------------

struct ModelDirectory {
  std::string code, description;
  std::int64_t total_k = 0, file_count = 0;
};
using ModelEntry = std::tuple<std::string, std::int64_t, int, int>;  // key, size, low, high

struct ModelFile {
  bool valid = true;
  std::int64_t count = 0;
  std::vector<ModelDirectory> directories;
  std::vector<ModelEntry> entries;
};

// The format's four reading rules over a string.
class ModelReader {
 public:
  explicit ModelReader(const std::string& bytes) : s_(bytes) {}
  bool valid = true;

  bool at_end() const { return i_ >= s_.size() || s_[i_] == 26; }
  int character() { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_++]) : 26; }
  std::string string(std::size_t n) {
    std::string out;
    while (out.size() < n && i_ < s_.size() && s_[i_] != '\r' && s_[i_] != '\n' && s_[i_] != 26) out += s_[i_++];
    return out;
  }
  // wide: a count, total_k, file_count or size_k (any 64-bit value); otherwise a date byte's
  // number (magnitude at most 2147483647).
  long long number(bool wide) {
    while (i_ < s_.size() && static_cast<unsigned char>(s_[i_]) <= 32 && s_[i_] != 26) ++i_;
    std::string token;
    while (i_ < s_.size() && static_cast<unsigned char>(s_[i_]) > 32) token += s_[i_++];
    if (token.empty()) return 0;
    std::size_t start = (token[0] == '-' || token[0] == '+') ? 1 : 0;
    std::string digits = token.substr(start);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
      valid = false;
      return 0;
    }
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    const std::string limit = !wide ? "2147483647" : token[0] == '-' ? "9223372036854775808" : "9223372036854775807";
    if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) {
      valid = false;
      return 0;
    }
    unsigned long long value = std::stoull(digits);
    return static_cast<long long>(token[0] == '-' ? 0 - value : value);
  }
  void skip_line() {
    while (i_ < s_.size() && s_[i_] != 26) {
      char c = s_[i_++];
      if (c == '\n') return;
      if (c == '\r') {
        if (i_ < s_.size() && s_[i_] == '\n') ++i_;
        return;
      }
    }
  }
  std::size_t offset() const { return i_; }

 private:
  const std::string& s_;
  std::size_t i_ = 0;
};

ModelFile model_read(const std::string& bytes) {
  ModelFile file;
  ModelReader r(bytes);
  r.skip_line();
  file.count = r.number(true);
  r.skip_line();
  for (long long i = 0; i < file.count && r.valid; ++i) {
    if (i >= 32767 && r.at_end()) {  // a count past 16 bits must be met by lines
      file.valid = false;
      return file;
    }
    ModelDirectory d;
    d.code = r.string(3);
    d.total_k = r.number(true);
    d.file_count = r.number(true);
    r.character();
    d.description = r.string(40);
    r.skip_line();
    file.directories.push_back(d);
  }
  std::size_t entries_with_text = 0;
  while (r.valid && !r.at_end()) {
    std::size_t start = r.offset();
    std::string key;
    for (int k = 0; k < 14; ++k) key += static_cast<char>(r.character());
    std::int64_t size = r.number(true);
    int low = static_cast<int>(r.number(false) & 0xFF);
    int high = static_cast<int>(r.number(false) & 0xFF);
    r.skip_line();
    file.entries.emplace_back(key, size, low, high);
    // Blank lines (blanks, line ends, Ctrl-Z) after the last line with text hold no entry.
    if (bytes.substr(start, r.offset() - start).find_first_not_of(" \r\n\x1a") != std::string::npos)
      entries_with_text = file.entries.size();
  }
  file.entries.resize(entries_with_text);
  file.valid = r.valid;
  return file;
}

struct ModelStore {
  std::map<std::string, ModelDirectory> directories;  // std::string orders bytes unsigned
  std::vector<ModelEntry> entries;                    // in key order
  std::int64_t directory_count = 0, entry_count = 0;

  // The order rule in its plain form: each ascending run of a file's lines is inserted through
  // a position carried from one line to the next, which starts at the head for each run; an
  // entry goes in front of the first one whose key is not smaller.
  void insert_runs(const std::vector<ModelEntry>& lines) {
    std::size_t position = 0;
    const std::string* previous = nullptr;
    for (const ModelEntry& line : lines) {
      const std::string& key = std::get<0>(line);
      if (previous != nullptr && key < *previous) position = 0;
      while (position < entries.size() && std::get<0>(entries[position]) < key) ++position;
      entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(position++), line);
      previous = &key;
    }
  }

  void merge(const ModelFile& file) {
    if (!file.valid) return;
    directory_count = add_counter(directory_count, file.count);
    for (const ModelDirectory& d : file.directories) {
      auto old = directories.find(d.code);
      if (old != directories.end()) {
        directory_count = add_counter(directory_count, -1);
        entry_count = subtract_counter(entry_count, old->second.file_count);
        if (d.code.size() == 3) {
          std::erase_if(entries, [&](const ModelEntry& e) { return std::get<0>(e).substr(11) == d.code; });
        }
      }
      directories[d.code] = d;
    }
    insert_runs(file.entries);
    entry_count = add_counter(entry_count, static_cast<std::int64_t>(file.entries.size()));
  }
};

// ---- the real store against the model ----------------------------------------------------

void check_store(const IndexStore& store, const ModelStore& model) {
  std::size_t limit = store.entries_in_use() + 1;
  std::vector<ModelEntry> entries;
  const FileEntry* previous = nullptr;
  for (const FileEntry* e = store.first_entry(); !store.is_entry_tail(e); e = e->next) {
    if (entries.size() >= limit) fail("file list walk does not end");
    if (previous != nullptr && compare_keys(previous->key, e->key) > 0) fail("file list out of order");
    entries.emplace_back(std::string(e->key.data(), key_width), e->size_k, e->date[0], e->date[1]);
    previous = e;
  }
  if (entries.size() != store.entries_in_use()) fail("entry records lost or given back twice");

  if (entries != model.entries) fail("entries or their order differ from the model");

  auto want = model.directories.begin();
  std::size_t steps = 0;
  const DirectoryRecord* before = nullptr;
  for (const DirectoryRecord* d = store.first_directory(); !store.is_directory_tail(d); d = d->next) {
    if (++steps > 70000) fail("directory list walk does not end");
    if (before != nullptr && compare_codes(before->code, d->code) >= 0) fail("directory list out of order");
    if (want == model.directories.end() || d->code.view() != want->second.code ||
        d->description.view() != want->second.description || d->total_k != want->second.total_k ||
        d->file_count != want->second.file_count)
      fail("directories differ from the model");
    ++want;
    before = d;
  }
  if (want != model.directories.end()) fail("directory missing");
  if (store.directory_count() != model.directory_count) fail("directory_count not as computed");
  if (store.entry_count() != model.entry_count) fail("entry_count not as computed");
}

const std::string worked_example =
    "T A L V O R V2.1\r\n2\r\nA01 57 2 Tekstverwerking\r\nB2  3 1 Backup januari\r\n"
    "BRIEF   TXTA01 5 110 18\r\nEDIT    EXEA01 52 98 17\r\nNOTES   DOCB2  3 52 18\r\n";

// The file goes through a memory file, opened by name like any index file.
int memory_file() {
  static int fd = ::memfd_create("index", 0);
  return fd;
}

IndexReadResult merge_bytes(IndexStore& store, const std::string& bytes) {
  int fd = memory_file();
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    fail("memory file");
  TextFile file;
  if (open_for_reading(file, "/proc/self/fd/" + std::to_string(fd)) != 0) fail("open");
  LoadSink quiet;
  IndexReadResult result = load_index_file(store, file, quiet);
  close_file(file);
  return result;
}

// Which entries a streamed search wants: every one, or those whose key starts with an odd byte
// (so the lines it passes over still form the runs that order the ones it keeps).
bool every_key(const void*, const char*) { return true; }
bool odd_first_byte(const void*, const char* key) { return (static_cast<unsigned char>(key[0]) & 1) != 0; }

// The streamed search reads the same files (by their paths) to the store's wanted entries in
// the store's order and to its directories, and rejects exactly the files the loader rejects.
void check_stream(const IndexStore& store, const std::vector<std::string>& paths, bool valid, bool some) {
  const KeyFilter wanted{nullptr, some ? odd_first_byte : every_key};
  // With the damage check riding along: what is read must be the same as without it, and each
  // damaged file is named once in one line.
  IndexDamageCheck damage_check;
  StreamedIndex index = read_wanted_entries(paths, wanted, CompanionUse::ignore, &damage_check);
  if ((index.result == StreamResult::read) != valid) fail("the streamed search accepts otherwise than the loader");
  if (!valid) return;
  for (std::size_t i = 0; i < index.damage.size(); ++i) {
    const auto& [file, what] = index.damage[i];
    if (file >= paths.size() || (i > 0 && file <= index.damage[i - 1].first)) fail("a damaged file named out of turn");
    if (what.empty() || what.find_first_of("\r\n") != std::string::npos) fail("damage not told in one line");
  }
  std::size_t at = 0;
  for (const FileEntry* e = store.first_entry(); !store.is_entry_tail(e); e = e->next) {
    if (!wanted(e->key.data())) continue;
    if (at == index.entries.size()) fail("the streamed search gives fewer entries");
    const FileEntry& s = index.entries[at++];
    if (s.key != e->key || s.size_k != e->size_k || s.date != e->date) fail("the streamed search's entries differ");
  }
  if (at != index.entries.size()) fail("the streamed search gives more entries");
  at = 0;
  for (const DirectoryRecord* d = store.first_directory(); !store.is_directory_tail(d); d = d->next, ++at) {
    if (at == index.directories.size()) fail("the streamed search gives fewer directories");
    const DirectoryRecord& s = index.directories[at];
    if (s.code.view() != d->code.view() || s.description.view() != d->description.view() ||
        s.total_k != d->total_k || s.file_count != d->file_count)
      fail("the streamed search's directories differ");
  }
  if (at != index.directories.size()) fail("the streamed search gives more directories");
}

std::string example_path() {
  static int fd = [] {
    int example = ::memfd_create("example", 0);
    if (::pwrite(example, worked_example.data(), worked_example.size(), 0) !=
        static_cast<ssize_t>(worked_example.size()))
      fail("memory file");
    return example;
  }();
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int mode = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  // One store for all runs keeps the pools' memory; each run starts from an empty store.
  static IndexStore store;
  store.clear_index();
  if (store.entries_in_use() != 0) fail("clear_index kept entry records");
  ModelStore model;
  if (mode & 1) {
    if (merge_bytes(store, worked_example) != IndexReadResult::read) fail("worked example rejected");
    model.merge(model_read(worked_example));
  }

  const ModelFile file = model_read(bytes);
  const int rounds = (mode & 2) ? 2 : 1;
  for (int round = 0; round < rounds; ++round) {
    store.mark_saved();
    IndexReadResult result = merge_bytes(store, bytes);
    if ((result == IndexReadResult::read) != file.valid) fail("accepted and rejected files differ from the model");
    if (result == IndexReadResult::read_error) fail("read error on a memory file");
    if (!file.valid && !store.saved()) fail("a rejected file changed saved");
    model.merge(file);
    check_store(store, model);
  }
  std::vector<std::string> paths;
  if (mode & 1) paths.push_back(example_path());
  for (int round = 0; round < rounds; ++round) paths.push_back("/proc/self/fd/" + std::to_string(memory_file()));
  check_stream(store, paths, file.valid, (mode & 4) != 0);
  return 0;
}
