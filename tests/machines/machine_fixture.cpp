/*
 * Writes the machine's data as a nine-line text section and makes the model call with the address
 * of each field, so results land in the same object.
 */
#include "machine_fixture.h"

#include <sstream>

#include "casefiles/records.h"
#include "casefiles/routines.h"
#include "kernel/records.h"
#include "models/sync_machine.h"

namespace korva::test {

std::string MachineData::records() const {
    std::ostringstream s;
    // Seventeen significant digits bring each double back unchanged from text.
    s.precision(17);
    s << ndttyp << ' ' << nqaxe2 << ' ' << ninitl << " /\n";
    s << cbase << ' ' << vbase << ' ' << omegb << ' ' << rntrl << ' ' << xntrl << " /\n";
    s << h << ' ' << tloss << " /\n";
    s << ra << ' ' << xa << ' ' << ri << " /\n";
    for (double x : d) s << x << ' ';
    s << "/\n";
    for (double x : q) s << x << ' ';
    s << "/\n";
    // Written verbatim, like initial and last, so the string carries its own closing slash.
    s << curve << "\n";
    if (initial.empty()) {
        // Laid out for ninitl other than 1; the default data give i_fd = 1.41421 / (1.81 - 0.15),
        // about 0.852.
        s << "0.0 0.0 0.0 " << 1.4142135623730951 / (d[0] - xa) << " 1.0 /\n";
    } else {
        s << initial << "\n";
    }
    s << last << "\n";
    return s.str();
}

void MachineCall::call() {
    newsnc_(&ss, &na, &nb, &nc, &pord, &smag, &sang, &iang, &mswitch, &nmach, &izero, &iswing, &wimp, &tm, &ipc,
            &iuse, &hmul, &damp, &wref, &ef, &imul, &rmul, &ifld, &vneut, &ineut, &ldang, &theta, &speed, &te, &p,
            &q, &tmbal, &tefilt, &ion, &iswon, &k[0], &r[0], &k[1], &r[1], &k[2], &r[2], &k[3], &r[3], &k[4], &r[4],
            &k[5], &r[5], &ifmode);
}

}  // namespace korva::test
