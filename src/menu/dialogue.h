#pragma once
// The dialogue steps every command shares, with their exact texts. Each begins with a line end,
// so it stands one empty row below output that ended with a line end.

#include <string_view>

#include "terminal/console.h"
#include "text/letters.h"

namespace talvor {

inline constexpr std::string_view press_return_text = "Druk op RETURN ";
inline constexpr std::string_view insert_index_disk_text = "Plaats index disk en druk op RETURN ";
inline constexpr std::string_view continue_or_end_text = "<<RETURN om door te gaan, E voor einde >>";
inline constexpr std::string_view yes_no_text = "[J/n] ";
inline constexpr std::string_view no_access_text = "File niet te benaderen";

// Line end, the message (cut to 80), keys dropped until Enter, line end.
void wait_for_enter(Console& console, std::string_view message);
void press_return(Console& console);
void insert_index_disk(Console& console);
// The pause between screens: returns 13 after Enter (screen cleared) or 'E' after E or e
// ("E" echoed and the line ended, screen kept). Other keys are dropped.
int continue_or_end(Console& console);
// Line end, the question, "[J/n] "; returns 'J' (J, j or Enter) or 'N' (N or n), echoed with a
// line end. Other keys are dropped.
char ask_yes_no(Console& console, std::string_view question);
// Line end, "File niet te benaderen", line end.
void report_no_access(Console& console);

}  // namespace talvor
