#pragma once

#include <cstdint>

// A jog is a held key: it belongs to the connection that started it, whose
// end stops it. MoveJog notes on the thread that ran it what it did to the
// kernel's jog, and the command port of that thread keeps who holds one.

namespace zelor::modules::rpcExecuteApis {

enum class JogChange : std::uint8_t {
  none,     // the jog is as it was: the command was refused, or its packets did not arrive
  started,  // the jog packet with an axis arrived: a jog runs
  stopped,  // the stop arrived (the stop-and-clear, or the jog packet without an axis)
};

// What the last MoveJog on the calling thread did since the last take; the
// note is none again afterwards.
JogChange takeJogChange();

// The jog's own stop, the jog packet without an axis, as a released key
// sends it. It leaves the queue alone, so it goes out on the stop road: past
// the command lock, without waiting for the other port's command. True when
// it arrived.
bool releaseJogKey();

}  // namespace zelor::modules::rpcExecuteApis
