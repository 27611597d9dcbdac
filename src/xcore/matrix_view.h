#pragma once
// Non-owning view of a column-major block of values.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace xcore {

template <class T>
class BasicMatrixView {
public:
    BasicMatrixView() = default;
    BasicMatrixView(T* data, std::size_t rows, std::size_t cols) : data_(data), rows_(rows), cols_(cols) {}

    // A mutable view converts to a read-only one.
    template <class U>
    BasicMatrixView(const BasicMatrixView<U>& other)
        requires std::is_convertible_v<U*, T*>
        : data_(other.data()), rows_(other.rows()), cols_(other.cols()) {}

    T* data() const { return data_; }
    std::size_t rows() const { return rows_; }
    std::size_t cols() const { return cols_; }

    T& operator()(std::size_t row, std::size_t col) const
    {
        // An index outside the block is a programming error: fatal in every build.
        if (!(row < rows_ && col < cols_)) {
            std::fprintf(stderr, "assert failed: '%s' at %s:%d func='%s'\n", "row < rows_ && col < cols_",
                         __FILE__, __LINE__, __func__);
            std::abort();
        }
        return data_[col * rows_ + row];
    }

private:
    T* data_ = nullptr;
    std::size_t rows_ = 0;
    std::size_t cols_ = 0;
};

using MatrixView = BasicMatrixView<double>;
using ConstMatrixView = BasicMatrixView<const double>;

}  // namespace xcore
