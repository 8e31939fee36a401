
#include "indexfile/companion_load.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "indexfile/companion_format.h"
#include "indexfile/companion_parts.h"
#include "store/name_arena.h"

namespace talvor {

using companion_detail::Chunk;
using companion_detail::Exchange;
using companion_detail::kept;
using companion_detail::Part;
using companion_detail::PartLine;
using companion_detail::PartReader;

namespace {

// An open companion file, read a buffer at a time from where the file stands; closed with the
// object.
class FileSource final : public CompanionSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  ~FileSource() override {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool read(char* into, std::size_t room, std::size_t& got) override {
    for (;;) {  // ends: a read is only repeated when a signal cut it off
      const ssize_t n = ::read(fd_, into, room);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      got = static_cast<std::size_t>(n);
      return true;
    }
  }

 private:
  int fd_;
};

enum class Opened { open, absent, failed };

// The companion file at path opened for reading; only a regular file will do.
Opened open_companion(const std::string& path, int& fd) {
  // Without waiting: a FIFO in its place would block the opening until someone wrote into it.
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? Opened::absent : Opened::failed;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    fd = -1;
    return Opened::failed;
  }
  return Opened::open;
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Why a reader whose header is not a companion's has none: its damage, or a foreign file.
std::string header_problem(const CompanionReader& reader) {
  return reader.damaged() ? reader.damage() : "geen companion file van talvor";
}

// The folders of a companion's folder lines, read ahead of its entries.
struct AheadFolder {
  std::uint32_t parent = 0;
  std::string name;
};

}  // namespace

namespace companion_detail {
namespace {

// Notes that entry took a line the filter left out.
void pass_over(const CompanionFilter& filter, const IndexStore& store, const FileEntry* entry, std::size_t& cursor) {
  if (filter.passed_over == nullptr) return;
  const std::size_t slot = store.detail_slot(entry, cursor);
  if (slot >= filter.passed_over->size()) filter.passed_over->resize(std::max(slot + 1, store.entry_slots()));
  (*filter.passed_over)[slot] = true;
}

}  // namespace

// Clears what pass_over() noted for the entries of a chain from the link from on, up to the link
// open_end (null: the chain's end); returns where it stopped.
FileEntry** clear_passed_over(const CompanionFilter& filter, const IndexStore& store, FileEntry** from,
                              FileEntry** open_end) {
  // Nothing noted yet: nothing to clear up to open_end (what is noted from now on is this chain's).
  if (filter.passed_over == nullptr || filter.passed_over->empty()) return open_end != nullptr ? open_end : from;
  std::size_t cursor = 0;
  FileEntry** link = from;
  for (; link != open_end && *link != nullptr; link = &(*link)->next) {
    const std::size_t slot = store.detail_slot(*link, cursor);
    if (slot < filter.passed_over->size()) (*filter.passed_over)[slot] = false;
  }
  return link;
}

// The companion's folders and lines given to the entries of a chain, read in one go or in parts
// alike. Both files list their entries in the same order (the store's, by key). An entry whose
// key sorts before the line's has no line; an entry whose key is the line's but whose size or
// day is not, is not the line's file: the line is dropped and the entry waits for the next line.
//
// The chain may still be growing (the index file being read): the entries before an open end
// (the link its reader has yet to set) are there, and a line is only taken when the entry it
// goes with, or the first entry that sorts after it, is among them.
class Pairing {
 public:
  // head: the link to the chain's first entry.
  Pairing(IndexStore& store, FileEntry** head, const CompanionFilter& filter, CompanionLoad& load)
      : store_(store), at_(head), filter_(filter), load_(load) {}

  // The chain's entries up to open_end are there (null: all of them, the chain ends in null).
  void set_open_end(FileEntry** open_end) { open_end_ = open_end; }
  // A chunk's names taken into the store's (EntryDetails::adopt_names).
  std::uint32_t adopt_names(NameArena::Block&& names) { return store_.details().adopt_names(std::move(names)); }
  // Whether a line with key can be taken now; passes the entries that sort before it.
  bool ready_for(const EntryKey& key) {
    if (open_end_ == nullptr) return true;
    while (at_ != open_end_ && compare_keys((*at_)->key, key) < 0) at_ = &(*at_)->next;
    return at_ != open_end_;
  }

