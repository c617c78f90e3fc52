/*
 * Builds the byte streams the link tests send and expect, and plays the remote end of a connection
 * with plain sockets. Wire gathers fields in a chosen byte order; frame() then puts the length in
 * front, and cat joins keys and frames into one send. RawPeer listens from its construction, so
 * the engine can connect before accept() is called; sending and receiving need the descriptor
 * accept() stores. Failures while connecting or sending throw, while receiving returns whatever
 * arrived.
 */
#include "link_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace korva::test {

void Wire::put(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) {
        // 258 in 4 bytes gives 02 01 00 00, or 00 00 01 02 when big_ is set.
        const int shift = big_ ? 8 * (n - 1 - i) : 8 * i;
        b_.push_back(static_cast<unsigned char>((v >> shift) & 0xFF));
    }
}

Wire& Wire::i32(std::int64_t v) {
    // Keeps the low 32 bits, so -2 becomes 0xFFFFFFFE.
    put(static_cast<std::uint64_t>(v) & 0xFFFFFFFFu, 4);
    return *this;
}

Wire& Wire::f64(double v) {
    std::uint64_t bits;
    static_assert(sizeof bits == sizeof v);
    std::memcpy(&bits, &v, sizeof v);
    put(bits, 8);
    return *this;
}

Wire& Wire::str(std::string_view s) {
    raw(s);
    b_.push_back(0);
    return *this;
}

Wire& Wire::raw(std::string_view s) {
    b_.insert(b_.end(), s.begin(), s.end());
    return *this;
}

Bytes Wire::frame() const {
    Wire w(big_);
    // The length counts itself: one integer gives 8.
    w.i32(static_cast<std::int64_t>(b_.size() + 4));
    Bytes out = w.b_;
    out.insert(out.end(), b_.begin(), b_.end());
    return out;
}

Bytes Wire::key(bool big_endian) {
    Wire w(big_endian);
    w.i32(0x12345678).f64(3.14159265359);
    return w.b_;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

RawPeer::RawPeer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_fd_, 4) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        throw std::runtime_error("test peer cannot listen");
    }
    port_ = ntohs(a.sin_port);
}

RawPeer::~RawPeer() {
    close();
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

void RawPeer::accept() {
    pollfd p{listen_fd_, POLLIN, 0};
    // A limit of 2 seconds makes a missing connection fail the test instead of hanging it.
    if (::poll(&p, 1, 2000) != 1) throw std::runtime_error("test peer: nobody connected");
    fd_ = ::accept(listen_fd_, nullptr, nullptr);
    if (fd_ < 0) throw std::runtime_error("test peer: accept failed");
}

void RawPeer::send(const Bytes& b) {
    std::size_t done = 0;
    while (done < b.size()) {
        const ssize_t n = ::send(fd_, b.data() + done, b.size() - done, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("test peer: send failed");
        done += static_cast<std::size_t>(n);
    }
}

Bytes RawPeer::recv(std::size_t n, int timeout_ms) {
    Bytes out(n);
    std::size_t got = 0;
    while (got < n) {
        pollfd p{fd_, POLLIN, 0};
        // The timeout applies to each wait, not to the whole read; on expiry or close the bytes so
        // far are returned.
        if (::poll(&p, 1, timeout_ms) != 1) break;
        const ssize_t k = ::recv(fd_, out.data() + got, n - got, 0);
        if (k <= 0) break;
        got += static_cast<std::size_t>(k);
    }
    out.resize(got);
    return out;
}

Bytes RawPeer::recv_frame(bool big_endian, int timeout_ms) {
    Bytes head = recv(4, timeout_ms);
    if (head.size() < 4) return {};
    std::uint32_t len = 0;
    for (int i = 0; i < 4; ++i) {
        const int shift = big_endian ? 8 * (3 - i) : 8 * i;
        len |= static_cast<std::uint32_t>(head[static_cast<std::size_t>(i)]) << shift;
    }
    // With an implausible length only the 4 bytes read are returned, so the caller's comparison
    // fails without waiting for a body.
    if (len < 4 || len > (1u << 20)) return head;
    Bytes body = recv(len - 4, timeout_ms);
    head.insert(head.end(), body.begin(), body.end());
    return head;
}

void RawPeer::close() {
    if (fd_ >= 0) ::close(fd_);
    // Lets the destructor call close() again after a test has done so.
    fd_ = -1;
}

}  // namespace korva::test
