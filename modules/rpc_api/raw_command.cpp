/*
 * Joins a command's name and arguments into one call text, such as name(a,b), and sends it with
 * request() as a raw text packet. The reply bytes become text that is never read past the packet.
 * remoteRawCmd returns the answer text, or "CommunicationError" when no reply comes. RemoteRawCmd
 * sends the command text as given and answers only "OK" or "ERROR". checkQueueBuffer only logs its
 * arguments.
 */
#include <cstring>

#include "modules/module_log.h"
#include "modules/rpc_api/command_packets.h"
#include "modules/rpc_api/rpc_execute_api.h"

namespace zelor::modules::rpcExecuteApis {

namespace {

// The answer text of a raw reply, never read past the packet.
std::string answerText(const ReplyBytes& params) {
  const char* text = reinterpret_cast<const char*>(params.data());
  // strnlen stops at the packet's end when the bytes hold no zero, so an 8-byte reply with no
  // terminator gives 8 characters.
  return std::string(text, strnlen(text, params.size()));
}

}  // namespace

void remoteRawCmd(const std::string& name, const Args& args, std::string& reply) {
  // Example: name "SetLoad" with args {"1.5","0"} gives "SetLoad(1.5,0)", and no args give
  // "SetLoad()".
  std::string command = name + "(";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) command += ',';
    command += args[i];
  }
  command += ')';
  MODULE_LOG(kInfo, "command:{} ", command);

  const Reply<ReplyBytes> answer = request<ReplyBytes>(&PluginBase::alloc_TCPIPRawCmdHandler, command.c_str());
  if (!answer) {
    MODULE_LOG(kError, "[remote_RawCmd] error. recv a nullptr ");
    // SetLoad compares against this exact text to tell a transport failure apart from an answer of
    // the data server.
    reply = "CommunicationError";
    return;
  }
  reply = answerText(*answer);
  MODULE_LOG(kInfo, "output {}", reply);
}

void rpcExecuteApi::RemoteRawCmd(std::string& command, std::string& reply) {
  const Reply<ReplyBytes> answer = request<ReplyBytes>(&PluginBase::alloc_TCPIPRawCmdHandler, command.c_str());
  if (!answer) {
    MODULE_LOG(kError, "[remote_RawCmd] error. recv a nullptr ");
    reply = "ERROR";
    return;
  }
  MODULE_LOG(kInfo, "[{}] output {}", command, answerText(*answer));
  reply = "OK";
}

void checkQueueBuffer(const Args& args, std::string&) {
  std::string text;
  for (std::size_t i = 0; i < args.size(); ++i) text += " arg[" + std::to_string(i) + "]=" + args[i];
  MODULE_LOG(kInfo, "{}", text);
}

}  // namespace zelor::modules::rpcExecuteApis
