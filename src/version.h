#pragma once
// The program's version, set by the build (project() in CMakeLists.txt) and nowhere else.

#include <string_view>

#ifndef TALVOR_VERSION
#error "TALVOR_VERSION comes from the build"
#endif

namespace talvor {

inline constexpr std::string_view program_version = TALVOR_VERSION;
// The title with the version: it heads the menu and is the first line of every index file.
inline constexpr std::string_view program_title_line = "T A L V O R V" TALVOR_VERSION;

}  // namespace talvor
