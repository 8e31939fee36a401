#pragma once
// A console for tests: scripted keys, no display, and a runtime error that throws instead of
// ending the test program, so a test can see that a command ran out of keys or failed.

#include <string>
#include <vector>

#include "terminal/console.h"
#include "process/fatal.h"
#include "menu/session.h"

namespace talvor::test {

struct RuntimeErrorRaised {
  int code;
};

class TestConsole {
 public:
  explicit TestConsole(std::string keys = "") : keys_(std::move(keys)), console_(keys_, nullptr) {
    set_runtime_error_handler([](int code) { throw RuntimeErrorRaised{code}; });
  }
  ~TestConsole() { set_runtime_error_handler(nullptr); }

  Console& console() { return console_; }
  void type(std::string_view more) { keys_.add(more); }
  std::size_t keys_left() const { return keys_.remaining(); }
  // A screen row without trailing blanks (1-based).
  std::string row(int r) const { return console_.screen().row_text(r); }
  // Rows 1..last_row, trailing blanks removed.
  std::vector<std::string> rows(int last_row = screen_rows) const {
    std::vector<std::string> result;
    for (int r = 1; r <= last_row; ++r) result.push_back(row(r));
    return result;
  }
  // Rows from the first to the cursor's row, trailing empty rows dropped: the text a command
  // left, convenient for comparing whole dialogues.
  std::vector<std::string> text() const {
    std::vector<std::string> result = rows(console_.screen().row());
    while (!result.empty() && result.back().empty()) result.pop_back();
    return result;
  }

 private:
  ScriptedKeys keys_;
  Console console_;
};

// A session on a test console.
class TestSession : public TestConsole {
 public:
  explicit TestSession(std::string keys = "") : TestConsole(std::move(keys)), session_(console()) {}
  Session& session() { return session_; }
  IndexStore& store() { return session_.store; }

 private:
  Session session_;
};

}  // namespace talvor::test
