#pragma once

// The lines that script the stand-in's failures for tests (`qb-standin fault LINE...`, kept in the state
// directory's faults file). kFaultLineForms below is the one description of them: the parser and the help of
// `qb-standin fault --help` are both made from it.

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "standins/quickbooks/qbxml_status.h"

namespace standins::quickbooks {

// What may follow a line's action.
enum class FaultArguments {
  kNone,
  kCode,            // [CODE]: a status code, a number
  kCodeAndMessage,  // [CODE [MESSAGE]]: a status code, then the rest of the line as the status message
};

// One form of line: the event it names, what that event then does, and its arguments.
struct FaultLineForm {
  std::string_view event;  // "session", "add", or "query LIST" with LIST a query list (QueryListNames)
  std::string_view action;
  FaultArguments arguments = FaultArguments::kNone;
  int default_code = 0;   // the status code of a line that gives none
  std::string_view does;  // for the help; "\n" where its text breaks
};

inline constexpr FaultLineForm kFaultLineForms[] = {
    {"session", "ok", FaultArguments::kNone, 0, "the next session opens as usual"},
    {"session", "refuse", FaultArguments::kNone, 0,
     "the next session is refused, as when the QuickBooks user denies the application access"},
    {"session", "hold", FaultArguments::kNone, 0,
     "the next session waits before it begins until the file session-held in the state\n"
     "directory is removed (it is created when the session starts waiting): QuickBooks that\n"
     "does not answer"},
    {"add", "ok", FaultArguments::kNone, 0, "the next add request is processed as usual"},
    {"add", "fail", FaultArguments::kCode, kStatusCouldNotSave,
     "the next add request saves nothing and is answered with status CODE (default 3180:\n"
     "QuickBooks could not save it)"},
    {"add", "hold", FaultArguments::kNone, 0,
     "the next add, holding the company file's lock, waits before it is processed until the\n"
     "file add-held in the state directory is removed (it is created when the add starts\n"
     "waiting): an add caught while QuickBooks processes it"},
    {"add", "lose", FaultArguments::kNone, 0,
     "the next add is saved, then the connection breaks before its answer goes back: an answer\n"
     "lost on the way"},
    {"query LIST", "ok", FaultArguments::kNone, 0, "the next query of LIST is answered as usual"},
    {"query LIST", "fail", FaultArguments::kCodeAndMessage, kStatusUnsupported,
     "the next query of LIST is answered with statusSeverity Error and no record, as QuickBooks\n"
     "answers a list whose feature the company has turned off (default 3250 with QuickBooks'\n"
     "message of it)"},
};

// A line read: the event that takes it and what that event then does.
struct FaultLine {
  std::string event;    // "session", "add", "query TimeTracking"
  std::string action;   // "ok", "refuse", "hold", "fail", "lose"
  int code = 0;         // the status code given, else the form's default
  std::string message;  // the status message given, else empty
};

// A line that fits no form; what() names the line and what was expected where it went wrong.
struct FaultLineError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads a whole line (what follows a "#" is a comment). Throws FaultLineError.
FaultLine ReadFaultLine(std::string_view line);

// The help's description of every form, one a line, its text beside it, and the lists LIST may name.
std::string FaultLinesHelp();

}  // namespace standins::quickbooks
