#pragma once
// A pool of records of one type, allocated in chunks and recycled through a free list that reuses
// the records' own `next` link. The pool owns the memory; callers own the records they take until
// they give them back.

#include <algorithm>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace talvor {

template <typename Record>
class RecordPool {
  // Chunks are freed without running destructors.
  static_assert(std::is_trivially_destructible_v<Record>);

 public:
  explicit RecordPool(std::size_t chunk_records = 4096) : chunk_records_(chunk_records) {}
  RecordPool(const RecordPool&) = delete;
  RecordPool& operator=(const RecordPool&) = delete;

  // A fresh, value-initialised record: a given-back one, else the next unused one of the newest
  // chunk. A chunk's memory is touched only as its records are first taken, so a large load
  // writes each record once.
  Record* take() {
    Record* record = free_;
    if (record != nullptr) {
      free_ = record->next;
      *record = Record{};
    } else {
      if (unused_ == unused_end_) grow();
      record = std::construct_at(unused_++);
    }
    ++in_use_;
    return record;
  }
  // Gives a record back; it must come from this pool and not be used afterwards.
  void give_back(Record* record) {
    record->next = free_;
    free_ = record;
    --in_use_;
  }
  std::size_t in_use() const { return in_use_; }
  std::size_t capacity() const { return chunks_.size() * chunk_records_; }

  // The record's slot: a number below capacity() that stays with the record for the pool's
  // life, so that data kept beside the records can be found from a record. A search over the
  // chunks (log of their number). The record must come from this pool.
  std::size_t slot_of(const Record* record) const {
    std::size_t cursor = by_address_.size();
    return slot_of(record, cursor);
  }
  // The same, trying first the chunk that cursor names (a number the previous call left there,
  // or any): a walk over records in the order they were taken finds most at once.
  std::size_t slot_of(const Record* record, std::size_t& cursor) const {
    if (cursor < by_address_.size()) {
      const auto& [first, number] = by_address_[cursor];
      const std::less<const Record*> before;
      if (!before(record, first) && before(record, first + chunk_records_)) {
        return number * chunk_records_ + static_cast<std::size_t>(record - first);
      }
    }
    auto after = std::upper_bound(by_address_.begin(), by_address_.end(), record,
                                  [](const Record* r, const std::pair<const Record*, std::size_t>& chunk) {
                                    return std::less<const Record*>()(r, chunk.first);
                                  });
    cursor = static_cast<std::size_t>(after - by_address_.begin()) - 1;
    return by_address_[cursor].second * chunk_records_ + static_cast<std::size_t>(record - by_address_[cursor].first);
  }

 private:
  // Returns a chunk's storage (never constructed as a whole) to the allocator.
  struct ChunkDeleter {
    std::size_t records = 0;
    void operator()(Record* chunk) const { std::allocator<Record>().deallocate(chunk, records); }
  };

  void grow() {
    std::unique_ptr<Record, ChunkDeleter> chunk(std::allocator<Record>().allocate(chunk_records_),
                                                ChunkDeleter{chunk_records_});
    chunks_.push_back(std::move(chunk));
    unused_ = chunks_.back().get();
    unused_end_ = unused_ + chunk_records_;
    const std::pair<const Record*, std::size_t> placed{unused_, chunks_.size() - 1};
    by_address_.insert(std::upper_bound(by_address_.begin(), by_address_.end(), placed,
                                        [](const auto& a, const auto& b) { return std::less<const Record*>()(a.first, b.first); }),
                       placed);
  }

  std::size_t chunk_records_;
  std::vector<std::unique_ptr<Record, ChunkDeleter>> chunks_;
  Record* free_ = nullptr;
  Record* unused_ = nullptr;  // the newest chunk's records not taken yet: [unused_, unused_end_)
  Record* unused_end_ = nullptr;
  std::size_t in_use_ = 0;
  // Every chunk's first record and its number, in address order.
  std::vector<std::pair<const Record*, std::size_t>> by_address_;
};

}  // namespace talvor
