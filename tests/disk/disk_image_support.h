#pragma once
// Disk images for tests, made by the real tools (dosfstools, mtools, genisoimage, sfdisk) in a
// temporary folder; a scan of them through the source INDEX would choose, and a walk of them
// by handle, by 8.3 names or by long names; what mtools lists of a FAT image, in walk order.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/scanner.h"
#include "disk/disk_source.h"
#include "disk/disk_walk.h"
#include "text/codepage.h"

namespace talvor::test {

// A file as the catalogue keeps it: NAME.EXT, size in K, date as YYYY-MM-DD.
struct Catalogued {
  std::string name;
  long long size_k = 0;
  std::string date;
  bool operator==(const Catalogued&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Catalogued& c) {
  return out << c.name << " " << c.size_k << "K " << c.date;
}

inline std::string packed_date_text(unsigned date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", 1980 + (date >> 9), (date >> 5) & 15, date & 31);
  return text;
}

struct ImageScan {
  std::vector<Catalogued> files;
  ReadProblems problems;
  long long count = 0;
};

// Scans path as "V" does with INDEX set to it.
inline ImageScan scan_image(const std::string& path) {
  IndexStore store;
  DirectoryRecord* record = store.new_directory();
  ScanChain chain(store);
  std::unique_ptr<DiskSource> source = open_disk(path);
  ScanSink quiet;
  ImageScan result;
  result.problems = scan_disk(*source, *record, chain, quiet);
  result.count = record->file_count;
  for (const FileEntry* e = chain.first(); e != nullptr; e = e->next) {
    std::string name(e->name());
    name.erase(name.find_last_not_of(' ') + 1);
    std::string ext(e->ext());
    ext.erase(ext.find_last_not_of(' ') + 1);
    if (!ext.empty()) name += "." + ext;
    result.files.push_back({name, e->size_k, packed_date_text(static_cast<unsigned>(e->date[0] | e->date[1] << 8))});
  }
  store.release_directory(record);
  return result;
}

// What a walk reports, as text: "+NAME" entering a folder, "-" leaving it, "NAME SIZE" a file.
class WalkRecord : public WalkSink {
 public:
  void enter_folder(const FoundEntry& folder) override {
    events.push_back("+" + std::string(folder.name_text()));
    depth_ = depth_ + 1;
    deepest = std::max(deepest, depth_);
  }
  void leave_folder() override {
    events.push_back("-");
    --depth_;
  }
  void file(const FoundEntry& found) override {
    events.push_back(std::string(found.name_text()) + " " + std::to_string(found.size));
    files.push_back({std::string(found.name_text()), static_cast<long long>((found.size + 1023) / 1024),
                     packed_date_text(found.date)});
  }

  std::vector<std::string> events;
  std::vector<Catalogued> files;  // as the catalogue would keep them
  long deepest = 0;               // the most folders open below the start at once
  long depth() const { return depth_; }

 private:
  long depth_ = 0;
};

struct ImageWalk {
  WalkRecord record;
  ReadProblems problems;
};

// Walks path by handle, as INDEX set to it names the disk.
inline ImageWalk walk_image(const std::string& path) {
  ImageWalk walk;
  std::unique_ptr<DiskSource> source = open_disk(path);
  walk.problems = walk_disk(*source, walk.record);
  EXPECT_EQ(walk.record.depth(), 0) << "every folder entered is left";
  EXPECT_EQ(source->open_depth(), 0u) << "every folder opened is closed";
  return walk;
}

// An entry a walk reports, by long names: the path from the start ("/" between long names, a
// folder's ending in "/"), its 8.3 name in UTF-8 (code page 850), its size and its time as
// "YYYY-MM-DD HH:MM:SS" ("unknown" when it is).
struct NamedEntry {
  std::string path;
  std::string short_name;
  std::uint64_t size = 0;
  std::string time;
  bool operator==(const NamedEntry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const NamedEntry& e) {
  return out << e.path << " [" << e.short_name << "] " << e.size << " " << e.time;
}

inline std::string wall_time_text(const WallClock& when) {
  if (!when.known()) return "unknown";
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u", when.year, when.month, when.day, when.hour,
                when.minute, when.second);
  return text;
}

class NamedWalk : public WalkSink {
 public:
  void enter_folder(const FoundEntry& folder) override {
    EXPECT_FALSE(folder.long_name.empty());
    at_.push_back(at_.back() + folder.long_name + "/");
    entries.push_back({at_.back(), short_text(folder), 0, wall_time_text(folder.modified)});
  }
  void leave_folder() override { at_.pop_back(); }
  void file(const FoundEntry& found) override {
    EXPECT_FALSE(found.long_name.empty());
    entries.push_back({at_.back() + found.long_name, short_text(found), found.size, wall_time_text(found.modified)});
  }
  std::vector<NamedEntry> entries;

