// Transport of the link to the front end over BSD sockets.  See exchange.h
// for the wire format and the contract.

#include "link/exchange.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kernel/abort.h"
#include "kernel/fio.h"

extern "C" {
// Carries framed messages between the engine and the front end over one TCP socket. The accepting
// side sends a key in its own byte order; the connecting side reads it first and from then on
// swaps bytes if needed, so only one side converts. Outgoing fields collect in one buffer until
// SendMsg puts the length in front and sends it. RecvMsg fills a second buffer, from which the >>
// operators read in order. Connect, or Bind, Listen and Accept in that order, must succeed before
// data can move; a lost connection or a malformed message throws LinkLost.
korva::Exchange* exNIVLO = nullptr;
}

namespace korva {
namespace {

// Has to cover the key and the length field, which are received without a preceding CheckSize.
constexpr int kInitialCapacity = 20;
constexpr int kLengthSize = 4;

// Sockets need no library start-up or clean-up on this platform; the object
// count still marks where they would happen.
bool start_socket_library() { return true; }
void end_socket_library() {}

void copy_bytes(unsigned char* to, const unsigned char* from, int n, bool reverse) {
    if (reverse) {
        std::reverse_copy(from, from + n, to);
    } else {
        std::memcpy(to, from, static_cast<std::size_t>(n));
    }
}

// A double in fixed notation with six decimals, independent of the locale.
std::string fixed6(double d) {
    // Ample for the largest double, which takes 309 digits, a sign, the point and six decimals:
    // 317 characters.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 6);
    return std::string(buf, r.ec == std::errc() ? r.ptr : buf);
}

std::string system_error(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

}  // namespace

int Exchange::iCount = 0;

// --- Buffer ---

Exchange::Buffer::Buffer()
    : capacity(kInitialCapacity), data(new unsigned char[kInitialCapacity]()), position(0) {}

// Makes room for n bytes from the current position. Growth moves the storage, so pointers into
// data do not survive this call.
void Exchange::Buffer::CheckSize(int n) {
    if (position + n <= capacity) return;
    const int grown = position + n + 16;
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[static_cast<std::size_t>(grown)]());
    std::memcpy(bytes.get(), data.get(), static_cast<std::size_t>(capacity));
    data = std::move(bytes);
    capacity = grown;
}

void Exchange::Buffer::Insert(const void* source, int n, bool reverse) {
    CheckSize(n);
    copy_bytes(data.get() + position, static_cast<const unsigned char*>(source), n, reverse);
    position += n;
}

// Does no bounds check of its own; Take checks message fields, and the key and length are read
// only after they have arrived whole.
void Exchange::Buffer::Extract(void* target, int n, bool reverse) {
    copy_bytes(static_cast<unsigned char*>(target), data.get() + position, n, reverse);
    position += n;
}

// --- Exchange ---

Exchange::Exchange() : reverse(kFalse), keyed(kFalse), received(0), expected(0), socket(-1), length(0) {
    if (iCount == 0 && !start_socket_library()) std::fputs("WinSock startup failed\n", stderr);
    ++iCount;
}

Exchange::~Exchange() {
    Close();
    --iCount;
    if (iCount == 0) end_socket_library();
}

// Resets the state for a fresh connection. The server's key goes out raw, without a length field,
// and the client expects exactly that as its first unit.
void Exchange::Init(bool server) {
    reverse = kFalse;
    received = 0;
    length = 0;
    // Leaves the first four bytes free for the length that SendMsg fills in.
    out.position = kLengthSize;
    if (server) {
        keyed = kTrue;
        expected = kLengthSize;
        const Int key = kKey;
        const double d = kKeyDouble;
        SendBytes(&key, sizeof key);
        SendBytes(&d, sizeof d);
    } else {
        keyed = kFalse;
        expected = kKeySize;
    }
}

bool Exchange::Connect(const char* host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
        std::fprintf(stderr, "Exchange::Connect: Cannot resolve address '%s'\n", host);
        return false;
    }
    sockaddr_in addr{};
    std::memcpy(&addr, found->ai_addr, std::min<std::size_t>(sizeof addr, found->ai_addrlen));
    freeaddrinfo(found);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // close and perror may change errno, so it is restored before reporting and again for the
        // caller.
        const int err = errno;
        ::close(fd);
        errno = err;
        std::perror("Exchange Connect");
        errno = err;
        return false;
    }
    // The old connection is given up only now, so a failed Connect leaves it in place.
    Close();
    socket = fd;
    Init(false);
    return true;
}