  // The next folder line's folder, made once: line n's folder is folders_[n], its parent an
  // earlier one.
  void add_folder(std::uint32_t parent, std::string_view name) {
    folders_.push_back(store_.details().add_folder(folders_[parent], name));
  }
  // The next entry line; keep says whether its details are kept (else its entry is passed over).
  void take(const CompanionLine& line, bool keep) {
    FileEntry* entry = next_entry(line.key, line.bytes, line.modified);
    if (entry == nullptr) return;
    if (keep) {
      store_.set_detail(entry, cursor_, line.bytes, folders_[line.folder], line.name, line.modified);
      ++load_.attached;
    } else {
      pass_over(filter_, store_, entry, cursor_);
    }
  }
  // The same for a line a part read, its name at names_at and its place (names_at as
  // EntryDetails::adopt_names gave it for the line's chunk).
  void take(const PartLine& line, std::uint32_t names_at) {
    FileEntry* entry = next_entry(line.key, line.bytes, line.modified);
    if (entry == nullptr) return;
    if (line.name_length != 0) {
      const std::uint32_t name = names_at == NameArena::none ? NameArena::none : names_at + line.name;
      store_.details().set_kept(store_.detail_slot(entry, cursor_), line.bytes, folders_[line.folder], name,
                                line.name_length, line.modified);
      ++load_.attached;
    } else {
      pass_over(filter_, store_, entry, cursor_);  // the part left out a name the filter did not keep
    }
  }

 private:
  // The entry a line with key, size and time belongs to, if any, and the entries before it
  // passed (with an open end, ready_for(key) said the line can be taken).
  FileEntry* next_entry(const EntryKey& key, std::uint64_t bytes, const WallClock& modified) {
    int order = 0;
    while (*at_ != nullptr && (order = compare_keys((*at_)->key, key)) < 0) at_ = &(*at_)->next;
    FileEntry* entry = *at_;
    if (entry == nullptr || order != 0 || entry->size_k != size_k_of(bytes) || !same_day(*entry, modified)) {
      return nullptr;
    }
    at_ = &entry->next;
    return entry;
  }
  // Whether an index line's date is the day a companion line's time falls on, as a scan writes
  // it (before 1980 the first day the index file can hold, after 2107 the last); true where
  // either is not known. A file with the same name and size but another date is another file
  // (an old index file beside a newer companion).
  static bool same_day(const FileEntry& entry, const WallClock& modified) {
    const unsigned date = entry.date[0] | unsigned{entry.date[1]} << 8;
    return !modified.known() || date == 0 || dos_date_of(modified) == date;
  }

  IndexStore& store_;
  FileEntry** at_;  // the link to the entry the next line may go with
  FileEntry** open_end_ = nullptr;
  std::size_t cursor_ = 0;
  const CompanionFilter& filter_;
  CompanionLoad& load_;
  std::vector<EntryDetails::FolderId> folders_{EntryDetails::root_folder};
};

// Where attaching the parts' lines stands, between the calls made while the index file is read.
struct PartsAttaching {
  PartsAttaching(IndexStore& store, FileEntry** head, const CompanionFilter& filter, CompanionLoad& load)
      : pairing(store, head, filter, load),
        cleared(head),
        noted_before(filter.passed_over != nullptr && !filter.passed_over->empty()) {}

  // Clears what pass_over() noted before for the entries up to open_end (null: all of them).
  void clear_noted(const CompanionFilter& filter, const IndexStore& store, FileEntry** open_end) {
    if (noted_before) cleared = clear_passed_over(filter, store, cleared, open_end);
  }

