#pragma once
// A scan shown on a console the way "V" shows it live: the scan's lines, then its totals and
// problem lines.

#include "catalogue/scan_lines.h"
#include "catalogue/scanner.h"
#include "terminal/console.h"

namespace talvor::test {

class ConsoleLines final : public LineOutput {
 public:
  explicit ConsoleLines(Console& console) : console_(console) {}
  void text(std::string_view bytes) override { console_.show_text(bytes); }
  void line_end() override { console_.line_end(); }

 private:
  Console& console_;
};

inline ReadProblems scan_on_console(Console& console, DiskSource& source, DirectoryRecord& record, ScanChain& chain) {
  ConsoleLines out(console);
  ScanLines lines(out);
  ReadProblems problems = scan_disk(source, record, chain, lines);
  lines.finish(record, problems);
  return problems;
}

}  // namespace talvor::test
