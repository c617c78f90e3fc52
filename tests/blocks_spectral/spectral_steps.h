// Steps blocks in the order the run loop does, for the tests of this
// directory: TIME = n*DELT, DATAINIT and RUNINIT on step 0 only, the storage
// pointers reset before every step.
#pragma once

#include <functional>

#include "kernel/records.h"

namespace korva::test {

// Clears the model storage as a new run from data finds it.
inline void clear_model_storage() {
    s2_.STOR.fill(0.0);
    storage_.STORF.fill(0.0);
    s2_.NEXC = 0;
    storage_.NSTORF = 1;
}

class Steps {
public:
    explicit Steps(double delt) : delt_(delt) {}

    void step(const std::function<void()>& body) {
        s1_.DELT = delt_;
        s1_.TIME = n_ * delt_;
        s1_.DATAINIT = to_logical(n_ == 0);
        s1_.RUNINIT = to_logical(n_ == 0);
        s2_.NEXC = 0;
        storage_.NSTORF = 1;
        body();
        ++n_;
    }
    double time() const { return s1_.TIME; }

private:
    double delt_;
    int n_ = 0;
};

}  // namespace korva::test
