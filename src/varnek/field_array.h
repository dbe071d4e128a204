// FieldArray: the converter's large arrays of 32-bit reals, fixed in size
// when made and all zero. The storage comes zeroed from the system (calloc:
// the pages of a large block are mapped when first written) and is not
// filled again, so an array costs the memory and time of what the steps
// write into it, not of the grid that a header claims.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#include "runtime.h"

namespace varnek {

// How a FieldArray's block goes back: to the system (a huge_zeroed block of
// `mapped` bytes) or to the allocator (calloc).
struct FieldArrayFree {
  size_t mapped = 0;
  void operator()(float* p) const noexcept {
    if (mapped > 0)
      rt::huge_free(p, mapped);
    else
      std::free(p);
  }
};

class FieldArray {
 public:
  FieldArray() = default;
  // huge: for an array that the run writes whole; huge pages (rt::huge_zeroed)
  // make its first writes cheaper, at the price of memory in 2 MiB steps.
  explicit FieldArray(size_t n, bool huge = false) : p_(zeroed(n, huge)), n_(n) {}
  FieldArray(std::initializer_list<float> v) : FieldArray(v.size(), false) {
    std::copy(v.begin(), v.end(), p_.get());
  }
  FieldArray(const FieldArray& o) : FieldArray(o.n_, false) {
    if (n_ > 0) std::memcpy(p_.get(), o.p_.get(), n_ * sizeof(float));
  }
  FieldArray(FieldArray&& o) noexcept : p_(std::move(o.p_)), n_(o.n_) { o.n_ = 0; }
  FieldArray& operator=(FieldArray o) noexcept {
    std::swap(p_, o.p_);
    std::swap(n_, o.n_);
    return *this;
  }

  float* data() { return p_.get(); }
  const float* data() const { return p_.get(); }
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  float* begin() { return p_.get(); }
  float* end() { return p_.get() + n_; }
  const float* begin() const { return p_.get(); }
  const float* end() const { return p_.get() + n_; }
  float& operator[](size_t i) { return p_[i]; }
  float operator[](size_t i) const { return p_[i]; }

  // Element by element, as std::vector compares.
  friend bool operator==(const FieldArray& a, const FieldArray& b) { return equal(a, b.begin(), b.size()); }
  friend bool operator==(const FieldArray& a, const std::vector<float>& b) {
    return equal(a, b.data(), b.size());
  }

 private:
  using Free = FieldArrayFree;
  static bool equal(const FieldArray& a, const float* b, size_t n) {
    return a.n_ == n && std::equal(a.begin(), a.end(), b);
  }
  static std::unique_ptr<float[], Free> zeroed(size_t n, bool huge) {
    if (n == 0) return {};
    if (huge && n <= SIZE_MAX / sizeof(float)) {
      if (void* p = rt::huge_zeroed(n * sizeof(float)))
        return {static_cast<float*>(p), Free{n * sizeof(float)}};
    }
    void* p = std::calloc(n, sizeof(float));
    if (!p) throw std::bad_alloc();
    return {static_cast<float*>(p), Free{}};
  }
  std::unique_ptr<float[], Free> p_;
  size_t n_ = 0;
};

}  // namespace varnek
