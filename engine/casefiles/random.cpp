// Random numbers for models: uniform deviates from the minimal-standard
// multiplicative generator (modulus 2^31 - 1, multiplier 16807, evaluated
// with Schrage's factorisation so that no product leaves 32-bit integers)
// behind a 32-entry shuffle table, and normal deviates by the polar method.
//
// Reads and writes: RANLAST, RANTAB (nrrand_), the caller's seed.  The
// first-call flag and the normal deviate kept for the next call live for
// the whole program.

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "casefiles/records.h"
#include "casefiles/services.h"

namespace korva {
namespace {

constexpr std::int64_t kModulus = 2147483647;  // 2^31 - 1
constexpr std::int64_t kMultiplier = 16807;
constexpr std::int64_t kQuotient = 127773;  // kModulus / kMultiplier
constexpr std::int64_t kRemainder = 2836;   // kModulus % kMultiplier
constexpr int kTableSize = 32;
constexpr int kWarmUp = 8;
constexpr Int kTableDivisor = 67108864;  // 1 + (kModulus - 1) / kTableSize
constexpr double kScale = 4.656612875245797e-10;  // 1 / kModulus

bool g_first_call = true;
bool g_have_kept = false;
double g_kept = 0.0;

}  // namespace
}  // namespace korva

using namespace korva;

extern "C" {

int ran1hf_(Int* idum) {
    const std::int64_t s = *idum;
    const std::int64_t k = s / kQuotient;
    std::int64_t next = kMultiplier * (s - kQuotient * k) - kRemainder * k;
    if (next < 0) next += kModulus;
    *idum = static_cast<Int>(next);
    return 0;
}

double ran1_(Int* idum) {
    auto& r = nrrand_;
    if (g_first_call) {
        r.RANLAST = 0;
        g_first_call = false;
    }
    if (*idum <= 0 || r.RANLAST == 0) {
        // A new sequence: |seed| (0 taken as 1); the first steps only warm
        // the generator up, the next fill the table from its last entry down.
        std::int64_t seed = std::llabs(static_cast<long long>(*idum));
        if (seed == 0) seed = 1;
        if (seed > kModulus) seed = kModulus;
        *idum = static_cast<Int>(seed);
        for (int j = kTableSize + kWarmUp; j >= 1; --j) {
            ran1hf_(idum);
            if (j <= kTableSize) r.RANTAB(j) = *idum;
        }
        r.RANLAST = r.RANTAB(1);
    }
    if (*idum > 2147400000) *idum -= 1100000000;
    ran1hf_(idum);
    const Int j = r.RANLAST / kTableDivisor + 1;
    r.RANLAST = r.RANTAB(j);
    r.RANTAB(j) = *idum;
    return r.RANLAST * kScale;
}

double gasdev_(Int* idum, const double* limit) {
    const double s = *limit > 10.0 ? 10.0 : (*limit >= 1.0 ? *limit : 1.0);
    double x = 0.0;
    do {
        if (g_have_kept) {
            x = g_kept;
            g_have_kept = false;
        } else {
            double u = 0.0;
            double v = 0.0;
            double r = 0.0;
            do {
                u = 2.0 * ran1_(idum) - 1.0;
                v = 2.0 * ran1_(idum) - 1.0;
                r = u * u + v * v;
            } while (r >= 1.0 || r == 0.0);
            const double f = std::sqrt(-2.0 * std::log(r) / r);
            g_kept = u * f;
            g_have_kept = true;
            x = v * f;
        }
    } while (std::fabs(x) > s);
    return x / s;
}
}
