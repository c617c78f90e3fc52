// Transport of the link to the front end: one TCP stream of length-prefixed
// messages of typed fields.
//
// Owns: the socket, the buffer of the message being built, the buffer of the
// message being received, the byte order learnt from the key the server
// sends first, and the state of a receive that continues across calls.
//
// Wire format, after a 12-byte key (the integer 0x12345678 and the double
// 3.14159265359 in the server's native order, unframed):
//   frame  = total length (32-bit integer, its own 4 bytes included), fields
//   fields = integer 4 bytes | double 8 bytes | string bytes and a NUL
// Integers and doubles (lengths included) travel in the server's byte order;
// strings are never reversed.  Fields carry no tags: the first integer of a
// message, its code, tells both sides the layout.
//
// The engine is the client (`Connect`); the server side (`Bind`, `Listen`,
// `Accept`) sends the key itself.
//
// Failures of the connection once it is up end the run: a peer that closes
// the connection, a failed receive or send, a frame length outside
// [kMinFrame, kMaxFrame] and a read beyond the end of the received frame all
// throw `korva::LinkLost` with a description.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "kernel/shared_types.h"

namespace korva {

class Exchange {
public:
    // A growable byte buffer with a read or write position.
    struct Buffer {
        int capacity;                          // bytes allocated (20 at construction)
        std::unique_ptr<unsigned char[]> data;  // the bytes
        int position;                          // next byte to write (outgoing) or read (incoming)

        Buffer();
        Buffer(const Buffer&) = delete;
        Buffer& operator=(const Buffer&) = delete;

        // Grows the buffer to position + n + 16 bytes when n more bytes would
        // not fit; the bytes held are kept.
        void CheckSize(int n);
        // Appends n bytes (in reverse order when `reverse`), growing as needed.
        void Insert(const void* source, int n, bool reverse);
        // Takes n bytes from the position (in reverse order when `reverse`).
        // The caller makes sure they are there.
        void Extract(void* target, int n, bool reverse);
    };

    static constexpr int kKeySize = 12;
    static constexpr Int kKey = 0x12345678;
    static constexpr double kKeyDouble = 3.14159265359;
    // A frame holds its length and at least one 4-byte field.
    static constexpr int kMinFrame = 8;
    // Largest frame accepted from the peer.
    static constexpr int kMaxFrame = 16 * 1024 * 1024;

    Buffer out;            // message being built; fields start at byte 4
    Buffer in;             // message being received, length included
    Logical reverse;       // integers and doubles are byte-reversed on the wire
    Logical keyed;         // the key has been read (client) or sent (server)
    int received;          // bytes of the current unit received so far
    int expected;          // bytes of the current unit: key, length or frame
    int socket;            // -1 when closed
    int length;            // bytes of the complete message in `in`; 0 when none

    // Live objects; the first and the last mark the start and end of the
    // socket library.
    static int iCount;

    Exchange();
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Resets the byte-order and receive state for a new connection.  The
    // server side sends the key.
    void Init(bool server);

    // Client: connects to host:port (IPv4).  False with a message on standard
    // error when the host cannot be resolved or the connection fails.
    bool Connect(const char* host, int port);
    // Server: binds a stream socket to any local address at `port` (0
    // chooses one); returns the bound port, or -1.
    int Bind(int port);
    void Listen();
    // Accepts one connection, closes the listening socket and sends the key.
    bool Accept();
    void Close();

    Exchange& operator<<(Int value);
    Exchange& operator<<(double value);
    // A string and its NUL.
    Exchange& operator<<(std::string_view text);
    Exchange& operator<<(const char* text) { return *this << std::string_view(text); }

    // Sends the message built so far and starts the next one.  Returns the
    // bytes sent (the whole message).
    int SendMsg();

    Exchange& operator>>(Int& value);
    Exchange& operator>>(double& value);
    // The bytes up to the next NUL, which must lie inside the frame.
    Exchange& operator>>(std::string& text);

    // Bytes readable without blocking; -1 when the query fails.
    int DataWaiting() const;
    // One receive call towards the end of the current unit; whether the unit
    // is complete.
    bool ReadComplete();
    // Reads the key from the incoming bytes and sets `reverse`.
    void ReverseKeyTest();
    // Receives one message.  Non-blocking: false while the message is
    // incomplete (what has arrived is kept for the next call).  Blocking:
    // waits for the whole message.  True with the incoming position at the
    // first field.
    bool RecvMsg(bool block);

private:
    void SendBytes(const void* bytes, std::size_t n);
    void Take(void* target, int n);
    [[noreturn]] void Lost(const std::string& what);
};

}  // namespace korva

extern "C" {
// The link to the front end (link number 0 of the codec); null when absent.
extern korva::Exchange* exNIVLO;
}
