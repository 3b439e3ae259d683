// kvpage: embeds one control as a service page would, with the page's parameters, and shows it on the terminal.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "hosts/kvpage/page_host.h"
#include "hosts/kvpage/page_params.h"
#include "hosts/kvpage/prompt_interrupt.h"
#include "platform/base/error.h"
#include "platform/base/settings.h"
#include "platform/base/text.h"
#include "platform/com/activation.h"
#include "platform/com/state_directory.h"
#include "platform/forms/caret_escape.h"
#include "platform/qb/standin_connection.h"
#include "platform/web/web_settings.h"

namespace {

// Every setting the program or a library it runs reads, in the order its help lists them; all are checked
// before anything runs.
constexpr const kv::Setting* kSettings[] = {&platform::web::kConnectTimeoutSetting,
                                            &platform::web::kStallTimeoutSetting,
                                            &platform::web::kRequestTimeoutSetting,
                                            &platform::web::kMaxAnswerBytesSetting,
                                            &platform::web::kCaFileSetting,
                                            &platform::com::kCallTimeoutSetting,
                                            &platform::com::kStateHomeSetting,
                                            &platform::qb::kStandinProgramSetting,
                                            &kvpage::kTermSetting,
                                            &kvpage::kClockOffsetSetting};

const std::string kHelpFooter =
    R"(Exit status:
  0  the run succeeded, or the page was only shown
  1  the page could not be hosted (a parameter of the wrong type, a page that cannot be read or that embeds
     no control of the kind asked for)
  2  a wrong command line (a --param name the control does not read, or one given twice with two values,
     included), or a setting whose value it cannot use; nothing was run
  3  the run failed (a critical message, the service or QuickBooks not reached, a parameter missing, no list
     ticked)
  4  the run was cancelled (Ctrl-C presses Cancel; at a prompt it cancels the page)
  5  the run finished but some records were not sent or not posted
  Of several runs in one session the worst counts.

Settings (environment variables; an empty one counts as unset):
)" + kv::SettingsHelp(kSettings);

std::vector<kvpage::PageDefinition> Pages() {
  return {kvpage::BrintavelPage(), kvpage::TessarinePage()};
}

int Run(int argc, char** argv) {
  const std::vector<kvpage::PageDefinition> pages = Pages();
  std::vector<std::string> names;
  for (const auto& page : pages) names.push_back(page.control);

  CLI::App app{"Embeds a Kalvor control as its service page does and shows it on the terminal."};
  std::string control;
  std::vector<std::string> params;
  std::string page_source;
  app.add_option("--control", control, "The control to host")->required()->check(CLI::IsMember(names));
  app.add_option("--param", params, "A page parameter NAME=VALUE (repeatable)");
  app.add_option("--page", page_source, "A page file or URL whose <object> gives the parameters");
  std::vector<std::vector<CLI::Option*>> own_options;
  for (const auto& page : pages) own_options.push_back(page.addOptions(app));
  app.footer(kHelpFooter);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kvpage::kExitUsage;
  }
  if (const std::string refusal = kv::SettingsRefusal("kvpage", kSettings); !refusal.empty()) {
    std::cerr << refusal;
    return kvpage::kExitUsage;
  }

  const kvpage::PageDefinition* page = nullptr;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].control == control) {
      page = &pages[i];
      continue;
    }
    for (const CLI::Option* option : own_options[i]) {
      if (option->count() == 0) continue;
      std::cerr << "kvpage: " << option->get_name() << " is an option of --control " << pages[i].control << ", not of "
                << control << "\n";
      return kvpage::kExitUsage;
    }
  }

  kvpage::HostContext context;
  context.interactive = isatty(STDIN_FILENO) != 0;
  context.terminalOut = isatty(STDOUT_FILENO) != 0;
  const std::optional<std::string> term = kv::SettingText(kvpage::kTermSetting);
  context.cursorControl = term && *term != "dumb";
  // Command-line parameters come first, so that they overrule the page's.
  std::vector<std::string> param_names;
  if (!params.empty() || !page_source.empty()) context.bag.emplace();
  for (const std::string& param : params) {
    const size_t eq = param.find('=');
    if (eq == std::string::npos || eq == 0) {
      std::cerr << "kvpage: --param needs NAME=VALUE, not \"" << param << "\"\n";
      return kvpage::kExitUsage;
    }
    std::string name = param.substr(0, eq);
    std::string value = param.substr(eq + 1);
    // The control would take the first of two values without a word, whichever the user meant.
    const auto& given = context.bag->Items();
    const auto earlier = std::find_if(given.begin(), given.end(), [&name](const auto& property) {
      return kv::EqualsIgnoreCase(property.name, name);
    });
    if (earlier != given.end()) {
      if (earlier->value == value) continue;
      auto shown = [](const std::string& text) {
        return platform::forms::CaretEscape(text, platform::forms::LineBreaks::kMarked);
      };
      std::cerr << "kvpage: --param " << shown(name) << " is given twice with two values, \"" << shown(earlier->value)
                << "\" and \"" << shown(value) << "\"; give it once. Nothing was run.\n";
      return kvpage::kExitUsage;
    }
    context.bag->Add(name, std::move(value));
    param_names.push_back(std::move(name));
  }
  std::optional<platform::activex::PropertyBag> read;
  if (context.bag) read = page->readParameters();
  // Refused before the page is fetched or the control runs: a misspelt name would run the control without it,
  // in the mode or on the data the name was meant to change.
  const std::vector<std::string> unread = read ? kvpage::NamesNotRead(*read, param_names) : std::vector<std::string>{};
  if (!unread.empty()) {
    for (const std::string& name : unread) {
      std::cerr << "kvpage: the " << page->className << " control reads no parameter \""
                << platform::forms::CaretEscape(name, platform::forms::LineBreaks::kMarked)
                << "\" (given with --param); check its spelling\n";
    }
    std::cerr << "kvpage: nothing was run. The parameters of " << page->className << ": " << kvpage::NamesRead(*read)
              << " (in any letter case)\n";
    return kvpage::kExitUsage;
  }
  if (!page_source.empty()) {
    try {
      const auto objects = kvpage::ParseObjects(kvpage::ReadPage(page_source));
      const kvpage::PageObject& object = kvpage::PickObject(objects, page->classIds, page->className);
      context.pageClassId = object.classid;
      std::vector<std::string> page_names;
      for (const auto& [name, value] : object.params) {
        context.bag->Add(name, value);
        page_names.push_back(name);
      }
      // The page is the service's: it is hosted with them all the same, as a browser would.
      for (const std::string& name : kvpage::NamesNotRead(*read, page_names)) {
        std::cerr << "kvpage: warning: the " << page->className << " control reads no parameter \""
                  << platform::forms::CaretEscape(name, platform::forms::LineBreaks::kMarked)
                  << "\" of the page; it is hosted all the same\n";
      }
    } catch (const kv::Error& e) {
      std::cerr << "kvpage: " << e.description() << '\n';
      return kvpage::kExitHostFailed;
    }
  }

  // Nothing holds the terminal or QuickBooks yet that Ctrl-C would leave behind.
  kvpage::CancelAtPrompts();
  try {
    return page->run(context);
  } catch (const kvpage::UsageError& e) {
    std::cerr << "kvpage: " << e.message << '\n';
    return kvpage::kExitUsage;
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "kvpage: " << e.what() << '\n';
    return kvpage::kExitHostFailed;
  }
}
