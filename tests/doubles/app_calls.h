#pragma once
// What the tests of the application share: running a call to its end and the
// screens it shows the caller.
#include <string>
#include <vector>

#include "doubles/scripted_call.h"

namespace quorlin::testing {

// Runs the application over the call until it ends, however it ends; returns
// message lines 1 to 8 as the application holds them at that moment.
std::vector<std::string> RunAppForMessage(ScriptedCall& call);
// The caller's bytes after the first mark (all of them without it), with neither the
// status-line saves nor the idle notice that ends a call whose caller stops typing.
std::string CallerBytesAfter(const ScriptedCall& call, const std::string& mark);
// The configuration-error screen, ENTER pressed at its prompt.
std::string ConfigErrorScreen();

}  // namespace quorlin::testing
