/*
 * Joins the parts of the door into one object: they work on the same state, screen and fossil,
 * each holding what it was handed here.
 */
#include "door/door.h"

#include "fossil/fossil.h"

namespace quorlin {

// Members are built in the order the class declares them, not as listed here. fossil_ must be
// declared before the parts given *fossil_, which is dereferenced during construction.
Door::Door(Platform& platform)
    : platform_(platform),
      fossil_(std::make_unique<Fossil>(platform.lines, platform.clock)),
      console_(platform.consoles),
      minutes_(platform.clock, state_),
      recorder_(state_, minutes_, *fossil_, platform.lines, platform.systemLog, platform.signals),
      writer_(state_, screen_, *fossil_, minutes_, console_, callerCharset_, control_),
      keys_(state_, *fossil_, platform.clock, writer_, callerCharset_, control_),
      lineEditor_(keys_, writer_),
      programs_(state_, screen_, *fossil_, console_, writer_, platform.programs, platform.clock, minutes_, control_),
      sysopKeys_(state_, screen_, writer_, keys_, minutes_, programs_, control_),
      events_(state_, screen_, *fossil_, platform.clock, platform.signals, console_, writer_, keys_, sysopKeys_,
              control_),
      closing_(state_, screen_, *fossil_, console_, writer_, events_, recorder_),
      startup_(state_, screen_, *fossil_, platform.lines, console_, minutes_, recorder_, writer_, events_),
      extras_(state_, writer_, keys_, sysopKeys_, control_) {}

// This body runs before any member is destroyed, so closing_ still finds the other parts alive.
Door::~Door() { closing_.AtDoorEnd(); }

}  // namespace quorlin