int Exchange::Bind(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t len = sizeof addr;
    // getsockname overwrites addr with the real address, which is how port 0 returns the port the
    // system picked.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        std::perror("ExchangeBind");
        return -1;
    }
    Close();
    socket = fd;
    return ntohs(addr.sin_port);
}

void Exchange::Listen() {
    if (::listen(socket, 1) != 0) std::fputs("Exchange::Listen: unable to enable service\n", stderr);
}

bool Exchange::Accept() {
    int fd;
    do {
        fd = ::accept(socket, nullptr, nullptr);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    // Closes the listening socket and puts the connection in its place, so one Bind and Listen
    // serve a single Accept.
    Close();
    socket = fd;
    Init(true);
    return true;
}

void Exchange::Close() {
    if (socket >= 0) ::close(socket);
    socket = -1;
}

void Exchange::Lost(const std::string& what) { throw LinkLost{"link to the front end: " + what}; }

void Exchange::SendBytes(const void* bytes, std::size_t n) {
    if (socket < 0) Lost("send on a closed connection");
    const char* p = static_cast<const char*>(bytes);
    while (n > 0) {
        // May take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished peer into
        // an error code; otherwise SIGPIPE could end the process.
        const ssize_t sent = ::send(socket, p, n, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            Lost(system_error("send failed", errno));
        }
        p += sent;
        n -= static_cast<std::size_t>(sent);
    }
}

Exchange& Exchange::operator<<(Int value) {
    out.Insert(&value, sizeof value, is_true(reverse));
    return *this;
}

Exchange& Exchange::operator<<(double value) {
    out.Insert(&value, sizeof value, is_true(reverse));
    return *this;
}

Exchange& Exchange::operator<<(std::string_view text) {
    const int n = static_cast<int>(text.size());
    out.CheckSize(n + 1);
    out.Insert(text.data(), n, false);
    const char nul = '\0';
    out.Insert(&nul, 1, false);
    return *this;
}

int Exchange::SendMsg() {
    // Must be read before the position is reset. The length counts its own four bytes: an Int and
    // a double make 4 + 4 + 8 = 16.
    const Int total = out.position;
    // Writing the length at 0 leaves the position at 4, ready for the next message's first field.
    out.position = 0;
    *this << total;
    SendBytes(out.data.get(), static_cast<std::size_t>(total));
    return total;
}

void Exchange::Take(void* target, int n) {
    // With 12 of 16 bytes read, an Int still fits but a double throws. Before a message has
    // arrived length is 0, so reads fail here too.
    if (in.position < 0 || n > length - in.position) {
        Lost("protocol error: read past the end of a " + std::to_string(length) + "-byte message");
    }
    in.Extract(target, n, is_true(reverse));
}

Exchange& Exchange::operator>>(Int& value) {
    Take(&value, sizeof value);
    return *this;
}

Exchange& Exchange::operator>>(double& value) {
    Take(&value, sizeof value);
    return *this;
}

Exchange& Exchange::operator>>(std::string& text) {
    const int left = length - in.position;
    const unsigned char* start = in.data.get() + in.position;
    // The search stays within the current message, so stale bytes behind it cannot supply the NUL.
    const void* nul = left > 0 ? std::memchr(start, '\0', static_cast<std::size_t>(left)) : nullptr;
    if (nul == nullptr) Lost("protocol error: string without its NUL in a message");
    const int n = static_cast<int>(static_cast<const unsigned char*>(nul) - start);
    text.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(n));
    in.position += n + 1;
    return *this;
}

