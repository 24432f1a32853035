/*
 * Maps each sub-process kind to a function that builds its class from the matching fields of
 * SubProcessParam. The factory asks for a row only when a kind is first started.
 */
#include "svr/quillon/subProcess/sub_process_kinds.h"

#include "svr/quillon/subProcess/client/client_sub_process.h"
#include "svr/quillon/subProcess/core/core_sub_process.h"
#include "svr/quillon/subProcess/data/data_sub_process.h"
#include "svr/quillon/subProcess/debug/debug_sub_process.h"
#include "svr/quillon/subProcess/lua/lua_sub_process.h"

namespace {

ISubProcess* createCore(const SubProcessParam& p) { return new CoreSubProcess(p.packet_size, p.rtsParam); }
ISubProcess* createLua(const SubProcessParam& p) { return new LuaSubProcess(p.lua_port); }
ISubProcess* createData(const SubProcessParam& p) { return new DataSubProcess(p.data_port, p.version); }
ISubProcess* createClient(const SubProcessParam& p) {
  return new ClientSubProcess(p.broadcast_port, p.broadcast_chkmsg, p.broadcast_msg);
}
ISubProcess* createDebug(const SubProcessParam& p) { return new DebugSubProcess(p.debug_port, p.debug_size); }

// Searched linearly by kind value, so row order does not matter; a kind with no row here makes the
// factory's start return without creating anything.
constexpr SubProcessKind kKinds[] = {
    {ISubProcess::CORE, createCore},
    {ISubProcess::LUA, createLua},
    {ISubProcess::DATA, createData},
    {ISubProcess::CLIENT, createClient},
    {ISubProcess::DEBUG, createDebug},
};

}  // namespace

const SubProcessKind* findSubProcessKind(int kind) {
  for (const SubProcessKind& row : kKinds) {
    if (row.kind == kind) return &row;
  }
  // Null for any kind without a row, such as a negative one.
  return nullptr;
}
