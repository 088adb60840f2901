/*
 * Implements the kernel stream as a std::streambuf that keeps its own file position and an
 * 8192-byte buffer, reading with pread so the shared file offset is never moved. open admits only
 * a regular file and resets the position to 0. underflow refills the buffer at current_position(),
 * xsgetn copies what is buffered and then reads large remainders straight into the caller's
 * memory, and the seeks only move the in-memory position. KernelFile is the std::istream over it:
 * a failed open sets failbit, and close sets eofbit.
 */
#include "foundation/kernel_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/interrupts.hpp"

namespace zarnu::native {

PositionalReadBuffer::~PositionalReadBuffer() { close(); }

bool PositionalReadBuffer::open(const std::string& path) {
    close();
    int fd;
    for (;;) {
        // O_NONBLOCK keeps a FIFO without a writer from blocking the open; the loop repeats only
        // when the open failed with EINTR.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0 || errno != EINTR) {
            break;
        }
        // A signal came during the open: Python runs its handlers here and
        // retries only when none raised; the caller's hook does the same.
        throw_if_interrupted();
    }
    if (fd < 0) {
        return false;
    }
    struct stat info;
    // flags stays -1 unless fstat succeeds and shows a regular file, so a directory or FIFO
    // reaches the close below and open returns false.
    const int flags = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? ::fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    // A reopened buffer starts at file offset 0 with an empty get area and no recorded failure.
    fd_ = fd;
    buffer_start_ = 0;
    read_failed_ = false;
    setg(buffer_, buffer_, buffer_);
    return true;
}

void PositionalReadBuffer::close() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);  // a failing close leaves nothing to undo
        fd_ = -1;
    }
    buffer_start_ = 0;
    read_failed_ = false;
    setg(buffer_, buffer_, buffer_);
}

std::int64_t PositionalReadBuffer::read_at(char* out, std::size_t count,
                                           std::int64_t position) {
    // Set first so that a closed descriptor or a negative position also reports a failure; only a
    // pread that returns, including 0 at the end of the file, clears it.
    read_failed_ = true;
    if (fd_ < 0 || position < 0) {
        return -1;
    }
    for (;;) {
        // EINTR is retried here at once, without asking the interrupt hook as open does.
        const ssize_t n = ::pread(fd_, out, count, static_cast<off_t>(position));
        if (n >= 0) {
            read_failed_ = false;
            return static_cast<std::int64_t>(n);
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

std::int64_t PositionalReadBuffer::current_position() const {
    // The buffer's file offset plus how far gptr has moved into it: buffer_start_ 8192 with gptr
    // 100 bytes in gives 8292.
    return buffer_start_ + static_cast<std::int64_t>(gptr() - eback());
}

PositionalReadBuffer::int_type PositionalReadBuffer::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    // Taken before the get area is reset; at the end of the file buffer_start_ still moves to
    // position, so the position is kept and the get area is left empty.
    const std::int64_t position = current_position();
    const std::int64_t n = read_at(buffer_, kBufferBytes, position);
    buffer_start_ = position;
    if (n <= 0) {
        setg(buffer_, buffer_, buffer_);
        return traits_type::eof();
    }
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(*gptr());
}

std::streamsize PositionalReadBuffer::xsgetn(char_type* out, std::streamsize count) {
    std::streamsize done = 0;
    // What the buffer holds first.
    const std::streamsize held = std::min<std::streamsize>(count, egptr() - gptr());
    if (held > 0) {
        std::memcpy(out, gptr(), static_cast<std::size_t>(held));
        gbump(static_cast<int>(held));
        done = held;
    }
    // Large remainders straight into the caller's memory.
    while (count - done >= static_cast<std::streamsize>(kBufferBytes)) {
        const std::int64_t position = current_position();
        // One pread asks for the whole remainder and may return less: 20000 bytes wanted, 5000
        // read, leaves 15000, which is still at least 8192 and loops again.
        const std::int64_t n =
            read_at(out + done, static_cast<std::size_t>(count - done), position);
        if (n <= 0) {
            return done;
        }
        done += n;
        buffer_start_ = position + n;
        // Emptying the get area with buffer_start_ just past the bytes read keeps
        // current_position() at the true offset.
        setg(buffer_, buffer_, buffer_);
    }
    // A tail smaller than the buffer goes through underflow: 3000 bytes left fill up to 8192, 3000
    // are copied and the rest stays buffered.
    while (done < count) {
        if (traits_type::eq_int_type(underflow(), traits_type::eof())) {
            break;
        }
        const std::streamsize take = std::min<std::streamsize>(count - done, egptr() - gptr());
        std::memcpy(out + done, gptr(), static_cast<std::size_t>(take));
        gbump(static_cast<int>(take));
        done += take;
    }
    return done;
}

PositionalReadBuffer::pos_type PositionalReadBuffer::seekoff(off_type offset,
                                                             std::ios_base::seekdir dir,
                                                             std::ios_base::openmode which) {
    // std::ios_base::beg counts from 0; end uses the file's current size from fstat.
    std::int64_t base = 0;
    if (dir == std::ios_base::cur) {
        base = current_position();
    } else if (dir == std::ios_base::end) {
        struct stat info;
        if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
            return pos_type(off_type(-1));
        }
        base = static_cast<std::int64_t>(info.st_size);
    }
    return seekpos(pos_type(static_cast<off_type>(base) + offset), which);
}

PositionalReadBuffer::pos_type PositionalReadBuffer::seekpos(pos_type position,
                                                             std::ios_base::openmode which) {
    const auto target = static_cast<std::int64_t>(static_cast<off_type>(position));
    if (fd_ < 0 || target < 0 || !(which & std::ios_base::in)) {
        return pos_type(off_type(-1));
    }
    const std::int64_t end = buffer_start_ + static_cast<std::int64_t>(egptr() - eback());
    // A target inside the buffered span, its end included, only moves gptr; anything else discards
    // the buffer. No seek moves the file offset, and a target past the end is accepted, after
    // which reads find the end of the file.
    if (target >= buffer_start_ && target <= end) {
        setg(eback(), eback() + (target - buffer_start_), egptr());
    } else {
        buffer_start_ = target;
        setg(buffer_, buffer_, buffer_);
    }
    return position;
}

// The base is built with no buffer and then pointed at buffer_, the member that holds the file.
KernelFile::KernelFile() : std::istream(nullptr) { rdbuf(&buffer_); }

bool KernelFile::open(const std::string& path) {
    // Clears eofbit and failbit left by an earlier use of the stream before the new open.
    clear();
    if (!buffer_.open(path)) {
        setstate(std::ios_base::failbit);
        return false;
    }
    return true;
}

void KernelFile::close() noexcept {
    buffer_.close();
    // Marks the stream ended, so reads after close find no data.
    setstate(std::ios_base::eofbit);
}

}  // namespace zarnu::native
