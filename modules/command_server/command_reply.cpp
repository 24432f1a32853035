/*
 * Builds one command's reply: the handler fills in the preset success prefix, and any exception
 * swaps that prefix for the failure one before the echoed command and ';' are added.
 */
#include "modules/command_server/command_reply.h"

#include <exception>

#include "modules/module_log.h"

namespace zelor::modules {

namespace {

constexpr const char* kFailed = "-1,{},";

}  // namespace

std::string replyTo(const CommandText& command, const std::function<void(std::string& reply)>& call) {
  std::string reply = "0,{},";
  try {
    call(reply);
  } catch (const std::exception& e) {
    MODULE_LOG(kError, "has exception .........  {}", e.what());
    // Text the handler wrote before it threw is discarded.
    reply = kFailed;
  } catch (...) {
    MODULE_LOG(kError, "has exception .........  ");
    reply = kFailed;
  }
  reply += command.echo;
  reply += ';';
  return reply;
}

}  // namespace zelor::modules
