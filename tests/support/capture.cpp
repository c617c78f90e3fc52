#include "capture.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace korva::test {

StdoutCapture::StdoutCapture() {
    std::fflush(stdout);
    char name[] = "/tmp/korva_capture_XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    saved_fd_ = dup(1);
    dup2(fd, 1);
    ::close(fd);
}

StdoutCapture::~StdoutCapture() { finish(); }

void StdoutCapture::finish() {
    if (done_) return;
    done_ = true;
    std::fflush(stdout);
    dup2(saved_fd_, 1);
    ::close(saved_fd_);
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    text_ = ss.str();
    std::remove(path_.c_str());
}

std::string StdoutCapture::text() {
    finish();
    return text_;
}

}  // namespace korva::test