  Pairing pairing;
  FileEntry** cleared;  // what pass_over() noted is cleared for the entries before this link
  // Something was noted before this chain's attaching began: else all that is noted is its own.
  bool noted_before;
  std::size_t part = 0;         // the part being attached
  bool part_begun = false;      // the readers were told it is
  std::unique_ptr<Chunk> chunk;  // the chunk being attached, its lines from line on
  std::size_t line = 0;
  std::uint32_t names_at = 0;
  std::uint64_t index = 0;       // of the next entry line, among all of them
  PartReader* help = nullptr;    // a part read while a thread's is not ready
  bool done = false;
};

}  // namespace companion_detail

using companion_detail::Pairing;
using companion_detail::PartsAttaching;

struct CompanionAhead::State {
  CompanionLoad load;        // found, and a problem known before any entry line is read
  std::unique_ptr<FileSource> source;
  std::unique_ptr<CompanionReader> reader;  // in one go: everything; in parts: the head
  // In parts:
  std::vector<AheadFolder> folders;
  std::uint64_t expected_lines = 0;
  std::vector<std::unique_ptr<Part>> parts;
  std::vector<std::unique_ptr<PartReader>> readers;  // one a part
  Exchange exchange;
  std::vector<std::thread> threads;
  std::atomic<bool> stop{false};
  CompanionFilter filter;
  CompanionPartSizes sizes;
  // Attaching in parts, begun while the index file is read (attach_ready), or by attach().
  std::unique_ptr<PartsAttaching> attaching;
  FileEntry* first = nullptr;  // the chain attach() was given, when attaching begins there

