// The check every opener of a kernel file makes on its path.
#pragma once

#include <stdexcept>
#include <string>

namespace zarnu::native {

// Throws std::invalid_argument "kernel path contains an embedded NUL
// character" for such a path: the operating system would see only the name
// before the NUL and open another file.
inline void refuse_embedded_nul(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        throw std::invalid_argument("kernel path contains an embedded NUL character");
    }
}

}  // namespace zarnu::native
