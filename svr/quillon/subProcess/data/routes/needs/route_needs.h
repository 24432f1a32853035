#pragma once

#include <string>

#include <rapidjson/document.h>

#include "lib/common/plugin/plugin_base.h"
#include "svr/quillon/subProcess/data/http/reply_buffer.h"

// What every route may use of the data sub-process: the motion kernel's
// packet builders and the reply buffer. Each route family's needs add what
// that family uses, and no more.
class RouteNeeds {
 public:
  // The command client of the motion kernel.
  virtual PluginBase& kernel() = 0;
  // Handlers append; the dispatcher sends.
  virtual ReplyBuffer& replies() = 0;

  static int Reply(RouteNeeds* server, bool status) { return server->replies().reply(status); }
  static int Reply(RouteNeeds* server, const char* text) { return server->replies().reply(text); }
  static int Reply(RouteNeeds* server, const std::string& text) { return server->replies().reply(text); }
  static int Reply(RouteNeeds* server, rapidjson::Document* doc) { return server->replies().reply(doc); }

 protected:
  ~RouteNeeds() = default;
};
