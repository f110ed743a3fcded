#pragma once

// The panel's sign-in commands.

#include "framework/ipc.hpp"

namespace velro {

// Synchronous, on the event-loop thread.
void velro_signin_state(framework::Invoke& call);

// Asynchronous: each runs as a task that owns the whole call and answers it.
void velro_signin_mint(framework::Invoke call);
void velro_signin_share(framework::Invoke call);
void velro_signin_forget(framework::Invoke call);
void velro_signin_forget_here(framework::Invoke call);

} // namespace velro
