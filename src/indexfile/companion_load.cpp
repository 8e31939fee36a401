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
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "indexfile/companion_format.h"
#include "indexfile/companion_line.h"
#include "store/name_arena.h"

namespace talvor {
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
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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

// Up to room bytes of the file at offset into into; got says how many (0: its end).
bool read_at(int fd, char* into, std::size_t room, std::uint64_t offset, std::size_t& got) {
  for (;;) {  // ends: a read is only repeated when a signal cut it off
    const ssize_t n = ::pread(fd, into, room, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    got = static_cast<std::size_t>(n);
    return true;
  }
}

// Whether a line keeps its details under filter: its long name as the details would keep it.
bool kept(const CompanionFilter& filter, std::string_view long_name) {
  return filter.keep == nullptr || filter.keep(filter.context, long_name.substr(0, NameArena::longest_name));
}

// Lines of a part as read. Their names point into names, which is never let grow: a chunk whose
// names would not fit is handed over, and the next one made room enough. A line a filter left
// out has an empty name (a line's name is never empty).
struct Chunk {
  std::string names;
  std::vector<CompanionLine> lines;
};

// One part of the entry lines: those that begin in [begin, end). Its thread hands over chunks as
// they are read, then how the part ended.
struct Part {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  bool begins_a_line = false;  // begin is known to be a line's start
  bool own_thread = false;     // read by a thread of its own (else by the attaching, when due)

  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::unique_ptr<Chunk>> chunks;
  // Chunks whose lines are attached, given back to be filled again: fresh memory costs a page
  // fault for every few kilobytes.
  std::vector<std::unique_ptr<Chunk>> spare;
  bool finished = false;
  // Once finished: how many lines were read, each an entry line, and what stopped the part
  // at the line after them, if anything did.
  std::uint64_t lines = 0;
  const char* wrong = nullptr;  // what is wrong with that line
  bool cut = false;             // the file ends in that line, before its line end
  bool unreadable = false;      // the file could not be read there
};

// Reads a part's lines (the file open at fd, entry lines naming folders up to folders) until
// its end, a line that is not an entry line, or stop; filter decides whose names are kept.
void read_part(int fd, std::uint64_t folders, const CompanionFilter& filter, const CompanionPartSizes& sizes,
               Part& part, const std::atomic<bool>& stop) {
  std::uint64_t lines = 0;
  const char* wrong = nullptr;
  bool cut = false;
  bool unreadable = false;

  // The bytes read: buffer[0] is the file's byte at offset, at is where the next line begins,
  // filled how much is read.
  std::size_t capacity = std::max<std::size_t>(sizes.read_bytes, 1);
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(capacity);
  std::uint64_t offset = part.begins_a_line ? part.begin : part.begin - 1;
  std::size_t at = 0;
  std::size_t filled = 0;
  bool at_file_end = false;
  // Moves what is left from at to the front and reads on; false when the file could not be
  // read.
  auto refill = [&]() {
    const std::size_t left = filled - at;
    if (left == capacity) {  // a line longer than the buffer makes it grow
      auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
      std::memcpy(larger.get(), buffer.get(), left);
      buffer = std::move(larger);
      capacity *= 2;
    } else if (left != 0) {
      std::memmove(buffer.get(), buffer.get() + at, left);
    }
    offset += at;
    at = 0;
    filled = left;
    // Each read adds bytes or ends the loop, so the buffer's capacity bounds it.
    while (filled < capacity) {
      std::size_t got = 0;
      if (!read_at(fd, buffer.get() + filled, capacity - filled, offset + filled, got)) return false;
      if (got == 0) {
        at_file_end = true;
        break;
      }
      filled += got;
    }
    return true;
  };

  // The chunk being filled, and handing it over: a reader that is ahead of the attaching by
  // sizes.chunks_ahead waits for it.
  std::unique_ptr<Chunk> chunk;
  auto hand_over = [&]() {
    std::unique_lock<std::mutex> guard(part.lock);
    if (chunk != nullptr && !chunk->lines.empty()) {
      if (part.own_thread) {
        const std::size_t most = std::max<std::size_t>(sizes.chunks_ahead, 1);
        part.changed.wait(guard, [&] { return part.chunks.size() < most || stop.load(); });
      }
      part.chunks.push_back(std::move(chunk));
      part.changed.notify_all();
    }
    chunk.reset();
  };
  auto new_chunk = [&](std::size_t name_room) {
    hand_over();
    {
      const std::lock_guard<std::mutex> guard(part.lock);
      if (!part.spare.empty()) {
        chunk = std::move(part.spare.back());
        part.spare.pop_back();
      }
    }
    if (chunk == nullptr) {
      chunk = std::make_unique<Chunk>();
      chunk->lines.reserve(sizes.chunk_lines);
    }
    chunk->names.reserve(std::max(sizes.chunk_name_bytes, name_room));
  };

  bool reading = refill();
  unreadable = !reading;
  if (reading && !part.begins_a_line) {
    // The part's first line begins after the first line feed from the byte before begin on.
    for (;;) {  // ends: each round reads on, or stops at the file's end
      const void* feed = std::memchr(buffer.get() + at, '\n', filled - at);
      if (feed != nullptr) {
        at = static_cast<std::size_t>(static_cast<const char*>(feed) - buffer.get()) + 1;
        break;
      }
      at = filled;
      if (at_file_end) {
        reading = false;
        break;
      }
      if (!refill()) {
        reading = false;
        unreadable = true;
        break;
      }
    }
  }
  std::string unescaped;
  // Each round takes a line, or reads on (which the file's size bounds), or ends.
  while (reading && offset + at < part.end && !stop.load(std::memory_order_relaxed)) {
    const std::string_view bytes(buffer.get(), filled);
    CompanionLine line;
    std::size_t line_end = companion_detail::read_plain_entry(bytes, at, folders, line);
    if (line_end == std::string_view::npos) {
      companion_detail::LineSummary summary;
      line_end = companion_detail::find_line_end(bytes, at, summary);
      if (line_end == std::string_view::npos) {
        if (at_file_end) {
          cut = at < filled;  // else: the file ends with the part
          break;
        }
        if (!refill()) {
          unreadable = true;
          break;
        }
        continue;
      }
      wrong = companion_detail::read_entry_line(bytes.substr(at, line_end - at), summary, folders, line, unescaped);
      if (wrong != nullptr) break;
    }
    if (!kept(filter, line.name)) line.name = {};
    if (chunk == nullptr || chunk->lines.size() >= sizes.chunk_lines ||
        chunk->names.capacity() - chunk->names.size() < line.name.size()) {
      new_chunk(line.name.size());
    }
    const std::size_t name_at = chunk->names.size();
    chunk->names.append(line.name);  // within its capacity: the names before stay where they are
    line.name = std::string_view(chunk->names.data() + name_at, line.name.size());
    chunk->lines.push_back(line);
    ++lines;
    at = line_end + 1;
  }
  hand_over();
  const std::lock_guard<std::mutex> guard(part.lock);
  part.lines = lines;
  part.wrong = wrong;
  part.cut = cut;
  part.unreadable = unreadable;
  part.finished = true;
  part.changed.notify_all();
}

// The signals a part's thread leaves to the rest of the program: all but those a fault of its
// own raises.
sigset_t signals_for_parts() {
  sigset_t set;
  sigfillset(&set);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&set, fault);
  return set;
}

// The folders of a companion's folder lines, read ahead of its entries.
struct AheadFolder {
  std::uint32_t parent = 0;
  std::string name;
};

}  // namespace

