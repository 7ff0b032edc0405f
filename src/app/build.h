// What differs between the full build and the reduced one, as constants, so the
// code of both builds is compiled and checked in each.
#ifndef KESTRINE_APP_BUILD_H_
#define KESTRINE_APP_BUILD_H_

namespace kestrine {

#ifndef KESTRINE_REDUCED_BUILD
#define KESTRINE_REDUCED_BUILD 0
#endif

// The reduced build has no priority switches and keeps an empty debug.log.
inline constexpr bool kReducedBuild = KESTRINE_REDUCED_BUILD != 0;

inline constexpr unsigned kVersionMajor = 0;
inline constexpr unsigned kVersionMinor = 7;

}  // namespace kestrine

#endif  // KESTRINE_APP_BUILD_H_
