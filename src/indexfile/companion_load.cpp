#include "indexfile/companion_load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "indexfile/companion_format.h"

namespace talvor {
namespace {

// An open companion file, read a buffer at a time; closed with the object.
class FileSource final : public CompanionSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  ~FileSource() override {
    if (fd_ >= 0) ::close(fd_);
  }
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

}  // namespace

CompanionLoad attach_companion(IndexStore& store, FileEntry* first, const std::string& index_path) {
  CompanionLoad load;
  int fd = -1;
  switch (open_companion(companion_path(index_path), fd)) {
    case Opened::absent:
      return load;
    case Opened::failed:
      load.found = true;
      load.problem = "niet te lezen";
      return load;
    case Opened::open:
      load.found = true;
      break;
  }

  FileSource source(fd);
  CompanionReader reader(source);
  if (!reader.header_valid()) {
    load.problem = reader.damaged() ? reader.damage() : "geen companion file van talvor";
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
  std::size_t cursor = 0;
  while (reader.next(line)) {
    while (entry != nullptr && compare_keys(entry->key, line.key) < 0) entry = entry->next;
    if (entry == nullptr || compare_keys(entry->key, line.key) != 0 || entry->size_k != size_k_of(line.bytes)) continue;
    store.set_detail(entry, cursor, line.bytes, folders[line.folder], line.name, line.modified);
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