struct CompanionAhead::State {
  CompanionLoad load;        // found, and a problem known before any entry line is read
  std::unique_ptr<FileSource> source;
  std::unique_ptr<CompanionReader> reader;  // in one go: everything; in parts: the head
  // In parts:
  std::vector<AheadFolder> folders;
  std::uint64_t expected_lines = 0;
  std::vector<std::unique_ptr<Part>> parts;
  std::vector<std::thread> threads;
  std::atomic<bool> stop{false};
  CompanionFilter filter;
  CompanionPartSizes sizes;

  void stop_parts() {
    stop.store(true);
    for (std::unique_ptr<Part>& part : parts) {
      const std::lock_guard<std::mutex> guard(part->lock);
      part->changed.notify_all();  // a reader waiting for room
    }
    for (std::thread& thread : threads) {
      if (thread.joinable()) thread.join();
    }
    threads.clear();
  }
};

namespace {

// Notes that entry took a line the filter left out.
void pass_over(const CompanionFilter& filter, const IndexStore& store, const FileEntry* entry, std::size_t& cursor) {
  if (filter.passed_over == nullptr) return;
  const std::size_t slot = store.detail_slot(entry, cursor);
  if (slot >= filter.passed_over->size()) filter.passed_over->resize(std::max(slot + 1, store.entry_slots()));
  (*filter.passed_over)[slot] = true;
}

// Clears what pass_over() noted for the entries of a chain (nothing to do before the first).
void clear_passed_over(const CompanionFilter& filter, const IndexStore& store, FileEntry* first) {
  if (filter.passed_over == nullptr || filter.passed_over->empty()) return;
  std::size_t cursor = 0;
  for (FileEntry* e = first; e != nullptr; e = e->next) {
    const std::size_t slot = store.detail_slot(e, cursor);
    if (slot < filter.passed_over->size()) (*filter.passed_over)[slot] = false;
  }
}

// Why a reader whose header is not a companion's has none: its damage, or a foreign file.
std::string header_problem(const CompanionReader& reader) {
  return reader.damaged() ? reader.damage() : "geen companion file van talvor";
}

// The companion's folders and lines given to the entries of a chain, read in one go or in parts
// alike. Both files list their entries in the same order (the store's, by key). An entry whose
// key sorts before the line's has no line; an entry whose key is the line's but whose size is
// not, is not the line's file: the line is dropped and the entry waits for the next line.
class Pairing {
 public:
  Pairing(IndexStore& store, FileEntry* first, const CompanionFilter& filter, CompanionLoad& load)
      : store_(store), entry_(first), filter_(filter), load_(load) {}

