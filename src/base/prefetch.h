// Asking for memory ahead of its use, where the compiler can. A prefetch never
// faults, whatever the address; elsewhere it does nothing.
#ifndef KESTRINE_BASE_PREFETCH_H_
#define KESTRINE_BASE_PREFETCH_H_

namespace kestrine {

inline void prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address);
#else
  static_cast<void>(address);
#endif
}

inline void prefetch_for_write(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address, 1);
#else
  static_cast<void>(address);
#endif
}

}  // namespace kestrine

#endif  // KESTRINE_BASE_PREFETCH_H_
