// Forced into every file of the portability stage's build (-include), with
// __linux__ undefined: the system's headers come in first, as they must for
// the C++ library, and then what only Linux has is taken away, as it is on
// macOS and the BSDs. Code that still reaches for it no longer compiles.
#ifndef KESTRINE_CI_WITHOUT_LINUX_H_
#define KESTRINE_CI_WITHOUT_LINUX_H_

#ifdef __cplusplus
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#endif
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#undef F_GETPIPE_SZ
#undef F_SETPIPE_SZ
#undef F_OFD_SETLK
#undef F_OFD_SETLKW
#undef F_OFD_GETLK
#undef O_TMPFILE
#undef O_PATH
#undef SYNC_FILE_RANGE_WRITE
#pragma GCC poison sync_file_range pipe2 dup3 accept4 memrchr copy_file_range renameat2 statx
#pragma GCC poison fallocate syncfs get_nprocs

#endif  // KESTRINE_CI_WITHOUT_LINUX_H_
