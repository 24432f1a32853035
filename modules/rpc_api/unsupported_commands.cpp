/*
 * Handlers that ignore their arguments and overwrite the reply with a fixed failure answer. None
 * of them reads shared state or sends anything, so the order and number of calls make no
 * difference. Two reply forms exist: the plain "-1,{}," and a spaced "-1, {},". Only the three
 * Start commands for trace and path use the spaced form.
 */
#include "modules/rpc_api/unsupported_commands.h"

// Commands this controller does not support: they answer -1 and do nothing.

namespace zelor::modules::rpcExecuteApis {

namespace {
// The same text as the failed reply of the other command steps: code -1, empty braces, a trailing
// comma.
constexpr const char* kUnsupported = "-1,{},";
// The trace and path commands answer with a blank after the comma.
constexpr const char* kUnsupportedSpaced = "-1, {},";
}  // namespace

// The reply is assigned, not appended, so anything the caller left in it is replaced.
void UnsupportedCommands::ServoP(const Args&, std::string& reply) { reply = kUnsupported; }
void UnsupportedCommands::ServoJ(const Args&, std::string& reply) { reply = kUnsupported; }
// StartTrace, StartPath and StartFCTrace answer with the spaced form. A client that compares
// replies byte for byte sees the extra blank.
void UnsupportedCommands::StartTrace(const Args&, std::string& reply) { reply = kUnsupportedSpaced; }
void UnsupportedCommands::StartPath(const Args&, std::string& reply) { reply = kUnsupportedSpaced; }
void UnsupportedCommands::StartFCTrace(const Args&, std::string& reply) { reply = kUnsupportedSpaced; }
void UnsupportedCommands::ToolAI(const Args&, std::string& reply) { reply = kUnsupported; }
void UnsupportedCommands::ToolAnalogMode(const Args&, std::string& reply) { reply = kUnsupported; }
// The analog and digital-group commands get the plain failure; the arguments are never parsed, so
// a malformed request gets the same answer.
void UnsupportedCommands::DIGroup(const Args&, std::string& reply) { reply = kUnsupported; }
void UnsupportedCommands::AI(const Args&, std::string& reply) { reply = kUnsupported; }
void UnsupportedCommands::AO(const Args&, std::string& reply) { reply = kUnsupported; }
void UnsupportedCommands::AOExecute(const Args&, std::string& reply) { reply = kUnsupported; }
void UnsupportedCommands::PowerOn(const Args&, std::string& reply) { reply = kUnsupported; }
void UnsupportedCommands::SetSafeSkin(const Args&, std::string& reply) { reply = kUnsupported; }
void UnsupportedCommands::SetObstacleAvoid(const Args&, std::string& reply) { reply = kUnsupported; }
// The two start-pose queries answer in the plain form, unlike the Start commands of trace and
// path.
void UnsupportedCommands::GetTraceStartPose(const Args&, std::string& reply) { reply = kUnsupported; }
void UnsupportedCommands::GetPathStartPose(const Args&, std::string& reply) { reply = kUnsupported; }
void UnsupportedCommands::HandleTrajPoints(const Args&, std::string& reply) { reply = kUnsupported; }
void UnsupportedCommands::GetSixForceData(const Args&, std::string& reply) { reply = kUnsupported; }
void UnsupportedCommands::ClearSkinCollision(const Args&, std::string& reply) { reply = kUnsupported; }
// The tool-relative moves answer -1 without moving and without touching the common parameters.
void UnsupportedCommands::RelMovJTool(const Args&, std::string& reply) { reply = kUnsupported; }
void UnsupportedCommands::RelMovLTool(const Args&, std::string& reply) { reply = kUnsupported; }
void UnsupportedCommands::FCSetGain(const Args&, std::string& reply) { reply = kUnsupported; }
void UnsupportedCommands::SixForceHome(const Args&, std::string& reply) { reply = kUnsupported; }
void UnsupportedCommands::SetTerminal485(const Args&, std::string& reply) { reply = kUnsupported; }
void UnsupportedCommands::GetTerminal485(const Args&, std::string& reply) { reply = kUnsupported; }
// If called directly, it answers like the others.
void UnsupportedCommands::SetCollideDrag(const Args&, std::string& reply) { reply = kUnsupported; }

}  // namespace zelor::modules::rpcExecuteApis
