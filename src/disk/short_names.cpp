#include "disk/short_names.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "text/utf8.h"

namespace talvor {
namespace {

constexpr std::size_t base_width = 8;
constexpr std::size_t extension_width = 3;
constexpr int replaced = -1;

// Punctuation an 8.3 name may hold besides letters and digits.
constexpr std::string_view allowed_punctuation = "$%'-_@~`!(){}^#&";

// Upper-casing beyond ASCII needs a UTF-8 character table; the C.UTF-8 locale has one and does
// not depend on the user's settings.
class UpperCase {
 public:
  UpperCase() : locale_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {}
  ~UpperCase() {
    if (locale_ != nullptr) ::freelocale(locale_);
  }
  UpperCase(const UpperCase&) = delete;
  UpperCase& operator=(const UpperCase&) = delete;

  char32_t operator()(char32_t c) const {
    if (locale_ != nullptr) return static_cast<char32_t>(::towupper_l(static_cast<wint_t>(c), locale_));
    // Without the table: the Latin-1 letters, which cover the Dutch names.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    return c;
  }

 private:
  locale_t locale_;
};

const UpperCase& upper_case() {
  static const UpperCase table;
  return table;
}

// The 8.3 byte for one character (nothing: a byte that begins no well-formed UTF-8), or
// replaced.
int short_name_byte(std::optional<char32_t> character, const CodePage& code_page) {
  if (!character) return replaced;
  const char32_t code = *character;
  if (code < 0x80) {
    char c = static_cast<char>(code);
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || allowed_punctuation.find(c) != std::string_view::npos) return c;
    return replaced;
  }
  // The capital when the code page has it, else the character itself (as the vfat driver's
  // code-page tables do for small letters without a capital there).
  int byte = code_page.byte_for(upper_case()(code));
  if (byte < 0) byte = code_page.byte_for(code);
  return byte < 0 ? replaced : byte;
}

// Converts one part (base or extension) into at most width bytes of out.
void convert_part(std::string_view part, std::size_t width, const CodePage& code_page, std::string& out, bool& lossy) {
  for (std::size_t i = 0; i < part.size();) {
    const Utf8Step step = next_utf8(part, i);
    i += step.length;  // where no character begins, one byte is passed over as "_"
    if (step.code_point == U' ' || step.code_point == U'.') {
      lossy = true;
      continue;
    }
    int byte = short_name_byte(step.code_point, code_page);
    if (byte == replaced) {
      byte = '_';
      lossy = true;
    }
    if (out.size() < width) {
      out.push_back(static_cast<char>(byte));
    } else {
      lossy = true;
    }
  }
}

std::string joined(std::string_view base, std::string_view extension) {
  std::string name(base);
  if (!extension.empty()) {
    name.push_back('.');
    name.append(extension);
  }
  return name;
}

// Hands out "~N" tails. For one digit count the candidate name depends only on the base's first
// 8 - 1 - digits characters, the extension and N; each such family keeps the lowest N not yet
// known to be taken, so no candidate is tried twice and the cost stays linear.
class TailMaker {
 public:
  explicit TailMaker(std::unordered_set<std::string>& taken) : taken_(taken) {}

  std::string make(const ShortNameBasis& basis) {
    std::uint32_t first = 1;
    std::uint32_t last = 9;
    for (std::size_t digits = 1; digits < base_width; ++digits) {
      std::string_view prefix = std::string_view(basis.base).substr(0, base_width - 1 - digits);
      std::string family(1, static_cast<char>('0' + digits));
      family += joined(prefix, basis.extension);
      auto [slot, fresh] = next_free_.try_emplace(std::move(family), first);
      for (std::uint32_t& n = slot->second; n <= last; ++n) {
        std::string candidate = joined(std::string(prefix) + "~" + std::to_string(n), basis.extension);
        if (taken_.insert(candidate).second) {
          ++n;
          return candidate;
        }
      }
      first = last + 1;
      last = last * 10 + 9;
    }
    return joined("~", basis.extension);  // ten million tails of one family: not met in practice
  }

 private:
  std::unordered_set<std::string>& taken_;
  std::unordered_map<std::string, std::uint32_t> next_free_;
};

}  // namespace

ShortNameBasis short_name_basis(std::string_view host_name, const CodePage& code_page) {
  ShortNameBasis basis;
  std::size_t begin = host_name.find_first_not_of(". ");
  if (begin == std::string_view::npos) {
    basis.base = "_";
    basis.lossy = true;
    return basis;
  }
  std::size_t end = host_name.find_last_not_of(". ") + 1;
  // Trailing dots and blanks are dropped as FAT file systems drop them, losing nothing.
  if (begin != 0) basis.lossy = true;
  std::string_view name = host_name.substr(begin, end - begin);
  std::size_t dot = name.rfind('.');
  convert_part(name.substr(0, dot), base_width, code_page, basis.base, basis.lossy);
  if (dot != std::string_view::npos) {
    convert_part(name.substr(dot + 1), extension_width, code_page, basis.extension, basis.lossy);
  }
  return basis;
}

std::vector<std::string> make_short_names(const std::vector<std::string_view>& host_names, const CodePage& code_page) {
  std::vector<std::string> aliases(host_names.size());
  std::vector<ShortNameBasis> bases(host_names.size());
  std::unordered_set<std::string> taken;
  taken.reserve(host_names.size() * 2);
  bool any_tail = false;
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    bases[i] = short_name_basis(host_names[i], code_page);
    if (!bases[i].lossy) {
      std::string alias = joined(bases[i].base, bases[i].extension);
      if (taken.insert(alias).second) {
        aliases[i] = std::move(alias);
        continue;
      }
      bases[i].lossy = true;  // an earlier name holds it already
    }
    any_tail = true;
  }
  if (!any_tail) return aliases;
  TailMaker tails(taken);
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    if (bases[i].lossy) aliases[i] = tails.make(bases[i]);
  }
  return aliases;
}

}  // namespace talvor
