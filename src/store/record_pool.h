#pragma once
// A pool of records of one type, allocated in chunks and recycled through a free list that reuses
// the records' own `next` link. The pool owns the memory; callers own the records they take until
// they give them back.

#include <memory>
#include <vector>

namespace talvor {

template <typename Record>
class RecordPool {
 public:
  explicit RecordPool(std::size_t chunk_records = 4096) : chunk_records_(chunk_records) {}
  RecordPool(const RecordPool&) = delete;
  RecordPool& operator=(const RecordPool&) = delete;

  // A fresh, value-initialised record.
  Record* take() {
    if (free_ == nullptr) grow();
    Record* record = free_;
    free_ = record->next;
    *record = Record{};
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

 private:
  void grow() {
    chunks_.push_back(std::make_unique<Record[]>(chunk_records_));
    Record* chunk = chunks_.back().get();
    for (std::size_t i = chunk_records_; i-- > 0;) {
      chunk[i].next = free_;
      free_ = &chunk[i];
    }
  }

  std::size_t chunk_records_;
  std::vector<std::unique_ptr<Record[]>> chunks_;
  Record* free_ = nullptr;
  std::size_t in_use_ = 0;
};

}  // namespace talvor
