#pragma once

#include <string>

#include <event2/http.h>

class ReplyBuffer;

// Why the request being served may fail, for its failure reply. Handlers and
// their helpers note it on the HTTP thread; the last note of a request counts,
// and emptying the reply buffer forgets it.
void noteFailureReason(const std::string& reason);
const std::string& failureReason();

// The failing request's reply is the text the handler wrote, sent as it is
// (the routes that answer another method with a text of their own). Emptying
// the reply buffer forgets it.
void keepFailureText();

// The failure body {"status":false,"reason":"..."} in one line: the noted
// reason, else one that names the status.
std::string failureBody(int status);

// Sends `status` with `statusText` and the failure body (no body for 204),
// in place of what the reply buffer held; a kept text goes out as it is.
void sendFailure(evhttp_request* req, ReplyBuffer& replies, int status, const char* statusText);
