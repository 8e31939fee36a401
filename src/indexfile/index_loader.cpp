#include "indexfile/index_loader.h"

#include <optional>
#include <string>

#include "indexfile/companion_load.h"
#include "indexfile/index_reader.h"
#include "store/entry_runs.h"

namespace talvor {

IndexFileContents::~IndexFileContents() { release_all(); }

void IndexFileContents::release_all() {
  while (directories_ != nullptr) {
    DirectoryRecord* next = directories_->next;
    store_.release_directory(directories_);
    directories_ = next;
  }
  while (entries_ != nullptr) {
    FileEntry* next = entries_->next;
    store_.release_entry(entries_);
    entries_ = next;
  }
  run_starts_.clear();
  entry_lines_ = 0;
}

IndexReadResult IndexFileContents::read(TextFile& file, const KeyFilter& wanted, CompanionUse companion,
                                        const CompanionReading& reading) {
  // A large companion is read while the index file is (companion_load.h), from the first entry
  // kept on: a file none of whose entries a search wants has its companion left unread.
  std::optional<CompanionAhead> ahead;
  IndexReader reader(file);
  directory_count_ = reader.read_index_header();

  DirectoryRecord** directory_link = &directories_;
  for (std::int64_t i = 0; i < directory_count_ && !reader.malformed(); ++i) {
    if (reader.directory_line_missing(i)) {
      release_all();
      return IndexReadResult::malformed;
    }
    DirectoryRecord* record = store_.new_directory();
    reader.read_directory_line(*record);
    *directory_link = record;
    directory_link = &record->next;
  }

  // Every line forms the runs, kept or not; a run's first kept entry marks where it starts.
  // Blank lines after the last line with text hold no entry: where a stretch of blank lines
  // begins is noted, and if the file ends in it, what it added is dropped (the file's size
  // bounds the loop: each line consumes at least one character).
  struct Mark {
    FileEntry** link;
    std::size_t runs;
    long long lines;
  };
  RunBreaks breaks;
  bool run_open = false;
  FileEntry** entry_link = &entries_;
  long long lines = 0;
  bool in_blank_lines = false;
  Mark blank_lines_start{};
  // Every so many entries, the companion's lines ready are attached to those read so far (never
  // to a stretch of blank lines, which may yet be dropped), while they are fresh in memory.
  constexpr int entries_between_attaching = 4096;
  int since_attaching = 0;
  reader.read_entry_lines([&](const EntryLine& line) {
    if (line.blank() && !in_blank_lines) {
      in_blank_lines = true;
      blank_lines_start = {entry_link, run_starts_.size(), lines};
    } else if (!line.blank()) {
      in_blank_lines = false;
    }
    ++lines;
    if (breaks.begins_run(line.key())) run_open = true;
    if (wanted(line.key())) {
      if (companion == CompanionUse::attach && !ahead) ahead.emplace(file.path(), reading);
      FileEntry* entry = store_.new_entry();
      line.fill(*entry);
      *entry_link = entry;
      entry_link = &entry->next;
      if (run_open) {
        run_starts_.push_back(entry);
        run_open = false;
      }
      if (ahead && ++since_attaching == entries_between_attaching) {
        since_attaching = 0;
        ahead->attach_ready(store_, &entries_, in_blank_lines ? blank_lines_start.link : entry_link);
      }
    }
  });
  *entry_link = nullptr;
  if (in_blank_lines) {
    for (FileEntry* blank = *blank_lines_start.link; blank != nullptr;) {
      FileEntry* next = blank->next;
      store_.release_entry(blank);
      blank = next;
    }
    *blank_lines_start.link = nullptr;
    run_starts_.resize(blank_lines_start.runs);
    lines = blank_lines_start.lines;
  }
  entry_lines_ = lines;

  // A file not read whole keeps nothing: the details attached while it was read go with its
  // entries, and the companion's folders and names with them once they outweigh what is kept.
  auto fail = [&](IndexReadResult why) {
    release_all();
    if (ahead) store_.details().compact_if_worth_it();
    return why;
  };
  // A failing device looks like an early end to the reader; it is reported as what it is.
  if (file.read_error() != 0) return fail(IndexReadResult::read_error);
  if (reader.malformed()) return fail(IndexReadResult::malformed);
  if (ahead && entries_ != nullptr) {
    CompanionLoad load = ahead->attach(store_, entries_);
    if (!load.problem.empty()) companion_problem_ = companion_problem_line(file.path(), load.problem);
  } else if (ahead) {
    store_.details().compact_if_worth_it();  // folders and names taken in for entries since dropped
  }
  return IndexReadResult::read;
}

void IndexFileContents::merge(LoadSink& sink) {
  // The count of line 2 is added at once, whatever the directory lines turn out to hold.
  store_.count_loaded(directory_count_, 0);
  std::vector<std::string> replaced_codes;
  while (directories_ != nullptr) {
    DirectoryRecord* record = directories_;
    directories_ = record->next;
    record->next = nullptr;
    const bool replaced = store_.insert_directory(record) == DirectoryInsert::already_present;
    if (replaced) {
      // The old record goes and the counters fall by its figures; its files go in one pass
      // for all replaced directories below, before any entry of the file is inserted, so the
      // result is that of removing each directory with its files at once.
      (void)store_.unlink_directory(record->code.view());
      replaced_codes.emplace_back(record->code.view());
      (void)store_.insert_directory(record);  // the code is free now
    }
    sink.directory(*record, replaced);
  }
  if (!replaced_codes.empty()) store_.remove_entries_of(replaced_codes);

  // One forward pass: each insert walks on from where the previous one ended. Entry lines out
  // of key order (a file no writer produced) are sorted first, into the order that a fresh
  // walk from the head for each ascending run would give, so the result is the same at
  // n log n rather than a walk of the whole list per run.
  store_.count_loaded(0, entry_lines_);
  sort_entry_runs(entries_, run_starts_, &store_);
  store_.insert_chain(entries_);
  entries_ = nullptr;
  run_starts_.clear();
  entry_lines_ = 0;
  if (!companion_problem_.empty()) sink.companion_damaged(companion_problem_);
}

IndexReadResult load_index_file(IndexStore& store, TextFile& file, LoadSink& sink, IndexMerge how) {
  IndexFileContents contents(store);
  IndexReadResult result = contents.read(file);
  if (result != IndexReadResult::read) return result;
  if (how == IndexMerge::replace) store.clear_index();  // the contents' records are not in the lists
  contents.merge(sink);
  return result;
}

}  // namespace talvor