int Exchange::DataWaiting() const {
    int n = 0;
    if (socket < 0 || ::ioctl(socket, FIONREAD, &n) != 0) return -1;
    return n;
}

bool Exchange::ReadComplete() {
    if (socket < 0) Lost("receive on a closed connection");
    // Asks only for the rest of the current unit, leaving bytes of the next message in the socket.
    const ssize_t got = ::recv(socket, in.data.get() + received, static_cast<std::size_t>(expected - received), 0);
    if (got == 0) Lost("the front end closed the connection");
    if (got < 0) {
        if (errno == EINTR) return false;
        Lost(system_error("receive failed", errno));
    }
    received += static_cast<int>(got);
    return received == expected;
}

void Exchange::ReverseKeyTest() {
    in.position = 0;
    Int k = 0;
    in.Extract(&k, sizeof k, false);
    const auto key = static_cast<std::uint32_t>(k);
    if (key == 0x12345678u) {
        reverse = kFalse;
    } else if (key == 0x78563412u) {
        reverse = kTrue;
    } else if (key == 0x34127856u || key == 0x56781234u) {
        std::fprintf(stderr, "Unsupported architecture: %08x\n", key);
    } else {
        std::fprintf(stderr, "Bad Exchange key: %08x\n", key);
    }
    keyed = kTrue;
    double d = 0.0;
    // Must follow the choice of reverse, since the double is swapped accordingly and so tests that
    // choice.
    in.Extract(&d, sizeof d, is_true(reverse));
    // Negated so that a NaN, which fails each comparison, is reported as well.
    if (!(std::fabs(d - kKeyDouble) <= 1.0e-11)) {
        std::fputs("Exchange floating-point conversion problem:\n", stderr);
        std::fprintf(stderr, "Expected %s, received %s:\n", fixed6(kKeyDouble).c_str(), fixed6(d).c_str());
    }
}

// Each pass reads one piece of a unit: the key, a length, or the body. Progress stays in received
// and expected, so a non-blocking call that returns false midway is resumed by the next one.
bool Exchange::RecvMsg(bool block) {
    // Shows pending console output before a wait of unknown length.
    if (block && DataWaiting() == 0) fio::flush_console();
    // A new unit overwrites the message held so far.
    if (received == 0 && expected == kLengthSize) length = 0;
    for (;;) {
        if (!block) {
            const int waiting = DataWaiting();
            if (waiting < 0) {
                Lost(socket < 0 ? "receive on a closed connection" : system_error("receive failed", errno));
            }
            if (waiting == 0) {
                // Nothing to read: return unless the connection has ended or
                // failed, which the receive below then reports.
                pollfd p{socket, POLLIN, 0};
                if (::poll(&p, 1, 0) <= 0) return false;
            }
        }
        if (!ReadComplete()) continue;
        if (expected == kLengthSize) {
            in.position = 0;
            Int total = 0;
            in.Extract(&total, sizeof total, is_true(reverse));
            // Checked before the buffer grows, so a corrupt length cannot demand a huge or
            // negative allocation.
            if (total < kMinFrame || total > kMaxFrame) {
                Lost("protocol error: message length " + std::to_string(total) + " outside " +
                     std::to_string(kMinFrame) + " to " + std::to_string(kMaxFrame) + " bytes");
            }
            expected = total;
            // The length field stays at the front and counts as received. For a total of 100,
            // position 4 plus 96 exceeds 20, and the buffer grows to 116.
            in.CheckSize(expected - received);
            continue;
        }
        const bool was_key = !is_true(keyed);
        if (was_key) {
            ReverseKeyTest();
        } else {
            length = expected;
            in.position = kLengthSize;
        }
        received = 0;
        expected = kLengthSize;
        // The key is not a message for the caller, so after it the loop goes on to the first real
        // one.
        if (!was_key) return true;
    }
}

}  // namespace korva
