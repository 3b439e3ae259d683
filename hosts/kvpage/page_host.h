#pragma once

// What kvpage knows of each control it can host. Every control's page lives in its own source file and is listed
// once in main.cpp.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/activex/property_bag.h"
#include "platform/base/settings.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace kvpage {

// Exit status of the program.
inline constexpr int kExitRan = 0;         // the run succeeded, or the page was only shown
inline constexpr int kExitHostFailed = 1;  // the page or its parameters could not be hosted
inline constexpr int kExitUsage = 2;       // the command line was wrong
inline constexpr int kExitRunFailed = 3;   // the run ended in an error (a critical message, nothing connected)
inline constexpr int kExitCancelled = 4;   // the run was cancelled
inline constexpr int kExitNotPosted = 5;   // the run finished, but some records were not sent or not posted

// For tests of what a long pause or a clock set between runs does: the download control's clock, moved this far.
inline constexpr kv::Setting kClockOffsetSetting{"KV_CLOCK_OFFSET_SECONDS",
                                                 kv::SettingKind::kWholeNumber,
                                                 "seconds",
                                                 -1000000000,
                                                 1000000000,
                                                 "0",
                                                 "the download control's clock moved by this many seconds (tests)"};
inline constexpr kv::Setting kTermSetting =
    kv::TextSetting("TERM", "", "\"dumb\" or unset: no status line redrawn in place");

// A usage error found after the command line was parsed (a list name that does not exist, ...).
struct UsageError {
  std::string message;
};

struct HostContext {
  // The page's parameters; nothing when the page gives none at all.
  std::optional<platform::activex::PropertyBag> bag;
  // Standard input is a terminal the user answers at.
  bool interactive = false;
  // The class id named by the page's <object>, when the parameters came from a page.
  std::string pageClassId;
  // Standard output is a terminal: progress is drawn on one status line.
  bool terminalOut = false;
  // The terminal can move its cursor (TERM is set and not "dumb"): the status line is redrawn in place.
  bool cursorControl = false;
};

// How a hosted run ended, to be told by the exit status; the worst of several runs counts.
class RunOutcome {
 public:
  void Record(int status) {
    if (Rank(status) > Rank(status_)) status_ = status;
  }
  int Status() const { return status_; }

 private:
  static int Rank(int status) {
    switch (status) {
      case kExitRunFailed:
        return 3;
      case kExitCancelled:
        return 2;
      case kExitNotPosted:
        return 1;
      default:
        return 0;
    }
  }
  int status_ = kExitRan;
};

struct PageDefinition {
  std::string control;    // the value of --control
  std::string className;  // the control's class, as messages name it
  // What a page's <object> names the control by: registry text of its class id without braces, its ProgID.
  std::vector<std::string> classIds;
  // Adds the control's own options to the command line and returns them: with another control they are wrong.
  std::function<std::vector<CLI::Option*>(CLI::App&)> addOptions;
  // An empty bag after the control's own ReadProperties has read it, on a control that is never sited: its
  // Asked() tells whether the control reads a parameter, so the names are never listed twice.
  std::function<platform::activex::PropertyBag()> readParameters;
  // Hosts the control; throws UsageError for options that do not fit together.
  std::function<int(HostContext&)> run;
};

PageDefinition BrintavelPage();
PageDefinition TessarinePage();

}  // namespace kvpage
