/*
 * Turns a RouteResult into the server's reply: it sends the text or bool reply if there is one,
 * keeps the failure text when such a reply goes with a non-ok status, notes any reason, and
 * returns the status.
 */
#include "svr/quillon/subProcess/data/routes/route_result.h"

#include "svr/quillon/subProcess/data/http/reply_reason.h"
#include "svr/quillon/subProcess/data/routes/needs/route_needs.h"

int answerRoute(RouteNeeds* server, const RouteResult& result) {
  switch (result.reply()) {
    case RouteResult::Reply::kNone:
      break;
    case RouteResult::Reply::kText:
      RouteNeeds::Reply(server, result.text());
      break;
    case RouteResult::Reply::kTrue:
    case RouteResult::Reply::kFalse:
      RouteNeeds::Reply(server, result.reply() == RouteResult::Reply::kTrue);
      break;
  }
  // kNone sends nothing, so keepFailureText() is skipped.
  if (result.reply() != RouteResult::Reply::kNone && result.status() != RouteResult::kOk) keepFailureText();
  if (!result.reason().empty()) noteFailureReason(result.reason());
  return result.status();
}