  void stop_parts() {
    stop.store(true);
    {
      const std::lock_guard<std::mutex> guard(exchange.lock);
      exchange.changed.notify_all();  // a reader waiting for room
    }
    for (std::thread& thread : threads) {
      if (thread.joinable()) thread.join();
    }
    threads.clear();
  }
};

namespace {

// The companion read line by line, as the entries are attached: for a small file.
void attach_in_one_go(CompanionAhead::State& state, IndexStore& store, FileEntry* first) {
  CompanionReader reader(*state.source);
  CompanionLoad& load = state.load;
  if (!reader.header_valid()) {
    load.problem = header_problem(reader);
    return;
  }
  Pairing pairing(store, &first, state.filter, load);
  CompanionFolder folder;
  while (reader.next_folder(folder)) pairing.add_folder(folder.parent, folder.name);
  CompanionLine line;
  while (reader.next(line)) pairing.take(line, kept(state.filter, line.name));
  if (!reader.complete()) load.problem = reader.damaged() ? reader.damage() : "afgebroken";
}

// The companion's head read, and its entry lines given to parts that start reading.
void start_parts(CompanionAhead::State& state, std::uint64_t file_size, const CompanionReading& how) {
  state.reader = std::make_unique<CompanionReader>(*state.source);
  CompanionReader& reader = *state.reader;
  if (!reader.header_valid()) {
    state.load.problem = header_problem(reader);
    return;
  }
  CompanionFolder folder;
  while (reader.next_folder(folder)) state.folders.push_back({folder.parent, std::string(folder.name)});
  if (reader.damaged() || state.folders.size() != reader.expected_folders()) {
    state.load.problem = reader.damaged() ? reader.damage() : "afgebroken";
    return;
  }
  state.expected_lines = reader.expected_lines();
  const std::uint64_t begin = reader.offset();
  const std::uint64_t length = file_size > begin ? file_size - begin : 0;
  unsigned threads = how.threads;
  // The caller reads the index file meanwhile, then attaches: one core is its own.
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 2u, 5u) - 1;
  // Parts enough that whoever is free, the threads or the attaching, finds one to read.
  const std::size_t count = std::size_t{threads + 1} * std::max(how.parts_per_reader, 1u);
  for (std::size_t i = 0; i < count; ++i) {
    auto part = std::make_unique<Part>();
    part->begin = begin + length * i / count;
    part->end = i + 1 == count ? UINT64_MAX : begin + length * (i + 1) / count;
    part->begins_a_line = i == 0;
    state.readers.push_back(std::make_unique<PartReader>(state.source->fd(), state.folders.size(), state.filter,
                                                         state.sizes, *part, i, state.exchange, state.stop));
    state.parts.push_back(std::move(part));
  }
  // The threads take no signal the program waits for; parts no thread takes are read by the
  // attaching.
  const sigset_t blocked = companion_detail::signals_for_parts();
  sigset_t previous;
  const bool masked = ::pthread_sigmask(SIG_BLOCK, &blocked, &previous) == 0;
  for (unsigned i = 0; i < threads; ++i) {
    try {
      state.threads.emplace_back(companion_detail::read_parts, &state.readers, &state.parts, &state.exchange);
    } catch (const std::system_error&) {
      break;
    }
  }
  if (masked) (void)::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// The next chunk of part p, in file order; null once the part is finished (finished set) or,
// while the index file is still read (complete false), when none is ready. A part no thread
// took is read here as its chunks are due; while a thread's part has none ready, the next part
// no thread took is read on (help) rather than waiting, once the index file is read. Until then
// nothing is read here and nothing waited for: the index file is this thread's work.
std::unique_ptr<Chunk> next_chunk(CompanionAhead::State& state, std::size_t p, PartReader*& help, bool complete,
                                  bool& finished) {
  Exchange& exchange = state.exchange;
  Part& part = *state.parts[p];
  finished = false;
  for (;;) {  // ends: each round takes a chunk, or reads one (the parts' lines bound that), or waits
    bool by_thread = false;
    {
      const std::lock_guard<std::mutex> guard(exchange.lock);
      if (!part.chunks.empty()) {
        std::unique_ptr<Chunk> chunk = std::move(part.chunks.front());
        part.chunks.pop_front();
        if (part.by_thread) {
          --exchange.ahead;
          exchange.changed.notify_all();  // a thread waiting for room
        }
        return chunk;
      }
      if (part.finished) {
        finished = true;
        return nullptr;
      }
      if (!complete) return nullptr;
      if (p == exchange.front) exchange.front = p + 1;  // no thread took it yet: the attaching's now
      by_thread = part.by_thread;
    }
    if (!by_thread) {
      (void)state.readers[p]->read_on(false);
      continue;
    }
    if (help == nullptr || help->finished()) {
      help = nullptr;
      const std::lock_guard<std::mutex> guard(exchange.lock);
      if (exchange.front < state.parts.size()) help = state.readers[exchange.front++].get();
    }
    if (help != nullptr) {
      (void)help->read_on(false);
      continue;
    }
    std::unique_lock<std::mutex> guard(exchange.lock);
    exchange.changed.wait(guard, [&part] { return !part.chunks.empty() || part.finished; });
  }
}

// A chunk whose lines are attached, given back to be filled again.
void give_back(Exchange& exchange, std::unique_ptr<Chunk> chunk) {
  chunk->lines.clear();
  const std::lock_guard<std::mutex> guard(exchange.lock);
  exchange.spare.push_back(std::move(chunk));
}

// The parts' lines attached in file order, as far as they are ready and the entries read
// (complete: all of them); the verdict is the one reading line by line gives.
void attach_parts(CompanionAhead::State& state, PartsAttaching& at, bool complete) {
  CompanionLoad& load = state.load;
  // Each round attaches a line, or takes a chunk, or ends a part, or returns: the lines bound it.
  while (!at.done) {
    if (at.chunk == nullptr) {
      if (at.part == state.parts.size()) {
        if (at.index != state.expected_lines) load.problem = "afgebroken";
        at.done = true;
        return;
      }
      if (!at.part_begun) {
        const std::lock_guard<std::mutex> guard(state.exchange.lock);
        state.exchange.taking = at.part;
        state.exchange.changed.notify_all();  // its reader no longer waits for room
        at.part_begun = true;
      }
      bool finished = false;
      at.chunk = next_chunk(state, at.part, at.help, complete, finished);
      if (at.chunk == nullptr) {
        if (!finished) return;  // more once the index file is read on
        // finished is set, and the part's outcome with it, under its lock; next_chunk saw it.
        const Part& part = *state.parts[at.part];
        if (part.wrong != nullptr || part.cut || part.unreadable) {
          if (at.index >= state.expected_lines) {
            load.problem = "meer regels dan aangekondigd";
          } else if (part.wrong != nullptr) {
            // The header is line 1, the folder lines follow it.
            load.problem =
                std::string(part.wrong) + " in regel " + std::to_string(state.folders.size() + at.index + 2);
          } else {
            load.problem = part.cut ? "afgebroken" : "niet te lezen";
          }
          at.done = true;
          return;
        }
        ++at.part;
        at.part_begun = false;
        continue;
      }
      at.names_at = at.pairing.adopt_names(std::move(at.chunk->names));
      at.line = 0;
    }
    for (; at.line < at.chunk->lines.size(); ++at.line) {
      const PartLine& line = at.chunk->lines[at.line];
      if (!complete && !at.pairing.ready_for(line.key)) return;  // its entry may be read yet
      if (at.index >= state.expected_lines) {
        load.problem = "meer regels dan aangekondigd";
        at.done = true;
        return;
      }
      ++at.index;
      at.pairing.take(line, at.names_at);
    }
    give_back(state.exchange, std::move(at.chunk));
  }
}

// The attaching in parts, begun with the chain whose first entry's link is head.
PartsAttaching& parts_attaching(CompanionAhead::State& state, IndexStore& store, FileEntry** head) {
  if (state.attaching == nullptr) {
    state.attaching = std::make_unique<PartsAttaching>(store, head, state.filter, state.load);
    for (const AheadFolder& folder : state.folders) state.attaching->pairing.add_folder(folder.parent, folder.name);
  }
  return *state.attaching;
}

}  // namespace

CompanionAhead::CompanionAhead(const std::string& index_path, const CompanionReading& how)
    : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.filter = how.filter;
  state.sizes = how.sizes;
  int fd = -1;
  switch (open_companion(companion_path_of_file(index_path), fd)) {
    case Opened::absent:
      return;
    case Opened::failed:
      state.load.found = true;
      state.load.problem = "niet te lezen";
      return;
    case Opened::open:
      state.load.found = true;
      break;
  }
  state.source = std::make_unique<FileSource>(fd);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) >= how.parts_from_bytes) {
    start_parts(state, static_cast<std::uint64_t>(info.st_size), how);
  }
}

