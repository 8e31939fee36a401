/*
 * Turns an archive's flat member list into a folder tree and reports it through a WalkSink as
 * nested folders. build_tree splits each path at "/" into nodes kept in one vector, with node 0
 * standing for the archive itself. walk_archive_members then visits the tree depth first, and each
 * folder's children get 8.3 aliases from aliases_of. entry_of turns each node into a FoundEntry.
 * Nodes hold string views into the members' paths, so the member vector must outlive the walk.
 */
#include "catalogue/archive_folders.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "disk/short_names.h"

namespace talvor {
namespace {

// A file or folder of the archive; the folder named after the archive is node 0.
struct Node {
  std::string_view name;                  // a part of a member's path
  bool folder = false;
  const ArchiveMember* member = nullptr;  // null: a folder only the paths below it name
  std::vector<std::uint32_t> children;    // in the order the archive first names them
};

// Looks up a folder node by its parent node and its name, so a folder named by many paths becomes
// one node.
struct FolderKey {
  std::uint32_t parent;
  std::string_view name;
  bool operator==(const FolderKey&) const = default;
};
struct FolderKeyHash {
  std::size_t operator()(const FolderKey& key) const {
    return std::hash<std::string_view>{}(key.name) ^ (std::size_t{key.parent} * 0x9E3779B97F4A7C15u);
  }
};

// Folder parts are merged through the folders map, but each file member makes a new node, so two
// members with one file path give two file nodes. For example, members "a/b.txt", folder "a" and
// "a/c/d" give node 1 (a) with children 2 (b.txt) and 3 (c), and node 4 (d) under 3. The folder
// member "a" only sets node 1's member.
std::vector<Node> build_tree(const std::vector<ArchiveMember>& members) {
  std::vector<Node> nodes(1);
  nodes[0].folder = true;
  std::unordered_map<FolderKey, std::uint32_t, FolderKeyHash> folders;
  for (const ArchiveMember& member : members) {
    const std::string_view path = member.path;
    std::uint32_t at = 0;
    for (std::size_t start = 0;;) {
      const std::size_t slash = path.find('/', start);
      const bool last = slash == std::string_view::npos;
      const std::string_view part = path.substr(start, last ? std::string_view::npos : slash - start);
      const auto next = static_cast<std::uint32_t>(nodes.size());
      // A file always ends the path as a node of its own, even beside a folder of the same name
      // under the same parent.
      if (last && !member.folder) {
        nodes[at].children.push_back(next);
        nodes.push_back(Node{part, false, &member, {}});
        break;
      }
      auto [known, fresh] = folders.try_emplace(FolderKey{at, part}, next);
      if (fresh) {
        nodes[at].children.push_back(next);
        nodes.push_back(Node{part, true, nullptr, {}});
      }
      at = known->second;
      if (last) {
        // Where several folder members name one folder, the first of them gives it its time.
        if (nodes[at].member == nullptr) nodes[at].member = &member;
        break;
      }
      start = slash + 1;
    }
  }
  return nodes;
}

// The aliases of a folder's entries, by child; a file and a folder of one name (an archive
// inside the archive and its members' folder) share one.
std::vector<std::string> aliases_of(const std::vector<Node>& nodes, const Node& folder, const CodePage& code_page) {
  // Only distinct names go to make_short_names, and which maps each child back to its name's
  // alias, so equal names get equal aliases.
  std::unordered_map<std::string_view, std::size_t> distinct;
  std::vector<std::string_view> names;
  std::vector<std::size_t> which;
  which.reserve(folder.children.size());
  for (std::uint32_t child : folder.children) {
    auto [known, fresh] = distinct.try_emplace(nodes[child].name, names.size());
    if (fresh) names.push_back(nodes[child].name);
    which.push_back(known->second);
  }
  std::vector<std::string> made = make_short_names(names, code_page);
  std::vector<std::string> aliases;
  aliases.reserve(which.size());
  for (std::size_t index : which) aliases.push_back(made[index]);
  return aliases;
}

FoundEntry entry_of(const Node& node, std::string_view alias, const FoundEntry& archive) {
  FoundEntry found;
  found.attribute = node.folder ? attribute_directory : attribute_archive;
  found.set_name(alias);
  found.long_name = node.name;
  // A folder implied only by paths, or a member without a time, keeps the archive file's date and
  // time.
  found.date = archive.date;
  found.time = archive.time;
  if (node.member != nullptr) {
    if (!node.folder) found.size = node.member->size;
    if (node.member->modified) {
      const DosDateTime stamp = pack_dos_date_time(*node.member->modified);
      found.date = stamp.date;
      found.time = stamp.time;
      found.modified = local_wall_time(*node.member->modified);
    }
  }
  return found;
}

}  // namespace

void walk_archive_members(const FoundEntry& archive, const std::vector<ArchiveMember>& members,
                          const CodePage& code_page, WalkSink& sink) {
  if (members.empty()) return;
  const std::vector<Node> nodes = build_tree(members);
  FoundEntry top;
  top.attribute = attribute_directory;
  top.name = archive.name;
  top.name_length = archive.name_length;
  top.long_name = archive.long_name;
  top.date = archive.date;
  top.time = archive.time;
  top.modified = archive.modified;
  sink.enter_folder(top);

  // Depth first from an explicit stack: an archive's paths may be deep.
  struct Frame {
    std::uint32_t node;
    std::size_t next;
    std::vector<std::string> aliases;
  };
  std::vector<Frame> stack;
  // Each frame holds its folder's aliases, made once when the folder is entered and indexed like
  // its children.
  stack.push_back({0, 0, aliases_of(nodes, nodes[0], code_page)});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const Node& folder = nodes[frame.node];
    // Each frame that is popped, the root's as well, sends one leave_folder, which matches the
    // enter_folder that came before its push.
    if (frame.next == folder.children.size()) {
      stack.pop_back();
      sink.leave_folder();
      continue;
    }
    // next is advanced before any push_back, because push_back may move the vector and leave frame
    // dangling; frame is taken afresh on each pass.
    const std::size_t position = frame.next++;
    const std::uint32_t child = folder.children[position];
    const FoundEntry found = entry_of(nodes[child], frame.aliases[position], archive);
    if (!nodes[child].folder) {
      sink.file(found);
      continue;
    }
    sink.enter_folder(found);
    stack.push_back({child, 0, aliases_of(nodes, nodes[child], code_page)});
  }
}

}  // namespace talvor
