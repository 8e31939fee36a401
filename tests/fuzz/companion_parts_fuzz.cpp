// libFuzzer target: fuzzed bytes as a companion file (DISKS.INL), attached to entries the way a
// large one is, in parts side by side (attached as the index file is read, every few entries),
// and the way a small one is, in one go. Both must attach the same details to the same entries
// and tell the same damage, with a name filter too. The first byte picks how many parts and
// which entries stand in the index file; the rest is the file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "indexfile/companion_format.h"
#include "indexfile/companion_load.h"

using namespace talvor;

namespace {

// A folder of this process's own for the file, gone when the process ends.
std::string scratch_folder;

const std::string& scratch_index() {
  static const std::string index = [] {
    char folder[] = "/tmp/talvor-parts-fuzz-XXXXXX";
    if (::mkdtemp(folder) == nullptr) std::abort();
    scratch_folder = folder;
    std::atexit([] {
      (void)std::remove(companion_path(scratch_folder + "/DISKS.INX").c_str());
      (void)::rmdir(scratch_folder.c_str());
    });
    return scratch_folder + "/DISKS.INX";
  }();
  return index;
}

struct Planned {
  EntryKey key;
  std::int64_t size_k;
};

// The details of every entry of the chain, and the verdict, as text.
std::string picture(const IndexStore& store, FileEntry* first, const CompanionLoad& load,
                    const std::vector<bool>& passed_over) {
  std::string out = load.problem + "/" + std::to_string(load.attached) + "\n";
  std::size_t cursor = 0;
  for (FileEntry* e = first; e != nullptr; e = e->next) {
    const std::size_t slot = store.detail_slot(e, cursor);
    const EntryDetails::View view = store.details().get(slot);
    if (!view.known) {
      out += slot < passed_over.size() && passed_over[slot] ? "passed over\n" : "-\n";
      continue;
    }
    store.details().append_location(out, view);
    out += " " + std::to_string(view.bytes) + " " + std::to_string(view.modified.year) + "\n";
  }
  return out;
}

// The entries of planned made one by one, as the index file's reader makes them, and what is
// ready attached every `every` entries (0: only once the chain is whole).
std::string attached(const std::vector<Planned>& planned, const CompanionReading& how, std::vector<bool>& passed_over,
                     std::size_t every = 0) {
  IndexStore store;
  passed_over.clear();
  CompanionAhead ahead(scratch_index(), how);
  FileEntry* first = nullptr;
  FileEntry** link = &first;
  std::size_t made = 0;
  for (const Planned& p : planned) {
    FileEntry* entry = store.new_entry();
    entry->key = p.key;
    entry->size_k = p.size_k;
    *link = entry;
    link = &entry->next;
    if (every != 0 && ++made % every == 0) ahead.attach_ready(store, &first, link);
  }
  *link = nullptr;
  const CompanionLoad load = ahead.attach(store, first);
  return picture(store, first, load, passed_over);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned shape = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  {
    FILE* file = std::fopen(companion_path(scratch_index()).c_str(), "wb");
    if (file == nullptr) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
    std::fclose(file);
  }
  // The entries: those of the lines the file holds, some left out or grown, as another program
  // may have changed the index file.
  std::vector<Planned> planned;
  CompanionReader reader(bytes);
  CompanionFolder folder;
  while (reader.next_folder(folder)) {
  }
  CompanionLine line;
  for (std::size_t i = 0; reader.next(line); ++i) {
    if ((shape >> 3 & 3) == (i & 3)) continue;
    planned.push_back({line.key, size_k_of(line.bytes) + ((shape >> 5) == (i & 7) ? 1 : 0)});
  }
  // In one go; in parts, with the sizes as they stand or (an odd last byte) so small that parts
  // read again and again, lines outgrow their buffer and chunks wait for room; with one part or
  // several for each reader (the last byte's next bits).
  std::vector<bool> passed_over;
  auto reading = [&](const CompanionFilter& filter, bool parts) {
    CompanionReading how;
    how.filter = filter;
    how.threads = 1 + (shape & 7);
    how.parts_from_bytes = parts ? 0 : UINT64_MAX;
    if ((data[size - 1] & 1) != 0) how.sizes = {64, 3, 16, 2};
    static constexpr unsigned per_reader[] = {1, 2, 3, 8};
    how.parts_per_reader = per_reader[data[size - 1] >> 1 & 3];
    return how;
  };
  // Attached as the index file is read: every few entries (the last byte's top bits).
  const std::size_t every = data[size - 1] >> 3 & 7;
  if (attached(planned, reading({}, false), passed_over) != attached(planned, reading({}, true), passed_over, every)) {
    std::fprintf(stderr, "read in parts, the companion attaches differently\n");
    std::abort();
  }
  CompanionFilter even{nullptr, [](const void*, std::string_view name) { return name.size() % 2 == 0; }, &passed_over};
  if (attached(planned, reading(even, false), passed_over) !=
      attached(planned, reading(even, true), passed_over, every)) {
    std::fprintf(stderr, "filtered and read in parts, the companion attaches differently\n");
    std::abort();
  }
  return 0;
}
