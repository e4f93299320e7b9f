#include "platform/posix/owned_fd.hpp"

#include <unistd.h>

namespace oriel::platform::posix {

// Not retried on EINTR: Linux has released the descriptor whatever close() says.
void Descriptor::close(Value fd) { ::close(fd); }

}  // namespace oriel::platform::posix
