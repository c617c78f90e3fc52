// 1-based views of one subsystem's part of the per-subsystem arrays of the
// network records, for the solver's inner loops: a (node, subsystem) array
// gives a column of nodes, a (node, node, subsystem) array a square matrix
// in the records' column-major layout.  Indices are checked when the shared
// arrays are.
#pragma once

#include <cstddef>

#include "casefiles/records.h"
#include "kernel/shared_types.h"

namespace korva::network {

template <typename T, int N>
class Column {
public:
    explicit Column(T* first) : p_(first) {}
    T& operator()(Int i) const {
        if constexpr (kCheckedArrays) {
            if (i < 1 || i > N) array_index_fault(1, i, N);
        }
        return p_[i - 1];
    }

private:
    T* p_;
};

template <typename T>
using NodeColumn = Column<T, kMaxNodes>;
template <typename T>
using BranchColumn = Column<T, kMaxBranches>;

template <typename T>
class Square {
public:
    explicit Square(T* first) : p_(first) {}
    T& operator()(Int i, Int j) const {
        if constexpr (kCheckedArrays) {
            if (i < 1 || i > kMaxNodes) array_index_fault(1, i, kMaxNodes);
            if (j < 1 || j > kMaxNodes) array_index_fault(2, j, kMaxNodes);
        }
        return p_[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(kMaxNodes) * static_cast<std::size_t>(j - 1)];
    }
    // Column j, 0-based: col(j)[i - 1] is element (i, j).
    T* col(Int j) const { return p_ + static_cast<std::size_t>(kMaxNodes) * static_cast<std::size_t>(j - 1); }

private:
    T* p_;
};

}  // namespace korva::network
