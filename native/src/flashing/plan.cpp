/*
 * Takes a port's lock for a job and words the refusal, with a message of its own when busy.
 */
#include "flashing/plan.hpp"

namespace oriel::flashing {

Result<platform::PortLock> lock_job_port(const std::string& port) {
    auto lock = platform::PortLock::acquire(port);
    if (lock) return lock;
    if (lock.error().kind == ErrorKind::busy) return fail(ErrorKind::busy, "串口 " + port + " 正在烧录中");
    return fail(lock.error().prefix("无法锁定串口 " + port + ": "));
}

}  // namespace oriel::flashing
