#include "indexfile/companion_parts.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "indexfile/companion_line.h"

namespace talvor::companion_detail {
namespace {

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

}  // namespace

bool kept(const CompanionFilter& filter, std::string_view long_name) {
  return filter.keep == nullptr || filter.keep(filter.context, long_name.substr(0, NameArena::longest_name));
}

// Moves what is left from at_ to the front and reads on; false when the file could not be read.
bool PartReader::refill() {
  const std::size_t left = filled_ - at_;
  if (left == capacity_) {  // a line longer than the buffer makes it grow
    auto larger = std::make_unique_for_overwrite<char[]>(capacity_ * 2);
    std::memcpy(larger.get(), buffer_.get(), left);
    buffer_ = std::move(larger);
    capacity_ *= 2;
  } else if (left != 0) {
    std::memmove(buffer_.get(), buffer_.get() + at_, left);
  }
  offset_ += at_;
  at_ = 0;
  filled_ = left;
  // Each read adds bytes or ends the loop, so the buffer's capacity bounds it.
  while (filled_ < capacity_) {
    std::size_t got = 0;
    if (!read_at(fd_, buffer_.get() + filled_, capacity_ - filled_, offset_ + filled_, got)) return false;
    if (got == 0) {
      at_file_end_ = true;
      break;
    }
    filled_ += got;
  }
  return true;
}

void PartReader::start() {
  started_ = true;
  capacity_ = std::max<std::size_t>(sizes_.read_bytes, 1);
  {
    const std::lock_guard<std::mutex> guard(exchange_.lock);
    if (!exchange_.spare_buffers.empty()) {
      buffer_ = std::move(exchange_.spare_buffers.back());
      exchange_.spare_buffers.pop_back();
    }
  }
  if (buffer_ == nullptr) buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
  offset_ = part_.begins_a_line ? part_.begin : part_.begin - 1;
  reading_ = refill();
  unreadable_ = !reading_;
  if (!reading_ || part_.begins_a_line) return;
  // The part's first line begins after the first line feed from the byte before begin on.
  for (;;) {  // ends: each round reads on, or stops at the file's end
    const void* feed = std::memchr(buffer_.get() + at_, '\n', filled_ - at_);
    if (feed != nullptr) {
      at_ = static_cast<std::size_t>(static_cast<const char*>(feed) - buffer_.get()) + 1;
      return;
    }
    at_ = filled_;
    if (at_file_end_) {
      reading_ = false;
      return;
    }
    if (!refill()) {
      reading_ = false;
      unreadable_ = true;
      return;
    }
  }
}

// Hands the chunk being filled over, its names fitted: a thread waits while the threads are
// sizes_.chunks_ahead chunks ahead of the attaching, unless its part is the one being attached.
void PartReader::hand_over() {
  if (chunk_ != nullptr) chunk_->names.fit();  // here, not on the attaching's thread
  std::unique_lock<std::mutex> guard(exchange_.lock);
  if (chunk_ != nullptr && !chunk_->lines.empty()) {
    if (by_thread_) {
      const std::size_t most = std::max<std::size_t>(sizes_.chunks_ahead, 1);
      exchange_.changed.wait(
          guard, [&] { return exchange_.ahead < most || index_ <= exchange_.taking || stop_.load(); });
      ++exchange_.ahead;
    }
    part_.chunks.push_back(std::move(chunk_));
    exchange_.changed.notify_all();
  }
  chunk_.reset();
}

void PartReader::new_chunk() {
  {
    const std::lock_guard<std::mutex> guard(exchange_.lock);
    if (!exchange_.spare.empty()) {
      chunk_ = std::move(exchange_.spare.back());
      exchange_.spare.pop_back();
    }
  }
  if (chunk_ == nullptr) {
    chunk_ = std::make_unique<Chunk>();
    chunk_->lines.reserve(sizes_.chunk_lines);
  }
  chunk_->names = NameArena::Block(
      static_cast<std::uint32_t>(std::min<std::size_t>(sizes_.chunk_name_bytes, NameArena::block_size)));
}

void PartReader::finish() {
  hand_over();
  finished_ = true;
  const std::lock_guard<std::mutex> guard(exchange_.lock);
  // A buffer grown for a long line is let go; one of the usual size reads the next part.
  if (buffer_ != nullptr && capacity_ == std::max<std::size_t>(sizes_.read_bytes, 1)) {
    exchange_.spare_buffers.push_back(std::move(buffer_));
  }
  buffer_.reset();
  part_.wrong = wrong_;
  part_.cut = cut_;
  part_.unreadable = unreadable_;
  part_.finished = true;
  exchange_.changed.notify_all();
}

bool PartReader::read_on(bool by_thread) {
  by_thread_ = by_thread;
  if (finished_) return false;
  if (!started_) {
    if (stop_.load(std::memory_order_relaxed)) {  // stopped before it began: nothing is read
      finish();
      return false;
    }
    start();
  }
  // Each round takes a line, or reads on (which the file's size bounds), or ends.
  while (reading_ && offset_ + at_ < part_.end && !stop_.load(std::memory_order_relaxed)) {
    const std::string_view bytes(buffer_.get(), filled_);
    CompanionLine line;
    std::size_t line_end = companion_detail::read_plain_entry(bytes, at_, folders_, line);
    if (line_end == std::string_view::npos) {
      companion_detail::LineSummary summary;
      line_end = companion_detail::find_line_end(bytes, at_, summary);
      if (line_end == std::string_view::npos) {
        if (at_file_end_) {
          cut_ = at_ < filled_;  // else: the file ends with the part
          break;
        }
        if (!refill()) {
          unreadable_ = true;
          break;
        }
        continue;
      }
      wrong_ = companion_detail::read_entry_line(bytes.substr(at_, line_end - at_), summary, folders_, line, unescaped_);
      if (wrong_ != nullptr) break;
    }
    const std::string_view name = kept(filter_, line.name) ? line.name.substr(0, NameArena::longest_name) : std::string_view();
    bool handed = false;
    if (chunk_ == nullptr) new_chunk();
    std::uint32_t place = 0;
    if (!name.empty()) {
      place = chunk_->names.put(name);
      if (place == NameArena::Block::full) {  // the chunk's names are full: on in a new chunk
        hand_over();
        handed = true;
        new_chunk();
        place = chunk_->names.put(name);  // a block's first name always fits
      }
    }
    // Made in place: a line made apart and copied whole made the copy wait for the stores just
    // made (slow, not wrong).
    chunk_->lines.emplace_back(line.key, static_cast<std::uint16_t>(name.size()), place, line.folder, line.bytes,
                               line.modified);
    at_ = line_end + 1;
    if (chunk_->lines.size() >= sizes_.chunk_lines) {
      hand_over();
      handed = true;
    }
    if (handed) return true;
  }
  finish();
  return false;
}

void read_parts(std::vector<std::unique_ptr<PartReader>>* readers, std::vector<std::unique_ptr<Part>>* parts,
                Exchange* exchange) {
  for (;;) {  // ends: each round takes a part, of which there are so many
    std::size_t p = 0;
    {
      const std::lock_guard<std::mutex> guard(exchange->lock);
      if (exchange->front >= parts->size()) return;
      p = exchange->front++;
      (*parts)[p]->by_thread = true;
    }
    while ((*readers)[p]->read_on(true)) {
    }
  }
}

sigset_t signals_for_parts() {
  sigset_t set;
  sigfillset(&set);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&set, fault);
  return set;
}

}  // namespace talvor::companion_detail