CompanionAhead::~CompanionAhead() {
  if (state_ != nullptr) state_->stop_parts();
}

void CompanionAhead::attach_ready(IndexStore& store, FileEntry** head, FileEntry** open_end) {
  State& state = *state_;
  if (state.reader == nullptr || !state.load.problem.empty() || state.threads.empty()) return;
  PartsAttaching& at = parts_attaching(state, store, head);
  if (at.done) return;
  at.clear_noted(state.filter, store, open_end);
  at.pairing.set_open_end(open_end);
  attach_parts(state, at, /*complete=*/false);
  if (at.done && !state.load.problem.empty()) state.stop_parts();  // nothing more of it is used
}

CompanionLoad CompanionAhead::attach(IndexStore& store, FileEntry* first) {
  State& state = *state_;
  state.first = first;
  if (state.source == nullptr || (state.attaching == nullptr && !state.load.problem.empty())) {
    (void)companion_detail::clear_passed_over(state.filter, store, &state.first, nullptr);
    state.stop_parts();
    return state.load;
  }
  if (state.reader == nullptr) {
    (void)companion_detail::clear_passed_over(state.filter, store, &state.first, nullptr);
    attach_in_one_go(state, store, first);
  } else {
    PartsAttaching& at = parts_attaching(state, store, &state.first);
    at.clear_noted(state.filter, store, nullptr);
    at.pairing.set_open_end(nullptr);
    attach_parts(state, at, /*complete=*/true);
    state.stop_parts();
  }
  if (!state.load.problem.empty()) {
    for (FileEntry* e = first; e != nullptr; e = e->next) store.forget_detail(e);
    store.details().compact_if_worth_it();
    (void)companion_detail::clear_passed_over(state.filter, store, &state.first, nullptr);
    state.load.attached = 0;
  }
  return state.load;
}

CompanionLoad attach_companion(IndexStore& store, FileEntry* first, const std::string& index_path,
                               const CompanionReading& how) {
  CompanionAhead ahead(index_path, how);
  return ahead.attach(store, first);
}

std::string companion_problem_line(const std::string& index_path, const std::string& problem) {
  return base_name(companion_path_of_file(index_path)) + " is beschadigd (" + problem + "): paden en lange namen niet geladen";
}

}  // namespace talvor
