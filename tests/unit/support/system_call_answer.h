#pragma once

// Makes the system answer a call as it seldom does (a write that takes nothing, a random source
// that fails), for a child process (a death test): the filter stays for the rest of the process.

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vorlan::testing_support {

// From now on the system answers the system call `number` (with `first_argument` as its first
// argument, when given) at once with the errno `error`, or, for 0, with 0 and no error.
inline bool make_system_call_answer(std::uint32_t number,
                                    std::optional<std::uint32_t> first_argument, int error) {
  const std::uint8_t to_allow = first_argument ? 3 : 1;
  std::vector<sock_filter> filter{
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, to_allow),
  };
  if (first_argument) {
    filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, *first_argument, 0, 1));
  }
  filter.push_back(
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & 0xffff)));
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program{.len = static_cast<unsigned short>(filter.size()), .filter = filter.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Every write(2) on `fd` takes 0 bytes without an error, as some file systems and special files
// may answer.
inline bool make_writes_on_take_nothing(int fd) {
  return make_system_call_answer(__NR_write, static_cast<std::uint32_t>(fd), 0);
}

}  // namespace vorlan::testing_support
