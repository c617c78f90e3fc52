// Captures what the program writes on standard output (the C stream and
// file descriptor 1) between construction and `text()`.
#pragma once

#include <string>

namespace korva::test {

class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Ends the capture (if still running) and returns what was written.
    std::string text();

private:
    void finish();
    int saved_fd_ = -1;
    std::string path_;
    std::string text_;
    bool done_ = false;
};

}  // namespace korva::test