  // The next folder line's folder, made once: line n's folder is folders_[n], its parent an
  // earlier one.
  void add_folder(std::uint32_t parent, std::string_view name) {
    folders_.push_back(store_.details().add_folder(folders_[parent], name));
  }
  // The next entry line; keep says whether its details are kept (else its entry is passed over).
  void take(const CompanionLine& line, bool keep) {
    while (entry_ != nullptr && compare_keys(entry_->key, line.key) < 0) entry_ = entry_->next;
    if (entry_ == nullptr || compare_keys(entry_->key, line.key) != 0 || entry_->size_k != size_k_of(line.bytes)) {
      return;
    }
    if (keep) {
      store_.set_detail(entry_, cursor_, line.bytes, folders_[line.folder], line.name, line.modified);
      ++load_.attached;
    } else {
      pass_over(filter_, store_, entry_, cursor_);
    }
    entry_ = entry_->next;
  }

 private:
  IndexStore& store_;
  FileEntry* entry_;
  std::size_t cursor_ = 0;
  const CompanionFilter& filter_;
  CompanionLoad& load_;
  std::vector<EntryDetails::FolderId> folders_{EntryDetails::root_folder};
};

// The companion read line by line, as the entries are attached: for a small file.
void attach_in_one_go(CompanionAhead::State& state, IndexStore& store, FileEntry* first) {
  CompanionReader reader(*state.source);
  CompanionLoad& load = state.load;
  if (!reader.header_valid()) {
    load.problem = header_problem(reader);
    return;
  }
  Pairing pairing(store, first, state.filter, load);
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
  unsigned count = how.parts;
  // The caller reads the index file meanwhile, then attaches: one core is its own.
  if (count == 0) count = std::clamp(std::thread::hardware_concurrency(), 2u, 5u) - 1;
  for (unsigned i = 0; i < count; ++i) {
    auto part = std::make_unique<Part>();
    part->begin = begin + length * i / count;
    part->end = i + 1 == count ? UINT64_MAX : begin + length * (i + 1) / count;
    part->begins_a_line = i == 0;
    state.parts.push_back(std::move(part));
  }
  // The threads take no signal the program waits for; a part without a thread of its own is
  // read when its turn comes.
  const sigset_t blocked = signals_for_parts();
  sigset_t previous;
  const bool masked = ::pthread_sigmask(SIG_BLOCK, &blocked, &previous) == 0;
  for (std::unique_ptr<Part>& part : state.parts) {
    part->own_thread = true;  // before the thread reads it
    try {
      state.threads.emplace_back(read_part, state.source->fd(), state.folders.size(), std::cref(state.filter),
                                 std::cref(state.sizes), std::ref(*part), std::cref(state.stop));
    } catch (const std::system_error&) {
      part->own_thread = false;
      break;
    }
  }
  if (masked) (void)::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// The next chunk of a part, in file order; null once the part is finished.
std::unique_ptr<Chunk> next_chunk(Part& part) {
  std::unique_lock<std::mutex> guard(part.lock);
  part.changed.wait(guard, [&part] { return !part.chunks.empty() || part.finished; });
  if (part.chunks.empty()) return nullptr;
  std::unique_ptr<Chunk> chunk = std::move(part.chunks.front());
  part.chunks.pop_front();
  part.changed.notify_all();  // a reader waiting for room
  return chunk;
}

// A chunk whose lines are attached, back to its part to be filled again.
void give_back(Part& part, std::unique_ptr<Chunk> chunk) {
  chunk->lines.clear();
  chunk->names.clear();
  const std::lock_guard<std::mutex> guard(part.lock);
  part.spare.push_back(std::move(chunk));
}

// The parts' lines attached in file order; the verdict is the one reading line by line gives.
void attach_parts(CompanionAhead::State& state, IndexStore& store, FileEntry* first) {
  CompanionLoad& load = state.load;
  Pairing pairing(store, first, state.filter, load);
  for (const AheadFolder& folder : state.folders) pairing.add_folder(folder.parent, folder.name);
  std::uint64_t index = 0;  // of the entry line, among all of them
  for (std::unique_ptr<Part>& part : state.parts) {
    if (!part->own_thread) {
      read_part(state.source->fd(), state.folders.size(), state.filter, state.sizes, *part, state.stop);
    }
    while (std::unique_ptr<Chunk> chunk = next_chunk(*part)) {
      for (const CompanionLine& line : chunk->lines) {
        if (index >= state.expected_lines) {
          load.problem = "meer regels dan aangekondigd";
          return;
        }
        ++index;
        pairing.take(line, !line.name.empty());  // a part left out a name the filter did not keep
      }
      give_back(*part, std::move(chunk));
    }
    // finished is set, and the part's outcome with it, under its lock; next_chunk saw it.
    if (part->wrong != nullptr || part->cut || part->unreadable) {
      if (index >= state.expected_lines) {
        load.problem = "meer regels dan aangekondigd";
      } else if (part->wrong != nullptr) {
        // The header is line 1, the folder lines follow it.
        load.problem = std::string(part->wrong) + " in regel " + std::to_string(state.folders.size() + index + 2);
      } else {
        load.problem = part->cut ? "afgebroken" : "niet te lezen";
      }
      return;
    }
  }
  if (index != state.expected_lines) load.problem = "afgebroken";
}

}  // namespace

CompanionAhead::CompanionAhead(const std::string& index_path, const CompanionReading& how)
    : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.filter = how.filter;
  state.sizes = how.sizes;
  int fd = -1;
  switch (open_companion(companion_path(index_path), fd)) {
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

CompanionLoad CompanionAhead::attach(IndexStore& store, FileEntry* first) {
  State& state = *state_;
  clear_passed_over(state.filter, store, first);
  if (state.source == nullptr || !state.load.problem.empty()) {
    state.stop_parts();
    return state.load;
  }
  if (state.reader == nullptr) {
    attach_in_one_go(state, store, first);
  } else {
    attach_parts(state, store, first);
    state.stop_parts();
  }
  if (!state.load.problem.empty()) {
    for (FileEntry* e = first; e != nullptr; e = e->next) store.forget_detail(e);
    store.details().compact_if_worth_it();
    clear_passed_over(state.filter, store, first);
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
  return base_name(companion_path(index_path)) + " is beschadigd (" + problem + "): paden en lange namen niet geladen";
}

}  // namespace talvor
