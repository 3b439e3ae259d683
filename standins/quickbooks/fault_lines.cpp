// Reading a scripted fault line, and the help that describes every form of one, both from kFaultLineForms.

#include "standins/quickbooks/fault_lines.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "standins/quickbooks/request_handler.h"

namespace standins::quickbooks {
namespace {

constexpr std::string_view kBlanks = " \t\r";
constexpr std::string_view kListPlaceholder = "LIST";

// The words of a line, read one at a time; the rest of the line is left for a message.
class Words {
 public:
  explicit Words(std::string_view text) : text_(text) {}
  // The next word, or empty at the end.
  std::string_view Next() {
    const size_t start = text_.find_first_not_of(kBlanks, pos_);
    if (start == std::string_view::npos) {
      pos_ = text_.size();
      return {};
    }
    const size_t end = std::min(text_.find_first_of(kBlanks, start), text_.size());
    pos_ = end;
    return text_.substr(start, end - start);
  }
  // Everything after the words read, without its blanks at either end; nothing is left to read.
  std::string_view TakeRest() {
    const size_t start = text_.find_first_not_of(kBlanks, pos_);
    pos_ = text_.size();
    if (start == std::string_view::npos) return {};
    return text_.substr(start, text_.find_last_not_of(kBlanks) + 1 - start);
  }
  // The text up to the end of the last word read.
  std::string_view Read() const { return text_.substr(0, pos_); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// "a, b or c".
std::string OneOf(const std::vector<std::string>& choices) {
  std::string text;
  for (size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) text += i + 1 == choices.size() ? " or " : ", ";
    text += choices[i];
  }
  return text;
}

std::string ListNames() {
  std::string names;
  for (const std::string& name : QueryListNames()) names += (names.empty() ? "" : ", ") + name;
  return names;
}

// The events of the table, each once, in its order.
std::vector<std::string> Events() {
  std::vector<std::string> events;
  for (const FaultLineForm& form : kFaultLineForms) {
    if (std::find(events.begin(), events.end(), form.event) == events.end()) events.emplace_back(form.event);
  }
  return events;
}

std::string Pattern(const FaultLineForm& form) {
  std::string pattern = std::string(form.event) + " " + std::string(form.action);
  if (form.arguments == FaultArguments::kCode) pattern += " [CODE]";
  if (form.arguments == FaultArguments::kCodeAndMessage) pattern += " [CODE [MESSAGE]]";
  return pattern;
}

// The whole token as a status code, or nothing.
std::optional<int> StatusCode(std::string_view word) {
  int code = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), code);
  if (ec != std::errc() || end != word.data() + word.size() || code < 0) return std::nullopt;
  return code;
}

}  // namespace

FaultLine ReadFaultLine(std::string_view line) {
  const std::string_view text = line.substr(0, line.find('#'));
  auto refuse = [&](const std::string& expected) -> FaultLineError {
    return FaultLineError("the fault line " + Quoted(line) + " cannot be read: " + expected);
  };
  Words words(text);
  FaultLine read;

  // The event: one word, or "query" and a list of QuickBooks'.
  const std::string_view first = words.Next();
  std::string form_event(first);
  const std::string events = OneOf(Events());
  if (first.empty()) throw refuse("expected an event first: " + events);
  if (first == "query") {
    const std::string_view list = words.Next();
    if (list.empty()) throw refuse("expected a list after \"query\": " + ListNames());
    const std::vector<std::string> lists = QueryListNames();
    if (std::find(lists.begin(), lists.end(), list) == lists.end()) {
      throw refuse(Quoted(list) + " is no list QuickBooks has; expected one of " + ListNames());
    }
    form_event = "query " + std::string(kListPlaceholder);
    read.event = "query " + std::string(list);
  } else {
    read.event = first;
  }
  std::vector<const FaultLineForm*> forms;
  for (const FaultLineForm& form : kFaultLineForms) {
    if (form.event == form_event) forms.push_back(&form);
  }
  if (forms.empty()) throw refuse(Quoted(first) + " is no event: expected " + events);

  // The action, among those of the event.
  std::vector<std::string> actions;
  for (const FaultLineForm* form : forms) actions.emplace_back(form->action);
  const std::string_view action = words.Next();
  const auto form =
      std::find_if(forms.begin(), forms.end(), [&](const FaultLineForm* f) { return f->action == action; });
  if (action.empty()) throw refuse("expected what " + Quoted(read.event) + " does: " + OneOf(actions));
  if (form == forms.end()) {
    throw refuse(Quoted(action) + " is not what " + Quoted(read.event) + " does: expected " + OneOf(actions));
  }
  read.action = action;
  read.code = (*form)->default_code;

  // Its arguments, and nothing after them.
  const std::string so_far = read.event + " " + read.action;
  if ((*form)->arguments != FaultArguments::kNone) {
    if (const std::string_view code = words.Next(); !code.empty()) {
      const std::optional<int> number = StatusCode(code);
      if (!number) {
        throw refuse("expected a status code (a number) after " + Quoted(so_far) + ", not " + Quoted(code));
      }
      read.code = *number;
      if ((*form)->arguments == FaultArguments::kCodeAndMessage) read.message = words.TakeRest();
    }
  }
  const std::string_view read_part = words.Read();
  if (const std::string_view extra = words.TakeRest(); !extra.empty()) {
    throw refuse("expected nothing after " + Quoted(read_part) + ", not " + Quoted(extra));
  }
  return read;
}

std::string FaultLinesHelp() {
  constexpr size_t kDoesColumn = 22;
  constexpr size_t kHelpWidth = 110;
  std::string help = "Lines, each taken by the next event it names (\"#\" starts a comment):\n";
  for (const FaultLineForm& form : kFaultLineForms) {
    const std::string pattern = "  " + Pattern(form);
    help += pattern;
    if (pattern.size() + 2 > kDoesColumn) {
      help += "\n" + std::string(kDoesColumn, ' ');
    } else {
      help += std::string(kDoesColumn - pattern.size(), ' ');
    }
    for (const char c : form.does) help += c == '\n' ? "\n" + std::string(kDoesColumn, ' ') : std::string(1, c);
    help += "\n";
  }
  // The lists, as many to a line as fit the width of the lines above.
  std::string lists = "LIST is a list QuickBooks answers queries of (its request's name without QueryRq):";
  size_t line_start = 0;
  const std::vector<std::string> names = QueryListNames();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string word = " " + names[i] + (i + 1 == names.size() ? "." : ",");
    if (lists.size() - line_start + word.size() > kHelpWidth) {
      lists += "\n ";
      line_start = lists.size() - 1;
    }
    lists += word;
  }
  help += lists + "\n";
  help += "A line that fits none of these is refused (exit status 2) and nothing of the command is queued.";
  return help;
}

}  // namespace standins::quickbooks
