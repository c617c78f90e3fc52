// Captures what the program writes on standard output or standard error
// (the C stream and its file descriptor) between construction and `text()`.
#pragma once

#include <string>

namespace korva::test {

class OutputCapture {
public:
    // The descriptor captured: 1 (standard output) or 2 (standard error).
    enum Stream { standard_output = 1, standard_error = 2 };

    explicit OutputCapture(Stream stream);
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Ends the capture (if still running) and returns what was written.
    std::string text();

private:
    void finish();
    Stream stream_;
    int saved_fd_ = -1;
    std::string path_;
    std::string text_;
    bool done_ = false;
};

// The two streams by name.
class StdoutCapture : public OutputCapture {
public:
    StdoutCapture() : OutputCapture(standard_output) {}
};

class StderrCapture : public OutputCapture {
public:
    StderrCapture() : OutputCapture(standard_error) {}
};

}  // namespace korva::test
