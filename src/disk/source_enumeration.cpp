#include "disk/source_enumeration.h"

#include "disk/image_folders.h"

namespace talvor {

SourceEnumeration::SourceEnumeration(std::unique_ptr<DiskSource> source, std::string root, bool root_case_blind)
    : source_(std::move(source)), root_(std::move(root)), root_case_blind_(root_case_blind) {
  take_problems();
}

SourceEnumeration::~SourceEnumeration() { close_to(0); }

void SourceEnumeration::close_to(std::size_t depth) {
  while (open_.size() > depth) {
    source_->close_folder();
    open_.pop_back();
  }
}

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
    take_problems();
    earlier_ = problems_;
  }
  guard_.clear();
  source_ = std::move(source);
  root_ = std::move(root);
  take_problems();
}

bool SourceEnumeration::list_folder(std::string_view folder, std::vector<FoundEntry>& entries) {
  std::vector<std::string> parts;
  std::string_view root = root_;
  std::string_view head = folder.substr(0, root.size());
  if (root_case_blind_ ? !same_short_name(head, root) : head != root) return false;
  std::string cased(root);
  cased.append(folder.substr(root.size()));
  return folder_parts(root_, cased, parts) && list_below(parts, entries);
}

bool SourceEnumeration::list_below(const std::vector<std::string>& parts, std::vector<FoundEntry>& entries) {
  if (source_ == nullptr || !source_->start_folder()) return false;
  // Keep the open folders the way shares with the one wanted; the wanted folder itself is
  // listed afresh.
  std::size_t shared = 0;
  while (shared + 1 < open_.size() && shared < parts.size()) {
    const Level& below = open_[shared + 1];
    if (!same_short_name(open_[shared].entries[below.position].found.name_text(), parts[shared])) break;
    ++shared;
  }
  close_to(parts.empty() || open_.empty() ? 0 : std::min(shared, parts.size() - 1) + 1);

  bool listed = true;
  if (open_.empty()) {
    Level& start = open_.emplace_back();
    start.folder = *source_->start_folder();
    listed = guard_.admit(start.folder, nullptr, 0) && source_->open_folder(start.folder, start.entries);
    if (!listed) open_.pop_back();
  }
  while (listed && open_.size() <= parts.size()) {
    const std::string& part = parts[open_.size() - 1];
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
    if (!guard_.admit(child.folder, &parent.folder, position)) {
      source_->repeated_folder(child.folder);
      listed = false;
    } else if (!source_->open_folder(child.folder, child.entries)) {
      listed = false;
    } else {
      open_.push_back(std::move(child));
    }
  }
  take_problems();
  if (!listed) return false;
  entries.reserve(open_.back().entries.size());
  for (const ListedEntry& entry : open_.back().entries) entries.push_back(entry.found);
  return true;
}

}  // namespace talvor
