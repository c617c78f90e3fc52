// A hand-written front end for the link tests: a raw loopback socket that
// sends bytes composed in the test and reads back what the engine sent, and
// a composer of wire bytes in either byte order that shares nothing with the
// engine's encoder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korva::test {

using Bytes = std::vector<unsigned char>;

// Wire bytes of fields in little- or big-endian order, composed by shifts.
class Wire {
public:
    explicit Wire(bool big_endian = false) : big_(big_endian) {}
    Wire& i32(std::int64_t v);  // the low 32 bits
    Wire& f64(double v);
    Wire& str(std::string_view s);  // bytes and a NUL
    Wire& raw(std::string_view s);  // bytes only
    const Bytes& bytes() const { return b_; }
    // The fields as a frame: total length (4 + fields) in front.
    Bytes frame() const;
    // The 12-byte key: 0x12345678 and 3.14159265359 in this byte order.
    static Bytes key(bool big_endian);

private:
    void put(std::uint64_t v, int n);
    bool big_;
    Bytes b_;
};

Bytes cat(std::initializer_list<Bytes> parts);

// Listening socket on 127.0.0.1 and, after accept(), the connection to the
// engine's side.
class RawPeer {
public:
    RawPeer();
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    int port() const { return port_; }
    void accept();
    void send(const Bytes& b);
    // Exactly n bytes, waiting at most `timeout_ms`; fewer when the time ran
    // out or the connection ended.
    Bytes recv(std::size_t n, int timeout_ms = 2000);
    // One frame (its length prefix included) in the given byte order; empty
    // when none arrived in time.
    Bytes recv_frame(bool big_endian = false, int timeout_ms = 2000);
    void close();

private:
    int listen_fd_ = -1;
    int fd_ = -1;
    int port_ = 0;
};

// Waits until `ready()` or `timeout_ms` has passed; the last result.
template <typename F>
bool wait_for(F ready, int timeout_ms = 2000);

}  // namespace korva::test

#include <chrono>
#include <thread>

template <typename F>
bool korva::test::wait_for(F ready, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return ready();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
