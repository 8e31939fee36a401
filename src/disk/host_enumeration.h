#pragma once
// The host's folders (host_source.h) behind the DOS-style enumeration, for the scanner and the
// tests that search by path patterns.
//
// A folder part of a pattern is a host path, absolute or relative, in which "/" and "\" both
// separate the parts. Its longest beginning that names a host folder as written is where a
// source starts; the parts after it are aliases looked up among their parent's entries
// (without regard to case), so a walk can go down by the names it was given. While the
// patterns stay below one start, the same source goes on, each folder reached by handles.
//
// One enumeration keeps what it has listed; make a fresh one for every walk, so a changed disk
// is read afresh.

#include <string_view>
#include <vector>

#include "text/codepage.h"
#include "disk/source_enumeration.h"

namespace talvor {

class HostEnumeration : public SourceEnumeration {
 public:
  // code_page is not owned and must outlive the enumeration.
  explicit HostEnumeration(const CodePage& code_page = active_code_page());

 protected:
  bool list_folder(std::string_view folder, std::vector<FoundEntry>& entries) override;

 private:
  const CodePage& code_page_;
};

}  // namespace talvor
