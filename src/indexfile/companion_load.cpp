#include "indexfile/companion_load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "indexfile/companion_format.h"

namespace talvor {
namespace {

enum class WholeRead { read, absent, failed };

// The whole file at path; a file that changes size while read is read as far as it was.
WholeRead read_whole_file(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? WholeRead::absent : WholeRead::failed;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return WholeRead::failed;
  }
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return WholeRead::failed;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  ::close(fd);
  return WholeRead::read;
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

CompanionLoad attach_companion(IndexStore& store, FileEntry* first, const std::string& index_path) {
  CompanionLoad load;
  std::string bytes;
  switch (read_whole_file(companion_path(index_path), bytes)) {
    case WholeRead::absent:
      return load;
    case WholeRead::failed:
      load.found = true;
      load.problem = "niet te lezen";
      return load;
    case WholeRead::read:
      load.found = true;
      break;
  }

  CompanionReader reader(bytes);
  if (!reader.header_valid()) {
    load.problem = "geen companion file van talvor";
    return load;
  }
  // The folders, each made once: line n's folder is folders[n], its parent an earlier one.
  EntryDetails& details = store.details();
  std::vector<EntryDetails::FolderId> folders{EntryDetails::root_folder};
  CompanionFolder folder;
  while (reader.next_folder(folder)) folders.push_back(details.add_folder(folders[folder.parent], folder.name));

  // Both files list their entries in the same order (the store's, by key). An entry whose key
  // sorts before the line's has no line; an entry whose key is the line's but whose size is
  // not, is not the line's file: the line is dropped and the entry waits for the next line.
  CompanionLine line;
  FileEntry* entry = first;
  while (reader.next(line)) {
    while (entry != nullptr && compare_keys(entry->key, line.key) < 0) entry = entry->next;
    if (entry == nullptr || compare_keys(entry->key, line.key) != 0 || entry->size_k != size_k_of(line.bytes)) continue;
    store.set_detail(entry, line.bytes, folders[line.folder], line.name, line.modified);
    ++load.attached;
    entry = entry->next;
  }
  if (!reader.complete()) {
    load.problem = reader.damaged() ? reader.damage() : "afgebroken";
    for (FileEntry* e = first; e != nullptr; e = e->next) store.forget_detail(e);
    store.details().compact_if_worth_it();
    load.attached = 0;
  }
  return load;
}

std::string companion_problem_line(const std::string& index_path, const std::string& problem) {
  return base_name(companion_path(index_path)) + " is beschadigd (" + problem + "): paden en lange namen niet geladen";
}

}  // namespace talvor
