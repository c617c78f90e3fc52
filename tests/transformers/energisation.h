// Energisations of the saturating UMEC cores of knee_core.h, as a user
// studies inrush: 25 kV peak at 50 Hz switched on at a voltage zero of
// phase A, on winding 1 or three-phase on windings 1, 3, 5 (phases A, B,
// C), the other windings open or loaded, saturation on from the first step
// or ramped in over half a period from the second, 60 ms.
#pragma once

#include <string>
#include <vector>

#include "case_runner.h"
#include "core_reference.h"

namespace korva::test {

inline constexpr double kEnergisePi = 3.14159265358979323846;
inline constexpr double kEnergiseOmega = 2.0 * kEnergisePi * 50.0;
inline constexpr double kEnergiseMag = 25.0;  // kV peak; every winding has 100 turns
inline constexpr double kEnergiseFinish = 0.06;

// Windings and magnetic branches of a core type.
struct CoreShape {
    int windings;
    int branches;
};
CoreShape core_shape_of(int type);

enum class Drive { winding1, three_phase };
// On the windings not driven: 1e9 ohm, no branch, 1 kohm, 100 ohm, 0.01 ohm.
enum class Load { open, none, kohm, hundred, shorted };

// The resistance (ohm) of a load that has a branch.
double load_ohms(Load load);

struct Energisation {
    const char* what;
    int type;
    Drive drive;
    Load load;
    bool ramp = false;    // saturation ramped in over 10 ms from the second step
    bool behind = false;  // the sources behind 0.5 ohm + 10 mH each
};

// The driven windings: 1, or 1, 3, 5 (phases A, B, C).
std::vector<int> driven(const Energisation& e);
bool is_driven(const Energisation& e, int w);

// Runs the energisation at `delt` to `finish`, with or without chatter
// removal, recording the steps at `print` (0: every step).
CaseTrace energise(ScratchDir& dir, const Energisation& e, double delt, bool remove_chatter, double print = 0.0,
                   double finish = kEnergiseFinish);

// An energisation through breakers (ON kBreakerOn, OFF kBreakerOff ohm)
// between the sources and the driven windings, ordered closed and open at
// the given instants (on step boundaries): a close order closes them at its
// instant, an open order opens each at its next current zero.  `phase` is
// that of phase A's source (rad); saturation is on from the first step;
// `area` scales the areas of the core's iron.  With `timed`, the breakers
// are switches armed to close at the instant of the one close order, which
// may fall inside a step, as a valve fired at its instant does.
inline constexpr double kBreakerOn = 0.001;
inline constexpr double kBreakerOff = 1e6;

struct Switching {
    const char* what;
    int type;
    Drive drive;
    Load load;
    double phase;
    std::vector<BreakerOrder> orders;
    double area = 1.0;
    bool timed = false;
};

// Runs the switching at `delt` to `finish` with the engine.
CaseTrace switch_core(ScratchDir& dir, const Switching& s, double delt, bool remove_chatter, double finish,
                      const std::string& params = "");

// The same circuit for the reference of core_reference.h.
ReferenceCase reference_case(const Switching& s, double finish);

// The whole current (kA) of winding w of the core: TWCUR + UMINJ, the
// current of the winding's source.
double whole_current(const StepState& s, int w);

}  // namespace korva::test
