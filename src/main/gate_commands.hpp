#pragma once

// The own-page acknowledgement, the page gate and further instances of the program.

#include "framework/ipc.hpp"

namespace velro {

// Synchronous commands: each reads its arguments, does its work and answers the call.
void velro_app_ready(framework::Invoke& call);
// velro_gate_open and velro_gate_show: one behaviour under two names.
void velro_gate_open(framework::Invoke& call);
void velro_open_app_window(framework::Invoke& call);

} // namespace velro
