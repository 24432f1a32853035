#pragma once

#include <string>

#include <event2/http.h>

class ReplyBuffer;

// The failure body {"status":false,"reason":"..."} in one line: the reason
// given, else one that names the status.
std::string failureBody(int status, const std::string& reason);

// Sends `status` with `statusText` and the failure body with `reason` (no
// body for 204), in place of what the reply buffer held. With `keepText` the
// buffer's text goes out as it is (a failure answered with a reply of its
// own), typed JSON when it is JSON; a buffer that holds a plain text and no
// reason given names the reason itself.
void sendFailure(evhttp_request* req, ReplyBuffer& replies, int status, const char* statusText, std::string reason,
                 bool keepText);
