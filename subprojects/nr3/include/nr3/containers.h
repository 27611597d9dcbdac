#pragma once
// Dense containers of the decompositions: a vector and a row-major matrix whose
// elements may be borrowed from a caller (a borrowed block is never freed, so
// a solve can write straight into the caller's memory).

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <utility>

// Selects the borrowing constructors.
struct NRborrow {
};
inline constexpr NRborrow nrBorrow{};

template <class T>
class NRvector {
public:
    NRvector() = default;
    // Elements uninitialised.
    explicit NRvector(int n) { allocate(n); }
    NRvector(int n, const T& fill)
    {
        allocate(n);
        std::fill_n(v_, size_t(nn_), fill);
    }
    // Copies n elements from source.
    NRvector(int n, const T* source)
    {
        allocate(n);
        if (v_ != nullptr)
            std::copy_n(source, size_t(nn_), v_);
    }
    // Views n elements of the caller; they must outlive the vector.
    NRvector(int n, T* elements, NRborrow)
        : nn_(n > 0 ? n : 0), borrowed_(1), v_(n > 0 ? elements : nullptr)
    {
    }
    // A copy always owns its elements.
    NRvector(const NRvector& other) : NRvector(other.nn_, other.v_) {}
    NRvector(NRvector&& other) noexcept
        : nn_(std::exchange(other.nn_, 0)), borrowed_(std::exchange(other.borrowed_, 0)),
          v_(std::exchange(other.v_, nullptr))
    {
    }
    // Same length: elements are copied in place (a borrowed view stays a view);
    // otherwise the storage is replaced by an owned block.
    NRvector& operator=(const NRvector& other)
    {
        if (this == &other)
            return *this;
        if (nn_ != other.nn_) {
            release();
            allocate(other.nn_);
        }
        if (v_ != nullptr)
            std::copy_n(other.v_, size_t(nn_), v_);
        return *this;
    }
    NRvector& operator=(NRvector&& other) noexcept
    {
        if (this != &other) {
            release();
            nn_ = std::exchange(other.nn_, 0);
            borrowed_ = std::exchange(other.borrowed_, 0);
            v_ = std::exchange(other.v_, nullptr);
        }
        return *this;
    }
    ~NRvector() { release(); }

    int size() const { return nn_; }
    bool borrowed() const { return borrowed_ != 0; }
    T* data() { return v_; }
    const T* data() const { return v_; }
    T& operator[](int i)
    {
        assert(i >= 0 && i < nn_);
        return v_[i];
    }
    const T& operator[](int i) const
    {
        assert(i >= 0 && i < nn_);
        return v_[i];
    }

    // New owned storage of n uninitialised elements unless the length is already n.
    void resize(int n)
    {
        if (n != nn_) {
            release();
            allocate(n);
        }
    }
    void assign(int n, const T& fill)
    {
        resize(n);
        std::fill_n(v_, size_t(nn_), fill);
    }

private:
    void allocate(int n)
    {
        nn_ = n > 0 ? n : 0;
        borrowed_ = 0;
        v_ = nn_ > 0 ? new T[size_t(nn_)] : nullptr;
    }
    void release()
    {
        if (!borrowed_)
            delete[] v_;
        v_ = nullptr;
        nn_ = 0;
        borrowed_ = 0;
    }

    int nn_ = 0;
    int borrowed_ = 0;
    T* v_ = nullptr;
};

