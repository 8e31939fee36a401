/*
 * Resolves a DOS-style folder path to a listing by walking a disk source through folder handles.
 * list_folder checks and strips the root, then list_below keeps the chain of open folders (open_)
 * that the previous path (last_rest_) shares with the new one, closes the rest and looks up each
 * further 8.3 name in its parent's listing. guard_ refuses a folder reached by a second way. After
 * each listing and each change of source, the source's problems are merged into problems_ with
 * those of sources given up earlier (earlier_).
 */
#include "disk/source_enumeration.h"

#include <algorithm>

namespace talvor {

SourceEnumeration::SourceEnumeration(std::unique_ptr<DiskSource> source, std::string root, bool root_case_blind)
    : source_(std::move(source)), root_(std::move(root)), root_case_blind_(root_case_blind) {
  // Fills problems_ at once, so problems the source found before any listing are reported.
  take_problems();
}

// Closes every open folder, the start folder included, through the source while source_ still
// exists.
SourceEnumeration::~SourceEnumeration() { close_to(0); }

// Closes from the deepest folder up, so the source sees the closes in the reverse order of the
// opens.
void SourceEnumeration::close_to(std::size_t depth) {
  while (open_.size() > depth) {
    source_->close_folder();
    open_.pop_back();
  }
}

// Rebuilt from earlier_ each time rather than added to problems_, so repeated calls never count a
// problem twice: counts are summed and flags or'ed.
void SourceEnumeration::take_problems() {
  problems_ = earlier_;
  if (source_ == nullptr) return;
  const ReadProblems& now = source_->read_problems();
  problems_.unreadable_folders += now.unreadable_folders;
  problems_.damaged = problems_.damaged || now.damaged;
  problems_.not_a_disk = problems_.not_a_disk || now.not_a_disk;
}

void SourceEnumeration::use_source(std::unique_ptr<DiskSource> source, std::string root) {
  if (source_ != nullptr) {
    close_to(0);
    // The old source's problems are folded into earlier_, so they outlive it.
    take_problems();
    earlier_ = problems_;
  }
  // Handles and names from the old source mean nothing to the new one.
  guard_.clear();
  last_rest_.clear();
  source_ = std::move(source);
  root_ = std::move(root);
  take_problems();
}

bool SourceEnumeration::list_folder(std::string_view folder, std::vector<FoundEntry>& entries) {
  std::string_view root = root_;
  std::string_view head = folder.substr(0, root.size());
  // Root "C:" with folder "C:\DOS" leaves rest "\DOS". "C:DOS" is refused at the next check, and a
  // folder equal to the root leaves an empty rest, which names the start folder.
  if (root_case_blind_ ? !same_short_name(head, root) : head != root) return false;
  std::string_view rest = folder.substr(root.size());
  if (!rest.empty() && !is_separator(rest[0])) return false;
  return list_below(rest, entries);
}

bool SourceEnumeration::list_below(std::string_view rest, std::vector<FoundEntry>& entries) {
  if (source_ == nullptr || !source_->start_folder()) return false;
  // The open folders whose names rest begins with as the last rest did stay open; the folder
  // wanted is listed afresh. Only the names after them are looked up.
  const std::size_t common = static_cast<std::size_t>(
      std::mismatch(rest.begin(), rest.end(), last_rest_.begin(), last_rest_.end()).first - rest.begin());
  // Index 0 is the start folder, so the deepest open level is the first that may be kept.
  std::size_t shared = open_.empty() ? 0 : open_.size() - 1;
  // A level is kept only if its name ends within the shared prefix and the new rest ends or goes
  // on with a separator there. Last "\DOS\UTIL" (DOS ends at 4, UTIL at 9) and new "\DOSX" share 4
  // bytes: UTIL is dropped because 9 > 4, and DOS because rest[4] is 'X'. That leaves shared 0.
  while (shared > 0 && (open_[shared].end > common || (open_[shared].end < rest.size() && !is_separator(rest[open_[shared].end])))) {
    --shared;
  }
  std::size_t at = shared == 0 ? 0 : open_[shared].end;
  auto next_part = [&](std::size_t& from) {
    while (from < rest.size() && is_separator(rest[from])) ++from;
    std::size_t begin = from;
    while (from < rest.size() && !is_separator(rest[from])) ++from;
    return rest.substr(begin, from - begin);
  };
  // Scans a copy, so at stays put: this only tests whether a name follows the shared part.
  std::size_t probe = at;
  const bool more = !next_part(probe).empty();
  // Without a further name the last shared folder is the one wanted: it is opened again.
  close_to(open_.empty() ? 0 : more ? shared + 1 : shared);
  // The ends of the kept levels lie in the prefix both rests share, so they stay valid against the
  // new last_rest_.
  last_rest_.assign(rest);
  if (open_.empty()) at = 0;

  bool listed = true;
  if (open_.empty()) {
    Level& start = open_.emplace_back();
    start.folder = *source_->start_folder();
    // The start folder is admitted with no parent. If it is refused or cannot be opened, it is
    // removed again, so open_ holds only opened folders.
    listed = guard_.admit(start.folder, nullptr, 0) && source_->open_folder(start.folder, start.entries);
    if (!listed) open_.pop_back();
  } else if (!more) {
    // The folder wanted is the last kept one's subfolder named by the part before at.
    at = open_.size() == 1 ? 0 : open_.back().end;
  }
  // Each part is matched against the parent's directory entries, "." and ".." excepted. The first
  // entry with the same short name is taken, and no match ends the listing as false.
  for (std::string_view part = next_part(at); listed && !part.empty(); part = next_part(at)) {
    const Level& parent = open_.back();
    std::size_t position = 0;
    while (position < parent.entries.size()) {
      const FoundEntry& found = parent.entries[position].found;
      if ((found.attribute & attribute_directory) != 0 && found.name_text() != "." && found.name_text() != ".." &&
          same_short_name(found.name_text(), part)) {
        break;
      }
      ++position;
    }
    if (position == parent.entries.size()) {
      listed = false;
      break;
    }
    Level child;
    child.folder = parent.entries[position].folder;
    child.position = position;
    // The end is kept so the next call can tell whether this level lies on its way.
    child.end = at;
    if (!guard_.admit(child.folder, &parent.folder, position)) {
      source_->repeated_folder(child.folder);
      listed = false;
    } else if (!source_->open_folder(child.folder, child.entries)) {
      listed = false;
    } else {
      open_.push_back(std::move(child));
    }
  }
  // Runs on failure too. The levels opened so far stay open and match last_rest_, so the next call
  // can reuse them.
  take_problems();
  if (!listed) return false;
  entries.reserve(open_.back().entries.size());
  // Appends only the FoundEntry part of the deepest listing; entries is not cleared first.
  for (const ListedEntry& entry : open_.back().entries) entries.push_back(entry.found);
  return true;
}

}  // namespace talvor
