// Fuzz target for the link's receive path: a fake front end in the same
// process accepts the engine's connection and sends the input bytes as they
// stand (the key, then frames: set-up messages, grants, monitors, peeks,
// sets, ...); the engine runs the case the target is built with for the
// front end from what it receives, its map file named fuzz.map.  A snapshot
// of the case, model.snp, is put back before each input, so that a session
// can resume it and set the models' storage before their next step (a run
// from data sets up its models at its first step, after the first message
// exchange).  What the engine sends is read and dropped.
//
// The front end sends the whole input at once and keeps the connection
// open.  The engine takes every message that has arrived before it steps
// on; once it has read all of them and waits for more, the input has ended
// and the front end counts as gone: the receive that would wait for ever
// reports the connection closed instead.  So granted steps run, and every
// input ends, the same way each time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sched.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <sys/ioctl.h>
#include <sys/syscall.h>

#include "fuzz_run.h"
#include "link/exchange.h"
#include "link/frontend.h"

// The engine's receives: a receive on the link with nothing left to read
// would wait for a front end that has nothing more to say.
extern "C" ssize_t recv(int fd, void* buf, size_t len, int flags) {
    if (exNIVLO != nullptr && fd == exNIVLO->socket) {
        int waiting = 0;
        if (ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0) return 0;
    }
    return syscall(SYS_recvfrom, fd, buf, len, flags, nullptr, nullptr);
}

namespace {

int g_listener = -1;
int g_port = 0;

void listen_on_loopback() {
    g_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (g_listener < 0 || bind(g_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(g_listener, 4) != 0 || getsockname(g_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::perror(KORVA_FUZZ_TARGET ": listener");
        std::abort();
    }
    g_port = ntohs(addr.sin_port);
}

// Sends all of the input; the peer's socket buffer takes it while the
// engine has not started reading.
void send_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::signal(SIGPIPE, SIG_IGN);
    korva::fuzz::enter_scratch_folder(KORVA_FUZZ_TARGET);
    korva::fuzz::copy_case_files(KORVA_FUZZ_CASE_DIR, "fuzz.map");
    korva::frontend::create_catalogue();
    listen_on_loopback();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korva::fuzz::copy_file(KORVA_FUZZ_SNAPSHOT, "model.snp");
    if (!korva::frontend::connect("127.0.0.1", g_port)) std::abort();
    const int peer = accept(g_listener, nullptr, nullptr);
    if (peer < 0) std::abort();
    // The peer reads in its own thread, so that the engine never waits to
    // send; it sends the whole input before the engine reads any of it.
    std::thread reader([peer] {
        char sink[4096];
        while (syscall(SYS_recvfrom, peer, sink, sizeof sink, 0, nullptr, nullptr) > 0) {
        }
    });
    send_all(peer, data, size);
    // The engine starts only once every byte has arrived at its end, so that
    // "nothing left to read" means the input has ended.
    for (int tries = 0; tries < 100000; ++tries) {
        int waiting = 0;
        if (ioctl(exNIVLO->socket, FIONREAD, &waiting) != 0 || waiting >= static_cast<int>(size)) break;
        sched_yield();
    }
    korva::fuzz::run_front_end_study({.runs = 2, .steps = 6});
    korva::frontend::disconnect();
    reader.join();
    close(peer);
    return 0;
}
