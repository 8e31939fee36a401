#pragma once
// Reading a companion file's entry lines in parts side by side (companion_load.cpp): the lines
// as a part reads them, the chunks it hands them over in, and what the parts' readers and the
// attaching share. Apart from the loading so that each stays one concern.

#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "indexfile/companion_format.h"
#include "indexfile/companion_load.h"
#include "store/name_arena.h"
#include "store/records.h"

namespace talvor::companion_detail {

// Whether a line keeps its details under filter: its long name as the details would keep it.
bool kept(const CompanionFilter& filter, std::string_view long_name);

// A line of a part as read: what attaching it takes, its long name put into its chunk's names.
struct PartLine {
  // Made in place field by field (emplace_back): no fields set twice, no line copied whole.
  PartLine(const EntryKey& key_, std::uint16_t name_length_, std::uint32_t name_, std::uint32_t folder_,
           std::uint64_t bytes_, const WallClock& modified_)
      : key(key_), name_length(name_length_), name(name_), folder(folder_), bytes(bytes_), modified(modified_) {}
  EntryKey key;
  std::uint16_t name_length;  // 0: the filter left the name out (a line's name is never empty)
  std::uint32_t name;         // its place among the chunk's names
  std::uint32_t folder;
  std::uint64_t bytes;
  WallClock modified;
};

// Lines of a part as read, their names in a block that the attaching takes into the store's
// names whole, so that no name is copied twice.
struct Chunk {
  NameArena::Block names;
  std::vector<PartLine> lines;
};

// One part of the entry lines: those that begin in [begin, end). Its reader hands over chunks as
// they are read, then how the part ended. What changes is guarded by the Exchange's lock.
struct Part {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  bool begins_a_line = false;  // begin is known to be a line's start
  bool by_thread = false;      // a thread took it (else the attaching reads it)

  std::deque<std::unique_ptr<Chunk>> chunks;
  bool finished = false;
  // Once finished: what stopped the part at the line after those handed over, if anything did.
  const char* wrong = nullptr;  // what is wrong with that line
  bool cut = false;             // the file ends in that line, before its line end
  bool unreadable = false;      // the file could not be read there
};

// What the parts' readers and the attaching share, under one lock: which parts are taken (in
// file order, by whoever is free), the chunks handed over, and chunks given back to be filled
// again.
struct Exchange {
  std::mutex lock;
  std::condition_variable changed;
  std::size_t front = 0;  // the first part nobody took
  std::size_t ahead = 0;  // chunks threads handed over that the attaching has not taken
  std::size_t taking = 0;  // the part whose chunks the attaching takes: its reader never waits
  // Chunks whose lines are attached: fresh memory costs a page fault for every few kilobytes.
  std::vector<std::unique_ptr<Chunk>> spare;
  // Read buffers of finished parts, of sizes.read_bytes, for the next part to read into.
  std::vector<std::unique_ptr<char[]>> spare_buffers;
};

// Reads a part's lines (of the file open at fd, entry lines naming folders up to folders) until
// its end, a line that is not an entry line, or stop, a chunk at a time: by a thread, which
// waits while the threads are sizes.chunks_ahead chunks ahead of the attaching (unless its part
// is the one being attached), or by the attaching, which never waits. The filter decides whose
// names are kept.
class PartReader {
 public:
  PartReader(int fd, std::uint64_t folders, const CompanionFilter& filter, const CompanionPartSizes& sizes, Part& part,
             std::size_t index, Exchange& exchange, const std::atomic<bool>& stop)
      : fd_(fd),
        folders_(folders),
        filter_(filter),
        sizes_(sizes),
        part_(part),
        index_(index),
        exchange_(exchange),
        stop_(stop) {}

  // Reads on until a chunk is handed over or the part is finished; false once it is. A thread
  // (by_thread) waits to hand a chunk over while it is ahead.
  bool read_on(bool by_thread);
  bool finished() const { return finished_; }

 private:
  bool refill();
  void start();
  void hand_over();
  void new_chunk();
  void finish();

  const int fd_;
  const std::uint64_t folders_;
  const CompanionFilter& filter_;
  const CompanionPartSizes& sizes_;
  Part& part_;
  const std::size_t index_;  // the part's, among all
  Exchange& exchange_;
  const std::atomic<bool>& stop_;

  bool by_thread_ = false;
  bool started_ = false;
  bool finished_ = false;
  bool reading_ = false;
  const char* wrong_ = nullptr;
  bool cut_ = false;
  bool unreadable_ = false;
  // The bytes read: buffer_[0] is the file's byte at offset_, at_ is where the next line
  // begins, filled_ how much is read.
  std::size_t capacity_ = 0;
  std::unique_ptr<char[]> buffer_;
  std::uint64_t offset_ = 0;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  bool at_file_end_ = false;
  std::unique_ptr<Chunk> chunk_;  // being filled
  std::string unescaped_;
};

// A thread's work: the next part no one took, from the front, until none is left.
void read_parts(std::vector<std::unique_ptr<PartReader>>* readers, std::vector<std::unique_ptr<Part>>* parts,
                Exchange* exchange);

// The signals a part's thread leaves to the rest of the program: all but those a fault of its
// own raises.
sigset_t signals_for_parts();

}  // namespace talvor::companion_detail
