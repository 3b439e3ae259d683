// The status of each query's answer, read once for the run beside the index of its records.

#include "sync_control/query_status.h"

#include <algorithm>
#include <optional>

#include "platform/xml/dom.h"
#include "platform/xml/element_stream.h"
#include "sync_control/query_request.h"

namespace brintavel {
namespace {

using platform::xml::ElementIndex;

// The response with every record the index placed left out, and the blanks between them. Leaving whole elements
// and blanks between elements out of a well-formed text leaves it well-formed, and what remains of an index of every
// answer's records is the message set with its answers' tags, so reading the answers' attributes costs a parse of
// that and not of the records again. Nothing when the index did not place its records.
std::optional<std::string> ResponseFrame(const ElementIndex& index) {
  if (!index.parsed() || !index.positioned()) return std::nullopt;
  const std::string_view text = index.text();
  struct Cursor {
    ElementIndex::SpanReader reader;
    ElementIndex::Span next;
    bool more = false;
  };
  std::vector<Cursor> cursors;
  for (const std::string& name : index.names()) {
    Cursor& cursor = cursors.emplace_back();
    cursor.reader = index.Reader(name);
    cursor.more = cursor.reader.Next(cursor.next);
  }
  std::string frame;
  size_t copied = 0;
  for (;;) {
    Cursor* first = nullptr;
    for (Cursor& cursor : cursors) {
      if (cursor.more && (first == nullptr || cursor.next.start < first->next.start)) first = &cursor;
    }
    if (first == nullptr) break;
    const ElementIndex::Span span = first->next;
    first->more = first->reader.Next(first->next);
    // A record inside one already left out goes with it.
    if (span.start < copied) continue;
    // The blanks between two records, most of what is left, say nothing.
    const std::string_view between = text.substr(copied, span.start - copied);
    if (between.find_first_not_of(" \t\r\n") != std::string_view::npos) frame.append(between);
    copied = span.start + span.length;
  }
  frame.append(text.substr(copied));
  return frame;
}

QueryAnswerStatus StatusOf(const platform::xml::Node& answer) {
  return {answer.nodeName(), answer.getAttribute("statusCode"), answer.getAttribute("statusSeverity"),
          answer.getAttribute("statusMessage")};
}

bool Named(const std::vector<std::string>& answers, const std::string& name) {
  return std::find(answers.begin(), answers.end(), name) != answers.end();
}

}  // namespace

std::vector<QueryAnswerStatus> ReadQueryStatuses(const ElementIndex& index, const std::vector<std::string>& answers) {
  std::vector<QueryAnswerStatus> statuses;
  if (answers.empty() || !index.parsed()) return statuses;
  if (const std::optional<std::string> frame = ResponseFrame(index)) {
    platform::xml::Document document;
    if (document.LoadXml(*frame)) {
      const platform::xml::NodeList set = document.selectNodes("QBXML/QBXMLMsgsRs/*");
      for (size_t i = 0; i < set.length(); ++i) {
        const platform::xml::Node answer = set.item(i);
        if (Named(answers, answer.nodeName())) statuses.push_back(StatusOf(answer));
      }
      return statuses;
    }
  }
  // Records the index could not place: each answer read whole, records and all, which only such a text costs.
  platform::xml::ElementStream stream(index.text(), answers);
  for (platform::xml::Node answer = stream.Next(); answer; answer = stream.Next()) {
    statuses.push_back(StatusOf(answer));
  }
  return statuses;
}

std::vector<FailedQuery> FailedQueries(const ElementIndex& index, const std::vector<std::string>& answers) {
  std::vector<FailedQuery> failed;
  for (QueryAnswerStatus& status : ReadQueryStatuses(index, answers)) {
    if (status.statusSeverity != "Error") continue;
    failed.push_back({std::move(status.answer), std::move(status.statusCode), std::move(status.statusMessage)});
  }
  return failed;
}

const FailedQuery* FailedQueryOf(std::string_view record_element) {
  const std::string answer = AnswerElementOf(record_element);
  for (const FailedQuery& failed : Module().failedQueries) {
    if (failed.answer == answer) return &failed;
  }
  return nullptr;
}

}  // namespace brintavel
