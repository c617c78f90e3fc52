/*
 * Builds the compensator's data records and the case page as text from SvcData's values, and hands
 * SvcCall's members to the model by address, so whatever the model writes there remains for the
 * next call.
 */
#include "svc_fixture.h"

#include <sstream>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/records.h"
#include "models/svc.h"

namespace korva::test {

double SvcData::winding(int i, int j) const {
    // Windings whose numbers differ by a multiple of three share a core: (4, 1) gives lm, (4, 4)
    // lm + ll, (2, 1) zero.
    const int pi = (i - 1) % 3, pj = (j - 1) % 3;
    if (pi != pj) return 0.0;
    return i == j ? lm + ll : lm;
}

// Records count from 1, so 0 matches none and nothing is replaced.
std::string SvcData::records() const { return records_with(0, ""); }

std::string SvcData::records_with(int k, const std::string& line) const {
    std::ostringstream s;
    s.precision(17);
    const auto put = [&](int i, const std::string& text) {
        if (i == k) {
            // Written verbatim, so any closing slash must already be in the line.
            s << line << "\n";
        } else {
            s << text << "\n";
        }
    };
    for (int i = 1; i <= 9; ++i) {
        std::ostringstream row;
        row.precision(17);
        for (int j = 1; j <= i; ++j) row << winding(i, j) << ' ';
        put(i, row.str() + "/");
    }
    {
        std::ostringstream row;
        row.precision(17);
        row << l << ' ' << rs << ' ' << css << ' ' << ron << ' ' << roff << " /";
        put(10, row.str());
    }
    {
        std::ostringstream row;
        row.precision(17);
        row << cap << ' ' << r << ' ' << ncap << ' ' << nc0 << ' ' << cap0 << " /";
        put(11, row.str());
    }
    return s.str();
}

void SvcCall::call() {
    svc400_(&ss, &na, &nb, &nc, &aord, &icsw, &ien, &iswo, &nco, &iext, &kpll, &kipll, &nsub, &niter, &sbase,
            &vbase, &fbase, &xair, &fknee, &gsh, &tflux, &scale);
}

std::string svc_page(const std::string& records, const std::string& extra) {
    std::ostringstream s;
    s.precision(17);
    s << "BRANCHES:\n";
    for (int k = 1; k <= 3; ++k) s << " 0 " << k << " RLE " << kSourceR << ' ' << kSourceL << " 0.0 /\n";
    // A non-empty extra must end in a newline, or the section header joins its last line.
    s << extra << "DATADSD:\n" << records << "DATADSO:\n";
    return s.str();
}

}  // namespace korva::test
