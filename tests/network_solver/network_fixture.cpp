#include "network_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "casefiles/records.h"
#include "kernel/abort.h"
#include "kernel/records.h"
#include "lines/records.h"
#include "network/records.h"
#include "support/capture.h"

namespace korva::test {

namespace {
template <typename R>
void clear(R& r) {
    std::memset(static_cast<void*>(&r), 0, sizeof(R));
}
}  // namespace

void reset_network_records() {
    clear(s0_);
    clear(branches_);
    clear(int1_);
    clear(int2_);
    clear(int4_);
    clear(s8_);
    clear(spcial_);
    clear(sparse_);
    clear(fill_);
    clear(temp1_);
    clear(temp3_);
    clear(ideal_);
    clear(clvi_);
    clear(s5_);
    clear(s5tap_);
    clear(umec_);
    clear(options_);
    clear(ndim_);
    clear(s2_);
    clear(storage_);
    s7_.IM = 0;
    s7ph_.IMPH = 0;
    io_.IUOUT = 6;
    nivlov3_.LINKED = kFalse;
    s1_.DELT = 50e-6;
    s1_.TIME = 0.0;
    s1_.DATAINIT = kTrue;
    s1_.RUNINIT = kTrue;
    s1_.FINSTEP = kFalse;
    s1_.MAINPASS = kTrue;
    ctrl_.NSTEP = 0;
    ctrl_.FIRSTRUN = kTrue;
    for (int m = 1; m <= kMaxSubsystems; ++m) {
        s8_.MXINV(m) = 1;
        int2_.CHATTER_LEVEL(m) = 0.001;
        ideal_.GIDEAL(m) = 1e8;
    }
    for (int b = 1; b <= kMaxBranches; ++b) {
        for (int m = 1; m <= kMaxSubsystems; ++m) int1_.SWFRAC(b, m) = 1.5;
    }
}

std::vector<double> dense_solve(const DenseSystem& A, const std::vector<double>& b) {
    const int n = A.n;
    std::vector<double> m(A.a);
    std::vector<double> x(b);
    auto at = [&](int i, int j) -> double& { return m[static_cast<std::size_t>(i * n + j)]; };
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int i = k + 1; i < n; ++i) {
            if (std::fabs(at(i, k)) > std::fabs(at(p, k))) p = i;
        }
        if (p != k) {
            for (int j = 0; j < n; ++j) std::swap(at(k, j), at(p, j));
            std::swap(x[static_cast<std::size_t>(k)], x[static_cast<std::size_t>(p)]);
        }
        for (int i = k + 1; i < n; ++i) {
            const double f = at(i, k) / at(k, k);
            if (f == 0.0) continue;
            for (int j = k; j < n; ++j) at(i, j) -= f * at(k, j);
            x[static_cast<std::size_t>(i)] -= f * x[static_cast<std::size_t>(k)];
        }
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = x[static_cast<std::size_t>(i)];
        for (int j = i + 1; j < n; ++j) s -= at(i, j) * x[static_cast<std::size_t>(j)];
        x[static_cast<std::size_t>(i)] = s / at(i, i);
    }
    return x;
}

NetworkBuilder::NetworkBuilder(Int ss, Int nbus) : ss_(ss), nbus_(nbus) {
    A_.n = nbus;
    A_.a.assign(static_cast<std::size_t>(nbus) * static_cast<std::size_t>(nbus), 0.0);
    s0_.NBUS(ss) = nbus;
    if (int2_.NSS < ss) int2_.NSS = ss;
}

void NetworkBuilder::conductance(Int i, Int j, double g) {
    if (j == 0 || i == 0) {
        const Int n = i + j;
        s0_.GM(n, n, ss_) += g;
        A_.at(n, n) += g;
        return;
    }
    s0_.GM(i, j, ss_) += g;
    s0_.GM(j, i, ss_) += g;
    s0_.GM(i, i, ss_) += g;
    s0_.GM(j, j, ss_) += g;
    fill_.NZMAP(i, j, ss_) = 1;
    fill_.NZMAP(j, i, ss_) = 1;
    A_.at(i, i) += g;
    A_.at(j, j) += g;
    A_.at(i, j) -= g;
    A_.at(j, i) -= g;
}

Int NetworkBuilder::switch_branch(Int f, Int t, double geq) {
    const Int b = ++int2_.NBR(ss_);
    branches_.SWBR(++branches_.NSWBR(ss_), ss_) = b;
    branches_.SWITCH(b, ss_) = kTrue;
    branches_.IEF(b, ss_) = f;
    branches_.IET(b, ss_) = t;
    branches_.GEQ(b, ss_) = geq;
    branches_.GEQD(b, ss_) = geq;
    int1_.IORV(b, ss_) = 6;
    if (f != 0 && t != 0) {
        fill_.NZMAP(f, t, ss_) = 1;
        fill_.NZMAP(t, f, ss_) = 1;
        A_.at(f, f) += geq;
        A_.at(t, t) += geq;
        A_.at(f, t) -= geq;
        A_.at(t, f) -= geq;
    } else {
        const Int n = f + t;
        A_.at(n, n) += geq;
    }
    return b;
}

void NetworkBuilder::norton_conductance(Int i, double g) {
    s0_.GNORT(i, ss_) = g;
    A_.at(i, i) += g;
}

void random_network(NetworkBuilder& net, double density, std::mt19937& rng) {
    std::uniform_real_distribution<double> coin(0.0, 1.0);
    std::uniform_real_distribution<double> branch_g(0.1, 10.0);
    std::uniform_real_distribution<double> ground_g(0.01, 1.0);
    const Int n = net.nbus();
    for (Int i = 1; i <= n; ++i) {
        for (Int j = i + 1; j <= n; ++j) {
            if (coin(rng) < density) net.conductance(i, j, branch_g(rng));
        }
        net.conductance(i, 0, ground_g(rng));
    }
    std::uniform_int_distribution<Int> node(1, n);
    const int nsw = std::min<int>(n, 3);
    for (int k = 0; k < nsw; ++k) {
        const Int f = node(rng);
        Int t = node(rng);
        if (t == f) t = 0;
        net.switch_branch(f, t, branch_g(rng));
    }
}

double max_abs(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

Ended run_capturing(const std::function<void()>& f) {
    Ended e;
    std::string out;
    {
        StdoutCapture cap;
        try {
            f();
        } catch (const RunAbort& a) {
            e.aborted = true;
            e.routine = a.routine;
        }
        out = cap.text();
    }
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t nl = out.find('\n', start);
        if (nl == std::string::npos) nl = out.size();
        std::string line = out.substr(start, nl - start);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        e.lines.push_back(line);
        start = nl + 1;
    }
    return e;
}

bool has_block(const std::vector<std::string>& lines, const std::vector<std::string>& want) {
    if (want.size() > lines.size()) return false;
    for (std::size_t i = 0; i + want.size() <= lines.size(); ++i) {
        if (std::equal(want.begin(), want.end(), lines.begin() + static_cast<long>(i))) return true;
    }
    return false;
}

int count_lines(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

}  // namespace korva::test
