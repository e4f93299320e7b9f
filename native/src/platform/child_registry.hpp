#pragma once

// Every child this process started and has not yet reaped, so that the
// program can end them all before it exits. Shared by both systems' process
// code; nothing outside the platform layer uses it directly.
namespace oriel::platform::detail {

class StoppableChild {
public:
    // Asks the child to end; its owner escalates and reaps. Safe from any thread.
    virtual void request_stop() = 0;

protected:
    ~StoppableChild() = default;
};

// False once end_all_children() has begun: the program is ending and starts nothing.
bool register_child(StoppableChild& child);

// Called by the owner once the child is reaped (or never started); idempotent.
void unregister_child(StoppableChild& child);

}  // namespace oriel::platform::detail
