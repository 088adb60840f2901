// A kernel file open for reading by position.
//
// A handle keeps its kernel open for its whole life and reads payloads on
// demand. Reading through an ordinary file stream (seek, then read) moves the
// offset of the open file description, which a fork shares between parent
// and children: one process's seek could be followed by another's read, and
// each would get bytes from the other's place. This stream keeps its position
// in its own memory and reads with pread, which never touches the shared
// offset, so processes forked after the open read independently. The file
// descriptor stays open until close(), so the stream reads the file that was
// opened even after its path is replaced or removed.
//
// Every kernel the module reads (SPK, PCK, the payload readers, the
// leap-second kernel) is opened through this stream, and only a regular file
// is accepted: a kernel is read at offsets, so a FIFO, a socket, a device or
// a directory can never serve as one, and opening a FIFO without a writer
// would otherwise wait for one.
//
// A read that fails (EIO from a failing disk, a dropped network or FUSE
// file) ends the stream as the end of the file does, and read_failed() then
// tells the two apart: a reader that reads to the end of the file (the
// leap-second kernel) must ask it, since a kernel read in part is no kernel.
// Readers of fixed-size blocks already refuse a block read short.
#pragma once

#include <cstdint>
#include <istream>
#include <streambuf>
#include <string>

namespace zarnu::native {

class PositionalReadBuffer : public std::streambuf {
public:
    PositionalReadBuffer() = default;
    PositionalReadBuffer(const PositionalReadBuffer&) = delete;
    PositionalReadBuffer& operator=(const PositionalReadBuffer&) = delete;
    ~PositionalReadBuffer() override;

    // Opens path read-only (close-on-exec); false when it cannot be opened or
    // names anything but a regular file. The open does not block: it is made
    // with O_NONBLOCK (a FIFO without a writer opens at once, and is then
    // refused), which is cleared once fstat has shown a regular file. An
    // open interrupted by a signal (EINTR) is retried only when the calling
    // thread's interrupt hook (foundation/interrupts.hpp) does not ask to
    // stop; when it does, throws Interrupted, as Python's own open() raises
    // KeyboardInterrupt there.
    bool open(const std::string& path);
    bool is_open() const noexcept { return fd_ >= 0; }
    void close() noexcept;

    // True when the last read from the file failed with an error (anything
    // but EINTR, which is retried), false after a read that succeeded or
    // found the end of the file.
    bool read_failed() const noexcept { return read_failed_; }

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char_type* out, std::streamsize count) override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    static constexpr std::size_t kBufferBytes = 8192;

    // Reads up to count bytes at file offset position; retries interrupted
    // reads. Returns the bytes read (0 at the end of the file), -1 on error,
    // and sets read_failed() accordingly.
    std::int64_t read_at(char* out, std::size_t count, std::int64_t position);
    std::int64_t current_position() const;

    int fd_ = -1;
    std::int64_t buffer_start_ = 0;  // file offset of eback()
    bool read_failed_ = false;
    char buffer_[kBufferBytes];
};

// std::istream over a PositionalReadBuffer.
class KernelFile : public std::istream {
public:
    KernelFile();
    KernelFile(const KernelFile&) = delete;
    KernelFile& operator=(const KernelFile&) = delete;

    bool open(const std::string& path);
    bool is_open() const noexcept { return buffer_.is_open(); }
    void close() noexcept;
    // See PositionalReadBuffer::read_failed.
    bool read_failed() const noexcept { return buffer_.read_failed(); }

private:
    PositionalReadBuffer buffer_;
};

}  // namespace zarnu::native
