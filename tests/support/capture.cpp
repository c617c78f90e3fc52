/*
 * Points descriptor 1 or 2 at a temporary file, so writes that bypass the C stream are caught too.
 * The constructor keeps a duplicate of the old descriptor; finish() restores it, loads the file
 * into text_ and deletes it, once, whether text() or the destructor asks first.
 */
#include "capture.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace korva::test {

namespace {
std::FILE* c_stream(OutputCapture::Stream s) { return s == OutputCapture::standard_error ? stderr : stdout; }
}  // namespace

OutputCapture::OutputCapture(Stream stream) : stream_(stream) {
    std::fflush(c_stream(stream_));
    char name[] = "/tmp/korva_capture_XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    saved_fd_ = dup(stream_);
    dup2(fd, stream_);
    ::close(fd);
}

OutputCapture::~OutputCapture() { finish(); }

void OutputCapture::finish() {
    if (done_) return;
    done_ = true;
    // Buffered text must reach the file before the descriptor is switched back, or it would come
    // out on the real stream.
    std::fflush(c_stream(stream_));
    dup2(saved_fd_, stream_);
    ::close(saved_fd_);
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    text_ = ss.str();
    std::remove(path_.c_str());
}

std::string OutputCapture::text() {
    finish();
    return text_;
}

}  // namespace korva::test
