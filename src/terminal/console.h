#pragma once
// The console every command talks through: the 80x25 screen model with its cursor, the key
// queue and line input. A Display (when there is one) mirrors the model on a real output; a
// KeyInput delivers keys (the real keyboard, or a script in tests).

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/screen.h"

namespace talvor {

inline constexpr int enter_key = 13;
inline constexpr int backspace_key = 8;
inline constexpr int ctrl_z_key = 26;

// Where keys come from. next_key returns a byte 0..255, or -1 at the end of input.
class KeyInput {
 public:
  virtual ~KeyInput() = default;
  virtual int next_key() = 0;
};

// Mirrors the screen model on an output. The on_* calls follow each model operation; flush
// brings the output up to date and returns false when it cannot be written.
class Display {
 public:
  virtual ~Display() = default;
  virtual void on_clear() {}
  virtual void on_move(int /*column*/, int /*row*/) {}
  virtual void on_text(std::string_view /*bytes*/) {}
  virtual void on_line_end() {}
  virtual void on_erase_left() {}
  [[nodiscard]] virtual bool flush(const Screen& screen) = 0;
};

class Console {
 public:
  // Neither argument is owned; display may be null (tests read the model only).
  Console(KeyInput& keys, Display* display);

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }

  void clear();
  void move_to(int column, int row);
  // Writes at the cursor, without a line end.
  void show_text(std::string_view bytes);
  void line_end();

  // Waits for one key, without echo, and returns it (0..255). The display is brought up to
  // date first. The end of input is a keyboard failure and ends the program (runtime_error).
  int get_key();
  // Reads a line with echo: printable characters are shown as typed, Backspace edits, Enter
  // ends it with a line end. Returns the first max_length characters of the answer.
  std::string read_line(std::size_t max_length);

  // Brings the display up to date; a failing display ends the program.
  void flush();

 private:
  void maybe_flush();

  Screen screen_;
  KeyInput& keys_;
  Display* display_;
  unsigned operations_since_check_ = 0;
  std::chrono::steady_clock::time_point last_flush_;
};

// Keys from a fixed script, for tests and scripted runs.
class ScriptedKeys : public KeyInput {
 public:
  explicit ScriptedKeys(std::string script) : script_(std::move(script)) {}
  int next_key() override;
  void add(std::string_view more) { script_.append(more); }
  std::size_t remaining() const { return script_.size() - position_; }

 private:
  std::string script_;
  std::size_t position_ = 0;
};

}  // namespace talvor
