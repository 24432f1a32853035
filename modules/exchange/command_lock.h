#pragma once

namespace interface {

// The program's one command lock. Every exchange with the data server takes
// it, and a command that sends several packets that belong together (a
// move's options, the move and their restore) holds it across all of them,
// so the other command port never lands a packet in between. It is a
// FairMutex: the two ports take it in the order they asked for it. Holds
// nest on one thread.
class CommandHold {
 public:
  CommandHold();
  ~CommandHold();
  CommandHold(const CommandHold&) = delete;
  CommandHold& operator=(const CommandHold&) = delete;

 private:
  bool taken_;
};

// A stop is its own road: while one lives on a thread, that thread's
// exchanges take no command lock, so that they wait for the other port's
// packet under way only (the exchange orders single packets itself), never
// for the command around it. Only for packets that leave the queue alone:
// one landing between another command's packets must not change what that
// command queues.
class StopRoad {
 public:
  StopRoad();
  ~StopRoad();
  StopRoad(const StopRoad&) = delete;
  StopRoad& operator=(const StopRoad&) = delete;
};

}  // namespace interface