template <class T>
class NRmatrix {
public:
    NRmatrix() = default;
    // Elements uninitialised.
    NRmatrix(int rows, int cols) { allocate(rows, cols, nullptr, false); }
    NRmatrix(int rows, int cols, const T& fill)
    {
        allocate(rows, cols, nullptr, false);
        std::fill_n(data(), elementCount(), fill);
    }
    // Copies rows x cols elements in row-major order.
    NRmatrix(int rows, int cols, const T* rowMajor)
    {
        allocate(rows, cols, nullptr, false);
        if (elementCount() > 0)
            std::copy_n(rowMajor, elementCount(), data());
    }
    // Views the caller's row-major block (row i at element i * cols); only the
    // row-pointer array is owned.
    NRmatrix(int rows, int cols, T* rowMajor, NRborrow) { allocate(rows, cols, rowMajor, true); }
    // A copy always owns its elements.
    NRmatrix(const NRmatrix& other) : NRmatrix(other.nn_, other.mm_, other.data()) {}
    NRmatrix(NRmatrix&& other) noexcept
        : nn_(std::exchange(other.nn_, 0)), mm_(std::exchange(other.mm_, 0)),
          borrowed_(std::exchange(other.borrowed_, 0)), v_(std::exchange(other.v_, nullptr))
    {
    }
    // Same shape: elements are copied in place (a borrowed view stays a view);
    // otherwise the storage is replaced by an owned block.
    NRmatrix& operator=(const NRmatrix& other)
    {
        if (this == &other)
            return *this;
        if (nn_ != other.nn_ || mm_ != other.mm_) {
            release();
            allocate(other.nn_, other.mm_, nullptr, false);
        }
        if (elementCount() > 0)
            std::copy_n(other.data(), elementCount(), data());
        return *this;
    }
    NRmatrix& operator=(NRmatrix&& other) noexcept
    {
        if (this != &other) {
            release();
            nn_ = std::exchange(other.nn_, 0);
            mm_ = std::exchange(other.mm_, 0);
            borrowed_ = std::exchange(other.borrowed_, 0);
            v_ = std::exchange(other.v_, nullptr);
        }
        return *this;
    }
    ~NRmatrix() { release(); }

    int nrows() const { return nn_; }
    int ncols() const { return mm_; }
    bool borrowed() const { return borrowed_ != 0; }
    // The contiguous row-major element block (null when empty).
    T* data() { return v_ != nullptr ? v_[0] : nullptr; }
    const T* data() const { return v_ != nullptr ? v_[0] : nullptr; }
    T* operator[](int i)
    {
        assert(i >= 0 && i < nn_);
        return v_[i];
    }
    const T* operator[](int i) const
    {
        assert(i >= 0 && i < nn_);
        return v_[i];
    }

    // New owned storage of uninitialised elements unless the shape is already rows x cols.
    void resize(int rows, int cols)
    {
        if (rows != nn_ || cols != mm_) {
            release();
            allocate(rows, cols, nullptr, false);
        }
    }
    void assign(int rows, int cols, const T& fill)
    {
        resize(rows, cols);
        std::fill_n(data(), elementCount(), fill);
    }

private:
    size_t elementCount() const { return size_t(nn_) * size_t(mm_); }

    void allocate(int rows, int cols, T* borrowedBlock, bool borrow)
    {
        nn_ = rows > 0 ? rows : 0;
        mm_ = cols > 0 ? cols : 0;
        borrowed_ = borrow ? 1 : 0;
        v_ = nullptr;
        if (nn_ < 1)
            return;
        v_ = new T*[size_t(nn_)];
        T* block = nullptr;
        if (elementCount() > 0) {
            if (borrow) {
                block = borrowedBlock;
            } else {
                try {
                    block = new T[elementCount()];
                } catch (...) {
                    delete[] v_;
                    v_ = nullptr;
                    throw;
                }
            }
        }
        for (int i = 0; i < nn_; ++i)
            v_[i] = block != nullptr ? block + size_t(i) * size_t(mm_) : nullptr;
    }
    void release()
    {
        if (v_ != nullptr) {
            if (!borrowed_)
                delete[] v_[0];
            delete[] v_;
        }
        v_ = nullptr;
        nn_ = 0;
        mm_ = 0;
        borrowed_ = 0;
    }

    int nn_ = 0;
    int mm_ = 0;
    int borrowed_ = 0;
    T** v_ = nullptr;
};