 private:
  static std::string short_text(const FoundEntry& entry) {
    static const CodePage page(850);
    std::string text;
    for (char c : entry.name_text()) text += page.glyph(static_cast<unsigned char>(c));
    return text;
  }
  std::vector<std::string> at_{"/"};
};

// Walks source, or path by handle, with long names.
inline std::vector<NamedEntry> named_walk_of(DiskSource& source, ReadProblems* problems = nullptr) {
  NamedWalk walk;
  ReadProblems found = walk_disk(source, walk);
  if (problems != nullptr) *problems = found;
  return walk.entries;
}
inline std::vector<NamedEntry> named_walk(const std::string& path, ReadProblems* problems = nullptr) {
  std::unique_ptr<DiskSource> source = open_disk(path);
  return named_walk_of(*source, problems);
}

// A temporary folder for images, removed afterwards; run() runs a shell command in it.
class ImageFolder {
 public:
  ImageFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvor-img-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ImageFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ImageFolder(const ImageFolder&) = delete;
  ImageFolder& operator=(const ImageFolder&) = delete;

  std::string at(const std::string& name) const { return path_ + "/" + name; }
  // Runs command with the folder as working folder and MTOOLS_SKIP_CHECK set; its output.
  std::string run(const std::string& command, bool* ok = nullptr) const {
    std::string full = "cd '" + path_ + "' && export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 && (" + command + ") 2>&1";
    std::string output;
    FILE* pipe = ::popen(full.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    int status = ::pclose(pipe);
    if (ok != nullptr) *ok = status == 0;
    return output;
  }

 private:
  std::string path_;
};

// Whether a program is on the PATH.
inline bool have_tool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}
inline std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}
inline std::string trimmed(const std::string& text) {
  std::size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// What mtools lists of the image (mdir -/ -a), in the order a depth-first walk meets the
// files, without the hidden and system files and folders (as mattrib -/ shows them): the
// files a DOS walk with attribute mask 16 catalogues.
inline std::vector<Catalogued> mtools_walk(const ImageFolder& folder, const std::string& image) {
  struct Item {
    std::string shown;       // long name, or the short name as mdir shows it
    std::string short_name;  // NAME.EXT
    bool is_folder;
    long long size;
    std::string date;
  };
  std::map<std::string, std::vector<Item>> folders;
  std::istringstream listing(folder.run("mdir -/ -a -i '" + image + "' ::"));
  const std::regex header("^Directory for (::/.*)$");
  const std::regex entry(R"(^(.{8}) (.{3}) +(<DIR>|\d+) +(\d{4}-\d\d-\d\d) +\d+:\d\d *(.*)$)");
  std::string line;
  std::string current;
  std::smatch m;
  while (std::getline(listing, line)) {
    if (std::regex_match(line, m, header)) {
      current = lower(m[1]);
      if (current != "::/" && current.back() == '/') current.pop_back();
    } else if (!current.empty() && std::regex_match(line, m, entry)) {
      std::string base = trimmed(m[1]);
      std::string ext = trimmed(m[2]);
      std::string short_name = upper(ext.empty() ? base : base + "." + ext);
      std::string shown = m[5].length() > 0 ? std::string(m[5]) : (ext.empty() ? base : base + "." + ext);
      bool is_folder = m[3] == "<DIR>";
      folders[current].push_back({lower(trimmed(shown)), short_name, is_folder, is_folder ? 0 : std::stoll(m[3]), m[4]});
    }
  }
  std::set<std::string> hidden;
  std::istringstream attributes(folder.run("mattrib -/ -i '" + image + "' ::"));
  while (std::getline(attributes, line)) {
    std::size_t path = line.find("::/");
    if (path == std::string::npos) continue;
    std::string flags = line.substr(0, path);
    if (flags.find('H') != std::string::npos || flags.find('S') != std::string::npos) hidden.insert(lower(line.substr(path)));
  }
  std::vector<Catalogued> walked;
  auto walk = [&](auto& self, const std::string& at) -> void {
    for (const Item& item : folders[at]) {
      if (item.short_name == "." || item.short_name == "..") continue;
      std::string path = at == "::/" ? at + item.shown : at + "/" + item.shown;
      if (hidden.contains(path)) continue;
      if (item.is_folder) {
        self(self, path);
      } else {
        walked.push_back({item.short_name, (item.size + 1023) / 1024, item.date});
      }
    }
  };
  walk(walk, "::/");
  return walked;
}

// What mdir -/ -a lists of a FAT image in the order a walk meets it, hidden and system entries
// left out, as NamedEntry with the time to the minute (mdir shows no seconds): the long name
// where mdir shows one, else the 8.3 name as mdir shows it (in the case its flags give). The
// 8.3 name only where a long name is shown (else it differs from the long name in case alone).
// mtools runs in the C.UTF-8 locale, so names are UTF-8.
inline std::vector<NamedEntry> mtools_named_walk(const ImageFolder& folder, const std::string& image) {
  std::map<std::string, std::vector<NamedEntry>> folders;  // by lower-cased mdir path
  std::istringstream listing(folder.run("LC_ALL=C.UTF-8 mdir -/ -a -i '" + image + "' ::"));
  const std::regex header("^Directory for ::/(.*)$");
  // The 8.3 columns are 8 and 3 characters wide, not bytes: they are told apart by the blanks.
  const std::regex entry(R"(^(\S+)(?: +(\S+))? +(<DIR>|\d+) +(\d{4}-\d\d-\d\d) +(\d+):(\d\d) *(.*)$)");
  std::string line;
  std::string current;
  bool in_listing = false;
  std::smatch m;
  while (std::getline(listing, line)) {
    if (std::regex_match(line, m, header)) {
      current = m[1];
      if (!current.empty() && current.back() != '/') current += '/';
      in_listing = true;
    } else if (in_listing && std::regex_match(line, m, entry)) {
      const std::string base = trimmed(m[1]);
      const std::string ext = trimmed(m[2]);
      const std::string shown = ext.empty() ? base : base + "." + ext;
      if (shown == "." || shown == "..") continue;
      const bool is_folder = m[3] == "<DIR>";
      const std::string long_name = m[7].length() > 0 ? trimmed(m[7]) : shown;
      char when[32];
      std::snprintf(when, sizeof when, "%s %02d:%s", std::string(m[4]).c_str(), std::stoi(m[5]), std::string(m[6]).c_str());
      folders["/" + current].push_back({"/" + current + long_name + (is_folder ? "/" : ""),
                                        m[7].length() > 0 ? shown : "", is_folder ? 0 : std::stoull(m[3]), when});
    }
  }
  std::set<std::string> hidden;
  std::istringstream attributes(folder.run("LC_ALL=C.UTF-8 mattrib -/ -i '" + image + "' ::"));
  while (std::getline(attributes, line)) {
    std::size_t path = line.find("::/");
    if (path == std::string::npos) continue;
    std::string flags = line.substr(0, path);
    if (flags.find('H') != std::string::npos || flags.find('S') != std::string::npos) hidden.insert(line.substr(path + 2));
  }
  std::vector<NamedEntry> walked;
  auto walk = [&](auto& self, const std::string& at) -> void {
    for (const NamedEntry& item : folders[at]) {
      std::string bare = item.path;
      if (bare.back() == '/') bare.pop_back();
      if (hidden.contains(bare)) continue;
      walked.push_back(item);
      if (item.path.back() == '/') self(self, item.path);
    }
  };
  walk(walk, "/");
  return walked;
}

// A disk with what a walk must keep and leave out: dates and sizes kept by mcopy -m, long
// names, hidden, system and read-only files, a hidden folder, a folder with the archive bit,
// a deleted file and a volume label.
inline void fill_disk(const ImageFolder& folder, const std::string& image) {
  bool ok = false;
  std::string output = folder.run(
      "mkdir -p src && cd src && "
      "printf '' > empty.dat && touch -d '1985-06-15 10:20' empty.dat && "
      "printf x > one.txt && touch -d '1999-12-31 23:58' one.txt && "
      "head -c 1024 /dev/zero > k.bin && head -c 1025 /dev/zero > kplus.bin && "
      "head -c 30000 /dev/zero > 'long name file.text' && touch -d '2001-02-03' 'long name file.text' && "
      "printf secret > secret.txt && printf sys > io.sys && printf ro > ro.txt && printf gone > gone.txt && "
      "printf deep > deep.doc && touch -d '2044-04-04' deep.doc && cd .. && "
      "I='" + image + "' && mlabel -i \"$I\" ::MYDISK && "
      "mmd -i \"$I\" ::GAMES ::GAMES/DEEP ::ARCHIVED ::HIDDEN ::EMPTY && "
      "mcopy -m -i \"$I\" src/empty.dat src/one.txt ::/ && "
      "mcopy -m -i \"$I\" src/gone.txt src/io.sys src/ro.txt ::/ && "
      "mcopy -m -i \"$I\" 'src/long name file.text' src/k.bin src/secret.txt ::GAMES && "
      "mcopy -m -i \"$I\" src/deep.doc src/kplus.bin ::GAMES/DEEP && "
      "mcopy -m -i \"$I\" src/one.txt ::ARCHIVED/INSIDE.TXT && mcopy -m -i \"$I\" src/one.txt ::HIDDEN/NEVER.TXT && "
      "mcopy -m -i \"$I\" src/k.bin ::LAST.BIN && "
      "mdel -i \"$I\" ::GONE.TXT && mattrib -i \"$I\" +h ::GAMES/SECRET.TXT && mattrib -i \"$I\" +s ::IO.SYS && "
      "mattrib -i \"$I\" +r ::RO.TXT && mattrib -i \"$I\" +a ::ARCHIVED && mattrib -i \"$I\" +h ::HIDDEN",
      &ok);
  ASSERT_TRUE(ok) << output;
}

}  // namespace talvor::test
